/*
 * Checks the INI helpers. ini_read finds a key in the first section of a given name, compares
 * names without case and trims spaces. ini_write edits the file in place: it replaces one value
 * line, appends to a section or to the file, and refuses text that would add lines. Results are
 * compared byte for byte.
 */
#include "platform/ini.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

namespace {
// The sample mixes CRLF ends, a comment, the same key in another section, a key without "=", and a
// second section whose name differs only in case.
const char* const kSettings = "; launcher settings\r\n"
                              "[Other]\r\n"
                              "GameExe=wrong.exe\r\n"
                              "\r\n"
                              "[Launcher]\r\n"
                              "  GameExe =  game.exe  \r\n"
                              "GameVersion=1.0.0\r\n"
                              "Flag\r\n"
                              "Unknown=kept\r\n"
                              "\r\n"
                              "[launcher]\r\n"
                              "Late=ignored\r\n";
} // namespace

TEST(Ini, Read_MatchesNamesWithoutCaseAndTrimsValues) {
    TempDir dir;
    const std::string path = dir.write("launcher.ini", kSettings);
    struct Case {
        const char* section;
        const char* key;
        const char* expected;
    } cases[] = {
        {"Launcher", "GameExe", "game.exe"},
        {"LAUNCHER", "gameexe", "game.exe"},
        {"Other", "GameExe", "wrong.exe"},
        {"Launcher", "Missing", ""},
        {"Nowhere", "GameExe", ""},
        {"Launcher", "Flag", ""},
        {"Launcher", "Late", ""}, // only the first section of a name is read
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::ini_read(path, c.section, c.key), c.expected)
            << c.section << "/" << c.key;
    // The optional fourth argument is returned for an absent key. Without it, and for a missing
    // file, the result is empty.
    EXPECT_EQ(platform::ini_read(path, "Launcher", "Missing", "dflt"), "dflt");
    EXPECT_EQ(platform::ini_read(dir.file("none.ini"), "Launcher", "GameExe"), "");
}

TEST(Ini, Read_ReturnsAtMost511Characters) {
    TempDir dir;
    const std::string path = dir.write("l.ini", "[S]\nK=" + std::string(600, 'v') + "\n");
    EXPECT_EQ(platform::ini_read(path, "S", "K"), std::string(511, 'v'));
}

TEST(Ini, Write_ReplacesOnlyTheValueLine) {
    TempDir dir;
    const std::string path = dir.write("launcher.ini", kSettings);
    ASSERT_TRUE(platform::ini_write(path, "launcher", "gameversion", "1.0.1"));
    std::string expected = kSettings;
    // 17 is the length of "GameVersion=1.0.0". The key is written back in the caller's spelling,
    // while the line end and all other lines stay as they were.
    expected.replace(expected.find("GameVersion=1.0.0"), 17, "gameversion=1.0.1");
    EXPECT_EQ(dir.read("launcher.ini"), expected);
    EXPECT_EQ(platform::ini_read(path, "Launcher", "GameVersion"), "1.0.1");
}

TEST(Ini, Write_AddsKeyAtTheEndOfItsSectionOrANewSection) {
    TempDir dir;
    const std::string path = dir.write("a.ini", "[A]\nx=1\n\n[B]\ny=2");
    ASSERT_TRUE(platform::ini_write(path, "A", "new", "v"));
    // A new key goes after the section's last key and before the blank line. A file without a
    // final line break gets one before the appended key, and an unknown section is added at the
    // end.
    EXPECT_EQ(dir.read("a.ini"), "[A]\nx=1\nnew=v\n\n[B]\ny=2");
    ASSERT_TRUE(platform::ini_write(path, "B", "z", "3"));
    EXPECT_EQ(dir.read("a.ini"), "[A]\nx=1\nnew=v\n\n[B]\ny=2\nz=3\n");
    ASSERT_TRUE(platform::ini_write(path, "C", "k", "v"));
    EXPECT_EQ(dir.read("a.ini"), "[A]\nx=1\nnew=v\n\n[B]\ny=2\nz=3\n[C]\nk=v\n");
}

TEST(Ini, Write_CreatesMissingFileWithCrLf) {
    TempDir dir;
    ASSERT_TRUE(platform::ini_write(dir.file("n.ini"), "Launcher", "GameVersion", "1.2.3"));
    EXPECT_EQ(dir.read("n.ini"), "[Launcher]\r\nGameVersion=1.2.3\r\n");
}

TEST(Ini, Write_RefusesLineBreaksThatWouldAddKeys) {
    TempDir dir;
    const std::string path = dir.write("a.ini", "[A]\nx=1\n");
    // A line break in either the value or the section name is refused, and the file stays byte for
    // byte the same.
    EXPECT_FALSE(platform::ini_write(path, "A", "x", "2\nGameExe=evil.exe"));
    EXPECT_FALSE(platform::ini_write(path, "A\r\n[B]", "x", "2"));
    EXPECT_EQ(dir.read("a.ini"), "[A]\nx=1\n");
}
