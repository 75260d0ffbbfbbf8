#pragma once
// Decoding of archive item data by compression mode (1 stored, 2 LZO1X, 4 LZSS).
#include <cstdint>

struct CompressFilter {
    uint32_t mode = 0;
    const uint8_t* input = nullptr;
    uint8_t* output = nullptr;
    uint32_t input_length = 0;
    uint32_t output_length = 0; // in: room in output (the item's UnpackedSize); out: bytes made
    bool success = false;

    // Decodes input into output. Never reads past input_length nor writes past the output length
    // passed in: a stream that would produce more is a failure. A failed LZO stream is reported
    // with its library code; an unknown mode fails without a report.
    void Run();
};

// The most bytes `packed` stored bytes can decode to in `mode` (LZSS: 8 matches of 18 bytes per
// 17 input bytes; LZO1X: a match length grows by 255 per input byte). A larger UnpackedSize
// cannot be right, so no buffer is allocated for it.
uint64_t MaxDecodedSize(uint32_t mode, uint32_t packed);

// The LZSS decoder alone (ring of 4096 bytes pre-filled with spaces, matches of 3 to 18 bytes).
// Returns false when the stream would produce more than `out_capacity` bytes.
bool LzssDecode(const uint8_t* in, uint32_t in_len, uint8_t* out, uint32_t out_capacity,
                uint32_t& out_len);
