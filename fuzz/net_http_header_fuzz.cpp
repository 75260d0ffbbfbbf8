// Status line and header field parsing of a response header from the network.
#include <cstddef>
#include <cstdint>
#include <string>

#include "net/http_header.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string header(reinterpret_cast<const char*>(data), size);
    const int code = parse_status_code(header);
    if (code < -1 || code > 999)
        __builtin_trap();
    if (parse_content_size(header) < -1)
        __builtin_trap();
    int64_t first = 0, complete = 0;
    parse_content_range(header, first, complete);
    std::string location;
    parse_location(header, location);
    is_chunked(header);
    return 0;
}
