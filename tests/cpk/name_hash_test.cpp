/*
 * Pins CPKNameHash to fixed vectors and checks that it stops at the first zero byte and is
 * case-sensitive.
 */
#include <gtest/gtest.h>

#include "cpk/name_hash.h"

// The empty string hashes to all ones, and the three- and four-byte vectors equal their
// characters' codes packed high byte first.
TEST(CPKNameHash, MatchesKnownVectors) {
    const struct {
        const char* text;
        uint32_t hash;
    } cases[] = {
        {"", 0xFFFFFFFF},      {"abc", 0x61626300},         {"abcd", 0x61626364},
        {"abcde", 0x7BF0FF0E}, {"data\\model", 0xCDCA9353},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CPKNameHash(c.text), c.hash) << c.text;
}

TEST(CPKNameHash, EndsAtFirstZeroByteAndKeepsCase) {
    EXPECT_EQ(CPKNameHash(std::string_view("abcde\0zz", 8)), CPKNameHash("abcde"));
    // Case changes the hash, so lookups must lower-case a path before hashing it.
    EXPECT_NE(CPKNameHash("Data\\Model"), CPKNameHash("data\\model"));
}
