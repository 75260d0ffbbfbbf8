#pragma once
// Helpers for archive tests: building small archives through the writer and reading or patching
// their bytes on disk.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/format.h"
#include "cpk/cpk.h"
#include "cpk/cpk_report.h"
#include "platform/file.h"
#include "tests/support/scripted_prompter.h"

inline std::vector<uint8_t> Bytes(std::string_view s) {
    return {s.begin(), s.end()};
}

// The tail the tools write for a file item: name, two zeros, 56-byte trailer.
inline std::vector<uint8_t> TailFor(std::string_view name) {
    std::vector<uint8_t> tail(name.size() + kCpkNameTailExtra, 0);
    std::memcpy(tail.data(), name.data(), name.size());
    return tail;
}

inline bool AddStored(CPK& cpk, std::string_view name, uint32_t parent, std::string_view data,
                      uint32_t extra_flags = 0) {
    const auto bytes = Bytes(data);
    return cpk.AddFileData(name, parent, kCpkInUse | extra_flags | (kCpkModeStored << 16),
                           static_cast<uint32_t>(bytes.size()), bytes, TailFor(name));
}

inline std::string FileBytes(const std::string& path) {
    std::string s;
    platform::read_file(path, s);
    return s;
}

inline uint32_t FileWord(const std::string& path, size_t offset) {
    const std::string s = FileBytes(path);
    return offset + 4 <= s.size() ? load_le32(reinterpret_cast<const uint8_t*>(s.data()) + offset)
                                  : 0xDEADBEEF;
}

inline void PatchWord(const std::string& path, size_t offset, uint32_t value) {
    platform::File f;
    ASSERT_TRUE(f.open(path, platform::OpenMode::ReadWrite));
    uint8_t b[4];
    store_le32(b, value);
    ASSERT_TRUE(f.write_at(offset, b, 4));
}

// File offset of a field of table entry `index` (field offsets as in the format).
inline size_t EntryField(const std::string& path, uint32_t index, size_t field) {
    return FileWord(path, 8) + size_t(index) * kCpkEntrySize + field;
}

// True when one of the recorded reports shows the text of `key` formatted with `args`; only the
// part of the text before the first conversion without an argument is compared.
template <class... A> bool Reported(const ScriptedPrompter& p, const char* key, const A&... args) {
    std::string text = format_text(CpkText(key), args..., "\x01");
    text = text.substr(0, text.find('\x01'));
    for (const auto& q : p.questions()) {
        if (q.text.find(text) != std::string::npos)
            return true;
    }
    return false;
}
