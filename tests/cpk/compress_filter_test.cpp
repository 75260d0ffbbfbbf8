/*
 * Tests CompressFilter, which unpacks an input buffer into a fixed-size output buffer according to
 * a CPK mode: stored, LZSS or LZO. Decode fills the filter's input, output and room, runs it and
 * checks a guard byte, so a write past the given length shows up. On success output_length holds
 * the bytes written. The encoders are checked by round trips, and corrupt or oversized streams
 * must fail without overrunning.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "cpk/compress_encode.h"
#include "cpk/compress_filter.h"
#include "cpk/cpk_format.h"
#include "tests/support/scripted_prompter.h"

namespace {
struct Decoded {
    bool success;
    std::string bytes;
};

Decoded Decode(uint32_t mode, const std::vector<uint8_t>& in, uint32_t room) {
    std::vector<uint8_t> out(room + 1, 0xEE); // one guard byte behind the room given
    CompressFilter f;
    f.mode = mode;
    f.input = in.data();
    f.input_length = static_cast<uint32_t>(in.size());
    f.output = out.data();
    f.output_length = room;
    f.success = false;
    f.Run();
    EXPECT_EQ(out[room], 0xEE) << "wrote past the output length";
    // Only a successful run's output_length is used; a failure yields no bytes.
    return {f.success, std::string(out.begin(), out.begin() + (f.success ? f.output_length : 0))};
}

std::vector<uint8_t> Sample(size_t size, int kind) {
    // The fixed seed makes each sample identical on every run, so a failing size and kind can be
    // replayed.
    std::mt19937 rng(7);
    std::vector<uint8_t> v(size);
    for (size_t i = 0; i < size; ++i) {
        switch (kind) {
        case 0:
            v[i] = static_cast<uint8_t>(rng());
            break; // incompressible
        case 1:
            v[i] = "the quick brown fox "[i % 20];
            break; // repetitive text
        default:
            // About one byte in four is random and the rest are x, giving data between the two
            // other kinds.
            v[i] = static_cast<uint8_t>(rng() % 4 == 0 ? rng() : 'x'); // mixed
        }
    }
    return v;
}
} // namespace

TEST(Lzss, DecodesTheFormatsEdgeCases) {
    // Each group starts with a flag byte read from its low bit: a set bit copies one literal, a
    // clear bit reads a two-byte match whose low nibble plus 3 is its length, so 0x00 0x00 gives
    // three spaces and 0xF3 gives 6, which after the z repeats it six more times.
    const struct {
        const char* what;
        std::vector<uint8_t> in;
        std::string out;
    } cases[] = {
        {"empty input", {}, ""},
        {"eight literals", {0xFF, 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'}, "ABCDEFGH"},
        {"match into the initial spaces", {0x00, 0x00, 0x00}, "   "},
        {"stream cut inside a match", {0x01, 'Q', 0x00}, "Q"},
        {"overlapping match repeats", {0x01, 'z', 0xEE, 0xF3}, "zzzzzzz"},
        {"match reaching the zeroed ring end", {0x00, 0xEE, 0xF0}, std::string("\0\0\0", 3)},
    };
    for (const auto& c : cases) {
        const Decoded d = Decode(kCpkModeLzss, c.in, 64);
        EXPECT_TRUE(d.success) << c.what;
        EXPECT_EQ(d.bytes, c.out) << c.what;
    }
}

TEST(Lzss, FailsRatherThanOverrunTheOutput) {
    // Three literals cannot fit into room for two, so the run must fail before the third is
    // written.
    EXPECT_FALSE(Decode(kCpkModeLzss, {0xFF, 'A', 'B', 'C'}, 2).success);
    EXPECT_FALSE(Decode(kCpkModeLzss, {0x01, 'z', 0xEE, 0xFF}, 5).success); // match of 18
}

TEST(Compression, EncodersRoundTripThroughTheFilter) {
    // Every mode, size (empty included) and data kind is encoded, then decoded with room equal to
    // the plain size.
    for (const uint32_t mode : {kCpkModeLzo, kCpkModeLzss}) {
        for (const size_t size : {size_t(0), size_t(1), size_t(17), size_t(5000), size_t(300000)}) {
            for (int kind = 0; kind < 3; ++kind) {
                const auto plain = Sample(size, kind);
                std::vector<uint8_t> packed;
                if (mode == kCpkModeLzo)
                    ASSERT_TRUE(LzoEncode(plain, packed));
                else
                    LzssEncode(plain, packed);
                const Decoded d = Decode(mode, packed, static_cast<uint32_t>(size));
                ASSERT_TRUE(d.success) << mode << " " << size << " " << kind;
                EXPECT_EQ(d.bytes, std::string(plain.begin(), plain.end()))
                    << mode << " " << size << " " << kind;
            }
        }
    }
}

TEST(Lzo, CorruptStreamIsReportedWithTheLibraryCode) {
    ScriptedPrompter prompter;
    auto packed = std::vector<uint8_t>();
    ASSERT_TRUE(LzoEncode(Sample(4000, 2), packed));
    packed.resize(packed.size() / 2); // cut: the stream's end marker is gone
    EXPECT_FALSE(Decode(kCpkModeLzo, packed, 4000).success);
    ASSERT_EQ(prompter.count(), 1u);
    // The report carries the library's negative error code after the fixed prefix.
    EXPECT_NE(prompter.questions()[0].text.find("MiniLzo decompression failed: -"),
              std::string::npos);
    // Output larger than the room given fails the same way.
    ASSERT_TRUE(LzoEncode(Sample(4000, 1), packed));
    EXPECT_FALSE(Decode(kCpkModeLzo, packed, 3999).success);
}

TEST(CompressFilter, StoredSetsLengthAndUnknownModesFailSilently) {
    ScriptedPrompter prompter;
    CompressFilter f;
    const uint8_t in[3] = {1, 2, 3};
    f.mode = kCpkModeStored;
    f.input = in;
    f.input_length = 3;
    // With stored mode and no output buffer set, Run still succeeds and sets output_length to the
    // input length.
    f.Run();
    EXPECT_TRUE(f.success);
    EXPECT_EQ(f.output_length, 3u);
    // Unknown modes, among them 0 and 3, fail without any prompt.
    for (const uint32_t mode : {0u, 3u, 5u, 0xFFFFu}) {
        EXPECT_FALSE(Decode(mode, {0xFF, 'A'}, 8).success) << mode;
    }
    EXPECT_EQ(prompter.count(), 0u);
}
