/*
 * Exercises the platform/fs.h helpers on temporary folders: creating nested directories, copying,
 * renaming over and removing files, deleting a tree, querying free space, and joining or splitting
 * path strings.
 */
#include "platform/fs.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <unistd.h>

TEST(Fs, CreateDirectories_MakesEveryParentAndAcceptsExisting) {
    TempDir dir;
    const std::string deep = dir.file("a/b/c");
    EXPECT_TRUE(platform::create_directories(deep));
    EXPECT_TRUE(platform::is_directory(deep));
    EXPECT_TRUE(platform::create_directories(deep));
    dir.write("file", "x");
    // A regular file standing where a parent folder should be makes the call fail.
    EXPECT_FALSE(platform::create_directories(dir.file("file/sub")));
}

TEST(Fs, CopyFile_ReplacesTargetAndKeepsPermissions) {
    TempDir dir;
    const std::string from = dir.write("from", "payload");
    const std::string to = dir.write("to", "something much longer than the payload");
    ASSERT_TRUE(platform::set_executable(from));
    ASSERT_TRUE(platform::copy_file(from, to));
    EXPECT_EQ(dir.read("to"), "payload");
    EXPECT_FALSE(platform::is_read_only(to));
    std::vector<platform::DirEntry> entries;
    ASSERT_TRUE(platform::list_directory(dir.path(), entries));
    // The index checks expect the listing in name order, "from" before "to".
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "from");
    EXPECT_EQ(entries[1].name, "to");
    // A failed copy from a missing source must leave the existing target untouched.
    EXPECT_FALSE(platform::copy_file(dir.file("missing"), to));
    EXPECT_EQ(dir.read("to"), "payload");
}

TEST(Fs, RemoveTree_RemovesContentButDoesNotFollowLinks) {
    TempDir outside;
    const std::string kept = outside.write("kept", "k");
    TempDir dir;
    dir.write("t/a/b", "1");
    dir.write("t/c", "2");
    // The link leads into a second temporary folder. remove_tree must delete the link but not the
    // file it points to.
    ASSERT_EQ(symlink(outside.path().c_str(), dir.file("t/link").c_str()), 0);
    EXPECT_TRUE(platform::remove_tree(dir.file("t")));
    EXPECT_FALSE(platform::exists(dir.file("t")));
    EXPECT_TRUE(platform::exists(kept));
}

TEST(Fs, RenameOverAndRemove_ReplaceAndDelete) {
    TempDir dir;
    dir.write("a", "A");
    dir.write("b", "B");
    EXPECT_TRUE(platform::rename_over(dir.file("a"), dir.file("b")));
    EXPECT_EQ(dir.read("b"), "A");
    EXPECT_FALSE(platform::exists(dir.file("a")));
    EXPECT_TRUE(platform::remove_file(dir.file("b")));
    // Removing an already deleted file reports failure, and file_size gives -1 for it.
    EXPECT_FALSE(platform::remove_file(dir.file("b")));
    EXPECT_EQ(platform::file_size(dir.file("b")), -1);
}

TEST(Fs, FreeSpace_IsPositiveForAnExistingFolderAndFailsOtherwise) {
    TempDir dir;
    EXPECT_GT(platform::free_space(dir.path()), 0);
    // -1 signals failure, here for a path whose parent folder is missing.
    EXPECT_EQ(platform::free_space(dir.file("missing/x")), -1);
}

TEST(Fs, PathPieces_JoinAndSplit) {
    EXPECT_EQ(platform::join_path("a", "b"), "a/b");
    EXPECT_EQ(platform::join_path("a/", "b"), "a/b");
    EXPECT_EQ(platform::join_path("", "b"), "b");
    EXPECT_EQ(platform::parent_path("/x/y/z.txt"), "/x/y");
    // The root "/" is kept as the parent of a top-level file, and a bare name has an empty parent.
    EXPECT_EQ(platform::parent_path("/z"), "/");
    EXPECT_EQ(platform::parent_path("z"), "");
    EXPECT_EQ(platform::file_name("/x/y/z.txt"), "z.txt");
}
