#include "update/directory_listing.h"
#include "core/text.h"

#include "core/paths.h"

namespace {

constexpr std::string_view kHrefOpen = "href=\"";

bool Rejected(std::string_view link) {
    if (link == "../" || link == ".." || link == "/")
        return true;
    if (link.front() == '/' || link.front() == '\\')
        return true;
    if (link.find('?') != std::string_view::npos)
        return true;
    // Only the lower-case schemes mark links to other sites; "HTTP://x" stays a relative name.
    if (link.starts_with("http://") || link.starts_with("https://"))
        return true;
    return link.find("Parent Directory") != std::string_view::npos;
}

// One decoded step must stay one step: an encoded separator would otherwise turn "a%2F..%2Fb"
// into a walk out of the folder. The rest of the rule is the one shared with the archives.
bool UnsafeStep(std::string_view step) {
    return step.find_first_of("/\\") != std::string_view::npos || !is_safe_relative_path(step);
}

} // namespace

bool ParseDirectoryListing(std::string_view page, std::vector<std::string>& links) {
    links.clear();
    // UTF-8 never hides an ASCII byte inside a multi-byte character, so byte search is exact.
    size_t s = 0;
    while (s <= page.size()) {
        const size_t match = page.find(kHrefOpen, s);
        if (match == std::string_view::npos)
            break;
        const size_t a = match + kHrefOpen.size();
        if (a >= page.size())
            break;
        const size_t b = page.find('"', a);
        if (b == std::string_view::npos || b <= a)
            break; // an empty value ends the scan
        const std::string_view link = page.substr(a, b - a);
        s = b + 1;
        if (!Rejected(link))
            links.emplace_back(link);
    }
    return !links.empty();
}

std::string PercentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hex_digit_value(text[i + 1]) >= 0 &&
            hex_digit_value(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hex_digit_value(text[i + 1]) * 16 +
                                            hex_digit_value(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

ListingLinkStatus ResolveListingLink(std::string_view link, ListingName& out) {
    out = ListingName{};
    std::string request(link);
    for (char& c : request) {
        if (c == '\\')
            c = '/';
    }
    const size_t first = request.find_first_not_of('/');
    request.erase(0, first == std::string::npos ? request.size() : first);
    if (request.empty())
        return ListingLinkStatus::Empty;
    out.is_folder = request.back() == '/';

    // Decode step by step, so that an encoded separator or ".." stays inside one step and is
    // caught there instead of becoming a path step of its own.
    size_t pos = 0;
    while (pos <= request.size()) {
        size_t end = request.find('/', pos);
        if (end == std::string::npos)
            end = request.size();
        const std::string step = PercentDecode(std::string_view(request).substr(pos, end - pos));
        pos = end + 1;
        if (step.empty() || step == ".")
            continue;
        if (UnsafeStep(step))
            return ListingLinkStatus::Unsafe;
        if (!out.local.empty())
            out.local.push_back('/');
        out.local += step;
    }
    if (out.local.empty())
        return ListingLinkStatus::Empty;
    out.request = std::move(request);
    return ListingLinkStatus::Ok;
}
