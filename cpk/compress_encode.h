#pragma once
// Encoders for the packed modes, used by tools that build archives (the launcher only decodes).
#include <cstdint>
#include <span>
#include <vector>

// LZO1X-1 stream with its end marker, as the LZO library makes it. False when the library fails.
bool LzoEncode(std::span<const uint8_t> in, std::vector<uint8_t>& out);
// A stream for the archive's LZSS decoder (greedy matching over a 4096-byte window).
void LzssEncode(std::span<const uint8_t> in, std::vector<uint8_t>& out);
