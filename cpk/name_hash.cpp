/*
 * Hashes archive item names with a most-significant-bit-first CRC-32 whose 256-entry table is
 * built at compile time.
 */
#include "cpk/name_hash.h"

#include <array>

namespace {
constexpr std::array<uint32_t, 256> MakeTable() {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t r = i << 24;
        for (int k = 0; k < 8; ++k)
            r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
        t[i] = r;
    }
    return t;
}
constexpr auto kTable = MakeTable();
} // namespace

uint32_t CPKNameHash(std::string_view text) {
    const size_t nul = text.find('\0');
    if (nul != std::string_view::npos)
        text = text.substr(0, nul);
    // Empty text, including text that starts with a zero byte, gives 0xFFFFFFFF.
    if (text.empty())
        return 0xFFFFFFFFu;
    uint32_t reg = 0;
    // Example: "ab" packs to 0x61620000, is inverted, meets no fifth byte and is inverted back, so
    // text of up to four bytes hashes to its own bytes.
    for (size_t i = 0; i < 4; ++i)
        reg = reg << 8 | (i < text.size() ? static_cast<uint8_t>(text[i]) : 0u);
    reg = ~reg;
    for (size_t i = 4; i < text.size(); ++i)
        reg = ((reg << 8) | static_cast<uint8_t>(text[i])) ^ kTable[reg >> 24];
    return ~reg;
}
