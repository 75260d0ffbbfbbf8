/*
 * Reads a version string out of an executable file and computes the next version number to probe
 * for. GetFileVersionString loads the whole file and chooses the ELF or PE reader by its leading
 * bytes. Each reader walks that format's headers with the little-endian helpers and checks every
 * range with fits before reading it. NextVersion parses up to four dot-separated numbers with
 * scan_int and increments the last one.
 */
#include "update/version.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "core/text.h"
#include "platform/file.h"

namespace {

// One "%d" of the scanf family: white space, an optional sign, digits. Values beyond 32 bits
// clamp, as the C library's conversion does in practice.
bool scan_int(std::string_view s, size_t& pos, int& out) {
    // Skips a space and the characters from tab through carriage return; pos keeps this advance
    // even when no digits follow.
    while (pos < s.size() && (s[pos] == ' ' || (s[pos] >= '\t' && s[pos] <= '\r')))
        ++pos;
    size_t p = pos;
    bool negative = false;
    if (p < s.size() && (s[p] == '+' || s[p] == '-'))
        negative = s[p++] == '-';
    const size_t digits = p;
    long long value = 0;
    while (p < s.size() && s[p] >= '0' && s[p] <= '9') {
        // Once value exceeds INT_MAX it stops growing, but the remaining digits are still
        // consumed, so "99999999999" ends past all its digits with INT_MAX.
        if (value <= INT_MAX)
            value = value * 10 + (s[p] - '0');
        ++p;
    }
    if (p == digits)
        return false;
    if (negative)
        value = -value;
    // "-2147483648" gives exactly INT_MIN; longer negatives clamp to INT_MIN.
    out = static_cast<int>(value < INT_MIN ? INT_MIN : (value > INT_MAX ? INT_MAX : value));
    pos = p;
    return true;
}

uint16_t le16(std::string_view d, size_t at) {
    // Callers must have checked with fits first, because these helpers read without bounds checks.
    return static_cast<uint16_t>(static_cast<uint8_t>(d[at]) | static_cast<uint8_t>(d[at + 1])
                                                                   << 8);
}
uint32_t le32(std::string_view d, size_t at) {
    return static_cast<uint32_t>(le16(d, at)) | static_cast<uint32_t>(le16(d, at + 2)) << 16;
}
uint64_t le64(std::string_view d, size_t at) {
    return static_cast<uint64_t>(le32(d, at)) | static_cast<uint64_t>(le32(d, at + 4)) << 32;
}
bool fits(std::string_view d, uint64_t at, uint64_t size) {
    // Written as a subtraction so that at + size cannot overflow: for a 100-byte view, at 90 with
    // size 20 fails because 20 > 10.
    return at <= d.size() && size <= d.size() - at;
}

// --- ELF: the build stamps the version into the section ".orvel_version". ---

bool elf_version(std::string_view d, std::string& out) {
    if (!fits(d, 0, 64) || d[4] != 2 /* 64-bit */ || d[5] != 1 /* little-endian */)
        return false;
    const uint64_t shoff = le64(d, 0x28);
    // Offsets 0x3A, 0x3C and 0x3E hold the section header entry size, the entry count and the
    // index of the section-name string table.
    const uint16_t shentsize = le16(d, 0x3A), shnum = le16(d, 0x3C), shstrndx = le16(d, 0x3E);
    // Requiring at least 64-byte entries keeps the reads at +0x18 and +0x20 inside each entry, and
    // the whole table must lie in the file.
    if (shentsize < 64 || shstrndx >= shnum || !fits(d, shoff, uint64_t(shentsize) * shnum))
        return false;
    auto header = [&](unsigned i) { return shoff + uint64_t(i) * shentsize; };
    // These are the name table's file offset and size, taken from its own section header.
    const uint64_t names = le64(d, header(shstrndx) + 0x18);
    const uint64_t names_size = le64(d, header(shstrndx) + 0x20);
    if (!fits(d, names, names_size))
        return false;
    const std::string_view wanted = ".orvel_version";
    for (unsigned i = 0; i < shnum; ++i) {
        const uint32_t name = le32(d, header(i));
        // The name must fit in the table with at least one byte to spare, match the wanted text
        // and be followed by a zero byte, so a longer name with the same prefix is skipped.
        if (name >= names_size || names_size - name <= wanted.size() ||
            d.substr(names + name, wanted.size()) != wanted || d[names + name + wanted.size()])
            continue;
        const uint64_t at = le64(d, header(i) + 0x18), size = le64(d, header(i) + 0x20);
        // A matching section whose data lies outside the file ends the search with false rather
        // than trying further sections.
        if (!fits(d, at, size))
            return false;
        std::string_view text = d.substr(at, size);
        // The version text ends at the first zero byte or at the section's end.
        text = text.substr(0, text.find('\0'));
        if (text.empty())
            return false;
        out = std::string(text);
        return true;
    }
    return false;
}

// --- PE: the version resource (RT_VERSION) of a Windows executable. ---

struct PeImage {
    std::string_view d;
    struct Section {
        uint32_t rva, size, raw, raw_size;
    };
    // At most 96 sections are recorded; pe_version ignores any further ones.
    Section sections[96];
    unsigned count = 0;

    // File offset of `size` bytes at `rva`, or UINT64_MAX.
    uint64_t offset(uint32_t rva, uint32_t size) const {
        for (unsigned i = 0; i < count; ++i) {
            const Section& s = sections[i];
            // Only the section whose raw data holds the whole range [rva, rva + size) is used. For
            // example, a section at rva 0x1000 with raw offset 0x400 and raw size 0x200 maps rva
            // 0x1010 with size 16 to file offset 0x410.
            if (rva >= s.rva && rva - s.rva < s.raw_size && size <= s.raw_size - (rva - s.rva)) {
                const uint64_t at = uint64_t(s.raw) + (rva - s.rva);
                return fits(d, at, size) ? at : UINT64_MAX;
            }
        }
        return UINT64_MAX;
    }
};

// A version block: wLength, wValueLength, wType, key (UTF-16, zero-terminated), value, children.
struct VersionBlock {
    // begin, end, value and children are byte offsets within the version-info view.
    size_t begin = 0, end = 0;
    std::u16string key;
    size_t value = 0, value_bytes = 0, children = 0;
};

size_t align4(size_t v) {
    // Rounds up to a multiple of 4: 30 becomes 32 and 32 stays 32.
    return (v + 3) & ~size_t(3);
}

bool read_block(std::string_view d, size_t at, size_t limit, VersionBlock& b) {
    if (at + 6 > limit)
        return false;
    const uint16_t length = le16(d, at), value_length = le16(d, at + 2), type = le16(d, at + 4);
    // The block must at least hold its three 16-bit header fields and must end within its parent.
    if (length < 6 || at + length > limit)
        return false;
    b.begin = at;
    b.end = at + length;
    b.key.clear();
    size_t p = at + 6;
    for (;; p += 2) {
        // The key's zero terminator must lie inside the block, otherwise the block is rejected.
        if (p + 2 > b.end)
            return false;
        const char16_t c = le16(d, p);
        if (!c)
            break;
        b.key.push_back(c);
    }
    // Example: a block at 0 with the 11-character key "FileVersion" ends its key at 28, its
    // terminator at 30, and its value starts at 32.
    b.value = align4(p + 2);
    // Type 1 marks text, whose length counts 16-bit units, so it is doubled into bytes; any other
    // type counts bytes.
    b.value_bytes = type == 1 ? size_t(value_length) * 2 : value_length;
    if (b.value > b.end || b.value_bytes > b.end - b.value)
        b.value_bytes = b.value > b.end ? 0 : b.end - b.value;
    b.children = align4(b.value + b.value_bytes);
    return true;
}

bool find_child(std::string_view d, const VersionBlock& parent, std::u16string_view key,
                VersionBlock& out) {
    // Siblings follow each other at 4-byte-aligned offsets; the first sibling whose key matches
    // case-insensitively is returned.
    for (size_t p = parent.children; p < parent.end;) {
        VersionBlock b;
        if (!read_block(d, p, parent.end, b))
            return false;
        if (equals_ignore_case(utf16_to_utf8(b.key), utf16_to_utf8(key))) {
            out = b;
            return true;
        }
        p = align4(b.end);
    }
    return false;
}

bool pe_version(std::string_view d, std::string& out) {
    if (!fits(d, 0, 0x40))
        return false;
    // Offset 0x3C gives the file offset of the PE signature, which is followed by the file header.
    const uint32_t pe = le32(d, 0x3C);
    if (!fits(d, pe, 24) || d.substr(pe, 4) != std::string_view("PE\0\0", 4))
        return false;
    const uint16_t sections = le16(d, pe + 6), optional_size = le16(d, pe + 20);
    const uint64_t optional = pe + 24;
    if (!fits(d, optional, optional_size) || optional_size < 2)
        return false;
    const uint16_t magic = le16(d, optional);
    // The optional header's magic selects where the data directories start; any other magic gives
    // 0 and rejects the file.
    const uint32_t dirs_at = magic == 0x20b ? 112 : magic == 0x10b ? 96 : 0;
    // The header must hold at least three 8-byte directories and declare at least three, so the
    // resource directory, the third entry, exists.
    if (!dirs_at || optional_size < dirs_at + 3 * 8 || le32(d, optional + dirs_at - 4) < 3)
        return false;
    const uint32_t resource_rva = le32(d, optional + dirs_at + 2 * 8);
    PeImage image{d, {}, 0};
    // The section table follows the optional header directly, with 40 bytes per entry.
    const uint64_t table = optional + optional_size;
    for (unsigned i = 0; i < sections && i < 96; ++i) {
        const uint64_t s = table + uint64_t(i) * 40;
        if (!fits(d, s, 40))
            return false;
        image.sections[image.count++] = {le32(d, s + 12), le32(d, s + 8), le32(d, s + 20),
                                         le32(d, s + 16)};
    }
    const uint64_t root = image.offset(resource_rva, 16);
    if (root == UINT64_MAX)
        return false;
    // Walks one directory level: the entry with `id` (or the first entry when id < 0).
    auto entry = [&](uint64_t dir, long id, uint32_t& target) {
        if (!fits(d, dir, 16))
            return false;
        // The entry count is the named entries plus the id entries.
        const unsigned n = le16(d, dir + 12) + le16(d, dir + 14);
        for (unsigned i = 0; i < n; ++i) {
            const uint64_t e = dir + 16 + uint64_t(i) * 8;
            if (!fits(d, e, 8))
                return false;
            if (id < 0 || le32(d, e) == uint32_t(id)) {
                target = le32(d, e + 4);
                return true;
            }
        }
        return false;
    };
    uint32_t t1, t2, t3;
    // The walk takes the version type at the top level, then the first name and the first
    // language. The top two levels must point to subdirectories (high bit set), the last to a data
    // entry (high bit clear), and all offsets are relative to the root.
    if (!entry(root, 16, t1) || !(t1 & 0x80000000u) || !entry(root + (t1 & 0x7fffffffu), -1, t2) ||
        !(t2 & 0x80000000u) || !entry(root + (t2 & 0x7fffffffu), -1, t3) || (t3 & 0x80000000u))
        return false;
    const uint64_t data_entry = root + t3;
    if (!fits(d, data_entry, 16))
        return false;
    // The data entry holds the data's rva, followed by its size.
    const uint32_t size = le32(d, data_entry + 4);
    const uint64_t at = image.offset(le32(d, data_entry), size);
    if (at == UINT64_MAX)
        return false;
    const std::string_view info = d.substr(at, size);
    VersionBlock top, strings, table16, value;
    if (!read_block(info, 0, info.size(), top))
        return false;
    // The text FileVersion from this one string table is preferred; if it is present but empty,
    // the result is false and the fixed block is not tried.
    if (find_child(info, top, u"StringFileInfo", strings) &&
        find_child(info, strings, u"080403a8", table16) &&
        find_child(info, table16, u"FileVersion", value)) {
        std::u16string text;
        for (size_t p = value.value; p + 2 <= value.value + value.value_bytes; p += 2) {
            const char16_t c = le16(info, p);
            if (!c)
                break;
            text.push_back(c);
        }
        out = utf16_to_utf8(text);
        return !out.empty();
    }
    // The fallback is the fixed version block, recognised by its size and signature.
    if (top.value_bytes < 52 || le32(info, top.value) != 0xFEEF04BDu)
        return false;
    const uint32_t ms = le32(info, top.value + 8), ls = le32(info, top.value + 12);
    char text[48];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", ms >> 16, ms & 0xffff, ls >> 16, ls & 0xffff);
    out = text;
    return true;
}

} // namespace

bool NextVersion(std::string& version) {
    int n[4] = {0, 0, 0, 0};
    int count = 0;
    size_t pos = 0;
    while (count < 4) {
        if (count > 0) {
            // Parsing stops at the first part not introduced by a dot, so "1.2.3-beta" reads as
            // 1.2.3 and yields "1.2.4", dropping the suffix.
            if (pos >= version.size() || version[pos] != '.')
                break;
            ++pos;
        }
        if (!scan_int(version, pos, n[count]))
            break;
        ++count;
    }
    // Fewer than three numbers, such as "1.2", or a last part of INT_MAX cannot be advanced.
    if (count < 3 || n[count - 1] == INT_MAX)
        return false;
    ++n[count - 1];
    char text[64];
    if (count == 4)
        std::snprintf(text, sizeof text, "%d.%d.%d.%d", n[0], n[1], n[2], n[3]);
    else
        std::snprintf(text, sizeof text, "%d.%d.%d", n[0], n[1], n[2]);
    version = text;
    return true;
}

bool GetFileVersionString(const std::string& path, std::string& out) {
    platform::File file;
    if (!file.open(path, platform::OpenMode::Read))
        return false;
    const int64_t size = file.size();
    // Files under 64 bytes or over 256 MiB are refused before the whole file is read into memory.
    if (size < 64 || size > (int64_t(256) << 20))
        return false;
    std::string data(static_cast<size_t>(size), '\0');
    if (!file.read_at(0, data.data(), data.size()))
        return false;
    // The literal is split so the hex escape stops after 7f; written as one literal, "\x7fE" would
    // be read as a single longer escape.
    if (data.compare(0, 4,
                     "\x7f"
                     "ELF") == 0)
        return elf_version(data, out);
    if (data.compare(0, 2, "MZ") == 0)
        return pe_version(data, out);
    return false;
}
