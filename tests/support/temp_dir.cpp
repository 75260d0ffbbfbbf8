/*
 * TempDir creates a uniquely named folder when constructed and removes its whole tree when
 * destroyed. file, write and read resolve names inside it. TempDirTest makes that folder the
 * working directory for each test and restores the previous one in TearDown.
 */
#include "tests/support/temp_dir.h"
#include "platform/file.h"
#include "platform/fs.h"

TempDir::TempDir() : path_(platform::make_temp_directory("orvel-test-")) {
    EXPECT_FALSE(path_.empty()) << "could not create a temporary folder";
}

// An empty path means the folder was never created, so remove_tree is never called with "".
TempDir::~TempDir() {
    if (!path_.empty())
        platform::remove_tree(path_);
}

std::string TempDir::file(const std::string& name) const {
    return platform::join_path(path_, name);
}

std::string TempDir::write(const std::string& name, std::string_view content) const {
    const std::string full = file(name);
    const std::string parent = platform::parent_path(full);
    if (!parent.empty())
        platform::create_directories(parent);
    platform::File f;
    // A failed open or write is recorded as a test failure, but the full path is still returned.
    EXPECT_TRUE(f.open(full, platform::OpenMode::CreateAlways)) << full;
    EXPECT_TRUE(f.write(content.data(), content.size())) << full;
    return full;
}

std::string TempDir::read(const std::string& name) const {
    std::string out;
    platform::read_file(file(name), out);
    return out;
}

void TempDirTest::SetUp() {
    previous_ = platform::current_directory();
    ASSERT_TRUE(platform::set_current_directory(dir.path()));
}

void TempDirTest::TearDown() {
    platform::set_current_directory(previous_);
}
