// The LZSS and LZO decoders on any stream: the first byte picks the decoder, the next two the
// output room; nothing may be read or written outside the buffers.
#include <cstdint>
#include <vector>

#include "cpk/compress_filter.h"
#include "cpk/cpk_format.h"
#include "fuzz/cpk_fuzz_common.h"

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
    return 0;
}
