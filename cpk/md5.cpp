/*
 * Hashes a byte span to its 16-byte MD5 digest with one OpenSSL EVP_Digest call.
 */
#include "cpk/md5.h"

#include <openssl/evp.h>

std::array<uint8_t, 16> Md5(std::span<const uint8_t> bytes) {
    std::array<uint8_t, 16> digest{};
    unsigned int len = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest.data(), &len, EVP_md5(), nullptr);
    return digest;
}
