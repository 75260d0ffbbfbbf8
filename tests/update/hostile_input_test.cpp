// Hostile names through every way into the game folder: patch archives (loose files, items of
// ".cpk" directories, ".cpk" directories themselves), directory listings, redirect targets of a
// download without a target path, and archives given to `cpktool extract`. In each case
// nothing may be written outside the game folder, and the good part of the work still lands.
//
// The game folder lies three levels below the test folder, so that "..\..\..\x" points at the
// test folder itself, and a sentinel tree beside it shows any write that escapes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/notify.h"
#include "core/var_container.h"
#include "cpk/cpk.h"
#include "net/http_socket.h"
#include "platform/fs.h"
#include "platform/ini.h"
#include "tests/support/fault_server.h"
#include "tests/support/nginx.h"
#include "tests/support/scripted_prompter.h"
#include "tests/support/temp_dir.h"
#include "update/process.h"

namespace {

namespace fs = std::filesystem;

class NullTarget : public NotifyTarget {
  public:
    void post(Notification) override {}
    void send(Notification) override {}
};

// Every file (with its content) and folder (with a trailing '/') below `root`, by relative path,
// links not followed; `skip` (relative) is left out with everything below it.
std::map<std::string, std::string> Tree(const std::string& root, const std::string& skip = "") {
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
        const std::string rel = fs::path(it->path()).lexically_relative(root).generic_string();
        if (!skip.empty() && rel == skip) {
            it.disable_recursion_pending();
            continue;
        }
        if (it->is_symlink())
            out[rel + "@"] = fs::read_symlink(it->path(), ec).string();
        else if (it->is_directory())
            out[rel + "/"] = "";
        else {
            std::string content;
            platform::read_file(it->path().string(), content);
            out[rel] = content;
        }
    }
    return out;
}

std::set<std::string> Keys(const std::map<std::string, std::string>& tree) {
    std::set<std::string> out;
    for (const auto& [name, content] : tree)
        out.insert(name);
    return out;
}

// A file item whose table entry is made for `name` below `parent`, while its tail (where the
// reader takes the name from) holds `stored`: that is how a hand-made archive smuggles
// separators into one name.
void AddFile(CPK& cpk, uint32_t parent, std::string_view name, std::string_view content,
             std::string_view stored = {}) {
    if (stored.empty())
        stored = name;
    std::vector<uint8_t> tail(stored.size() + kCpkNameTailExtra, 0);
    std::copy(stored.begin(), stored.end(), tail.begin());
    const std::vector<uint8_t> data(content.begin(), content.end());
    ASSERT_TRUE(cpk.AddFileData(name, parent, kCpkInUse | (kCpkModeStored << 16),
                                static_cast<uint32_t>(data.size()), data, tail))
        << name;
}

// Directories for every component but the last, then the file.
void AddPath(CPK& cpk, uint32_t parent, const std::vector<std::string>& parts,
             std::string_view content) {
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        parent = cpk.AddDirectory(parts[i], parent);
        ASSERT_NE(parent, 0xFFFFFFFFu) << parts[i];
    }
    AddFile(cpk, parent, parts.back(), content);
}

// The names, by component, that must never reach the disk or an archive. `sentinel` is the
// absolute path of a file beside the game folder.
std::vector<std::vector<std::string>> HostilePaths(const std::string& sentinel) {
    return {
        {"..", "evil.txt"},
        {"..", "..", "..", "evil.txt"},
        {"..", "..", "..", "sentinel", "a.txt"},
        {"...", "evil.txt"},
        {". .", "evil.txt"},
        {" ", "evil.txt"},
        {"..."},
        {". ."},
        {"C:", "evil.txt"},
        {"C:evil.txt"},
        {"a:stream"},
        {"good.txt:stream"},
        {"ctl\x01.txt"},
        {"new\nline.txt"},
        {"del\x7f.txt"},
        {"tab\tname", "evil.txt"},
        {sentinel}, // one name holding '/': an absolute path on this system
    };
}

// Separators inside one stored name: (entry name, stored name).
std::vector<std::pair<std::string, std::string>> SmuggledNames(const std::string& sentinel) {
    std::string back = sentinel;
    for (char& c : back)
        if (c == '/')
            c = '\\';
    return {
        {"s1.txt", "..\\..\\..\\evil-tail.txt"},
        {"s2.txt", "..\\..\\..\\sentinel\\a.txt"},
        {"s3.txt", back},
        {"s4.txt", "\\abs-evil.txt"},
        {"s5.txt", "C:\\evil.txt"},
        {"s6.txt", "\\\\server\\share\\evil.txt"},
        {"s7.txt", "ok\\..\\..\\..\\..\\evil.txt"},
    };
}

class HostileInputTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        string_table->clear();
        ASSERT_TRUE(string_table->load(std::string(std::getenv("ORVEL_SOURCE_DIR")) +
                                       "/res/launcher_table.xml"));
    }

    void SetUp() override {
        game = root.file("a/b/game");
        ASSERT_TRUE(platform::create_directories(game + "/launcher"));
        ASSERT_TRUE(platform::create_directories(root.file("server/patch")));
        ASSERT_TRUE(platform::create_directories(root.file("server/launcher")));
        root.write("sentinel/a.txt", "sentinel a");
        root.write("sentinel/sub/b.txt", "sentinel b");
        root.write("a/beside.txt", "beside");
        sentinel = root.file("sentinel/a.txt");
        previous = platform::current_directory();
        // The launcher works relative to its own folder, as when the player starts it there.
        ASSERT_TRUE(platform::set_current_directory(game));
    }

    void TearDown() override { platform::set_current_directory(previous); }

    // Everything outside the game folder, to compare before and after.
    std::map<std::string, std::string> Outside() const { return Tree(root.path(), "a/b/game"); }

    void WriteIni(const std::string& server_url) {
        root.write("a/b/game/launcher/launcher.ini",
                   "[Launcher]\r\nUpdateServer=" + server_url +
                       "\r\nGameExe=game\r\nLocalLauncher=1.0.0.1\r\nLocalGame=1.0.0.1\r\n");
    }

    std::unique_ptr<Process> MakeProcess() {
        auto p = std::make_unique<Process>(game + "/orvel-launcher");
        EXPECT_TRUE(p->settings_loaded);
        p->window = &window;
        p->socket->window = &window;
        return p;
    }

    std::string LocalGame() const {
        return platform::ini_read(game + "/launcher/launcher.ini", "Launcher", "LocalGame");
    }

    // A patch with good items and every hostile form, as loose files, inside the ".cpk"
    // directory "data.cpk", and as ".cpk" directories of their own.
    void MakeHostilePatch(const std::string& path) {
        CPK cpk;
        ASSERT_TRUE(cpk.Create(path));
        AddPath(cpk, 0, {"good.txt"}, "good");
        AddPath(cpk, 0, {"sub", "good2.txt"}, "good2");
        const uint32_t data = cpk.AddDirectory("data.cpk", 0);
        ASSERT_NE(data, 0xFFFFFFFFu);
        AddPath(cpk, data, {"inner.txt"}, "inner");
        AddPath(cpk, data, {"dir", "deep.txt"}, "deep");
        for (const uint32_t parent : {0u, data}) {
            for (const auto& parts : HostilePaths(sentinel))
                AddPath(cpk, parent, parts, "EVIL");
            for (const auto& [name, stored] : SmuggledNames(sentinel))
                AddFile(cpk, parent, name, "EVIL", stored);
        }
        // ".cpk" directories whose own path leads outside; their items would create or change
        // an archive there.
        for (const std::vector<std::string>& parts : std::vector<std::vector<std::string>>{
                 {"..", "..", "..", "evil1.cpk", "x.txt"},
                 {"C:", "evil2.cpk", "x.txt"},
                 {"...", "evil3.cpk", "x.txt"},
                 {root.file("evil4.cpk"), "x.txt"},
                 {"ctl\x01.cpk", "x.txt"},
                 {"a:evil5.cpk", "x.txt"},
             })
            AddPath(cpk, 0, parts, "EVIL");
        ASSERT_TRUE(cpk.Unload());
    }

    // Every item path of the archive at `path`.
    static std::set<std::string> ArchiveItems(const std::string& path) {
        CPK cpk;
        EXPECT_TRUE(cpk.Load(path, true)) << path;
        std::set<std::string> out;
        std::vector<uint32_t> pending{0};
        while (!pending.empty()) {
            const uint32_t parent = pending.back();
            pending.pop_back();
            std::vector<uint32_t> files, dirs;
            cpk.ListFiles(parent, files);
            cpk.ListDirectories(parent, dirs);
            for (const uint32_t h : files) {
                std::string name;
                cpk.GetFullName(h, name);
                out.insert(name);
            }
            for (const uint32_t h : dirs) {
                std::string name;
                cpk.GetFullName(h, name);
                out.insert(name + "\\");
                pending.push_back(h);
            }
        }
        return out;
    }

    TempDir root;
    std::string game;
    std::string sentinel;
    std::string previous;
    NullTarget window;
    ScriptedPrompter prompts; // reports answered Yes: go on
};

TEST_F(HostileInputTest, Patch_HostileItemsSkippedAndTheRestInstalled) {
    MakeHostilePatch(root.file("server/patch/1.0.0.2.cpk"));
    NginxServer nginx;
    ASSERT_TRUE(nginx.Start(root.file("server")));
    WriteIni(nginx.url(""));
    const auto before = Outside();

    auto p = MakeProcess();
    EXPECT_EQ(p->UpdateThread(), 0);

    EXPECT_EQ(Outside(), before);
    EXPECT_EQ(LocalGame(), "1.0.0.2");
    auto tree = Tree(game, "launcher");
    EXPECT_EQ(tree["good.txt"], "good");
    EXPECT_EQ(tree["sub/good2.txt"], "good2");
    EXPECT_EQ(Keys(tree), (std::set<std::string>{"good.txt", "sub/", "sub/good2.txt", "data.cpk"}));
    EXPECT_EQ(ArchiveItems(game + "/data.cpk"),
              (std::set<std::string>{"inner.txt", "dir\\", "dir\\deep.txt"}));
    EXPECT_GT(prompts.count(), 0u); // the skipped items were reported
}

TEST_F(HostileInputTest, CpktoolExtract_WritesOnlyBelowItsFolder) {
    const std::string archive = root.file("hostile.cpk");
    MakeHostilePatch(archive);
    const auto before = Outside();
    const std::string out = game + "/out";

    const char* bin = std::getenv("ORVEL_BIN_DIR");
    ASSERT_NE(bin, nullptr);
    const int status = std::system(("'" + std::string(bin) + "/cpktool' extract '" + archive +
                                    "' '" + out + "' </dev/null >/dev/null 2>&1")
                                       .c_str());
    EXPECT_NE(status, 0); // skipped items make the run fail

    EXPECT_EQ(Outside(), before);
    const auto tree = Tree(out);
    EXPECT_EQ(Keys(tree), (std::set<std::string>{"good.txt", "sub/", "sub/good2.txt", "data.cpk/",
                                                 "data.cpk/inner.txt", "data.cpk/dir/",
                                                 "data.cpk/dir/deep.txt"}));
    EXPECT_EQ(Keys(Tree(game, "out")), std::set<std::string>{"launcher/"});
}

// A listing server: "/client/" and "/client/sub/" list hostile links beside good ones; any
// other path answers 200 with a body, so a link that slipped through would leave a file.
class HostileListing {
  public:
    explicit HostileListing(const std::string& sentinel) {
        const std::string hostile[] = {
            "../evil.txt",
            "../../../../evil.txt",
            "%2e%2e/evil.txt",
            "%2E%2E%2F%2e%2e%2fevil.txt",
            "..%2Fevil.txt",
            "sub%2F..%2F..%2Fevil.txt",
            "sub/../../evil.txt",
            "..%5Cevil.txt",
            "..\\..\\evil.txt",
            "%5C%5Cserver%5Cshare%5Cevil.txt",
            "\\\\server\\share\\evil.txt",
            "//server/share/evil.txt",
            "/abs-evil.txt",
            sentinel,
            "%2F" + sentinel.substr(1),
            "C:%5Cevil.txt",
            "C:evil.txt",
            "c%3Aevil.txt",
            "good.txt:stream",
            "good.txt%3Astream",
            "evil%00.txt",
            "evil%0A.txt",
            "evil%7F.txt",
            "%2e%2e/",
            "..%2F..%2F",
            "http://127.0.0.1:1/evil.txt",
        };
        std::string page = "<html><body><pre>\n";
        for (const std::string& link : hostile)
            page += "<a href=\"" + link + "\">x</a>\n";
        root_page_ = page + "<a href=\"good.txt\">good</a>\n<a href=\"good%20two.txt\">two</a>\n"
                            "<a href=\"sub/\">sub</a>\n</pre></body></html>\n";
        sub_page_ = page + "<a href=\"inner.txt\">inner</a>\n</pre></body></html>\n";
    }

    bool Start() {
        return server.Start([this](FaultConnection& c) {
            const std::string request = c.ReadRequest();
            const size_t a = request.find(' ') + 1;
            const std::string path = request.substr(a, request.find(' ', a) - a);
            std::string body = "EVIL " + path;
            if (path == "/client/")
                body = root_page_;
            else if (path == "/client/sub/")
                body = sub_page_;
            else if (path == "/client/good.txt" || path == "/client/good%20two.txt" ||
                     path == "/client/sub/inner.txt")
                body = path.substr(path.rfind('/') + 1);
            else if (!path.starts_with("/client/"))
                body.clear();
            const bool head = request.starts_with("HEAD ");
            c.Send(FaultServer::Response(body.empty() ? "404 Not Found" : "200 OK",
                                         "Content-Length: " + std::to_string(body.size()) +
                                             "\r\nConnection: close\r\n",
                                         head ? "" : body));
            c.Hold(2000);
        });
    }

    FaultServer server;

  private:
    std::string root_page_;
    std::string sub_page_;
};

TEST_F(HostileInputTest, Listing_HostileLinksSkippedAndGoodFilesArrive) {
    HostileListing listing(sentinel);
    ASSERT_TRUE(listing.Start());
    WriteIni(listing.server.url(""));
    const auto before = Outside();

    auto p = MakeProcess();
    EXPECT_FALSE(p->DownloadClient()); // the skipped links count as failed files

    EXPECT_EQ(Outside(), before);
    const auto tree = Tree(game + "/client");
    EXPECT_EQ(tree, (std::map<std::string, std::string>{{"good.txt", "good.txt"},
                                                        {"good two.txt", "good%20two.txt"},
                                                        {"sub/", ""},
                                                        {"sub/inner.txt", "inner.txt"}}));
    EXPECT_EQ(
        Keys(Tree(game)),
        (std::set<std::string>{"launcher/", "launcher/launcher.ini", "client/", "client/good.txt",
                               "client/good two.txt", "client/sub/", "client/sub/inner.txt"}));
}

// The patch answer redirects to a hostile URL; the download has no target of its own, so the
// local name comes from the last segment of the URL it ends at.
TEST_F(HostileInputTest, Redirect_HostileLastSegmentNeverLeavesTheLauncherFolder) {
    {
        CPK cpk;
        ASSERT_TRUE(cpk.Create(root.file("server/good.cpk")));
        AddPath(cpk, 0, {"good.txt"}, "good");
        ASSERT_TRUE(cpk.Unload());
    }
    std::string patch;
    ASSERT_TRUE(platform::read_file(root.file("server/good.cpk"), patch));

    struct Case {
        const char* location;
        bool installed; // the name is harmless as written and the patch lands
    };
    const Case cases[] = {
        {"/files/..", false},
        {"/files/sub/..", false},
        {"/files/%2e%2e", false}, // the same as ".." once the URL is in canonical form
        {"/files/..%2f..%2f..%2fevil.cpk", true},
        {"/files/..%2F..%2F..%2Fsentinel%2Fa.txt", true},
        {"/files/..%5c..%5c..%5cevil.cpk", true},
        {"/files/..\\..\\..\\evil.cpk", false},
        {"/files/C:evil.cpk", false},
        {"/files/a%3aevil.cpk", true},
        {"/files/evil%00.cpk", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.location);
        FaultServer server;
        ASSERT_TRUE(server.Start([&](FaultConnection& conn) {
            const std::string request = conn.ReadRequest();
            const size_t a = request.find(' ') + 1;
            const std::string path = request.substr(a, request.find(' ', a) - a);
            const bool head = request.starts_with("HEAD ");
            if (path == "/patch/1.0.0.2.cpk")
                conn.Send(FaultServer::Response("302 Found",
                                                std::string("Location: ") + c.location + "\r\n"));
            else if (path.starts_with("/files/"))
                conn.Send(FaultServer::Response(
                    "200 OK", "Content-Length: " + std::to_string(patch.size()) + "\r\n",
                    head ? std::string_view() : std::string_view(patch)));
            else
                conn.Send(FaultServer::Response("404 Not Found", "Content-Length: 0\r\n"));
            conn.Hold(2000);
        }));
        WriteIni(server.url(""));
        platform::remove_file(game + "/good.txt");
        const auto before = Outside();

        auto p = MakeProcess();
        EXPECT_EQ(p->UpdateThread(), 0);

        EXPECT_EQ(Outside(), before);
        EXPECT_EQ(LocalGame(), c.installed ? "1.0.0.2" : "1.0.0.1");
        EXPECT_EQ(platform::exists(game + "/good.txt"), c.installed);
        // Whatever was downloaded stays in the launcher folder.
        for (const auto& [name, content] : Tree(game))
            EXPECT_TRUE(name == "good.txt" || name.starts_with("launcher/")) << name;
    }
}

} // namespace
