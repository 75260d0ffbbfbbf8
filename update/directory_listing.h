#pragma once
// Reading the HTML index pages (directory listings) that web servers generate for a folder.
//
// The parser knows no HTML: it takes every double-quoted href value and drops what index pages
// use for navigation (parent links, sort links, absolute and off-site links). Turning an
// accepted link into a local name is a separate step (ResolveListingLink), because links are
// outside input: they may be percent-encoded and they must never lead outside their folder.
#include <string>
#include <string_view>
#include <vector>

// Clears `links`, then appends every accepted href value of `page` exactly as written between
// its quotes (still percent-encoded), in page order, duplicates included. An empty value ends
// the scan. Returns true when at least one link was accepted.
bool ParseDirectoryListing(std::string_view page, std::vector<std::string>& links);

// One listing link as the client download uses it.
struct ListingName {
    // Relative URL to append to the folder's URL: backslashes turned into slashes, leading
    // slashes dropped, percent-encoding kept as the server wrote it.
    std::string request;
    // Relative local path: each step percent-decoded, steps joined by '/', no "." steps and no
    // trailing slash.
    std::string local;
    bool is_folder = false; // the link ends with a slash (or backslash)
};

enum class ListingLinkStatus {
    Ok,
    Empty,  // names nothing or the listed folder itself ("", "/", "./"): skip it silently
    Unsafe, // a decoded step is "..", holds '/', '\\', ':' or a control character: skip and count
};

ListingLinkStatus ResolveListingLink(std::string_view link, ListingName& out);

// "%XY" with two hex digits becomes the byte 0xXY; anything else stays as it is.
std::string PercentDecode(std::string_view text);
