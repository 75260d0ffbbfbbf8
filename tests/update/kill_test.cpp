// Kill tests: the real launcher installs a large patch from a real nginx and is killed with
// SIGKILL at random moments, then started again. After every kill each archive loads (a copy is
// checked, so the next run finds exactly what the kill left), keeps every item the patch does not
// replace and holds each replaced item either old or new; once a run completes, the archives
// equal those of an uninterrupted installation. The self-replacement is killed the same way and
// must always leave a launcher that runs.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "cpk/cpk.h"
#include "platform/file.h"
#include "platform/fs.h"
#include "platform/ini.h"
#include "tests/support/nginx.h"
#include "tests/support/temp_dir.h"
#include "update/self_replace.h"

namespace {

constexpr int kKills = 25;
using Items = std::map<std::string, std::string>; // full path -> flags, size and raw bytes

std::string BinDir() {
    const char* env = std::getenv("ORVEL_BIN_DIR");
    return env && *env ? env : ORVEL_TEST_BIN_DIR;
}

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Bytes that differ per item and per version, so a mixed-up region never compares equal.
std::string Content(const std::string& seed, size_t size) {
    std::mt19937 rng(static_cast<uint32_t>(std::hash<std::string>{}(seed)));
    std::string s(size, '\0');
    for (size_t i = 0; i < size; i += 4) {
        const uint32_t word = rng();
        std::memcpy(s.data() + i, &word, std::min<size_t>(4, size - i));
    }
    return s;
}

// Runs `command` through the shell; its exit status.
int Shell(const std::string& command) {
    const int rc = std::system((command + " >/dev/null 2>&1").c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// Starts `program` in `folder` as the console launcher, without a terminal.
pid_t Start(const std::string& folder, const std::string& program, const std::string& runtime) {
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        if (chdir(folder.c_str()) != 0)
            _exit(126);
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        setenv("ORVEL_UI", "console", 1);
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

// Exit code, or -1 when the process did not exit by itself.
int Wait(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// Reads every live item of an archive; a read-only load, which also rolls back a journal left
// by a killed session, exactly as the launcher's next load does.
bool ReadItems(const std::string& path, Items& out, bool files_only = true) {
    out.clear();
    CPK cpk;
    if (!cpk.Load(path, true))
        return false;
    bool ok = true;
    for (uint32_t i = 0; i < cpk.Header().EntryCount && ok; ++i) {
        const CPKEntry e = cpk.Entry(i);
        if (!e.live() || (files_only && e.is_directory()))
            continue;
        const uint64_t total = uint64_t(e.PackedSize) + e.TailSize;
        std::string bytes, name;
        // Large items come in 8 MiB windows.
        while (ok && bytes.size() < total) {
            CPKFile* f =
                cpk.OpenFile(static_cast<int>(i), static_cast<uint32_t>(bytes.size()), true);
            ok = f != nullptr && f->avail > 0;
            if (ok) {
                bytes.append(reinterpret_cast<const char*>(f->data), f->avail);
                name = f->name;
            }
            cpk.CloseFile(f);
        }
        out[name] = std::to_string(e.Flags) + ":" + std::to_string(e.UnpackedSize) + ":" + bytes;
    }
    cpk.Unload();
    return ok;
}

// Adds a stored file item (its tail: name, two zeros, a zero trailer) below `parent`.
bool AddItem(CPK& cpk, const std::string& name, uint32_t parent, const std::string& data,
             uint32_t flags = 0) {
    std::vector<uint8_t> tail(name.size() + kCpkNameTailExtra, 0);
    std::copy(name.begin(), name.end(), tail.begin());
    return cpk.AddFileData(name, parent, kCpkInUse | flags | (kCpkModeStored << 16),
                           static_cast<uint32_t>(data.size()),
                           {reinterpret_cast<const uint8_t*>(data.data()), data.size()}, tail);
}

// One archive's worth of items: "dir\file" -> bytes.
using Tree = std::map<std::string, std::string>;

// Writes `tree` into `cpk` below the directory `prefix` ("" for the root); files larger than
// 8 MiB are marked to be read in windows.
bool Fill(CPK& cpk, const std::string& prefix, const Tree& tree) {
    const uint32_t root = prefix.empty() ? 0 : cpk.AddDirectory(prefix, 0);
    for (const auto& [path, data] : tree) {
        const size_t slash = path.find('\\');
        const uint32_t dir =
            slash == std::string::npos ? root : cpk.AddDirectory(path.substr(0, slash), root);
        if (dir == kCpkBadHash || !AddItem(cpk, path.substr(slash + 1), dir, data,
                                           data.size() > kCpkWindowSize ? kCpkWindowed : 0))
            return false;
    }
    return true;
}

class KillTest : public TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        server = dir.file("server");
        runtime = dir.file("runtime");
        ASSERT_TRUE(platform::create_directories(server + "/patch"));
        ASSERT_TRUE(platform::create_directories(server + "/launcher"));
        ASSERT_TRUE(platform::create_directory(runtime));
        const uint32_t seed = std::random_device{}();
        rng.seed(seed);
        RecordProperty("seed", std::to_string(seed));
        std::printf("kill test seed %u\n", seed);
    }

    // A game folder with the launcher beside its settings, two archives and a loose file.
    void MakeGame(const std::string& folder) {
        ASSERT_TRUE(platform::create_directories(folder + "/launcher"));
        ASSERT_TRUE(platform::copy_file(BinDir() + "/orvel-launcher", folder + "/orvel-launcher"));
        ASSERT_TRUE(platform::copy_file(BinDir() + "/launcher/launcher_table.xml",
                                        folder + "/launcher/launcher_table.xml"));
        dir.write(folder.substr(dir.path().size() + 1) + "/launcher/launcher.ini",
                  "[Launcher]\r\nUpdateServer=" + nginx.url("") +
                      "\r\nGameExe=game\r\nLocalLauncher=1.0.0.1\r\nLocalGame=1.0.0.1\r\n");
        for (const auto& [archive, tree] : base) {
            CPK cpk;
            ASSERT_TRUE(cpk.Create(folder + "/" + archive));
            ASSERT_TRUE(Fill(cpk, "", tree));
            cpk.Unload();
        }
        dir.write(folder.substr(dir.path().size() + 1) + "/readme.txt", "old readme");
    }

    // Base items and the patch: a third of the items replaced (larger and smaller), the large
    // ones replaced by large ones, new folders and items, a new archive and loose files.
    void MakeContent() {
        std::uniform_int_distribution<size_t> small(100, 6000);
        const std::pair<const char*, int> archives[] = {{"data.cpk", 2400}, {"model.cpk", 1200}};
        for (const auto& [archive, count] : archives) {
            Tree& b = base[archive];
            Tree& p = patch[archive];
            for (int i = 0; i < count; ++i) {
                const std::string path = "d" + std::to_string(i % 40) + "\\f" + std::to_string(i);
                b[path] = Content(archive + path, small(rng));
                if (i % 3 == 0)
                    p[path] = Content(archive + path + "new", small(rng));
            }
            for (int i = 0; i < count / 3; ++i) {
                const std::string path = "n" + std::to_string(i % 10) + "\\g" + std::to_string(i);
                p[path] = Content(archive + path, small(rng));
            }
        }
        base["data.cpk"]["big\\a.bin"] = Content("a-old", 10u << 20);
        base["data.cpk"]["big\\b.bin"] = Content("b-old", 3u << 20);
        patch["data.cpk"]["big\\a.bin"] = Content("a-new", 11u << 20);
        patch["data.cpk"]["big\\b.bin"] = Content("b-new", 2u << 20);
        patch["extra.cpk"]["x\\one.bin"] = Content("extra", 5u << 20);
        patch["extra.cpk"]["x\\two.bin"] = Content("extra2", 1000);
        loose = {{"readme.txt", "new readme"}, {"bin\\tool.dat", Content("tool", 4u << 20)}};
    }

    void PublishPatch() {
        CPK cpk;
        ASSERT_TRUE(cpk.Create(server + "/patch/1.0.0.2.cpk"));
        for (const auto& [archive, tree] : patch)
            ASSERT_TRUE(Fill(cpk, archive, tree));
        ASSERT_TRUE(Fill(cpk, "", loose));
        cpk.Unload();
    }

    // What a kill may leave: every archive loads, items the patch does not touch are as they
    // were, the patch's items are old or new, and nothing else appeared.
    void ExpectConsistentAfterKill(const std::string& game) {
        const std::string check = dir.file("check");
        platform::remove_tree(check);
        ASSERT_TRUE(platform::create_directory(check));
        for (const auto& [archive, tree] : patch) {
            const std::string at = game + "/" + archive;
            if (!platform::exists(at))
                continue; // the patch creates it
            for (const std::string suffix : {"", ".journal"})
                if (platform::exists(at + suffix)) {
                    ASSERT_TRUE(platform::copy_file(at + suffix, check + "/" + archive + suffix));
                }
            SCOPED_TRACE(archive);
            EXPECT_EQ(Shell(BinDir() + "/cpktool check '" + check + "/" + archive + "'"), 0);
            Items items;
            ASSERT_TRUE(ReadItems(check + "/" + archive, items));
            const Tree& old_tree = base[archive];
            size_t matched = 0;
            for (const auto& [path, bytes] : items) {
                const auto was = old_tree.find(path);
                const auto now = tree.find(path);
                const bool is_old = was != old_tree.end() && Expected(path, was->second) == bytes;
                const bool is_new = now != tree.end() && Expected(path, now->second) == bytes;
                EXPECT_TRUE(is_old || is_new) << path;
                matched += was != old_tree.end();
            }
            EXPECT_EQ(matched, old_tree.size()) << "items of the old archive went missing";
        }
        // Loose files are replaced whole or not at all.
        std::string readme, tool;
        ASSERT_TRUE(platform::read_file(game + "/readme.txt", readme));
        EXPECT_TRUE(readme == "old readme" || readme == loose["readme.txt"]);
        if (platform::read_file(game + "/bin/tool.dat", tool)) {
            EXPECT_TRUE(tool == loose["bin\\tool.dat"]) << "a torn loose file";
        }
    }

    // The flags, size and raw bytes ReadItems gives for an item written by AddItem.
    static std::string Expected(const std::string& path, const std::string& data) {
        const std::string name = path.substr(path.rfind('\\') + 1);
        const uint32_t flags =
            kCpkInUse | (kCpkModeStored << 16) | (data.size() > kCpkWindowSize ? kCpkWindowed : 0);
        return std::to_string(flags) + ":" + std::to_string(data.size()) + ":" + data + name +
               std::string(kCpkNameTailExtra, '\0');
    }

    std::string Ini(const std::string& game) {
        return platform::ini_read(game + "/launcher/launcher.ini", "Launcher", "LocalGame");
    }

    NginxServer nginx;
    std::mt19937 rng;
    std::string server, runtime;
    std::map<std::string, Tree> base, patch;
    Tree loose;
};

TEST_F(KillTest, PatchInstall_KilledAtRandomMomentsEndsLikeAnUninterruptedInstall) {
    ASSERT_TRUE(nginx.Start(server));
    MakeContent();
    PublishPatch();
    const std::string ref = dir.file("ref"), game = dir.file("game");
    MakeGame(ref);
    MakeGame(game);

    auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(Wait(Start(ref, ref + "/orvel-launcher", runtime)), 0);
    const double whole = Seconds(started);
    ASSERT_EQ(Ini(ref), "1.0.0.2");
    std::printf("uninterrupted run: %.3f s\n", whole);

    std::uniform_real_distribution<double> moment(0.0, whole);
    int killed = 0, completed = 0;
    for (int k = 0; k < kKills; ++k) {
        const double at = moment(rng);
        const pid_t pid = Start(game, game + "/orvel-launcher", runtime);
        std::this_thread::sleep_for(std::chrono::duration<double>(at));
        kill(pid, SIGKILL);
        const int code = Wait(pid);
        EXPECT_TRUE(code == -1 || code == 0) << "the launcher gave up with " << code;
        (code == 0 ? completed : killed) += 1;
        SCOPED_TRACE("kill " + std::to_string(k) + " at " + std::to_string(at) + " s");
        ExpectConsistentAfterKill(game);
        if (HasFatalFailure() || testing::Test::HasFailure())
            return;
        // A run that finished installs the same patch again next time.
        if (Ini(game) == "1.0.0.2") {
            ASSERT_TRUE(platform::ini_write(game + "/launcher/launcher.ini", "Launcher",
                                            "LocalGame", "1.0.0.1"));
        }
    }
    std::printf("%d runs killed, %d completed before their kill\n", killed, completed);
    EXPECT_GT(killed, kKills / 2);

    ASSERT_EQ(Wait(Start(game, game + "/orvel-launcher", runtime)), 0);
    EXPECT_EQ(Ini(game), "1.0.0.2");
    for (const auto& [archive, tree] : patch) {
        SCOPED_TRACE(archive);
        const std::string at = game + "/" + archive;
        EXPECT_FALSE(platform::exists(at + ".journal"));
        EXPECT_EQ(Shell(BinDir() + "/cpktool check '" + at + "'"), 0);
        Items got, want;
        ASSERT_TRUE(ReadItems(at, got, false));
        ASSERT_TRUE(ReadItems(ref + "/" + archive, want, false));
        EXPECT_EQ(got.size(), want.size());
        EXPECT_TRUE(got == want) << "archive differs from the uninterrupted installation";
        ASSERT_TRUE(ReadItems(at, got));
        for (const auto& [path, data] : tree)
            EXPECT_EQ(got[path], Expected(path, data)) << path;
    }
    for (const auto& [path, data] : loose) {
        std::string bytes;
        const std::string disk = path == "readme.txt" ? path : "bin/tool.dat";
        ASSERT_TRUE(platform::read_file(game + "/" + disk, bytes)) << path;
        EXPECT_TRUE(bytes == data) << path;
    }
}

TEST_F(KillTest, SelfReplacement_KilledAtAnyMomentLeavesARunnableLauncher) {
    const std::string folder = dir.file("game");
    ASSERT_TRUE(platform::create_directories(folder + "/launcher"));
    ASSERT_TRUE(platform::copy_file(BinDir() + "/launcher/launcher_table.xml",
                                    folder + "/launcher/launcher_table.xml"));
    // The old launcher: the same program with other bytes behind it, which it never reads.
    std::string new_bytes, old_bytes;
    ASSERT_TRUE(platform::read_file(BinDir() + "/orvel-launcher", new_bytes));
    old_bytes = new_bytes + Content("old launcher", 1u << 20);
    const std::string target = folder + "/orvel-launcher";
    const std::string source = dir.file("downloaded-launcher");
    ASSERT_TRUE(platform::copy_file(BinDir() + "/orvel-launcher", source));

    auto replace_in_child = [&]() {
        const pid_t pid = fork();
        if (pid == 0)
            _exit(ReplaceFileDurably(source, target) ? 0 : 1);
        return pid;
    };
    dir.write("game/orvel-launcher", old_bytes);
    ASSERT_TRUE(platform::set_executable(target));
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(Wait(replace_in_child()), 0);
    const double whole = Seconds(started);
    std::printf("uninterrupted replacement: %.3f s\n", whole);

    std::uniform_real_distribution<double> moment(0.0, whole * 1.2);
    for (int k = 0; k < kKills; ++k) {
        if (k % 2 == 0) { // start from the old launcher half of the time
            dir.write("game/orvel-launcher", old_bytes);
            ASSERT_TRUE(platform::set_executable(target));
        }
        const double at = moment(rng);
        const pid_t pid = replace_in_child();
        std::this_thread::sleep_for(std::chrono::duration<double>(at));
        kill(pid, SIGKILL);
        Wait(pid);
        SCOPED_TRACE("kill " + std::to_string(k) + " at " + std::to_string(at) + " s");
        std::string bytes;
        ASSERT_TRUE(platform::read_file(target, bytes));
        EXPECT_TRUE(bytes == old_bytes || bytes == new_bytes) << "a mixed launcher";
        // Without settings the launcher says so and ends with 0: it ran.
        EXPECT_EQ(Wait(Start(folder, target, runtime)), 0);
    }
}

} // namespace
