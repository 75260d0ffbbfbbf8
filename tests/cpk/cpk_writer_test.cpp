/*
 * Exercises the archive writer on a freshly created archive per test: placing items and tails,
 * replacing and removing items, growing the table, copying items from another archive, rolling
 * back failed writes and limiting path length. After most changes ExpectFileMatchesMemory encodes
 * the header and every table slot up to capacity and compares them with the bytes on disk, so
 * memory and file must agree after each write. WriteWithRetry is also tested alone against a
 * device whose writes always fail for lack of space.
 */
#include <gtest/gtest.h>

#include "core/text.h"
#include "tests/cpk/cpk_test_util.h"
#include "tests/support/temp_dir.h"

namespace {
class CpkWriter : public TempDirTest {
  protected:
    ScriptedPrompter prompter;
    std::string path = "game.cpk";
    CPK cpk;

    void SetUp() override {
        TempDirTest::SetUp();
        ASSERT_TRUE(cpk.Create(path));
    }
    // Unloading before the temporary folder goes away releases the archive file.
    void TearDown() override {
        cpk.Unload();
        TempDirTest::TearDown();
    }
    // The file must hold exactly the header and table in memory, as a full rewrite leaves them.
    void ExpectFileMatchesMemory() {
        const std::string bytes = FileBytes(path);
        const CPKHeader& h = cpk.Header();
        uint8_t head[kCpkHeaderSize];
        EncodeHeader(h, head);
        ASSERT_GE(bytes.size(), h.FileEnd);
        EXPECT_EQ(bytes.substr(0, kCpkHeaderSize), std::string(head, head + kCpkHeaderSize));
        // Unused slots are compared as well, so stale bytes past EntryCount also fail the check.
        for (uint32_t i = 0; i < h.TableCapacity; ++i) {
            uint8_t e[kCpkEntrySize];
            EncodeEntry(cpk.Entry(i), e);
            ASSERT_EQ(bytes.substr(h.TableOffset + size_t(i) * kCpkEntrySize, kCpkEntrySize),
                      std::string(e, e + kCpkEntrySize))
                << "entry " << i;
        }
    }
};
} // namespace

// The empty archive's table starts at 124; the first item's 61-byte tail (3 name bytes plus 58
// from TailFor) takes that place, the table moves to 185, and the file grows by 61.
TEST_F(CpkWriter, AddDirectory_FirstItemTakesTheTablesPlace) {
    const uint32_t h = cpk.AddDirectory("abc", 0);
    EXPECT_EQ(h, CPKNameHash("abc"));
    const CPKEntry& e = cpk.Entry(0);
    EXPECT_EQ(e.Offset, 124u);
    EXPECT_EQ(e.TailSize, 61u);
    EXPECT_EQ(e.Flags, 3u);
    EXPECT_EQ(cpk.Header().TableOffset, 124u + 61u);
    EXPECT_EQ(FileBytes(path).size(), 140124u + 61u);
    const std::string tail = FileBytes(path).substr(124, 61);
    EXPECT_EQ(tail.substr(0, 5), std::string("abc\0\0", 5));
    EXPECT_EQ(tail.substr(5, 40), std::string(40, '\0'));
    // The trailer's last 16 bytes are pinned exactly as the writer produces them for this item.
    EXPECT_EQ(tail.substr(45), "\x90\x01\x50\x98\x3c\xd2\x4f\xb0\xd6\x96\x3f\x7d\x28\xe1\x7f\x72");
    ExpectFileMatchesMemory();
}

TEST_F(CpkWriter, AddDirectory_ExistingItemWritesNothing) {
    const uint32_t dir = cpk.AddDirectory("Data", 0);
    ASSERT_TRUE(AddStored(cpk, "file", 0, "x"));
    const std::string before = FileBytes(path);
    // Names match without regard to case, so DATA returns the existing hash and nothing is
    // written; the file case returns that file's hash too.
    EXPECT_EQ(cpk.AddDirectory("DATA", 0), dir);
    EXPECT_EQ(cpk.AddDirectory("file", 0), CPKNameHash("file")); // even when it is a file
    EXPECT_EQ(FileBytes(path), before);
}

TEST_F(CpkWriter, AddFileData_ReplacingFreesTheOldEntryAndReusesItsRegion) {
    // The allocator alone: a journaled session keeps freed regions until its commit
    // (cpk_journal_test).
    cpk.EnableJournal(false);
    ASSERT_TRUE(AddStored(cpk, "a.txt", 0, "0123456789"));
    const CPKEntry old = cpk.Entry(0);
    ASSERT_TRUE(AddStored(cpk, "A.TXT", 0, "short"));
    ASSERT_EQ(cpk.Header().EntryCount, 2u);
    const CPKEntry& freed = cpk.Entry(0);
    const CPKEntry& now = cpk.Entry(1);
    EXPECT_TRUE(freed.is_free());
    EXPECT_EQ(freed.Crc, old.Crc);
    EXPECT_EQ(freed.ParentCrc, 0u);
    EXPECT_EQ(freed.TailSize, 0u);
    // Old region: 10 bytes plus a 63-byte tail is 73; the new item needs 5 plus 63 is 68, so the
    // freed remainder starts 68 bytes in and holds 5 bytes.
    EXPECT_EQ(now.Offset, old.Offset); // the new item takes the freed region from its front
    EXPECT_EQ(freed.Offset, old.Offset + now.PackedSize + now.TailSize);
    EXPECT_EQ(freed.PackedSize + now.PackedSize + now.TailSize, old.PackedSize + old.TailSize);
    EXPECT_EQ(cpk.Header().FileCount, 1u);
    EXPECT_EQ(cpk.Header().FreeCount, 1u);
    ExpectFileMatchesMemory();
}

TEST_F(CpkWriter, RemoveItem_FreesTheWholeSubtree) {
    const uint32_t a = cpk.AddDirectory("a", 0);
    const uint32_t b = cpk.AddDirectory("b", a);
    const uint32_t c = cpk.AddDirectory("c", b);
    ASSERT_TRUE(AddStored(cpk, "f1", b, "1"));
    ASSERT_TRUE(AddStored(cpk, "f2", c, "2"));
    ASSERT_TRUE(AddStored(cpk, "keep", 0, "3"));
    // FileCount counts directories as well: three directories and three files make 6.
    ASSERT_EQ(cpk.Header().FileCount, 6u);
    ASSERT_TRUE(cpk.RemoveItem(a));
    EXPECT_EQ(cpk.Header().FileCount, 1u);
    EXPECT_EQ(cpk.Header().FreeCount, 5u);
    EXPECT_GE(cpk.GetTableIndex(CPKNameHash("keep")), 0);
    for (const char* gone : {"a", "a\\b", "a\\b\\c", "a\\b\\f1", "a\\b\\c\\f2"})
        EXPECT_EQ(cpk.GetTableIndex(CPKNameHash(gone)), -1) << gone;
    // A second removal finds no live entry and fails.
    EXPECT_FALSE(cpk.RemoveItem(a));
    ExpectFileMatchesMemory();
    // Once committed, freed regions are reused first fit before the file grows.
    ASSERT_TRUE(cpk.Commit());
    const uint32_t end = cpk.Header().FileEnd;
    ASSERT_NE(cpk.AddDirectory("z", 0), kCpkBadHash);
    EXPECT_EQ(cpk.Header().FileEnd, end);
    ExpectFileMatchesMemory();
}

TEST_F(CpkWriter, IncreaseTable_GrowsWhenTheNextEntryWouldFillIt) {
    // A small table: capacity 3, so the third add has to grow it.
    cpk.Unload();
    CPKHeader h = NewArchiveHeader();
    h.TableCapacity = 3;
    // Header plus three 28-byte entries gives a file end of 208.
    h.FileEnd = 124 + 3 * 28;
    std::string bytes(h.FileEnd, '\0');
    EncodeHeader(h, reinterpret_cast<uint8_t*>(bytes.data()));
    ASSERT_TRUE(platform::write_file_atomic(path, bytes));
    ASSERT_TRUE(cpk.Load(path));
    ASSERT_NE(cpk.AddDirectory("one", 0), kCpkBadHash);
    ASSERT_NE(cpk.AddDirectory("two", 0), kCpkBadHash);
    const uint32_t end = cpk.Header().FileEnd;
    const uint32_t table = cpk.Header().TableOffset;
    EXPECT_EQ(cpk.Header().TableCapacity, 3u);
    // Adding the third entry would fill the table, so it grows by 5000 slots (140000 bytes); the
    // new 61-byte tail takes the old table's place, moving the table by 61.
    ASSERT_NE(cpk.AddDirectory("six", 0), kCpkBadHash); // 6 bytes of tail less than "three"
    EXPECT_EQ(cpk.Header().TableCapacity, 5003u);
    EXPECT_EQ(cpk.Header().FileEnd, end + 140000 + 61);
    EXPECT_EQ(cpk.Header().TableOffset, table + 61);
    EXPECT_EQ(FileBytes(path).size(), cpk.Header().FileEnd);
    ExpectFileMatchesMemory();
}

TEST_F(CpkWriter, AddFileFrom_CopiesStoredBytesAndTailWindowByWindow) {
    // 9 MiB + 123 bytes are read as one 8 MiB window and one of 1 MiB + 123.
    constexpr uint32_t kSize = 9 * (1 << 20) + 123; // two 8 MiB windows
    std::string big(kSize, 'b');
    big[kSize - 1] = 'E';
    CPK patch;
    ASSERT_TRUE(patch.Create("patch.cpk"));
    const uint32_t dir = patch.AddDirectory("sys.cpk", 0);
    ASSERT_TRUE(AddStored(patch, "Big.bin", dir, big, kCpkWindowed));
    patch.Unload();
    ASSERT_TRUE(patch.Load("patch.cpk"));
    const int source = patch.GetTableIndex(CPKNameHash("sys.cpk\\big.bin"));
    const CPKEntry s = patch.Entry(source);
    const uint32_t model = cpk.AddDirectory("model", 0);
    ASSERT_TRUE(
        cpk.AddFileFrom(patch, source, patch.OpenFile(source, 0, true), "model\\Big.bin", model));
    const int index = cpk.GetTableIndex(CPKNameHash("model\\big.bin"));
    ASSERT_GE(index, 0);
    const CPKEntry& e = cpk.Entry(index);
    EXPECT_EQ(e.Flags, s.Flags);
    EXPECT_EQ(e.PackedSize, s.PackedSize);
    EXPECT_EQ(e.TailSize, s.TailSize);
    EXPECT_EQ(e.ParentCrc, model);
    const std::string patch_bytes = FileBytes("patch.cpk");
    const std::string game_bytes = FileBytes(path);
    // The item's bytes and its tail are copied unchanged, so the trailer keeps the patch's own
    // name while GetFullName builds the new path from the parent chain.
    EXPECT_TRUE(game_bytes.compare(e.Offset, kSize + e.TailSize, patch_bytes, s.Offset,
                                   kSize + s.TailSize) == 0);
    std::string name;
    ASSERT_TRUE(cpk.GetFullName(e.Crc, name));
    EXPECT_EQ(name, "model\\Big.bin");
    ExpectFileMatchesMemory();
    patch.Unload();
}

TEST_F(CpkWriter, FailedAdd_PutsTheTableBack) {
    for (const char* n : {"m", "c", "x", "q"})
        ASSERT_NE(cpk.AddDirectory(n, 0), kCpkBadHash);
    // Removing c leaves a free entry between live ones that a later add would shift.
    ASSERT_TRUE(cpk.RemoveItem(CPKNameHash("c"))); // a free entry among those that move
    cpk.Unload();
    ASSERT_TRUE(cpk.Load(path, true)); // every write fails now
    const CPKHeader before = cpk.Header();
    std::vector<CPKEntry> table;
    // One slot past EntryCount is kept too, to show a failed add appends nothing.
    for (uint32_t i = 0; i < before.EntryCount + 1; ++i)
        table.push_back(cpk.Entry(i));
    EXPECT_EQ(cpk.AddDirectory("a", 0), kCpkBadHash);
    EXPECT_FALSE(AddStored(cpk, "b", 0, "data"));
    EXPECT_TRUE(Reported(prompter, "FailInWriteToCPK"));
    EXPECT_EQ(cpk.Header().EntryCount, before.EntryCount);
    EXPECT_EQ(cpk.Header().FileEnd, before.FileEnd);
    EXPECT_EQ(cpk.Header().TableOffset, before.TableOffset);
    for (uint32_t i = 0; i < table.size(); ++i) {
        EXPECT_EQ(cpk.Entry(i).Crc, table[i].Crc) << i;
        EXPECT_EQ(cpk.Entry(i).Flags, table[i].Flags) << i;
        EXPECT_EQ(cpk.Entry(i).Offset, table[i].Offset) << i;
    }
    for (const char* n : {"m", "x", "q"})
        EXPECT_GE(cpk.GetTableIndex(CPKNameHash(n)), 0) << n;
}

// 200 + 1 + 122 = 323 bytes is accepted; 123 makes 324 and is refused, for directories and files
// alike.
TEST_F(CpkWriter, Paths_AreLimitedTo323Bytes) {
    const std::string long_name(200, 'n');
    const uint32_t d = cpk.AddDirectory(long_name, 0);
    ASSERT_NE(d, kCpkBadHash);
    EXPECT_EQ(cpk.AddDirectory(std::string(122, 'm'), d),
              CPKNameHash(to_lower_ascii(long_name + "\\" + std::string(122, 'm'))));
    EXPECT_EQ(cpk.AddDirectory(std::string(123, 'k'), d), kCpkBadHash);
    EXPECT_FALSE(AddStored(cpk, std::string(123, 'f'), d, "x"));
    EXPECT_TRUE(Reported(prompter, "TooLongFileName"));
}

TEST(WriteWithRetry, DiskFullAsksAndCancelFails) {
    ScriptedPrompter prompter;
    platform::File full;
    ASSERT_TRUE(full.open("/dev/full", platform::OpenMode::ReadWrite));
    const char bytes[10] = {};
    // With 0xFFFFFFFF as the last argument the failure stays silent; with 0 the user is asked, and
    // Retry followed by Cancel gives two questions before the call fails.
    EXPECT_FALSE(WriteWithRetry(full, bytes, sizeof(bytes), 0xFFFFFFFF));
    EXPECT_EQ(prompter.count(), 0u);
    prompter.answer({PromptAnswer::Retry, PromptAnswer::Cancel});
    EXPECT_FALSE(WriteWithRetry(full, bytes, sizeof(bytes), 0));
    const auto q = prompter.questions();
    ASSERT_EQ(q.size(), 2u);
    // The question states the 10 bytes that could not be written.
    EXPECT_EQ(q[0].text, "???????? 10 byte, ????????????????");
    EXPECT_EQ(q[0].caption, "????");
    EXPECT_EQ(q[0].buttons, PromptButtons::RetryCancel);
}
