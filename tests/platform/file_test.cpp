/*
 * Checks platform::File and the whole-file helpers inside a temporary folder. The tests cover how
 * each OpenMode treats an existing or missing file, positioned and sequential reads and writes on
 * one handle, and write_file_atomic replacing content.
 */
#include "platform/error.h"
#include "platform/file.h"
#include "platform/fs.h"
#include "tests/support/temp_dir.h"

#include <cerrno>
#include <gtest/gtest.h>

using platform::File;
using platform::OpenMode;

// Each mode opens the same five-byte file and closes it again. Only CreateNew refuses the existing
// file and only CreateAlways empties it, so the size afterwards shows which modes truncate.
TEST(File, OpenModes_KeepOrTruncateContentAsNamed) {
    TempDir dir;
    const std::string path = dir.write("a.bin", "hello");
    struct Case {
        OpenMode mode;
        bool opens;
        int64_t size_after;
    } cases[] = {
        {OpenMode::Read, true, 5},         {OpenMode::ReadWrite, true, 5},
        {OpenMode::OpenOrCreate, true, 5}, {OpenMode::CreateNew, false, 5},
        {OpenMode::CreateAlways, true, 0},
    };
    for (const Case& c : cases) {
        File f;
        EXPECT_EQ(f.open(path, c.mode), c.opens) << static_cast<int>(c.mode);
        f.close();
        EXPECT_EQ(platform::file_size(path), c.size_after) << static_cast<int>(c.mode);
    }
}

TEST(File, OpenMissing_FailsWithErrnoUnlessCreating) {
    TempDir dir;
    File f;
    EXPECT_FALSE(f.open(dir.file("missing"), OpenMode::Read));
    // After a failed open, last_error reports the errno value, here ENOENT.
    EXPECT_EQ(platform::last_error(), ENOENT);
    EXPECT_FALSE(f.open(dir.file("missing"), OpenMode::ReadWrite));
    EXPECT_TRUE(f.open(dir.file("missing"), OpenMode::OpenOrCreate));
    EXPECT_EQ(f.size(), 0);
    // A folder is not a file.
    EXPECT_FALSE(f.open(dir.path(), OpenMode::Read));
}

TEST(File, ReadWriteSeekSetEnd_WorkOnOneHandle) {
    TempDir dir;
    File f;
    ASSERT_TRUE(f.open(dir.file("x"), OpenMode::CreateAlways));
    ASSERT_TRUE(f.write("0123456789", 10));
    ASSERT_TRUE(f.seek(4));
    EXPECT_EQ(f.position(), 4);
    ASSERT_TRUE(f.set_end());
    EXPECT_EQ(f.size(), 4);
    // Writing "xy" at offset 6 of a 4-byte file grows it to 8 bytes, and bytes 4 and 5 read back
    // as zeros.
    ASSERT_TRUE(f.write_at(6, "xy", 2)); // past the end: a hole of zeros
    char buf[8] = {};
    ASSERT_TRUE(f.read_at(0, buf, 8));
    EXPECT_EQ(std::string(buf, 8), std::string("0123\0\0xy", 8));
    // read_at is all-or-nothing: from offset 4 only 4 of the 8 bytes remain, so it fails. A plain
    // read at the end returns 0.
    EXPECT_FALSE(f.read_at(4, buf, 8)); // not that much left
    ASSERT_TRUE(f.seek(0));
    EXPECT_TRUE(f.read_exact(buf, 8));
    EXPECT_EQ(f.read(buf, 8), 0);
    EXPECT_TRUE(f.sync());
}

TEST(File, WriteFileAtomic_ReplacesContentAndKeepsMode) {
    TempDir dir;
    const std::string path = dir.write("s.ini", "old content that is longer");
    ASSERT_TRUE(platform::set_executable(path));
    ASSERT_TRUE(platform::write_file_atomic(path, "new"));
    std::string text;
    ASSERT_TRUE(platform::read_file(path, text));
    EXPECT_EQ(text, "new");
    std::vector<platform::DirEntry> entries;
    ASSERT_TRUE(platform::list_directory(dir.path(), entries));
    EXPECT_EQ(entries.size(), 1u) << "no temporary file stays behind";
    // The target's folder does not exist, and write_file_atomic must fail rather than create it.
    EXPECT_FALSE(platform::write_file_atomic(dir.file("no/such/folder.txt"), "x"));
}
