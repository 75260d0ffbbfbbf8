// URL parsing and redirect resolution of server-provided text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "net/url.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    Url u;
    if (parse_url(text, u)) {
        if (u.host.empty() || u.path.empty() || u.path[0] != '/' ||
            u.path.find_first_of(" \r\n") != std::string::npos)
            __builtin_trap();
    }
    std::string out;
    if (resolve_url("http://example.com:8080/patch/a.cpk", text, out) && !parse_url(out, u))
        __builtin_trap(); // a resolved target always parses again
    return 0;
}
