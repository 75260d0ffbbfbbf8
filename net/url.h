#pragma once
// The URL parser of the HTTP client: plain http:// URLs only.
//
// The object path is canonicalised the way a browser does before it sends a request: unsafe
// bytes (spaces, controls, quotes, angle brackets, non-ASCII, ...) are percent-encoded, a
// backslash counts as "/", "." and ".." segments are removed, existing %XX escapes are kept and
// nothing is decoded. The fragment is dropped; the query is kept (with its unsafe bytes
// encoded as well, so no request line can be split).
#include <cstdint>
#include <string>
#include <string_view>

struct Url {
    std::string host; // lower case
    uint16_t port = 80;
    std::string path; // starts with "/", query included
};

constexpr size_t kMaxUrlLength = 2000;

bool parse_url(std::string_view text, Url& out);

// The absolute URL that `reference` (a Location value: absolute, "//host/...", "/path" or
// relative to the base's folder) points to from `base`. False when it can't be made into an
// http URL.
bool resolve_url(std::string_view base, std::string_view reference, std::string& out);

// The canonical form of an object path (see above); always starts with "/".
std::string canonicalize_path(std::string_view path);
