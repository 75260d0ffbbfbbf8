/*
 * Runs the launcher's client download against real HTTP servers and compares the local tree with
 * the published one. ClientDownloadTest builds a temporary "game" folder beside "server/client"
 * and writes launcher.ini pointing at the server. It routes the notifications of the Process and
 * its socket into a RecordingTarget. One parameterised test sends the same tree through the
 * listings of nginx, Apache, lighttpd and Python. The other tests serve hand-written index.html
 * pages from Python's server to cover link filtering, depth limits, refetching, failures and
 * stopping the worker thread.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <thread>

#include "core/var_container.h"
#include "net/http_socket.h"
#include "platform/fs.h"
#include "tests/support/listing_servers.h"
#include "tests/support/nginx.h"
#include "tests/support/scripted_prompter.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"
#include "update/process.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ListingServer;

// Stores every notification under a mutex, because the download thread posts while the test reads.
// send is recorded the same way as post.
class RecordingTarget : public NotifyTarget {
  public:
    void post(Notification n) override {
        std::lock_guard<std::mutex> lock(mutex_);
        list_.push_back(std::move(n));
    }
    void send(Notification n) override { post(std::move(n)); }

    // Returns the texts of notifications with this id, in arrival order.
    std::vector<std::string> texts(int id) const {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<std::string> out;
        for (const Notification& n : list_)
            if (n.id == id)
                out.push_back(n.text);
        return out;
    }
    int count(int id) const { return static_cast<int>(texts(id).size()); }

  private:
    mutable std::mutex mutex_;
    std::vector<Notification> list_;
};

int Count(const std::vector<std::string>& texts, const std::string& text) {
    return static_cast<int>(std::count(texts.begin(), texts.end(), text));
}

// Every file (with its content) and folder below `root`, by relative path. Empty folders are
// left out when `skip_empty_folders`: the client download creates no folder for them.
std::map<std::string, std::string> Tree(const std::string& root, bool skip_empty_folders) {
    std::map<std::string, std::string> out;
    std::error_code ec;
    // An error ends the walk without a report, so a missing root yields an empty map.
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
        const std::string rel = fs::relative(it->path(), root).string();
        if (it->is_directory()) {
            if (!skip_empty_folders || !fs::is_empty(it->path()))
                out[rel] = "<folder>";
        } else {
            std::string content;
            platform::read_file(it->path().string(), content);
            out[rel] = content;
        }
    }
    return out;
}

// A launcher folder ("game") beside the folder the server publishes ("server", with "client"
// below it), and a controller whose update server is `server`.
class ClientDownloadTest : public ::testing::Test {
  protected:
    // Loaded once per suite into the shared table; table_text and the status texts compared below
    // come from it.
    static void SetUpTestSuite() {
        // The status texts come from the default string table.
        const char* source = std::getenv("ORVEL_SOURCE_DIR");
        ASSERT_NE(source, nullptr);
        string_table->clear();
        ASSERT_TRUE(string_table->load(std::string(source) + "/res/launcher_table.xml"));
    }

    std::string Served(const std::string& name) const { return "server/client/" + name; }
    void Publish(const std::string& name, std::string_view content) {
        dir.write(Served(name), content);
    }
    void PublishFolder(const std::string& name) {
        ASSERT_TRUE(platform::create_directories(dir.file(Served(name))));
    }
    std::string ClientPath(const std::string& name = "") const {
        return dir.file("game/client") + (name.empty() ? "" : "/" + name);
    }

    bool Serve(ListingServer& server) {
        if (!server.Start(dir.file("server"))) {
            ADD_FAILURE() << server.name() << ": " << server.error();
            return false;
        }
        Connect(server.base_url());
        return true;
    }
    // The ini file is written before the Process is created. Both the process and its socket then
    // report to target.
    void Connect(const std::string& update_server) {
        dir.write("game/launcher/launcher.ini",
                  "[Launcher]\r\nGameExe=game.exe\r\nUpdateServer=" + update_server + "\r\n");
        process = std::make_unique<Process>(dir.file("game/orvel-launcher"));
        ASSERT_TRUE(process->settings_loaded);
        process->window = &target;
        process->socket->window = &target;
        // Keep failing cases short; the raised values only matter on slow links.
        process->socket->header_timeout = 3000;
    }

    // Runs the client download on its own thread, as the front end does.
    bool RunThread() {
        EXPECT_TRUE(process->StartClientDownload());
        // Polls in 100 ms steps, 1200 times at most (about two minutes), until the workers end.
        for (int i = 0; i < 1200 && !process->WaitForWorkers(100); ++i) {
        }
        EXPECT_FALSE(process->ClientDownloadRunning());
        return process->last_client_download_ok;
    }

    TempDir dir;
    ScriptedPrompter prompts;
    RecordingTarget target;
    std::unique_ptr<Process> process;
};

// --- The same published tree through the listings of each real server. ---

// nginx comes from its own helper; this gives it the shape of the other listing servers.
class NginxListingServer : public ListingServer {
  public:
    // Only port_ is taken from nginx. pid_ stays -1, and nginx_ stops itself when this object is
    // destroyed.
    bool Start(const std::string& root) override {
        if (!nginx_.Start(root)) {
            error_ = "nginx did not start";
            return false;
        }
        port_ = nginx_.port();
        return true;
    }
    const char* name() const override { return "nginx"; }

  private:
    NginxServer nginx_;
};

using ServerFactory = std::function<std::unique_ptr<ListingServer>()>;

struct ServerKind {
    const char* name;
    ServerFactory make;
};

// Lets gtest print a parameter by its server name in failure messages.
void PrintTo(const ServerKind& kind, std::ostream* os) {
    *os << kind.name;
}

class ClientDownloadServersTest : public ClientDownloadTest,
                                  public ::testing::WithParamInterface<ServerKind> {};

// The names cover spaces, UTF-8, a '%' that must be escaped, an empty file, an empty folder and a
// file five folders deep.
TEST_P(ClientDownloadServersTest, Download_LocalTreeEqualsServerFolder) {
    Publish("game.exe", RandomBytes(70000, 1));
    Publish("read me.txt", "spaces in the name\n");
    Publish("caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC.dat", RandomBytes(513, 2));
    Publish("100% done.txt", "percent\n");
    Publish("data/a.cpk", RandomBytes(1 << 20, 3));
    Publish("data/empty file.bin", "");
    PublishFolder("data/empty folder");
    Publish("levels/one/two/three/four/deep file.bin", RandomBytes(300000, 4));
    Publish("levels/one/side.txt", "side\n");

    std::unique_ptr<ListingServer> server = GetParam().make();
    ASSERT_TRUE(Serve(*server));
    EXPECT_TRUE(RunThread());
    EXPECT_EQ(process->failed_count, 0);
    // Empty folders are dropped on the server side only, because the download creates none.
    EXPECT_EQ(Tree(ClientPath(), false), Tree(dir.file("server/client"), true));
    EXPECT_FALSE(platform::exists(ClientPath("data/empty folder")));

    // Files of a folder come before its sub-folders, and the walk reports its end.
    const auto status = target.texts(WM_STATUS_TEXT);
    // Files come before sub-folders, so game.exe at the top must be announced before a.cpk in
    // data.
    const auto game = std::find(status.begin(), status.end(), "Downloading game.exe");
    const auto cpk = std::find(status.begin(), status.end(), "Downloading a.cpk");
    EXPECT_LT(game, cpk);
    EXPECT_NE(cpk, status.end());
    EXPECT_EQ(Count(status, table_text("ClientDownloading")), 1);
    EXPECT_EQ(Count(status, table_text("ClientDownloadIncomplete")), 0);
    EXPECT_EQ(target.count(WM_CLIENT_DOWNLOAD_DONE), 1);
    // The socket's settings must equal their defaults once the run is over.
    EXPECT_EQ(process->socket->max_attempts, HttpSocket::kDefaultMaxAttempts);
    EXPECT_EQ(process->socket->receive_timeout, HttpSocket::kDefaultReceiveTimeout);
    EXPECT_EQ(process->socket->connect_timeout, HttpSocket::kDefaultConnectTimeout);
}

// The last argument names each instance after its server, for example
// RealServers/ClientDownloadServersTest.Download_LocalTreeEqualsServerFolder/nginx.
INSTANTIATE_TEST_SUITE_P(
    RealServers, ClientDownloadServersTest,
    ::testing::Values(
        ServerKind{"nginx", [] { return std::make_unique<NginxListingServer>(); }},
        ServerKind{"apache", [] { return std::make_unique<testsupport::ApacheServer>(); }},
        ServerKind{"lighttpd", [] { return std::make_unique<testsupport::LighttpdServer>(); }},
        ServerKind{"python", [] { return std::make_unique<testsupport::PythonHttpServer>(); }}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Edge cases, with listing pages written by hand (served as the folder's index.html). ---

class ClientDownloadPagesTest : public ClientDownloadTest {
  protected:
    // Python's http.server sends a folder's index.html in place of a generated listing, so
    // ListingPage alone decides which links the download sees.
    void SetUp() override { server = std::make_unique<testsupport::PythonHttpServer>(); }
    void ListingPage(const std::string& folder, const std::vector<std::string>& links) {
        std::string page = "<html><body>\n";
        for (const std::string& link : links)
            page += "<a href=\"" + link + "\">" + link + "</a>\n";
        Publish(folder + "index.html", page + "</body></html>\n");
    }
    std::unique_ptr<ListingServer> server;
};

TEST_F(ClientDownloadPagesTest, Download_FollowsListingRulesAndSkipsUnsafeLinks) {
    Publish("game.exe", "game");
    Publish("data/a.cpk", "archive");
    Publish("evil.txt", "must stay on the server");
    // The links cover a sort query, the parent and root folders, a duplicate, a backslash path,
    // the current folder, encoded and plain parent references, and a drive-letter name.
    ListingPage("", {"?C=N;O=D", "../", "/", "game.exe", "game.exe", "data\\a.cpk", "./",
                     "..%2fevil.txt", "%2e%2e/%2e%2e/evil.txt", "c:evil.txt", "data/"});
    ListingPage("data/", {"../", "a.cpk"});
    ASSERT_TRUE(Serve(*server));
    // A folder that exists under another letter case is the same folder.
    ASSERT_TRUE(platform::create_directories(ClientPath("DATA")));

    // Returns false because three links count as failed, even though every file inside the folder
    // arrived.
    EXPECT_FALSE(process->DownloadClient());
    EXPECT_EQ(process->failed_count, 3); // the three links that lead outside the folder
    EXPECT_EQ(dir.read("game/client/game.exe"), "game");
    EXPECT_EQ(dir.read("game/client/DATA/a.cpk"), "archive");
    EXPECT_FALSE(platform::exists(ClientPath("data")));
    EXPECT_FALSE(platform::exists(dir.file("game/evil.txt")));
    EXPECT_FALSE(platform::exists(dir.file("evil.txt")));
    const auto status = target.texts(WM_STATUS_TEXT);
    EXPECT_EQ(Count(status, "Downloading game.exe"), 2); // linked twice, fetched twice
    EXPECT_EQ(Count(status, "Downloading data/a.cpk"), 1);
    EXPECT_EQ(Count(status, table_text("ClientDownloadIncomplete")), 1);
}

TEST_F(ClientDownloadPagesTest, Download_CompleteLocalFileIsFetchedAgain) {
    Publish("game.exe", "server copy");
    ListingPage("", {"game.exe"});
    // The stale copy has the same length as "server copy", so a size check alone would have kept
    // it.
    dir.write("game/client/game.exe", "stale  copy"); // same length as the server's copy
    ASSERT_TRUE(Serve(*server));
    EXPECT_TRUE(process->DownloadClient());
    EXPECT_EQ(dir.read("game/client/game.exe"), "server copy");
}

TEST_F(ClientDownloadPagesTest, Download_FileFailingEveryRunIsCounted) {
    Publish("game.exe", "game");
    ListingPage("", {"missing.bin", "game.exe"});
    ASSERT_TRUE(Serve(*server));
    // missing.bin fails but game.exe still arrives. The failing file counts only once in
    // failed_count, although it is requested in every run.
    EXPECT_FALSE(process->DownloadClient());
    EXPECT_EQ(process->failed_count, 1);
    EXPECT_EQ(dir.read("game/client/game.exe"), "game");
    EXPECT_EQ(Count(target.texts(WM_STATUS_TEXT), table_text("ClientDownloadIncomplete")), 1);
    int requests = 0; // the request texts in the information log: one per run
    for (const std::string& info : target.texts(WM_APPEND_INFO))
        requests += info.starts_with("GET /client/missing.bin ");
    EXPECT_EQ(requests, 3);
}

TEST_F(ClientDownloadPagesTest, Download_FolderBelowDepthLimitCountsAsFailed) {
    // Folders d at depth 1 to 25, each with a file; depth 25 is one level too deep.
    std::string folder;
    // Depth 0 is the root and each step adds "d/", so f.txt exists at depths 0 to 25; the last one
    // sits below 25 folders.
    for (int depth = 0; depth <= 25; ++depth) {
        Publish(folder + "f.txt", std::to_string(depth));
        folder += "d/";
    }
    ASSERT_TRUE(Serve(*server));
    EXPECT_FALSE(process->DownloadClient());
    EXPECT_EQ(process->failed_count, 1);
    std::string local;
    // Depths 0 to 24 arrive; the folder at depth 25 is neither created nor filled.
    for (int depth = 0; depth < 25; ++depth) {
        EXPECT_EQ(dir.read("game/client/" + local + "f.txt"), std::to_string(depth));
        local += "d/";
    }
    EXPECT_FALSE(platform::exists(ClientPath(local)));
}

TEST_F(ClientDownloadPagesTest, Download_EmptyServerFolderSucceeds) {
    // Only server/client exists, with no files. Tree also returns empty if game/client was never
    // created.
    PublishFolder("");
    ASSERT_TRUE(Serve(*server));
    EXPECT_TRUE(process->DownloadClient());
    EXPECT_EQ(process->failed_count, 0);
    EXPECT_EQ(Tree(ClientPath(), false).size(), 0u);
}

TEST_F(ClientDownloadPagesTest, Thread_MissingRootListingEndsWithoutIncompleteStatus) {
    // The request for the root listing fails. The run ends as failed but not as incomplete, and
    // the done notice is still sent once.
    ASSERT_TRUE(platform::create_directories(dir.file("server"))); // no "client" below it
    ASSERT_TRUE(Serve(*server));
    EXPECT_FALSE(RunThread());
    EXPECT_EQ(Count(target.texts(WM_STATUS_TEXT), table_text("ClientDownloadIncomplete")), 0);
    EXPECT_EQ(target.count(WM_CLIENT_DOWNLOAD_DONE), 1);
}

TEST_F(ClientDownloadPagesTest, Thread_StopEndsTheWalk) {
    // 200 files of 20000 bytes keep the walk running when the stop arrives.
    for (int i = 0; i < 200; ++i)
        Publish("f" + std::to_string(i) + ".bin", RandomBytes(20000, i));
    ASSERT_TRUE(Serve(*server));
    ASSERT_TRUE(process->StartClientDownload());
    // Waits, for about 10 s at most, until five status texts have arrived, so the stop lands in
    // the middle of the walk.
    for (int i = 0; i < 10000 && target.count(WM_STATUS_TEXT) < 5; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    process->RequestStop();
    bool ended = false;
    for (int i = 0; i < 100 && !ended; ++i) // 10 s
        ended = process->WaitForWorkers(100);
    EXPECT_TRUE(ended);
    EXPECT_FALSE(process->last_client_download_ok);
    EXPECT_EQ(target.count(WM_CLIENT_DOWNLOAD_DONE), 1);
    // Fewer than 200 entries show that the walk ended early.
    EXPECT_LT(Tree(ClientPath(), false).size(), 200u);
}

} // namespace
