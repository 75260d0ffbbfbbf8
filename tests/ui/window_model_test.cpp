/*
 * Checks how WindowModel::apply turns notifications into window state: range and position
 * clamping, rate and status texts, version texts built from the string table, button flags, and
 * the rejection of unknown ids. A ScriptedPrompter is installed for each test, so any question the
 * model asks is recorded rather than shown.
 */
#include "core/var_container.h"
#include "tests/support/scripted_prompter.h"
#include "ui/model/window_model.h"

#include <gtest/gtest.h>

namespace {

// The window's texts come from the process-wide string table.
class WindowModelTest : public ::testing::Test {
  protected:
    // The expected texts in the tests below follow these formats.
    static void SetUpTestSuite() {
        string_table->add("%.4f KB/s, %.1f MB left", "DownloadProgress");
        string_table->add("Game %s", "GameVersion");
        string_table->add("Launcher %s", "LauncherVersion");
        string_table->add("Ready", "UpdateOK");
    }
    // Builds a notification with w and l and no text; w is stored unsigned.
    Notification number(int id, int64_t w, int64_t l = 0) {
        return {id, static_cast<uint64_t>(w), l, {}};
    }
    ScriptedPrompter prompts;
    WindowModel m;
};

} // namespace

TEST_F(WindowModelTest, RangeAndPosition_AreClamped) {
    // A negative range becomes the lower bound with 0 as the upper bound, and the position is
    // clamped into [lower, upper]. With range -20, position 7 shows 0 and position -30 shows -20;
    // range 0 pins every position to 0.
    struct Case {
        int32_t range;
        int32_t pos;
        int32_t lower, upper, shown;
    } cases[] = {
        {100, 150, 0, 100, 100}, {100, -5, 0, 100, 0},    {100, 42, 0, 100, 42},
        {-20, 7, -20, 0, 0},     {-20, -30, -20, 0, -20}, {0, 5, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // The position is set to 33 first, so each case shows that a new range resets it.
        m.set_pos(33);
        ASSERT_TRUE(m.apply(number(WM_PROGRESS_RANGE, c.range)));
        EXPECT_EQ(m.progress_pos, 0) << "a new range starts at 0";
        ASSERT_TRUE(m.apply(number(WM_PROGRESS_POS, c.pos)));
        EXPECT_EQ(m.progress_lower, c.lower);
        EXPECT_EQ(m.progress_upper, c.upper);
        EXPECT_EQ(m.progress_pos, c.shown) << c.range << " " << c.pos;
    }
}

TEST_F(WindowModelTest, DownloadProgress_UsesUnsignedRateAndSignedRemainder) {
    // The expected text implies division by 1024: 4294966272 / 1024 = 4194303 KB/s and 2048 / 1024
    // = 2.0 MB.
    m.apply(number(WM_DOWNLOAD_PROGRESS, 4294966272u, 2048));
    EXPECT_EQ(m.progress_text, "4194303.0000 KB/s, 2.0 MB left");
    // -3072 travels only as a 32-bit pattern; "-3.0" shows that the model reads it back as signed.
    m.apply({WM_DOWNLOAD_PROGRESS, 1536, static_cast<int64_t>(static_cast<uint32_t>(-3072)), {}});
    EXPECT_EQ(m.progress_text, "1.5000 KB/s, -3.0 MB left");
    // Single precision: 4294967295 rounds up to 2^32 before the division (double: 4194303.9990).
    m.apply(number(WM_DOWNLOAD_PROGRESS, 4294967295u, 0));
    EXPECT_EQ(m.progress_text, "4194304.0000 KB/s, 0.0 MB left");
    // The status text and the download line share the progress text: the later one wins.
    m.apply({WM_STATUS_TEXT, 0, 3, "Connecting"});
    EXPECT_EQ(m.progress_text, "Connecting");
    EXPECT_TRUE(prompts.questions().empty());
}

TEST_F(WindowModelTest, TextsButtonsAndVersions_FollowTheirNotifications) {
    EXPECT_FALSE(m.start_enabled);
    EXPECT_EQ(m.game_version_text, " ");
    m.apply({WM_APPEND_INFO, 0, 0, "GET /patch/1.0.1.cpk\r\n"});
    m.apply({WM_APPEND_INFO, 0, 0, "download ok\r\n"});
    EXPECT_EQ(m.info_log, "GET /patch/1.0.1.cpk\r\ndownload ok\r\n");
    m.apply({WM_GAME_VERSION, 0, 0, "1.0.1"});
    m.apply({WM_LAUNCHER_VERSION, 0, 0, "1.0.0.1"});
    EXPECT_EQ(m.game_version_text, "Game 1.0.1");
    EXPECT_EQ(m.launcher_version_text, "Launcher 1.0.0.1");
    m.download_client_enabled = false;
    // WM_UPDATE_DONE re-enables both buttons, even the client-download button that was cleared.
    m.apply(number(WM_UPDATE_DONE, 0));
    EXPECT_TRUE(m.start_enabled);
    EXPECT_TRUE(m.download_client_enabled);
}

TEST_F(WindowModelTest, ClientDownloadDone_EnablesButtonsAndShowsUpdateOkAtTheTop) {
    m.client_download_running = 1;
    m.start_enabled = m.download_client_enabled = false;
    m.apply(number(WM_PROGRESS_RANGE, 50));
    m.apply({WM_STATUS_TEXT, 0, 0, "Client download incomplete"});
    // The position ends at 50, the full range, and the status text gives way to the table's
    // UpdateOK entry.
    m.apply(number(WM_CLIENT_DOWNLOAD_DONE, 0));
    EXPECT_EQ(m.client_download_running, 0);
    EXPECT_TRUE(m.start_enabled);
    EXPECT_TRUE(m.download_client_enabled);
    EXPECT_EQ(m.progress_pos, 50);
    EXPECT_EQ(m.progress_text, "Ready");
}

TEST_F(WindowModelTest, UnknownNumbers_ChangeNothing) {
    m.apply(number(WM_PROGRESS_POS, 40));
    // Ids close to the known ones and ids far outside them all return false and leave the
    // position, texts and flags unchanged.
    for (int id : {WM_USER_BASE + 60, WM_USER_BASE + 100, WM_USER_BASE + 110, 0, 99999}) {
        EXPECT_FALSE(m.apply({id, 100, 100, "text"}));
        EXPECT_EQ(m.progress_pos, 40);
        EXPECT_EQ(m.progress_text, "");
        EXPECT_EQ(m.info_log, "");
        EXPECT_FALSE(m.start_enabled);
    }
}

TEST_F(WindowModelTest, HostileTableFormat_CannotCrashTheWindow) {
    string_table->remove("GameVersion");
    // The format uses %n and a huge width, yet the version must still lead the text. The entry is
    // restored afterwards because the table is shared by the whole process.
    string_table->add("%n%s%s%s%d%99999999f", "GameVersion");
    m.apply({WM_GAME_VERSION, 0, 0, "1.0.1"});
    EXPECT_EQ(m.game_version_text.substr(0, 5), "1.0.1");
    string_table->remove("GameVersion");
    string_table->add("Game %s", "GameVersion");
}
