/*
 * Parses and resolves plain http URLs and canonicalises their request paths. parse_url trims white
 * space and takes the authority up to the first slash, backslash, question mark or hash. It drops
 * any user information, reads an optional port and checks the lower-cased host, then hands the
 * rest to canonicalize_path. canonicalize_path cuts the fragment, turns backslashes into slashes
 * before the query only, removes dot segments and percent-encodes path and query through
 * AppendEncoded. resolve_url joins a base and a reference into one text and runs it through
 * parse_url again, so every result it returns is canonical.
 */
#include "net/url.h"

#include <vector>

#include "core/text.h"

namespace {

// Space, control bytes, DEL and every byte above it (all non-ASCII) are unsafe, as are the nine
// punctuation marks below.
bool IsUnsafe(unsigned char c) {
    if (c <= 0x20 || c >= 0x7F)
        return true;
    switch (c) {
    case '"':
    case '<':
    case '>':
    case '\\':
    case '^':
    case '`':
    case '{':
    case '|':
    case '}':
        return true;
    default:
        return false;
    }
}

bool IsHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

void AppendEncoded(std::string& out, std::string_view in) {
    static const char hex[] = "0123456789ABCDEF";
    for (size_t i = 0; i < in.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(in[i]);
        // A percent sign is kept only when two hex digits follow it, so "%41" stays while "%zz",
        // "%4" at the end or a trailing "%" become "%25zz", "%254" and "%25".
        if (c == '%' && !(i + 2 < in.size() && IsHex(in[i + 1]) && IsHex(in[i + 2]))) {
            out += "%25"; // a lone percent sign would otherwise start a different escape
        } else if (IsUnsafe(c)) {
            // Upper-case hex of both nibbles: a space (0x20) becomes "%20" and byte 0xE9 becomes
            // "%E9".
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
}

// Removes "." and ".." segments; ".." never climbs above the root.
std::string RemoveDotSegments(std::string_view path) {
    std::vector<std::string_view> segments;
    // canonicalize_path guarantees the leading slash that this skips.
    size_t pos = 1; // path starts with '/'
    bool trailing_slash = false;
    // The "<=" yields a final empty segment after a trailing slash, so "/a/" keeps its slash and
    // doubled slashes survive as empty segments.
    while (pos <= path.size()) {
        const size_t end = std::min(path.find('/', pos), path.size());
        const std::string_view seg = path.substr(pos, end - pos);
        const bool last = end >= path.size();
        // A dot at the end leaves a directory: "/a/." becomes "/a/".
        if (seg == "." || equals_ignore_case(seg, "%2e")) {
            trailing_slash = last;
        } else if (seg == ".." || equals_ignore_case(seg, "%2e%2e") ||
                   equals_ignore_case(seg, ".%2e") || equals_ignore_case(seg, "%2e.")) {
            // A ".." at the root is dropped, so "/../x" becomes "/x".
            if (!segments.empty())
                segments.pop_back();
            trailing_slash = last;
        } else {
            segments.push_back(seg);
            trailing_slash = false;
        }
        pos = end + 1;
    }
    std::string out;
    for (const std::string_view seg : segments) {
        out += '/';
        out += seg;
    }
    // Everything popped, as in "/a/..", still gives "/".
    if (out.empty() || trailing_slash)
        out += '/';
    return out;
}

bool ValidHost(std::string_view host) {
    // parse_url lower-cases the host first, so upper-case letters never reach this check;
    // bracketed IPv6 literals fail it.
    if (host.empty() || host.size() > 253)
        return false;
    for (const char c : host) {
        const bool ok =
            (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
        if (!ok)
            return false;
    }
    return true;
}

} // namespace

std::string canonicalize_path(std::string_view path) {
    // The fragment is cut first, so a "?" after "#" never starts a query.
    std::string raw(path.substr(0, path.find('#')));
    const size_t query = raw.find('?');
    std::string object = raw.substr(0, query);
    for (char& c : object) {
        if (c == '\\')
            c = '/';
    }
    // "a/b" becomes "/a/b" and an empty path becomes "/".
    if (object.empty() || object[0] != '/')
        object.insert(object.begin(), '/');
    std::string out;
    AppendEncoded(out, RemoveDotSegments(object));
    if (query != std::string::npos)
        AppendEncoded(out, std::string_view(raw).substr(query));
    return out;
}

bool parse_url(std::string_view text, Url& out) {
    // Browsers ignore surrounding white space.
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                             text.back() == '\n'))
        text.remove_suffix(1);
    // The length is checked after trimming; the scheme is matched ignoring case.
    if (text.size() > kMaxUrlLength || !starts_with_ignore_case(text, "http://"))
        return false;
    text.remove_prefix(7);
    size_t end = text.find_first_of("/\\?#");
    if (end == std::string_view::npos)
        end = text.size();
    std::string_view authority = text.substr(0, end);
    // The last "@" counts: in "a@b@host" the host is "host".
    const size_t at = authority.rfind('@');
    if (at != std::string_view::npos)
        authority.remove_prefix(at + 1); // user information is never sent
    std::string_view host = authority;
    uint16_t port = 80;
    // An empty port, as in "host:", keeps 80; at most five digits bound the value, and 0 or
    // anything above 65535 is refused.
    const size_t colon = authority.rfind(':');
    if (colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        const std::string_view digits = authority.substr(colon + 1);
        if (!digits.empty()) {
            if (digits.size() > 5)
                return false;
            uint32_t value = 0;
            for (const char c : digits) {
                if (c < '0' || c > '9')
                    return false;
                value = value * 10 + static_cast<uint32_t>(c - '0');
            }
            if (value == 0 || value > 65535)
                return false;
            port = static_cast<uint16_t>(value);
        }
    }
    const std::string lower = to_lower_ascii(host);
    if (!ValidHost(lower))
        return false;
    out.host = lower;
    out.port = port;
    out.path = canonicalize_path(text.substr(end));
    return true;
}

bool resolve_url(std::string_view base, std::string_view reference, std::string& out) {
    while (!reference.empty() && (reference.front() == ' ' || reference.front() == '\t'))
        reference.remove_prefix(1);
    if (reference.empty())
        return false;
    Url b;
    if (!parse_url(base, b))
        return false;
    std::string result;
    // A colon before any slash, "?" or "#" marks a scheme of its own; such a text is then accepted
    // only if parse_url finds it to be http.
    const size_t scheme_end = reference.find(':');
    const size_t first_sep = reference.find_first_of("/?#");
    if (scheme_end != std::string_view::npos &&
        (first_sep == std::string_view::npos || scheme_end < first_sep)) {
        result = std::string(reference); // has a scheme of its own
    } else {
        // The port is written only when it isn't 80, matching the form parse_url reads back.
        std::string origin = "http://" + b.host;
        if (b.port != 80)
            origin += ":" + std::to_string(b.port);
        if (reference.substr(0, 2) == "//") {
            result = "http:" + std::string(reference);
        } else if (reference[0] == '/') {
            result = origin + std::string(reference);
        } else if (reference[0] == '?') {
            // A bare query replaces the base's query and keeps its path.
            result = origin + b.path.substr(0, b.path.find('?')) + std::string(reference);
        } else {
            std::string folder = b.path.substr(0, b.path.find('?'));
            // From base path "/a/b?x" the folder is "/a/"; "../c" then gives "/a/../c", which the
            // reparse turns into "/c".
            folder = folder.substr(0, folder.rfind('/') + 1);
            result = origin + folder + std::string(reference);
        }
    }
    Url check;
    if (!parse_url(result, check))
        return false;
    // The result is rebuilt from the parsed parts, so host case, port and path are all canonical.
    std::string resolved = "http://" + check.host +
                           (check.port != 80 ? ":" + std::to_string(check.port) : "") + check.path;
    // Percent-encoding can make a target too long to be requested; such a target is refused
    // here, not at the next request.
    if (resolved.size() > kMaxUrlLength)
        return false;
    out = std::move(resolved);
    return true;
}
