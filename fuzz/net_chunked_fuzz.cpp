// Chunked transfer decoding, fed in pieces as the network delivers it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "net/http_header.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    // First byte picks how much each Feed gets, 1 to 16 bytes: 0x23 is 35, 35 % 16 is 3, so 4
    // bytes a piece.
    const size_t piece = 1 + data[0] % 16;
    const std::string_view wire(reinterpret_cast<const char*>(data) + 1, size - 1);
    ChunkedDecoder decoder;
    std::string out;
    size_t used = 0;
    // Feeding stops once the decoder is done or failed; neither output nor consumed bytes may
    // exceed the input.
    for (size_t i = 0; i < wire.size() && !decoder.done() && !decoder.failed(); i += piece)
        used += decoder.Feed(wire.substr(i, piece), out);
    if (out.size() > wire.size() || used > wire.size())
        __builtin_trap();
    return 0;
}
