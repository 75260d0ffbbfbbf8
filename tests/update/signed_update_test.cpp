// Signed updates against a real nginx: with UpdatePublicKey set, only a file whose minisign
// signature checks out is installed or run; everything else is deleted and the sequence goes
// on as after a failed download.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/format.h"
#include "core/notify.h"
#include "core/var_container.h"
#include "net/http_socket.h"
#include "platform/fs.h"
#include "platform/ini.h"
#include "tests/support/nginx.h"
#include "tests/support/scripted_prompter.h"
#include "tests/support/temp_dir.h"
#include "update/process.h"

namespace {

// Raw std::system status; a zero still means the command exited with 0.
int Shell(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str());
}

// Every access to all_ holds mutex_, so posting and reading may happen on different threads. send
// records exactly like post.
class Recorder : public NotifyTarget {
  public:
    void post(Notification n) override {
        std::lock_guard<std::mutex> lock(mutex_);
        all_.push_back(std::move(n));
    }
    void send(Notification n) override { post(std::move(n)); }
    std::vector<std::string> texts(int id) {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<std::string> out;
        for (const Notification& n : all_)
            if (n.id == id)
                out.push_back(n.text);
        return out;
    }
    // The lock is taken inside texts, which returns a copy, so the comparison runs without holding
    // it.
    bool has(int id, const std::string& text) {
        for (const std::string& t : texts(id))
            if (t == text)
                return true;
        return false;
    }

  private:
    std::mutex mutex_;
    std::vector<Notification> all_;
};

// The game folder is the working directory; the server tree lies in "server" below it.
class SignedUpdateTest : public TempDirTest {
  protected:
    // The string table is loaded from the source tree so that table_text yields the texts the
    // tests compare against.
    static void SetUpTestSuite() {
        string_table->clear();
        ASSERT_TRUE(string_table->load(std::string(std::getenv("ORVEL_SOURCE_DIR")) +
                                       "/res/launcher_table.xml"));
        keys_ = new TempDir;
        for (const std::string name : {"good", "other"})
            ASSERT_EQ(Shell("minisign -G -W -p '" + keys_->file(name + ".pub") + "' -s '" +
                            keys_->file(name + ".key") + "'"),
                      0);
    }
    static void TearDownTestSuite() {
        delete keys_;
        keys_ = nullptr;
    }

    // nginx is started for each test and serves "server"; the launcher folder is where
    // launcher.ini goes.
    void SetUp() override {
        TempDirTest::SetUp();
        server = dir.file("server");
        for (const char* folder : {"server/launcher", "server/patch", "server/client", "launcher"})
            ASSERT_TRUE(platform::create_directories(dir.file(folder)));
        ASSERT_TRUE(nginx.Start(server));
    }

    // Returns the second line of the .pub file without its newline. For a file of "untrusted
    // comment: …\nRW…\n" it gives "RW…", the form WriteIni puts into UpdatePublicKey.
    static std::string PublicKey(const std::string& name = "good") {
        const std::string file = keys_->read(name + ".pub");
        const size_t line = file.find('\n') + 1;
        return file.substr(line, file.find('\n', line) - line);
    }

    void WriteIni(const std::string& public_key) {
        dir.write("launcher/launcher.ini",
                  "[Launcher]\r\nUpdateServer=" + nginx.url("") +
                      "\r\nGameExe=game\r\nUpdatePublicKey=" + public_key +
                      "\r\nLocalLauncher=1.0.0.1\r\nLocalGame=1.0.0.1\r\n");
    }

    // Notifications from the process and from its socket both go to `target`, or to the fixture's
    // window when none is given.
    std::unique_ptr<Process> MakeProcess(Recorder* target = nullptr) {
        auto p = std::make_unique<Process>(dir.file("orvel-launcher"));
        EXPECT_TRUE(p->settings_loaded);
        p->window = target ? target : &window;
        p->socket->window = p->window;
        return p;
    }

    // Signs a file below the test folder; the signature lands beside it as minisign puts it.
    void Sign(const std::string& file, const std::string& key = "good", bool legacy = false) {
        // Leaves the signature at the file's path plus ".minisig" on the server, where the
        // launcher can fetch it.
        ASSERT_EQ(Shell("minisign -S " + std::string(legacy ? "-l " : "") + "-s '" +
                        keys_->file(key + ".key") + "' -m '" + dir.file(file) + "'"),
                  0)
            << file;
    }

    // The archive holds a single readme.txt whose content is `readme`, so an install can be seen
    // in the game folder.
    void MakePatch(const std::string& file, const std::string& readme) {
        const std::string src = dir.file("src-" + readme);
        dir.write("src-" + readme + "/readme.txt", readme);
        platform::create_directories(platform::parent_path(dir.file(file)));
        platform::remove_file(dir.file(file)); // cpktool makes new archives only
        // CPKTOOL_PATH is a string literal, joined to the quotes at compile time.
        ASSERT_EQ(Shell("'" CPKTOOL_PATH "' create '" + dir.file(file) + "' '" + src + "'"), 0);
    }

    std::string Ini(const std::string& key) {
        return platform::ini_read(dir.file("launcher/launcher.ini"), "Launcher", key);
    }

    static TempDir* keys_;
    NginxServer nginx;
    Recorder window;
    ScriptedPrompter prompts;
    std::string server;
};

TempDir* SignedUpdateTest::keys_ = nullptr;

TEST_F(SignedUpdateTest, Patch_InstalledOnlyWithAGoodSignatureForItsOwnName) {
    struct Case {
        const char* what;
        std::function<void()> publish;
        const char* status_key; // nullptr: installed
    };
    const std::string patch = "server/patch/1.0.0.2.cpk";
    const Case cases[] = {
        {"signed, prehashed",
         [&]() {
             MakePatch(patch, "two");
             Sign(patch);
         },
         nullptr},
        {"signed, legacy",
         [&]() {
             MakePatch(patch, "two");
             Sign(patch, "good", true);
         },
         nullptr},
        {"unsigned", [&]() { MakePatch(patch, "two"); }, "SignatureMissing"},
        {"wrong key",
         [&]() {
             MakePatch(patch, "two");
             Sign(patch, "other");
         },
         "SignatureInvalid"},
        {"bit-flipped patch",
         [&]() {
             MakePatch(patch, "two");
             Sign(patch);
             std::string bytes = dir.read(patch);
             bytes[bytes.size() / 2] ^= 0x10;
             dir.write(patch, bytes);
         },
         "SignatureInvalid"},
        {"bit-flipped signature",
         [&]() {
             MakePatch(patch, "two");
             Sign(patch);
             std::string sig = dir.read(patch + ".minisig");
             // The offset of 30 characters past the first newline lies inside the signature line.
             char& c = sig[sig.find('\n') + 30];
             c = c == 'A' ? 'B' : 'A';
             dir.write(patch + ".minisig", sig);
         },
         "SignatureInvalid"},
        {"older version served under this name",
         [&]() {
             // A correctly signed archive copied under the newer name, with its own signature,
             // must still be refused.
             MakePatch("server/old/1.0.0.1.cpk", "one");
             Sign("server/old/1.0.0.1.cpk");
             dir.write(patch, dir.read("server/old/1.0.0.1.cpk"));
             dir.write(patch + ".minisig", dir.read("server/old/1.0.0.1.cpk.minisig"));
         },
         "SignatureInvalid"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clearing the previous case's readme and signature keeps the "unsigned" case from finding
        // a stale .minisig.
        platform::remove_file(dir.file("readme.txt"));
        platform::remove_file(dir.file(patch + ".minisig"));
        WriteIni(PublicKey());
        c.publish();
        Recorder seen;
        auto p = MakeProcess(&seen);
        EXPECT_EQ(p->UpdateThread(), 0); // the sequence completes either way
        // A downloaded patch must not stay in launcher/, whether it was installed or refused.
        EXPECT_FALSE(platform::exists(dir.file("launcher/1.0.0.2.cpk")));
        if (!c.status_key) {
            EXPECT_EQ(Ini("LocalGame"), "1.0.0.2");
            EXPECT_EQ(dir.read("readme.txt"), "two");
        } else {
            EXPECT_EQ(Ini("LocalGame"), "1.0.0.1");
            EXPECT_FALSE(platform::exists(dir.file("readme.txt")));
            EXPECT_TRUE(
                seen.has(WM_STATUS_TEXT, format_text(table_text(c.status_key), "1.0.0.2.cpk")));
        }
    }
}

TEST_F(SignedUpdateTest, Patch_WithoutKeyInstallsAndLogsOnceThatNothingIsVerified) {
    WriteIni("");
    MakePatch("server/patch/1.0.0.2.cpk", "two");
    auto p = MakeProcess();
    EXPECT_EQ(p->UpdateThread(), 0);
    EXPECT_EQ(Ini("LocalGame"), "1.0.0.2");
    // Without a key, verification passes even for a file that does not exist. The notice must
    // appear once across the update and this call.
    EXPECT_TRUE(p->VerifyDownload(nginx.url("/patch/1.0.0.3.cpk"), dir.file("nothing")));
    const std::string line = std::string(table_text("UpdatesNotVerified")) + "\r\n";
    int lines = 0;
    for (const std::string& text : window.texts(WM_APPEND_INFO))
        lines += text == line;
    EXPECT_EQ(lines, 1);
}

TEST_F(SignedUpdateTest, Patch_UnparsableKeyInstallsNothing) {
    WriteIni("RWQnot-a-key");
    MakePatch("server/patch/1.0.0.2.cpk", "two");
    Sign("server/patch/1.0.0.2.cpk");
    auto p = MakeProcess();
    EXPECT_EQ(p->UpdateThread(), 0);
    // An unparsable key refuses the patch even though its signature is good, and the update still
    // returns 0.
    EXPECT_EQ(Ini("LocalGame"), "1.0.0.1");
    EXPECT_FALSE(platform::exists(dir.file("readme.txt")));
}

// A launcher that ends at once: handing over to it ends this process with exit code 0.
constexpr const char* kNewLauncher = "#!/bin/sh\nexit 0\n";

TEST_F(SignedUpdateTest, SelfUpdate_BadSignatureIsNotHandedOver) {
    WriteIni(PublicKey());
    dir.write("server/launcher/1.0.0.2.exe", kNewLauncher);
    Sign("server/launcher/1.0.0.2.exe", "other");
    auto p = MakeProcess();
    p->UpdateLauncher(); // returns: StartNewLauncher would have ended the process
    // The refused launcher file must be deleted, and LocalLauncher stays the same.
    EXPECT_FALSE(platform::exists(p->new_launcher_path));
    EXPECT_EQ(Ini("LocalLauncher"), "1.0.0.1");
    EXPECT_TRUE(
        window.has(WM_STATUS_TEXT, format_text(table_text("SignatureInvalid"), "1.0.0.2.exe")));
}

TEST_F(SignedUpdateTest, SelfUpdate_GoodSignatureIsHandedOver) {
    // The forked child hands over and ends; nginx was started before the fork and stays ours.
    GTEST_FLAG_SET(death_test_style, "fast");
    WriteIni(PublicKey());
    dir.write("server/launcher/1.0.0.2.exe", kNewLauncher);
    Sign("server/launcher/1.0.0.2.exe");
    // In the child, a handover ends the process through the script's exit 0; exit code 3 marks a
    // return without handing over.
    EXPECT_EXIT(
        {
            auto p = MakeProcess();
            p->UpdateLauncher();
            std::exit(3); // not handed over
        },
        ::testing::ExitedWithCode(0), "");
    // The child wrote the new version to launcher.ini before handing over, and the parent reads it
    // from disk.
    EXPECT_EQ(Ini("LocalLauncher"), "1.0.0.2");
}

TEST_F(SignedUpdateTest, ClientDownload_KeepsOnlyVerifiedFilesAndNoSignatures) {
    WriteIni(PublicKey());
    dir.write("server/client/game.exe", "game");
    dir.write("server/client/data/read me.txt", "notes");
    dir.write("server/client/unsigned.bin", "u");
    dir.write("server/client/forged.bin", "f");
    Sign("server/client/game.exe");
    Sign("server/client/data/read me.txt");
    Sign("server/client/forged.bin", "other");
    auto p = MakeProcess();
    // The unsigned and the forged file fail, giving a count of two. The two files with good
    // signatures are kept, and none of the .minisig files stay beside them.
    EXPECT_FALSE(p->DownloadClient());
    EXPECT_EQ(p->failed_count, 2);
    EXPECT_EQ(dir.read("client/game.exe"), "game");
    EXPECT_EQ(dir.read("client/data/read me.txt"), "notes");
    for (const char* absent :
         {"client/unsigned.bin", "client/forged.bin", "client/game.exe.minisig",
          "client/data/read me.txt.minisig", "client/forged.bin.minisig"})
        EXPECT_FALSE(platform::exists(dir.file(absent))) << absent;
}

} // namespace
