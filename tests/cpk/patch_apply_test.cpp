// Applying patch archives to a game folder: archives merged or created, folders and loose
// files, the questions on failures, stopping, progress.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cpk/cpk.h"
#include "cpk/patch_apply.h"
#include "cpk/patch_install.h"
#include "platform/fs.h"
#include "tests/support/scripted_prompter.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"

namespace {

// The archive tool is found through the ORVEL_BIN_DIR environment variable, which must be set.
std::string tool() {
    return std::string(getenv("ORVEL_BIN_DIR")) + "/cpktool";
}

// StopRequested turns true once the number of progress reports reaches stop_after; the default -1
// never stops.
class RecordingHost : public PatchHost {
  public:
    bool StopRequested() override { return stop_after >= 0 && int(positions.size()) >= stop_after; }
    void Progress(int position) override { positions.push_back(position); }
    std::vector<int> positions;
    int stop_after = -1;
};

class PatchApplyTest : public ::testing::Test {
  protected:
    // A patch made with cpktool from (path, content) pairs; a path ending in '/' is a folder.
    std::string MakePatch(const std::vector<std::pair<std::string, std::string>>& items) {
        // Each patch gets its own numbered source folder, so patches in one test cannot mix.
        const std::string src = dir.file("patch-src-" + std::to_string(++patches));
        platform::create_directories(src);
        for (const auto& [path, content] : items) {
            if (path.back() == '/')
                platform::create_directories(src + "/" + path);
            else
                dir.write(platform::file_name(src) + "/" + path, content);
        }
        const std::string archive = dir.file("patch-" + std::to_string(patches) + ".cpk");
        // The tool packs with LZSS, so merging must decode packed items.
        EXPECT_EQ(RunCommand(tool() + " create '" + archive + "' '" + src + "' --compress lzss"),
                  0);
        return archive;
    }
    std::string Cat(const std::string& archive, const std::string& item) {
        std::string out;
        // A failed extraction gives "<missing>", keeping an absent item apart from an empty one.
        return RunCommand(tool() + " cat '" + archive + "' '" + item + "' 2>/dev/null", &out) == 0
                   ? out
                   : "<missing>";
    }
    std::string List(const std::string& archive) {
        std::string out;
        RunCommand(tool() + " list '" + archive + "'", &out);
        return out;
    }
    // The patch is loaded with the second argument true, which the writer tests use to make every
    // write fail; the applier gets the patch's FileCount as its total.
    bool Apply(const std::string& patch, RecordingHost& host, int* counter_out = nullptr) {
        CPK p, game;
        EXPECT_TRUE(p.Load(patch, true));
        PatchApplier applier(host, static_cast<int>(p.Header().FileCount), game_root);
        int counter = 0;
        const bool ok = applier.ApplyPatch(0, counter, p, game);
        game.Unload(); // as the installation does, also after a stop
        if (counter_out)
            *counter_out = counter;
        // total lets a test compare the counter with the number of live items.
        total = static_cast<int>(p.Header().FileCount);
        return ok;
    }

    TempDir dir;
    std::string game_root = dir.file("game");
    ScriptedPrompter prompts;
    int patches = 0;
    int total = 0;
};

TEST_F(PatchApplyTest, MergesArchivesCreatesMissingOnesAndWritesLooseFiles) {
    platform::create_directories(game_root + "/Data");
    // The game's own archive, in another letter case than the patch names it.
    const std::string base = MakePatch({{"model/a.dds", "old a"}, {"model/keep.dds", "keep"}});
    // The game's archive is named Data/System.cpk while the patch names data/system.cpk, so the
    // existing folder and archive must be matched without regard to case.
    platform::rename_over(base, game_root + "/Data/System.cpk");
    dir.write("game/readme.txt", "old readme");
    // A read-only readme must still be replaced.
    platform::set_read_only(game_root + "/readme.txt", true);

    const std::string patch = MakePatch({{"data/system.cpk/model/a.dds", "new a"},
                                         {"data/system.cpk/x/a.b/", ""},
                                         {"data/new.cpk/b.txt", "in a new archive"},
                                         {"DATA.CPK/c.txt", "upper case"},
                                         {"readme.txt", "new readme"},
                                         {"tools/", ""}});
    RecordingHost host;
    int counter = 0;
    ASSERT_TRUE(Apply(patch, host, &counter));

    EXPECT_EQ(Cat(game_root + "/Data/System.cpk", "model/a.dds"), "new a");
    EXPECT_EQ(Cat(game_root + "/Data/System.cpk", "model/keep.dds"), "keep");
    // The empty folder x/a.b inside the archive path is expected to add no item to System.cpk.
    EXPECT_EQ(List(game_root + "/Data/System.cpk").find("a.b"), std::string::npos);
    EXPECT_EQ(RunCommand(tool() + " check '" + game_root + "/Data/System.cpk'"), 0);
    EXPECT_EQ(Cat(game_root + "/Data/new.cpk", "b.txt"), "in a new archive");
    EXPECT_EQ(Cat(game_root + "/DATA.CPK", "c.txt"), "upper case");
    EXPECT_FALSE(platform::exists(game_root + "/data")); // the existing "Data" was used
    EXPECT_EQ(dir.read("game/readme.txt"), "new readme");
    EXPECT_TRUE(platform::is_directory(game_root + "/tools"));
    EXPECT_EQ(counter, total); // every live item visited once
    ASSERT_FALSE(host.positions.empty());
    // The last progress report reaches 100.
    EXPECT_EQ(host.positions.back(), 100);
    EXPECT_EQ(prompts.count(), 0u);
}

TEST_F(PatchApplyTest, CreateFailure_IgnoreSkipsTheFileAbortStops) {
    const std::string patch = MakePatch({{"a.txt", "a"}, {"b.txt", "b"}});
    // A folder where the new file's temporary copy must go makes creating it fail.
    platform::create_directories(game_root + "/a.txt.orvel-new");
    RecordingHost host;
    // Ignore skips a.txt and the walk goes on to b.txt; the question offers Abort, Retry and
    // Ignore.
    prompts.answer({PromptAnswer::Ignore});
    EXPECT_TRUE(Apply(patch, host));
    EXPECT_FALSE(platform::exists(game_root + "/a.txt"));
    EXPECT_EQ(dir.read("game/b.txt"), "b");
    ASSERT_EQ(prompts.count(), 1u);
    EXPECT_EQ(prompts.questions()[0].buttons, PromptButtons::AbortRetryIgnore);

    platform::remove_file(game_root + "/b.txt");
    // On the second run Abort ends the walk before b.txt is written, and Apply returns false.
    prompts.answer({PromptAnswer::Abort});
    EXPECT_FALSE(Apply(patch, host));
    EXPECT_FALSE(platform::exists(game_root + "/b.txt")); // nothing after the abort
}

TEST_F(PatchApplyTest, StopEndsTheWalkBetweenItems_WhatWasMergedStays) {
    const std::string patch =
        MakePatch({{"data.cpk/1.txt", "1"}, {"data.cpk/2.txt", "2"}, {"data.cpk/3.txt", "3"}});
    RecordingHost host;
    // The stop is requested after the first progress report, so only one item reaches data.cpk,
    // and that archive still passes the tool's check.
    host.stop_after = 1;
    EXPECT_FALSE(Apply(patch, host));
    const std::string list = List(game_root + "/data.cpk");
    EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), 1) << list; // one item, complete
    EXPECT_EQ(RunCommand(tool() + " check '" + game_root + "/data.cpk'"), 0);
}

TEST_F(PatchApplyTest, InstallPatchArchive_WaitsForTheGameToEnd) {
    const std::string patch = MakePatch({{"a.txt", "a"}});
    RecordingHost host;
    int total_items = 0;
    // InstallPatchArchive reports the patch's item count through total_items.
    EXPECT_TRUE(InstallPatchArchive(patch, game_root, host, total_items));
    EXPECT_EQ(total_items, 1);
    EXPECT_EQ(dir.read("game/a.txt"), "a");
}

} // namespace
