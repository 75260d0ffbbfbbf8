#pragma once
#include <array>
#include <cstdint>
#include <span>

// RFC 1321 digest (OpenSSL).
std::array<uint8_t, 16> Md5(std::span<const uint8_t> bytes);
