/*
 * Compresses byte buffers into the two packed formats the archive reader decodes. LzoEncode hands
 * the whole input to the LZO library in one call: it sizes the output for the worst case first and
 * trims it afterwards. LzssEncode is a greedy encoder. It uses hash chains over 3-byte prefixes to
 * find the longest earlier match within the window, and it writes output in groups of up to eight
 * elements, each preceded by a flag byte whose set bits mark literals.
 */
#include "cpk/compress_encode.h"

#include <algorithm>

#include <lzo/lzo1x.h>

#include "cpk/lzo_init.h"

bool LzoEncode(std::span<const uint8_t> in, std::vector<uint8_t>& out) {
    EnsureLzoInitialised();
    // The worst case LZO1X-1 documents for incompressible input.
    out.resize(in.size() + in.size() / 16 + 64 + 3);
    std::vector<uint8_t> work(LZO1X_1_MEM_COMPRESS);
    // In: the room in out; out: the bytes the library wrote, used below to trim out.
    lzo_uint out_len = out.size();
    if (lzo1x_1_compress(in.data(), in.size(), out.data(), &out_len, work.data()) != LZO_E_OK)
        return false;
    out.resize(out_len);
    return true;
}

namespace {
// The ring slot where the decoder puts the first output byte, so input position k lives in slot
// (4078 + k) & 0xFFF.
constexpr uint32_t kRingStart = 4078;
constexpr uint32_t kMaxDistance = 4078; // keeps every reference well inside the decoder's ring
constexpr uint32_t kMinMatch = 3;
// The longest length the 4-bit field can carry: 15 + kMinMatch.
constexpr uint32_t kMaxMatch = 18;
constexpr int kChainLimit = 48;
constexpr uint32_t kHashBits = 15;

inline uint32_t Hash3(const uint8_t* p) {
    return ((uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]) * 2654435761u) >> (32 - kHashBits);
}
} // namespace

void LzssEncode(std::span<const uint8_t> in, std::vector<uint8_t>& out) {
    out.clear();
    out.reserve(in.size() + in.size() / 8 + 1);
    const size_t size = in.size();
    // head holds the newest position for each hash bucket; prev links each position to the
    // previous one with the same hash, and -1 ends a chain.
    std::vector<int32_t> head(size_t(1) << kHashBits, -1);
    std::vector<int32_t> prev(size, -1);
    auto insert = [&](size_t k) {
        if (k + kMinMatch > size)
            return;
        const uint32_t h = Hash3(&in[k]);
        prev[k] = head[h];
        head[h] = static_cast<int32_t>(k);
    };

    size_t flag_at = 0;
    // Starting at 8 opens a flag byte before the first element, so empty input leaves out empty.
    int element = 8; // elements used in the current group
    size_t n = 0;
    while (n < size) {
        if (element == 8) {
            flag_at = out.size();
            out.push_back(0);
            element = 0;
        }
        uint32_t best_len = 0;
        size_t best_pos = 0;
        if (n + kMinMatch <= size) {
            // Capped by the remaining input, so the comparison never reads past the end; a match
            // may overlap the bytes it is producing.
            const size_t limit = std::min<size_t>(kMaxMatch, size - n);
            int chain = kChainLimit;
            for (int32_t c = head[Hash3(&in[n])]; c >= 0 && chain-- > 0; c = prev[c]) {
                const size_t k = static_cast<size_t>(c);
                // Chains run from newest to oldest, so every later candidate is even farther away.
                if (n - k > kMaxDistance)
                    break;
                uint32_t len = 0;
                while (len < limit && in[k + len] == in[n + len])
                    ++len;
                if (len > best_len) {
                    best_len = len;
                    best_pos = k;
                    if (len == limit)
                        break;
                }
            }
        }
        if (best_len >= kMinMatch) {
            // For a match at k = 90 with n = 100: pos = 4168 & 0xFFF = 72, and the decoder at slot
            // 82 gets dist = ((82 - 72 - 1) & 0xFFF) + 1 = 10.
            const uint32_t pos = (kRingStart + static_cast<uint32_t>(best_pos)) & 0xFFF;
            out.push_back(static_cast<uint8_t>(pos & 0xFF));
            out.push_back(static_cast<uint8_t>(((pos >> 4) & 0xF0) | (best_len - kMinMatch)));
            for (uint32_t k = 0; k < best_len; ++k)
                insert(n + k);
            n += best_len;
        } else {
            // A set bit e in the flag byte marks element e of the group as a literal.
            out[flag_at] |= static_cast<uint8_t>(1u << element);
            out.push_back(in[n]);
            insert(n);
            ++n;
        }
        ++element;
    }
}
