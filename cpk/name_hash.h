#pragma once
#include <cstdint>
#include <string_view>

// The 32-bit key of an archive item: a CRC-32 (polynomial 0x04C11DB7, most significant bit
// first) whose register starts with the first four bytes of the text. Callers pass the full
// path already lower-cased; the text ends at its first zero byte, as the format's C strings do.
uint32_t CPKNameHash(std::string_view text);
