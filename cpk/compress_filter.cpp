#include "cpk/compress_filter.h"

#include <cstring>

#include <lzo/lzo1x.h>

#include "core/report_error.h"
#include "cpk/cpk_format.h"
#include "cpk/lzo_init.h"

namespace {
constexpr uint32_t kRingSize = 4096;
constexpr uint32_t kRingStart = 4078; // N - F

// The ring's content before a stream writes it: spaces, except its last 18 bytes. Those start as
// zero; a well-formed stream writes them before it reads them, and keeping one ring per call
// means a malformed one cannot see bytes left by an earlier item.
inline uint8_t InitialRingByte(uint32_t pos) {
    return pos < kRingStart ? 0x20 : 0x00;
}
} // namespace

// The output buffer doubles as the ring: ring slot p last received output byte n - dist, where
// dist = ((r - p - 1) & 0xFFF) + 1 and r is the slot the next byte goes to. Bytes from before the
// start of the output come from the initial ring content.
bool LzssDecode(const uint8_t* in, uint32_t in_len, uint8_t* out, uint32_t out_capacity,
                uint32_t& out_len) {
    uint32_t n = 0;
    uint32_t i = 0;
    uint32_t flags = 0;
    bool ok = true;
    for (;;) {
        flags >>= 1;
        if ((flags & 0x100) == 0) {
            // A whole group at once when nothing in it can reach an edge: 17 input bytes at
            // most, 144 output bytes at most, and every match source inside the output.
            while (n >= kRingSize && in_len - i >= 17 && out_capacity - n >= 8 * 18) {
                uint32_t group = in[i++];
                for (int e = 0; e < 8; ++e, group >>= 1) {
                    if (group & 1) {
                        out[n++] = in[i++];
                        continue;
                    }
                    const uint32_t b = in[i];
                    const uint32_t d = in[i + 1];
                    i += 2;
                    const uint32_t pos = b | ((d & 0xF0) << 4);
                    const uint32_t len = (d & 0x0F) + 3;
                    const uint32_t r = (kRingStart + n) & (kRingSize - 1);
                    const uint32_t dist = ((r - pos - 1) & (kRingSize - 1)) + 1;
                    uint8_t* dst = out + n;
                    const uint8_t* src = dst - dist;
                    if (dist >= 18) {
                        std::memcpy(dst, src, 18); // bytes past len are rewritten later
                    } else {
                        for (uint32_t k = 0; k < len; ++k)
                            dst[k] = src[k];
                    }
                    n += len;
                }
            }
            if (i >= in_len)
                break;
            flags = in[i++] | 0xFF00u;
        }
        if (i >= in_len)
            break;
        const uint32_t b = in[i++];
        if (flags & 1) {
            if (n >= out_capacity) {
                ok = false;
                break;
            }
            out[n++] = static_cast<uint8_t>(b);
            continue;
        }
        if (i >= in_len)
            break;
        const uint32_t d = in[i++];
        const uint32_t pos = b | ((d & 0xF0) << 4);
        const uint32_t len = (d & 0x0F) + 3;
        if (len > out_capacity - n) {
            ok = false;
            break;
        }
        const uint32_t r = (kRingStart + n) & (kRingSize - 1);
        const uint32_t dist = ((r - pos - 1) & (kRingSize - 1)) + 1;
        uint8_t* dst = out + n;
        if (dist <= n) {
            const uint8_t* src = dst - dist;
            for (uint32_t k = 0; k < len; ++k)
                dst[k] = src[k];
        } else {
            for (uint32_t k = 0; k < len; ++k) {
                const uint32_t at = n + k; // index being produced
                dst[k] = at >= dist ? out[at - dist] : InitialRingByte((pos + k) & (kRingSize - 1));
            }
        }
        n += len;
    }
    out_len = n;
    return ok;
}

uint64_t MaxDecodedSize(uint32_t mode, uint32_t packed) {
    switch (mode) {
    case kCpkModeStored:
        return packed;
    case kCpkModeLzo:
        return uint64_t(packed) * 256 + 1024;
    case kCpkModeLzss:
        return uint64_t(packed) * 9 + 18;
    default:
        return 0;
    }
}

void CompressFilter::Run() {
    switch (mode) {
    case kCpkModeStored:
        output_length = input_length;
        success = true;
        return;
    case kCpkModeLzo: {
        EnsureLzoInitialised();
        lzo_uint produced = output_length;
        const int rc = lzo1x_decompress_safe(input, input_length, output, &produced, nullptr);
        if (rc != LZO_E_OK) {
            success = false;
            ReportError("MiniLzo decompression failed: %d\n", rc);
            return;
        }
        output_length = static_cast<uint32_t>(produced);
        success = true;
        return;
    }
    case kCpkModeLzss: {
        uint32_t produced = 0;
        success = LzssDecode(input, input_length, output, output_length, produced);
        output_length = produced;
        return;
    }
    default:
        success = false;
        return;
    }
}
