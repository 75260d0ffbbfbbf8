/*
 * Checks that IsSafeItemPath accepts only relative, backslash-separated paths that stay inside the
 * target folder, and the separator conversions between item paths and disk paths.
 */
#include <gtest/gtest.h>

#include "cpk/item_path.h"

// Refused: empty paths, components made only of dots or of dots and spaces, rooted,
// drive-qualified and UNC paths, colons, empty or trailing components, forward slashes and control
// characters; dots inside a name still pass.
TEST(ItemPath, SafeOnlyWhenItStaysInsideTheTarget) {
    const struct {
        const char* path;
        bool safe;
    } cases[] = {
        {"data\\model\\a.dds", true},
        {"readme.txt", true},
        {"a..b\\c", true},
        {"", false},
        {"..\\x", false},
        {"a\\..\\..\\x", false},
        {".", false},
        {"a\\...\\b", false},
        {"a\\. .\\b", false},
        {"\\abs", false},
        {"C:\\x", false},
        {"c:x", false},
        {"\\\\server\\share", false},
        {"file:stream", false},
        {"a\\\\b", false},
        {"a\\", false},
        {"a/../../etc", false},
        {"tab\there", false},
        {"del\x7f", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsSafeItemPath(c.path), c.safe) << c.path;
}

TEST(ItemPath, ConvertsSeparatorsAtOnePlace) {
    EXPECT_EQ(ItemPathToDiskPath("data\\model\\a.dds"), "data/model/a.dds");
    // A leading slash is dropped and letter case is kept.
    EXPECT_EQ(ToItemPath("/data/Model/a.dds"), "data\\Model\\a.dds");
    EXPECT_EQ(ToItemPath("data\\x"), "data\\x");
}
