// Directory listings are HTML pages from the update server, and their links become local paths
// of the client download: an accepted link must never name a path outside its folder.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/paths.h"
#include "update/directory_listing.h"

namespace {

void CheckLink(std::string_view link) {
    ListingName name;
    if (ResolveListingLink(link, name) != ListingLinkStatus::Ok)
        return;
    if (name.local.empty() || name.request.empty() || name.request.front() == '/' ||
        name.local.find('\\') != std::string::npos || !is_safe_relative_path(name.local))
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view page(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> links;
    const bool any = ParseDirectoryListing(page, links);
    if (any != !links.empty())
        __builtin_trap();
    for (const std::string& link : links) {
        if (link.empty() || page.find(link) == std::string_view::npos)
            __builtin_trap(); // links are taken from the page as written
        CheckLink(link);
    }
    CheckLink(page);
    return 0;
}
