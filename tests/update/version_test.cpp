/*
 * Checks two version helpers: NextVersion against a table of inputs, and GetFileVersionString
 * against small PE images built in memory and against the launcher binary the build produced.
 * put16 and put32 write little-endian values and grow the buffer as needed. block nests
 * version-resource nodes, and version_info combines them into a fixed-word block with an optional
 * string table. pe_with then places that blob into a minimal one-section image. Each image is
 * written to a temporary folder and read back, so the reader is tested on real files.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "tests/support/temp_dir.h"
#include "update/version.h"

namespace {

TEST(NextVersion, FollowsTheSuccessorRule) {
    struct Case {
        const char* in;
        bool ok;
        const char* out;
    } cases[] = {
        {"1.0.0.2", true, "1.0.0.3"},
        {"1.0.9", true, "1.0.10"},
        {"1.0.0.9", true, "1.0.0.10"},
        {"01.02.03.04", true, "1.2.3.5"},
        {"1.0.0.2 beta", true, "1.0.0.3"},
        {"1. 0. 0. 2", true, "1.0.0.3"},
        {"1 .0.0.2", false, "1 .0.0.2"},
        {"1, 0, 0, 2", false, "1, 0, 0, 2"},
        {"1.0", false, "1.0"},
        {"", false, ""},
        {"1.0.0.2147483647", false, "1.0.0.2147483647"}, // would overflow: no successor
    };
    for (const Case& c : cases) {
        std::string v = c.in;
        EXPECT_EQ(NextVersion(v), c.ok) << c.in;
        EXPECT_EQ(v, c.out) << c.in;
    }
}

// --- A small PE image with a version resource, built the way resource compilers lay it out.

void put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    // Writes at any offset, padding with zeros first, so headers can be filled in any order.
    if (b.size() < at + 2)
        b.resize(at + 2);
    b[at] = v & 0xff;
    b[at + 1] = v >> 8;
}
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    put16(b, at, v & 0xffff);
    put16(b, at + 2, v >> 16);
}
void pad4(std::vector<uint8_t>& b) {
    while (b.size() % 4)
        b.push_back(0);
}

std::vector<uint8_t> block(const std::u16string& key, const std::vector<uint8_t>& value, bool text,
                           const std::vector<std::vector<uint8_t>>& children) {
    // The first six bytes are reserved for three 16-bit header fields, filled in once the total
    // length is known.
    std::vector<uint8_t> b(6);
    for (char16_t c : key + u'\0') {
        b.push_back(c & 0xff);
        b.push_back(c >> 8);
    }
    // Key and value are each aligned to 4 bytes, and so is every child after the one before it.
    pad4(b);
    b.insert(b.end(), value.begin(), value.end());
    for (const auto& child : children) {
        pad4(b);
        b.insert(b.end(), child.begin(), child.end());
    }
    put16(b, 0, static_cast<uint16_t>(b.size()));
    put16(b, 2, static_cast<uint16_t>(text ? value.size() / 2 : value.size()));
    put16(b, 4, text ? 1 : 0);
    return b;
}

std::vector<uint8_t> utf16z(const std::u16string& s) {
    std::vector<uint8_t> v;
    for (char16_t c : s + u'\0') {
        v.push_back(c & 0xff);
        v.push_back(c >> 8);
    }
    return v;
}

std::vector<uint8_t> version_info(uint32_t ms, uint32_t ls, const std::u16string& table,
                                  const std::u16string& file_version) {
    std::vector<uint8_t> fixed(52);
    put32(fixed, 0, 0xFEEF04BD);
    put32(fixed, 4, 0x00010000);
    put32(fixed, 8, ms);
    put32(fixed, 12, ls);
    std::vector<std::vector<uint8_t>> children;
    // With an empty table name, the image has only the fixed words, which tests the fallback path.
    if (!table.empty()) {
        auto str = block(u"FileVersion", utf16z(file_version), true, {});
        auto tab = block(table, {}, true, {str});
        children.push_back(block(u"StringFileInfo", {}, true, {tab}));
    }
    return block(u"VS_VERSION_INFO", fixed, false, children);
}

std::string pe_with(const std::vector<uint8_t>& info) {
    // The headers fill the first 0x200 bytes, and the resource section starts exactly at file
    // offset 0x200 (raw pointer at sec + 20).
    std::vector<uint8_t> f(0x200, 0);
    f[0] = 'M';
    f[1] = 'Z';
    put32(f, 0x3C, 0x40);
    f[0x40] = 'P';
    f[0x41] = 'E';
    put16(f, 0x44, 0x14c);
    put16(f, 0x46, 1);   // sections
    put16(f, 0x54, 224); // optional header size
    const size_t opt = 0x58;
    put16(f, opt, 0x10b);
    put32(f, opt + 92, 16);
    const uint32_t rsrc_rva = 0x1000, data_at = 0x58;
    const uint32_t rsrc_size = data_at + static_cast<uint32_t>(info.size());
    put32(f, opt + 96 + 2 * 8, rsrc_rva);
    put32(f, opt + 96 + 2 * 8 + 4, rsrc_size);
    const size_t sec = opt + 224;
    std::memcpy(&f[sec], ".rsrc", 5);
    put32(f, sec + 8, rsrc_size);
    put32(f, sec + 12, rsrc_rva);
    put32(f, sec + 16, rsrc_size);
    put32(f, sec + 20, 0x200);
    // Three nested one-entry directories lead to the data entry at 0x48. That entry gives the RVA
    // and size of `info`, and `info` follows immediately at data_at (0x58).
    std::vector<uint8_t> r(data_at, 0);
    put16(r, 0x0E, 1);
    put32(r, 0x10, 16);
    put32(r, 0x14, 0x80000000u | 0x18);
    put16(r, 0x18 + 0x0E, 1);
    put32(r, 0x18 + 0x10, 1);
    put32(r, 0x18 + 0x14, 0x80000000u | 0x30);
    put16(r, 0x30 + 0x0E, 1);
    put32(r, 0x30 + 0x10, 0x804);
    put32(r, 0x30 + 0x14, 0x48);
    put32(r, 0x48, rsrc_rva + data_at);
    put32(r, 0x4C, static_cast<uint32_t>(info.size()));
    r.insert(r.end(), info.begin(), info.end());
    f.insert(f.end(), r.begin(), r.end());
    return std::string(f.begin(), f.end());
}

// A string FileVersion in table 080403a8 wins, in either letter case, and is returned exactly as
// stored. Any other table falls back to the fixed words. An empty string in the matching table
// makes the call fail rather than fall back.
TEST(GetFileVersionString, ReadsPeStringTableElseFixedWords) {
    TempDir dir;
    struct Case {
        const char* name;
        std::u16string table;
        std::u16string text;
        bool ok;
        const char* expected;
    } cases[] = {
        {"string.exe", u"080403a8", u"1.0.0.2", true, "1.0.0.2"},         // the string wins
        {"spaces.exe", u"080403A8", u"1, 0, 0, 2 ", true, "1, 0, 0, 2 "}, // taken as stored
        {"other.exe", u"040904b0", u"9.9.9.9", true, "1.0.0.2"},          // other table: fixed
        {"fixed.exe", u"", u"", true, "1.0.0.2"},
        {"empty.exe", u"080403a8", u"", false, ""},
    };
    for (const Case& c : cases) {
        const std::string path =
            dir.write(c.name, pe_with(version_info(0x00010000, 0x00000002, c.table, c.text)));
        std::string out;
        EXPECT_EQ(GetFileVersionString(path, out), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(out, c.expected) << c.name;
        }
    }
}

TEST(GetFileVersionString, RefusesFilesWithoutVersion) {
    TempDir dir;
    std::string out = "kept";
    EXPECT_FALSE(GetFileVersionString(dir.write("text.exe", std::string(200, 'x')), out));
    EXPECT_FALSE(GetFileVersionString(dir.file("missing.exe"), out));
    std::string truncated = pe_with(version_info(1, 2, u"080403a8", u"1.2.3.4"));
    // Cutting at 0x210 keeps only 16 bytes of the resource section, so the directory chain breaks
    // before the version data.
    truncated.resize(0x210);
    EXPECT_FALSE(GetFileVersionString(dir.write("truncated.exe", truncated), out));
    // After each failure the output argument still holds its earlier value.
    EXPECT_EQ(out, "kept");
}

TEST(GetFileVersionString, ReadsTheStampOfOurOwnBuild) {
    const std::string launcher = std::string(getenv("ORVEL_BIN_DIR")) + "/orvel-launcher";
    std::string out;
    ASSERT_TRUE(GetFileVersionString(launcher, out));
    EXPECT_EQ(out, ORVEL_TEST_PROJECT_VERSION);
}

} // namespace
