// The LZSS and LZO decoders on any stream: the first byte picks the decoder, the next two the
// output room; nothing may be read or written outside the buffers.
#include <cstdint>
#include <cstring>
#include <vector>

#include "cpk/compress_filter.h"
#include "cpk/cpk_format.h"
#include "fuzz/cpk_fuzz_common.h"

namespace {
// The decoder as the format describes it, with its own ring: the fast decoder must agree.
std::vector<uint8_t> ReferenceLzss(const std::vector<uint8_t>& in, size_t room, bool& overflow) {
    uint8_t ring[4096];
    std::memset(ring, 0x20, 4078);
    std::memset(ring + 4078, 0, 18);
    uint32_t r = 4078, flags = 0;
    size_t i = 0;
    std::vector<uint8_t> out;
    overflow = false;
    for (;;) {
        flags >>= 1;
        if ((flags & 0x100) == 0) {
            if (i >= in.size())
                break;
            flags = in[i++] | 0xFF00u;
        }
        if (i >= in.size())
            break;
        const uint32_t b = in[i++];
        if (flags & 1) {
            out.push_back(static_cast<uint8_t>(b));
            ring[r] = static_cast<uint8_t>(b);
            r = (r + 1) & 0xFFF;
        } else {
            if (i >= in.size())
                break;
            const uint32_t d = in[i++];
            const uint32_t pos = b | ((d & 0xF0) << 4);
            for (uint32_t k = 0; k <= (d & 0x0F) + 2; ++k) {
                const uint8_t c = ring[(pos + k) & 0xFFF];
                out.push_back(c);
                ring[r] = c;
                r = (r + 1) & 0xFFF;
            }
        }
        if (out.size() > room) {
            overflow = true;
            break;
        }
    }
    return out;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static SilentPrompter prompter;
    if (size < 3)
        return 0;
    const uint32_t mode = (data[0] & 1) ? kCpkModeLzo : kCpkModeLzss;
    const uint32_t room = uint32_t(data[1]) << 8 | data[2];
    std::vector<uint8_t> in(data + 3, data + size); // exact size, so overreads are caught
    std::vector<uint8_t> out(room);
    CompressFilter f;
    f.mode = mode;
    f.input = in.data();
    f.input_length = static_cast<uint32_t>(in.size());
    f.output = out.data();
    f.output_length = room;
    f.Run();
    if (f.success && f.output_length > room)
        __builtin_trap();
    if (mode == kCpkModeLzss) {
        bool overflow = false;
        const auto expected = ReferenceLzss(in, room, overflow);
        if (f.success == overflow)
            __builtin_trap();
        if (f.success &&
            (expected.size() != f.output_length ||
             (!expected.empty() && std::memcmp(expected.data(), out.data(), expected.size()) != 0)))
            __builtin_trap();
    }
    return 0;
}
