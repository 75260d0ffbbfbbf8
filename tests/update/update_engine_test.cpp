// The update sequence end to end against a real nginx: self-update probing, patch probing,
// download, installation, server information, game start and a real self-replacement.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "core/notify.h"
#include "core/var_container.h"
#include "net/http_socket.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/ini.h"
#include "platform/instance_lock.h"
#include "tests/support/nginx.h"
#include "tests/support/scripted_prompter.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"
#include "update/process.h"

namespace {

// Test programs are found in the folder given by ORVEL_BIN_DIR, which the test environment must
// set.
std::string bin(const std::string& name) {
    return std::string(getenv("ORVEL_BIN_DIR")) + "/" + name;
}

// Standard output of a shell command ("" when it failed); its exit code in `status`.
std::string run(const std::string& command, int* status = nullptr) {
    std::string out;
    const int code = RunCommand(command, &out);
    if (status)
        *status = code;
    // A failed command yields "", so a comparison of output fails instead of matching partial
    // text.
    return code == 0 ? out : std::string();
}

// Records every notification; sends return at once (no window behind it).
class Recorder : public NotifyTarget {
  public:
    void post(Notification n) override {
        // The lock keeps each push_back and each scan in has() from overlapping.
        std::lock_guard<std::mutex> lock(mutex);
        all.push_back(std::move(n));
    }
    void send(Notification n) override { post(std::move(n)); }
    // An empty `text` matches any notification with that id.
    bool has(int id, const std::string& text = {}) {
        std::lock_guard<std::mutex> lock(mutex);
        for (const Notification& n : all)
            if (n.id == id && (text.empty() || n.text == text))
                return true;
        return false;
    }
    std::mutex mutex;
    std::vector<Notification> all;
};

// A game folder (the working directory) and an update server tree served by nginx.
class UpdateEngineTest : public TempDirTest {
  protected:
    // Runs once per test process. The table is loaded only if UpdateOK is not already found, so an
    // earlier load is reused.
    static void SetUpTestSuite() {
        // The texts the engine shows; a missing one would be reported (and asked) instead.
        if (!string_table->find("UpdateOK")) {
            ASSERT_TRUE(string_table->load(std::string(getenv("ORVEL_SOURCE_DIR")) +
                                           "/res/launcher_table.xml"));
        }
    }

    void SetUp() override {
        TempDirTest::SetUp();
        // The game folder is the temporary folder itself, and the server tree lives inside it
        // under "server", so both are removed together.
        server = dir.file("server");
        game = dir.path();
        ASSERT_TRUE(platform::create_directories(server + "/launcher"));
        ASSERT_TRUE(platform::create_directories(server + "/patch"));
        ASSERT_TRUE(platform::create_directories(game + "/launcher"));
        // A fresh nginx per test serves the server tree, plus whatever location blocks a subclass
        // adds.
        ASSERT_TRUE(nginx.Start(server, extra_nginx()));
    }

    // Subclasses return extra nginx configuration, as ForbiddenLauncherTest does.
    virtual std::string extra_nginx() { return {}; }

    void WriteIni(const std::string& local_game, const std::string& server_info = "",
                  const std::string& local_launcher = "1.0.0.1") {
        // CRLF line endings, with UpdateServer pointing at this test's nginx. The default
        // LocalLauncher is 1.0.0.1.
        dir.write("launcher/launcher.ini", "[Launcher]\r\nUpdateServer=" + nginx.url("") +
                                               "\r\nGameExe=game\r\nGameConfig=config.xml\r\n"
                                               "ServerInfo=" +
                                               server_info + "\r\nLocalLauncher=" + local_launcher +
                                               "\r\nLocalGame=" + local_game + "\r\n");
    }

    std::unique_ptr<Process> MakeProcess() {
        // The Process is given the launcher path inside the game folder. Both it and its socket
        // report to the Recorder.
        auto p = std::make_unique<Process>(game + "/orvel-launcher");
        p->window = &window;
        p->socket->window = &window;
        return p;
    }

    // Makes an archive with cpktool from a folder tree given as (path, content) pairs.
    void MakeArchive(const std::string& archive,
                     const std::vector<std::pair<std::string, std::string>>& files,
                     const std::string& mode = "lzo") {
        // Each archive gets its own source folder (src-1, src-2, ...). dir.write takes a path
        // relative to the temporary folder, so the game prefix and slash are cut: with game
        // "/t/x", "/t/x/src-1" becomes "src-1". Paths ending in '/' become empty folders.
        const std::string src = dir.file("src-" + std::to_string(++archives));
        for (const auto& [path, content] : files) {
            if (path.back() == '/')
                platform::create_directories(src + "/" + path);
            else
                dir.write(src.substr(game.size() + 1) + "/" + path, content);
        }
        int status = 0;
        run(bin("cpktool") + " create '" + archive + "' '" + src + "' --compress " + mode + " 2>&1",
            &status);
        ASSERT_EQ(status, 0) << archive;
    }

    // "" when the item is missing or cpktool fails, because run discards the output of a failed
    // command.
    std::string Cat(const std::string& archive, const std::string& item) {
        return run(bin("cpktool") + " cat '" + archive + "' '" + item + "' 2>/dev/null");
    }
    std::string Ini(const std::string& key) {
        return platform::ini_read(game + "/launcher/launcher.ini", "Launcher", key);
    }

    NginxServer nginx;
    Recorder window;
    ScriptedPrompter prompts;
    std::string server, game;
    int archives = 0;
};

TEST_F(UpdateEngineTest, FindLatestLauncher_StopsAtTheFirstGap) {
    WriteIni("");
    for (const char* v : {"1.0.0.3", "1.0.0.4", "1.0.0.6"})
        dir.write(std::string("server/launcher/") + v + ".exe", v);
    auto p = MakeProcess();
    p->local_launcher_version = "1.0.0.2";
    EXPECT_EQ(p->FindLatestLauncher(), "1.0.0.4");
    p->local_launcher_version = "1.0.0.4";
    EXPECT_EQ(p->FindLatestLauncher(), "");
}

// The plain ".exe" name is asked first, then ".exe.exe". When both are missing, the status is 404
// and the URL is left at the plain form.
TEST_F(UpdateEngineTest, QueryLauncherUrl_FindsTheDoubledExtension) {
    WriteIni("");
    dir.write("server/launcher/1.0.0.3.exe.exe", "x");
    auto p = MakeProcess();
    std::string url;
    EXPECT_EQ(p->QueryLauncherUrl("1.0.0.3", url), 200);
    EXPECT_EQ(url, nginx.url("/launcher/1.0.0.3.exe.exe"));
    EXPECT_EQ(p->QueryLauncherUrl("1.0.0.4", url), 404);
    EXPECT_EQ(url, nginx.url("/launcher/1.0.0.4.exe"));
}

// nginx forbids the plain name while serving the doubled one, to show that only a missing file
// leads to the second form.
class ForbiddenLauncherTest : public UpdateEngineTest {
    std::string extra_nginx() override {
        return "location = /launcher/1.0.0.3.exe { return 403; }\n"
               "location = /launcher/1.0.0.3.exe.exe { return 200; }\n";
    }
};

TEST_F(ForbiddenLauncherTest, A403IsNotAMissingFile_TheSecondFormIsNotAsked) {
    WriteIni("");
    auto p = MakeProcess();
    std::string url;
    // A 403 is returned as it is, and probing stops there. FindLatestLauncher then finds nothing
    // newer even though 1.0.0.3.exe.exe exists.
    EXPECT_EQ(p->QueryLauncherUrl("1.0.0.3", url), 403);
    EXPECT_EQ(url, nginx.url("/launcher/1.0.0.3.exe"));
    p->local_launcher_version = "1.0.0.2";
    EXPECT_EQ(p->FindLatestLauncher(), "");
}

TEST_F(UpdateEngineTest, UpdateThread_InstallsOnlyTheNewestPatch) {
    WriteIni("1.0.0.5", nginx.url("/info.xml"));
    dir.write("server/info.xml", "<root>news</root>");
    dir.write("launcher/serverinfo_back.xml", std::string(5000, 'o')); // an older, larger copy
    MakeArchive(server + "/patch/1.0.0.6.cpk", {{"only6.txt", "6"}});
    MakeArchive(
        server + "/patch/1.0.0.7.cpk",
        {{"data/system.cpk/model/a.dds", "model 7"}, {"readme.txt", "readme 7"}, {"tools/", ""}});
    auto p = MakeProcess();
    EXPECT_EQ(p->UpdateThread(), 0);

    EXPECT_EQ(Ini("LocalGame"), "1.0.0.7");
    EXPECT_EQ(Cat(game + "/data/system.cpk", "model/a.dds"), "model 7");
    EXPECT_EQ(dir.read("readme.txt"), "readme 7");
    EXPECT_TRUE(platform::is_directory(dir.file("tools")));
    EXPECT_FALSE(platform::exists(dir.file("only6.txt")));
    EXPECT_FALSE(platform::exists(dir.file("launcher/1.0.0.6.cpk")));
    EXPECT_FALSE(platform::exists(dir.file("launcher/1.0.0.7.cpk"))); // deleted once installed
    EXPECT_EQ(dir.read("launcher/serverinfo_back.xml"), "<root>news</root>");
    EXPECT_TRUE(window.has(WM_GAME_VERSION, "1.0.0.7"));
    EXPECT_TRUE(window.has(WM_UPDATE_DONE));
    EXPECT_EQ(prompts.count(), 0u);
}

// "1.0" has no successor, so no patch is asked for. The sequence still ends with done, and the
// version is left as it was.
TEST_F(UpdateEngineTest, UpdateThread_CompletesWithoutProbingForAnUnusableVersion) {
    WriteIni("1.0");
    MakeArchive(server + "/patch/1.0.1.cpk", {{"x.txt", "x"}});
    auto p = MakeProcess();
    EXPECT_EQ(p->UpdateThread(), 0);
    EXPECT_EQ(Ini("LocalGame"), "1.0");
    EXPECT_FALSE(platform::exists(dir.file("x.txt")));
    EXPECT_TRUE(window.has(WM_UPDATE_DONE));
}

TEST_F(UpdateEngineTest, UpdateThread_InstallsACompletePatchLeftByAnEarlierRun) {
    WriteIni("1.0.0.1");
    MakeArchive(server + "/patch/1.0.0.2.cpk", {{"readme.txt", "two"}});
    // A complete copy of the server's patch already in the launcher folder stands for a download
    // left by an earlier run.
    ASSERT_TRUE(
        platform::copy_file(server + "/patch/1.0.0.2.cpk", dir.file("launcher/1.0.0.2.cpk")));
    auto p = MakeProcess();
    EXPECT_EQ(p->UpdateThread(), 0);
    EXPECT_EQ(dir.read("readme.txt"), "two");
    EXPECT_EQ(Ini("LocalGame"), "1.0.0.2");
}

TEST_F(UpdateEngineTest, UpdateThread_AsksWhileTheGameRuns_CancelKeepsEverything) {
    WriteIni("1.0.0.1");
    MakeArchive(server + "/patch/1.0.0.2.cpk", {{"readme.txt", "two"}});
    // Holding the Orvel_client instance lock makes the game look running, which is what triggers
    // the Retry/Cancel question.
    platform::InstanceLock game_running;
    ASSERT_TRUE(game_running.acquire("Orvel_client"));
    // Retry with the game still running asks again. Cancel ends the run with -1 and leaves the
    // version and the downloaded patch as they were.
    prompts.answer({PromptAnswer::Retry, PromptAnswer::Cancel});
    auto p = MakeProcess();
    EXPECT_EQ(p->UpdateThread(), -1);
    ASSERT_EQ(prompts.count(), 2u);
    EXPECT_EQ(prompts.questions()[0].buttons, PromptButtons::RetryCancel);
    EXPECT_EQ(Ini("LocalGame"), "1.0.0.1");
    EXPECT_TRUE(platform::exists(dir.file("launcher/1.0.0.2.cpk"))); // kept for the next start
    EXPECT_FALSE(window.has(WM_UPDATE_DONE));

    // Once the lock is released, a new Process installs the kept patch without asking.
    game_running.release();
    prompts.answer({});
    auto again = MakeProcess();
    EXPECT_EQ(again->UpdateThread(), 0);
    EXPECT_EQ(Ini("LocalGame"), "1.0.0.2");
    EXPECT_EQ(prompts.count(), 2u); // nothing more was asked
}

TEST_F(UpdateEngineTest, UpdateThread_OfflineServerEndsTheSequenceSoon) {
    WriteIni("1.0.0.1");
    nginx.Stop(); // nothing listens there any more
    auto p = MakeProcess();
    // One attempt only, so the refused connection ends the sequence at once. It still counts as
    // completed (0, done).
    p->socket->max_attempts = 1;
    EXPECT_EQ(p->UpdateThread(), 0);
    EXPECT_TRUE(window.has(WM_UPDATE_DONE));
    EXPECT_EQ(Ini("LocalGame"), "1.0.0.1");
}

TEST_F(UpdateEngineTest, StopDuringTheSequenceEndsItWithoutDone) {
    WriteIni("1.0.0.1");
    auto p = MakeProcess();
    // A stop requested before the sequence starts makes it return -1 without posting done.
    p->RequestStop();
    EXPECT_EQ(p->UpdateThread(), -1);
    EXPECT_FALSE(window.has(WM_UPDATE_DONE));
}

TEST_F(UpdateEngineTest, StartGame_PassesArgumentsUnchangedInTheLauncherFolder) {
    WriteIni("");
    // Copied under the name "game", which matches GameExe in the ini.
    ASSERT_TRUE(platform::copy_file(bin("orvel-demo-game"), dir.file("game")));
    const std::string report = dir.file("report.txt");
    setenv("ORVEL_DEMO_GAME_OUT", report.c_str(), 1);
    auto p = MakeProcess();
    ASSERT_TRUE(p->StartGame({"-server", "2", "two words"}));
    // The demo game writes its report asynchronously. The loop polls up to 500 x 10 ms = 5 s for
    // the last argument line.
    for (int i = 0; i < 500 && dir.read("report.txt").find("argument 3") == std::string::npos; ++i)
        platform::sleep_ms(10);
    unsetenv("ORVEL_DEMO_GAME_OUT");
    // Reaps the finished game process without blocking.
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    // The working folder is the game folder, and "two words" arrives as one argument.
    EXPECT_EQ(dir.read("report.txt"), "working folder: " + game +
                                          "\nargument 1: -server\nargument 2: 2\n"
                                          "argument 3: two words\n");
}

// The console front end's exit code tells scripts whether the sequence completed.
TEST_F(UpdateEngineTest, ConsoleLauncher_ExitCodeTellsWhetherTheUpdateCompleted) {
    WriteIni("1.0.0.1");
    ASSERT_TRUE(platform::copy_file(bin("orvel-launcher"), game + "/orvel-launcher"));
    ASSERT_TRUE(platform::copy_file(bin("launcher/launcher_table.xml"),
                                    dir.file("launcher/launcher_table.xml")));
    const std::string runtime = dir.file("runtime");
    platform::create_directory(runtime);
    // The runtime folder given to the launcher keeps its instance locks apart from any launcher
    // already running on the machine. Standard input from /dev/null means no terminal.
    const std::string command = "cd '" + game + "' && XDG_RUNTIME_DIR='" + runtime +
                                "' ORVEL_UI=console ./orvel-launcher </dev/null >/dev/null 2>&1";
    int status = 0;
    run(command, &status);
    EXPECT_EQ(status, 0); // nothing new: completed

    // A patch that can't be installed while the game runs; without a terminal the question is
    // answered Cancel, the sequence ends early.
    MakeArchive(server + "/patch/1.0.0.2.cpk", {{"readme.txt", "two"}});
    // Set in this process too, so the lock taken below lives in the same runtime folder the
    // launcher checks.
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    platform::InstanceLock game_running;
    ASSERT_TRUE(game_running.acquire("Orvel_client"));
    run(command, &status);
    // Exit code 1 means the sequence did not complete, and the version is unchanged.
    EXPECT_EQ(status, 1);
    EXPECT_EQ(Ini("LocalGame"), "1.0.0.1");
    game_running.release();
    unsetenv("XDG_RUNTIME_DIR");
    run(command, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Ini("LocalGame"), "1.0.0.2");
}

// The real thing: launcher 1.0.0.1 finds 1.0.0.2, hands over, is replaced, starts again and
// finds nothing newer; then it installs the patch.
TEST_F(UpdateEngineTest, SelfUpdate_ReplacesTheLauncherAndStartsItAgain) {
    WriteIni("1.0.0.0", "", "");
    const std::string launcher = game + "/orvel-launcher";
    ASSERT_TRUE(platform::copy_file(bin("orvel-launcher"), launcher));
    ASSERT_TRUE(platform::copy_file(bin("launcher/launcher_table.xml"),
                                    dir.file("launcher/launcher_table.xml")));
    dir.write("stamp", std::string("1.0.0.2") + std::string(57, '\0'));
    int status = 0;
    run("objcopy --update-section .orvel_version='" + dir.file("stamp") + "' '" + launcher + "' '" +
            server + "/launcher/1.0.0.2.exe'",
        &status);
    ASSERT_EQ(status, 0);
    MakeArchive(server + "/patch/1.0.0.1.cpk", {{"readme.txt", "one"}});

    // Our own instance lock folder, so a launcher of the developer's is not in the way.
    const std::string runtime = dir.file("runtime");
    platform::create_directory(runtime);
    run("cd '" + game + "' && XDG_RUNTIME_DIR='" + runtime + "' ORVEL_UI=console '" + launcher +
            "' >/dev/null 2>&1",
        &status);
    EXPECT_EQ(status, 0);
    // The replacement waits for us, copies, waits 3 s and starts the replaced launcher.
    for (int i = 0; i < 3000 && Ini("LocalGame") != "1.0.0.1"; ++i)
        platform::sleep_ms(10);
    EXPECT_EQ(Ini("LocalLauncher"), "1.0.0.2");
    EXPECT_EQ(Ini("LocalGame"), "1.0.0.1");
    EXPECT_EQ(dir.read("readme.txt"), "one");
    // Reading the section back, with NULs stripped, shows that the file in the game folder is now
    // the stamped copy.
    EXPECT_EQ(run("objcopy -O binary --only-section=.orvel_version '" + launcher +
                  "' /dev/stdout | tr -d '\\0'"),
              "1.0.0.2");
    // Let the restarted launcher end before its folder goes.
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    // Waits up to 10 s for the restarted launcher to release its lock before the runtime folder is
    // removed.
    for (int i = 0; i < 1000 && platform::InstanceLock::held_elsewhere("Orvel_launcher"); ++i)
        platform::sleep_ms(10);
    unsetenv("XDG_RUNTIME_DIR");
}

} // namespace
