/*
 * Exercises the archive reader: creating and reloading archives, refusing damaged headers, tables
 * and parent chains, finding items by name hash, rebuilding stored names, and opening stored,
 * packed and windowed items. Most tests build a small archive through the writer, unload it, patch
 * single words on disk with the shared helpers, then reload and check the result or the reports
 * recorded by a prompter. Offsets follow the layout the empty-archive test pins down: a 124-byte
 * header, the table offset in the word at byte 8, and 28-byte entries.
 */
#include <gtest/gtest.h>

#include "cpk/compress_encode.h"
#include "tests/cpk/cpk_test_util.h"
#include "tests/support/temp_dir.h"

namespace {
// Each test owns a prompter member that records the questions asked while it runs, so a count of
// zero means the reader stayed silent.
class CpkReader : public TempDirTest {
  protected:
    ScriptedPrompter prompter;
    std::string path = "game.cpk";

    // An archive with data\Model\Tex.dds (stored) and data\pack.bin (LZSS), reopened.
    void MakeSample(CPK& cpk) {
        // The result holds four entries: directories data and Model, stored Tex.dds, and pack.bin
        // packed with LZSS and declared with its 3000 plain bytes. Unloading and loading again
        // makes every later check read what reached the disk rather than the writer's memory.
        ASSERT_TRUE(cpk.Create(path));
        const uint32_t data = cpk.AddDirectory("data", 0);
        const uint32_t model = cpk.AddDirectory("Model", data);
        ASSERT_TRUE(AddStored(cpk, "Tex.dds", model, "texture bytes"));
        std::vector<uint8_t> packed;
        const auto plain = Bytes(std::string(3000, 'q'));
        LzssEncode(plain, packed);
        ASSERT_TRUE(cpk.AddFileData("pack.bin", data, kCpkInUse | (kCpkModeLzss << 16), 3000,
                                    packed, TailFor("pack.bin")));
        cpk.Unload();
        ASSERT_TRUE(cpk.Load(path));
    }
    // The hash keeps case, so callers pass the lower-case path the table is keyed by; a missing
    // name gives -1.
    int IndexOf(CPK& cpk, const char* lower_path) {
        return cpk.GetTableIndex(CPKNameHash(lower_path));
    }
};
} // namespace

TEST_F(CpkReader, Load_MissingPathFailsWithoutReport) {
    CPK cpk;
    EXPECT_FALSE(cpk.Load("absent.cpk"));
    EXPECT_FALSE(cpk.IsOpen());
    EXPECT_EQ(prompter.count(), 0u);
}

TEST_F(CpkReader, Create_WritesTheEmptyArchive) {
    CPK cpk;
    ASSERT_TRUE(cpk.Create(path));
    cpk.Unload();
    const std::string bytes = FileBytes(path);
    // 140124 is the 124-byte header plus 5000 entries of 28 bytes, with the table placed right
    // after the header.
    ASSERT_EQ(bytes.size(), 140124u);
    // From the patch offsets used below: word 2 (byte 8) is the table offset, word 7 (byte 28) the
    // entry count, word 8 (byte 32) the capacity and word 10 (byte 40) the file end.
    const uint32_t expected[] = {0x1A533352, 1, 124, 124, 0, 0, 124, 0, 5000, 0, 140124};
    for (size_t i = 0; i < std::size(expected); ++i)
        EXPECT_EQ(FileWord(path, 4 * i), expected[i]) << "header word " << i;
    // Only the first 11 words carry values; the rest of the header and the whole empty table are
    // zero.
    EXPECT_EQ(bytes.substr(44), std::string(140124 - 44, '\0'));
    // The magic word is stored little-endian.
    EXPECT_EQ(bytes.substr(0, 4), "\x52\x33\x53\x1A");
    // Create on an existing file loads it instead.
    ASSERT_TRUE(cpk.Create(path));
    // Capacity 5000 shows the existing file was loaded instead of being written again.
    EXPECT_EQ(cpk.Header().TableCapacity, 5000u);
    EXPECT_EQ(prompter.count(), 0u);
}

TEST_F(CpkReader, Load_RefusesBadFilesWithTheirReports) {
    // The valid bytes are made once and each case below damages a copy of them.
    const std::string good = [&] {
        CPK cpk;
        EXPECT_TRUE(cpk.Create(path));
        cpk.Unload();
        return FileBytes(path);
    }();
    const struct {
        const char* what;
        std::string bytes;
        std::vector<const char*> reports;
    } cases[] = {
        {"wrong magic", "XXXX" + good.substr(4), {"UnknowCPKFormat"}},
        {"short header", good.substr(0, 100), {"ReadCPKHeadFailed"}},
        {"short table", good.substr(0, 5000), {"CorruptCPKFile"}},
    };
    // A fresh prompter for each case keeps an earlier case's reports from satisfying a later
    // check.
    for (const auto& c : cases) {
        ASSERT_TRUE(platform::write_file_atomic("bad.cpk", c.bytes));
        ScriptedPrompter p;
        CPK cpk;
        EXPECT_FALSE(cpk.Load("bad.cpk")) << c.what;
        EXPECT_FALSE(cpk.IsOpen()) << c.what;
        for (const char* key : c.reports)
            EXPECT_TRUE(Reported(p, key, "bad.cpk")) << c.what << " " << key;
    }
    // A short header asks at least twice, and the first question carries the disc-read error text.
    ScriptedPrompter p;
    ASSERT_TRUE(platform::write_file_atomic("bad.cpk", good.substr(0, 100)));
    CPK cpk;
    EXPECT_FALSE(cpk.Load("bad.cpk"));
    ASSERT_GE(p.count(), 2u);
    EXPECT_NE(p.questions()[0].text.find("CE_CANNOT_READ_DISC_FILE"), std::string::npos);
}

TEST_F(CpkReader, Load_RefusesTablesThatWouldMisleadLaterCode) {
    CPK made;
    MakeSample(made);
    made.Unload();
    const std::string good = FileBytes(path);
    // Every entry-relative offset in the cases builds on this table offset. Entry fields used: 4
    // flags, 12 region offset, 24 tail size; table + 28 * 10 + 4 is the flags of entry 10, past
    // the sample's four entries.
    const uint32_t table = FileWord(path, 8);
    const struct {
        const char* what;
        size_t offset;
        uint32_t value;
    } cases[] = {
        {"capacity beyond the format", 32, 600000},
        {"table outside the file", 8, 0x7FFFFFF0},
        {"file end disagrees", 40, 124},
        {"entry count above capacity", 28, 5001},
        {"region outside the file", table + 12, 0xFFFFFF00},
        {"tail too long", table + 24, 649},
        {"entry in use beyond count", table + 28 * 10 + 4, kCpkInUse},
        {"free region over the header", table + 4, kCpkInUse | kCpkFree}, // offset stays, but
    };
    // The valid file is restored before each patch, so exactly one defect is present per load.
    for (const auto& c : cases) {
        ASSERT_TRUE(platform::write_file_atomic(path, good));
        PatchWord(path, c.offset, c.value);
        // Prefix test; this case also moves entry 0's region to offset 0, where the header lies.
        if (std::string(c.what).rfind("free region", 0) == 0)
            PatchWord(path, table + 12, 0); // region at offset 0: the header
        ScriptedPrompter p;
        CPK cpk;
        EXPECT_FALSE(cpk.Load(path)) << c.what;
        EXPECT_GE(p.count(), 1u) << c.what;
    }
}

TEST_F(CpkReader, Load_RefusesParentChainsThatNeverEnd) {
    CPK made;
    MakeSample(made);
    // data's parent becomes Model, whose parent is data: a cycle.
    const int data = IndexOf(made, "data");
    const uint32_t model_hash = CPKNameHash("data\\model");
    made.Unload();
    // Entry field 8 is the parent hash; pointing data at data\model closes the loop, and Load must
    // detect it rather than follow it.
    PatchWord(path, EntryField(path, data, 8), model_hash);
    CPK cpk;
    EXPECT_FALSE(cpk.Load(path));
    EXPECT_TRUE(Reported(prompter, "CorruptCPKFile", path));
}

TEST_F(CpkReader, Lookups_FindLiveEntriesOnly) {
    CPK cpk;
    ASSERT_TRUE(cpk.Create(path));
    EXPECT_EQ(cpk.GetTableIndex(CPKNameHash("x")), -1);
    ASSERT_TRUE(AddStored(cpk, "x", 0, "old"));
    // Replacing the same name adds a new live entry and turns the old one free, so EntryCount
    // reaches 2.
    ASSERT_TRUE(AddStored(cpk, "x", 0, "new")); // replaces: free entry first, live one after
    ASSERT_EQ(cpk.Header().EntryCount, 2u);
    EXPECT_TRUE(cpk.Entry(0).is_free());
    EXPECT_EQ(cpk.Entry(0).Crc, cpk.Entry(1).Crc);
    // The free entry 0 has the same hash, yet the lookup skips it and finds the live one at index
    // 1.
    EXPECT_EQ(cpk.GetTableIndex(CPKNameHash("x")), 1);
    ASSERT_TRUE(cpk.RemoveItem(CPKNameHash("x")));
    EXPECT_EQ(cpk.GetTableIndex(CPKNameHash("x")), -1);
}

TEST_F(CpkReader, GetFullName_RebuildsStoredCase) {
    CPK cpk;
    MakeSample(cpk);
    const uint32_t hash = CPKNameHash("data\\model\\tex.dds");
    std::string name;
    ASSERT_TRUE(cpk.GetFullName(hash, name));
    EXPECT_EQ(name, "data\\Model\\Tex.dds");
    // Hash 0 stands for the root and yields an empty name.
    ASSERT_TRUE(cpk.GetFullName(0, name));
    EXPECT_EQ(name, "");
    std::vector<uint32_t> files, dirs;
    // Listing returns only direct children: Tex.dds sits under Model, so it is absent from data's
    // files.
    cpk.ListFiles(CPKNameHash("data"), files);
    cpk.ListDirectories(CPKNameHash("data"), dirs);
    EXPECT_EQ(files, std::vector<uint32_t>{CPKNameHash("data\\pack.bin")});
    EXPECT_EQ(dirs, std::vector<uint32_t>{CPKNameHash("data\\model")});
}

TEST_F(CpkReader, OpenFile_DecodesPackedAndMapsStoredItems) {
    CPK cpk;
    MakeSample(cpk);
    // A packed item is decoded into a buffer of its own, reached through plain.
    CPKFile* f = cpk.OpenFile(IndexOf(cpk, "data\\pack.bin"), 0, false);
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(f->packed);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(f->plain), f->size),
              std::string(3000, 'q'));
    EXPECT_EQ(f->name, "data\\pack.bin");
    cpk.CloseFile(f);
    f = cpk.OpenFile(IndexOf(cpk, "data\\model\\tex.dds"), 0, false);
    ASSERT_NE(f, nullptr);
    // A stored item needs no decoding, so plain is the mapped data itself, and avail covers the
    // item's bytes plus its tail.
    EXPECT_EQ(f->plain, f->data);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(f->plain), f->size), "texture bytes");
    EXPECT_EQ(f->avail, f->entry.PackedSize + f->entry.TailSize);
    cpk.CloseFile(f);
    f = cpk.OpenFile(IndexOf(cpk, "data"), 0, false); // a directory: size 0, plain = data
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->size, 0u);
    EXPECT_EQ(f->plain, f->data);
    cpk.CloseFile(f);
    EXPECT_EQ(prompter.count(), 0u);
}

TEST_F(CpkReader, OpenFile_RefusesUnopenableAndUndecodableItems) {
    CPK made;
    MakeSample(made);
    const int pack = IndexOf(made, "data\\pack.bin");
    made.Unload();
    const std::string good = FileBytes(path);
    {
        // Field 20 is the plain size; 0xFFFFFFFF makes the item unopenable, and no report is
        // expected.
        PatchWord(path, EntryField(path, pack, 20), 0xFFFFFFFF); // cannot be opened, silently
        CPK cpk;
        ASSERT_TRUE(cpk.Load(path));
        EXPECT_EQ(cpk.OpenFile(pack, 0, false), nullptr);
        EXPECT_EQ(prompter.count(), 0u);
    }
    // The mode sits in the high half of the flags word; each mode listed here makes OpenFile fail
    // with a decode report.
    for (const uint32_t mode : {0u, 3u, 5u, 9u}) {
        ASSERT_TRUE(platform::write_file_atomic(path, good));
        PatchWord(path, EntryField(path, pack, 4), kCpkInUse | mode << 16);
        ScriptedPrompter p;
        CPK cpk;
        ASSERT_TRUE(cpk.Load(path));
        EXPECT_EQ(cpk.OpenFile(pack, 0, false), nullptr) << mode;
        EXPECT_TRUE(Reported(p, "DecompressFailed")) << mode;
    }
    // A stream that decodes to fewer bytes than the item claims would hand out unwritten bytes.
    ASSERT_TRUE(platform::write_file_atomic(path, good));
    // The stream decodes to 3000 bytes while 3001 are claimed.
    PatchWord(path, EntryField(path, pack, 20), 3001);
    ScriptedPrompter p;
    CPK cpk;
    ASSERT_TRUE(cpk.Load(path));
    EXPECT_EQ(cpk.OpenFile(pack, 0, false), nullptr);
    EXPECT_TRUE(Reported(p, "DecompressFailed"));
}

TEST_F(CpkReader, OpenFile_ReadsLargeStoredItemsInWindows) {
    constexpr uint32_t kMiB = 1 << 20;
    std::string big(20 * kMiB, '\0');
    // One marker byte per 4 KiB means a window read from the wrong offset would not match.
    for (size_t i = 0; i < big.size(); i += 4096)
        big[i] = static_cast<char>(i / 4096);
    CPK cpk;
    ASSERT_TRUE(cpk.Create(path));
    ASSERT_TRUE(AddStored(cpk, "big.bin", 0, big, kCpkWindowed));
    cpk.Unload();
    ASSERT_TRUE(cpk.Load(path));
    const int index = IndexOf(cpk, "big.bin");
    const uint32_t tail = cpk.Entry(index).TailSize;
    std::string joined;
    for (const uint32_t offset : {0u, 8 * kMiB, 16 * kMiB}) {
        CPKFile* f = cpk.OpenFile(index, offset, false);
        ASSERT_NE(f, nullptr);
        // Windows are 8 MiB each; the one at 16 MiB reaches the end, so it holds the remaining 4
        // MiB plus the tail.
        EXPECT_EQ(f->avail, offset < 16 * kMiB ? 8 * kMiB : 4 * kMiB + tail);
        joined.append(reinterpret_cast<const char*>(f->data), f->avail);
        cpk.CloseFile(f);
    }
    EXPECT_EQ(joined.substr(0, big.size()), big);
    // The tail follows the data and begins with the item name, as TailFor writes it.
    EXPECT_EQ(joined.substr(big.size(), 7), "big.bin");
}
