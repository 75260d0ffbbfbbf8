/*
 * Tests HttpSocket::DownloadFile end to end against a local nginx and scripted FaultServer peers,
 * covering resume via Range, already-complete files, comma-separated mirrors, redirects, retry
 * counts, malformed answers, write failure, Stop and the low-space prompt. Each test gets a fresh
 * served tree and a work directory, and SetUp writes the same 5000-byte content into two served
 * files. A Recorder is handed to the HttpSocket, so every notification the socket posts lands in
 * one list. Tests read status keys, info text and the latest progress position from that list.
 * Short timeouts let stalled peers surface within a fraction of a second.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

#include "core/prompter.h"
#include "net/http_socket.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/fs.h"
#include "tests/support/fault_server.h"
#include "tests/support/nginx.h"

namespace {

// Collects every notification the socket emits, under a mutex, because the socket may post from a
// worker thread while the test reads.
class Recorder : public NotifyTarget {
  public:
    void post(Notification n) override {
        std::lock_guard<std::mutex> g(lock_);
        list_.push_back(std::move(n));
    }
    // Synchronous sends go through post, so both delivery paths end up in the same ordered list.
    void send(Notification n) override { post(std::move(n)); }

    // Returns the text of each notification with this id, in arrival order.
    std::vector<std::string> texts(int id) {
        std::lock_guard<std::mutex> g(lock_);
        std::vector<std::string> out;
        for (const Notification& n : list_)
            if (n.id == id)
                out.push_back(n.text);
        return out;
    }
    // Compares against net_text(key), so a status is matched by its displayed text and not by the
    // key itself.
    bool has_status(const char* key) {
        for (const std::string& t : texts(WM_STATUS_TEXT))
            if (t == net_text(key))
                return true;
        return false;
    }
    // Scans from the newest entry, so this is the last progress position reported, or -1 if none
    // was reported.
    int64_t last_pos() {
        std::lock_guard<std::mutex> g(lock_);
        for (auto it = list_.rbegin(); it != list_.rend(); ++it)
            if (it->id == WM_PROGRESS_POS)
                return static_cast<int64_t>(it->wparam);
        return -1;
    }

  private:
    std::mutex lock_;
    std::vector<Notification> list_;
};

// Builds deterministic pseudo-random bytes by taking the top byte of a 32-bit state after each
// step. The data includes zero bytes, so any dropped, shifted or text-mangled byte changes the
// file.
std::string MakeContent(size_t n) {
    std::string s(n, '\0');
    uint32_t x = 12345;
    for (char& c : s) {
        // Unsigned arithmetic wraps modulo 2^32, so the sequence is the same on every run and
        // platform.
        x = x * 1103515245 + 12345;
        c = static_cast<char>(x >> 24);
    }
    return s;
}

std::string ReadAll(const std::string& path) {
    std::string out;
    platform::read_file(path, out);
    return out;
}

// ASSERT_ in a void helper only returns from the helper, so a failed write does not by itself stop
// the calling test.
void WriteAll(const std::string& path, const std::string& data) {
    platform::File f;
    ASSERT_TRUE(f.open(path, platform::OpenMode::CreateAlways));
    ASSERT_TRUE(f.write(data.data(), data.size()));
}

// Answers like a server that supports Range: 200, 206 or 416.
void ServeRange(FaultConnection& c, const std::string& content, const std::string& request) {
    const int64_t start = FaultServer::RangeStart(request);
    const std::string size = std::to_string(content.size());
    if (start >= static_cast<int64_t>(content.size())) {
        c.Send(FaultServer::Response("416 Range Not Satisfiable",
                                     "Content-Range: bytes */" + size + "\r\n"));
    } else if (start > 0) {
        c.Send(FaultServer::Response(
            "206 Partial Content",
            "Content-Range: bytes " + std::to_string(start) + "-" +
                std::to_string(content.size() - 1) + "/" + size + "\r\nContent-Length: " +
                std::to_string(content.size() - static_cast<size_t>(start)) + "\r\n",
            std::string_view(content).substr(static_cast<size_t>(start))));
    } else {
        c.Send(FaultServer::Response("200 OK", "Content-Length: " + size + "\r\n", content));
    }
}

class DownloadTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The first directory is the tree nginx serves and the second holds the local download
        // target, so a download never writes into the served files.
        root = platform::make_temp_directory("orvel-dl-root");
        work = platform::make_temp_directory("orvel-dl-work");
        platform::create_directories(root + "/patch");
        WriteAll(root + "/patch/p.cpk", content);
        // Holds the same bytes under a mixed-case name for the test that checks a redirect target
        // keeps its letter case.
        WriteAll(root + "/patch/Upper.CPK", content);
        local = work + "/p.cpk";
        // Short limits make a silent peer end an attempt quickly, and the stall and retry tests
        // depend on this.
        http.header_timeout = 1000;
        http.receive_timeout = 400;
    }
    void TearDown() override {
        nginx.Stop();
        platform::remove_tree(root);
        platform::remove_tree(work);
    }
    void StartNginx(const std::string& extra = {}) { ASSERT_TRUE(nginx.Start(root, extra)); }

    const std::string content = MakeContent(5000);
    std::string root, work, local;
    NginxServer nginx;
    // Declared before http, so the recorder already exists when http is constructed with its
    // address.
    Recorder rec;
    HttpSocket http{&rec};
};

} // namespace

TEST_F(DownloadTest, Download_ResumesPartialFile) {
    StartNginx();
    // A 1000-byte true prefix of the resource, so the download should continue from byte 1000
    // rather than start over.
    WriteAll(local, content.substr(0, 1000));
    ASSERT_TRUE(http.DownloadFile(nginx.url("/patch/p.cpk"), local));
    EXPECT_EQ(ReadAll(local), content);
    EXPECT_EQ(http.local_path, local);
    const auto info = rec.texts(WM_APPEND_INFO);
    ASSERT_FALSE(info.empty());
    // The first info text carries the request that was sent, and it must ask for the remainder
    // from byte 1000.
    EXPECT_NE(info.front().find("Range: bytes=1000-\r\n"), std::string::npos);
    EXPECT_EQ(info.back(), "download ok\r\n");
    // The final progress report sits at 100 after a resumed download.
    EXPECT_EQ(rec.last_pos(), 100);
}

TEST_F(DownloadTest, Download_RecognisesACompleteFile) {
    struct Case {
        const char* name;
        std::string response; // empty: nginx (416 with the complete length)
    } cases[] = {
        {"nginx", ""},
        {"size equals file", FaultServer::Response("200 OK", "Content-Length: 5000\r\n")},
        {"bare 416", FaultServer::Response("416 Range Not Satisfiable", "")},
    };
    StartNginx();
    for (const Case& c : cases) {
        WriteAll(local, content);
        FaultServer server;
        // The server is started in every case but is only contacted for the scripted answers. Hold
        // keeps the connection open, so the client has to decide from the answer and not from the
        // socket closing.
        ASSERT_TRUE(server.Start([&](FaultConnection& conn) {
            conn.ReadRequest();
            conn.Send(c.response);
            conn.Hold(2000);
        }));
        const std::string url =
            c.response.empty() ? nginx.url("/patch/p.cpk") : server.url("/patch/p.cpk");
        EXPECT_TRUE(http.DownloadFile(url, local)) << c.name;
        EXPECT_EQ(ReadAll(local), content) << c.name;
        EXPECT_EQ(rec.texts(WM_APPEND_INFO).back(), "download ok\r\n") << c.name;
    }
}

TEST_F(DownloadTest, Download_UsesMirrorsInRotation) {
    StartNginx();
    // A free port with no listener, so the first mirror fails to connect and the download must
    // move on to the second.
    const std::string dead = "http://127.0.0.1:" + std::to_string(pick_free_port()) + "/p.cpk";
    ASSERT_TRUE(http.DownloadFile(dead + "," + nginx.url("/patch/p.cpk"), local));
    EXPECT_TRUE(rec.has_status("ConnectFail"));
    EXPECT_EQ(ReadAll(local), content);

    FaultServer a, b;
    auto fail = [](FaultConnection& c) {
        c.ReadRequest();
        c.Send(FaultServer::Response("500 Internal Server Error", "Content-Length: 0\r\n"));
    };
    ASSERT_TRUE(a.Start(fail));
    ASSERT_TRUE(b.Start(fail));
    http.max_attempts = 3;
    // With max_attempts 3 there are four attempts, which alternate a, b, a, b between the mirrors,
    // giving two connections each.
    EXPECT_FALSE(http.DownloadFile(a.url("/p.cpk") + "," + b.url("/p.cpk"), local));
    EXPECT_EQ(a.connections(), 2);
    EXPECT_EQ(b.connections(), 2);
}

TEST_F(DownloadTest, Download_RedirectIsNoFailedAttemptAndKeepsItsCase) {
    StartNginx();
    FaultServer server;
    ASSERT_TRUE(server.Start([&](FaultConnection& c) {
        c.ReadRequest();
        // Content-Location is listed first, so a parser that matched "Location:" anywhere in a
        // line would follow /wrong.
        c.Send(FaultServer::Response("302 Found", "Content-Location: /wrong\r\nLocation: " +
                                                      nginx.url("/patch/Upper.CPK") + "\r\n"));
    }));
    // Zero allowed retries means one failed attempt would end the download, so success shows the
    // redirect did not count as an attempt.
    http.max_attempts = 0; // any failure would end the download
    ASSERT_TRUE(http.DownloadFile(server.url("/p"), local));
    EXPECT_EQ(ReadAll(local), content);
    EXPECT_EQ(http.attempts, 0);
}

TEST_F(DownloadTest, Download_FollowsARelativeRedirectFromNginx) {
    // The relative target p.cpk resolves against /patch/latest.cpk to /patch/p.cpk.
    StartNginx("location = /patch/latest.cpk { return 302 p.cpk; }");
    ASSERT_TRUE(http.DownloadFile(nginx.url("/patch/latest.cpk"), local));
    EXPECT_EQ(ReadAll(local), content);
}

TEST_F(DownloadTest, Download_RedirectLoopGivesUp) {
    FaultServer server;
    ASSERT_TRUE(server.Start([](FaultConnection& c) {
        c.ReadRequest();
        c.Send(FaultServer::Response("302 Found", "Location: /again\r\n"));
    }));
    EXPECT_FALSE(http.DownloadFile(server.url("/again"), local));
    // One connection for the first request plus one for each redirect followed, up to the limit.
    EXPECT_EQ(server.connections(), HttpSocket::kDefaultMaxRedirects + 1);
    EXPECT_TRUE(rec.has_status("TooManyRedirects"));
}

TEST_F(DownloadTest, Download_404GivesUpAtOnce) {
    FaultServer server;
    ASSERT_TRUE(server.Start([](FaultConnection& c) {
        c.ReadRequest();
        c.Send(FaultServer::Response("404 Not Found", "Content-Length: 9\r\n", "not found"));
    }));
    // A 404 ends the whole download, so the second mirror in the list is never tried and no byte
    // is written.
    EXPECT_FALSE(http.DownloadFile(server.url("/p.cpk") + "," + server.url("/q.cpk"), local));
    EXPECT_EQ(server.connections(), 1);
    EXPECT_EQ(ReadAll(local), "");
}

TEST_F(DownloadTest, Download_ResumesAfterSilenceOrDrop) {
    // Covers a peer that stops sending but keeps the socket open (stall) and a peer that closes
    // after 2000 of 5000 bytes.
    for (const bool stall : {true, false}) {
        WriteAll(local, "");
        FaultServer server;
        ASSERT_TRUE(server.Start([&](FaultConnection& c) {
            const std::string request = c.ReadRequest();
            // Only the first, unranged request gets the truncated answer. The retry is served
            // properly from its Range start.
            if (FaultServer::RangeStart(request) == 0) {
                c.Send(FaultServer::Response("200 OK", "Content-Length: 5000\r\n",
                                             content.substr(0, 2000)));
                if (stall)
                    c.Hold();
                return;
            }
            ServeRange(c, content, request);
            c.Hold(2000);
        }));
        ASSERT_TRUE(http.DownloadFile(server.url("/p.cpk"), local)) << stall;
        EXPECT_EQ(ReadAll(local), content) << stall;
        EXPECT_TRUE(rec.has_status("AbnormalDisconnect"));
        ASSERT_EQ(server.requests().size(), 2u);
        // The retry asks from byte 2000, which shows the 2000 bytes already on disk were kept.
        EXPECT_EQ(FaultServer::RangeStart(server.requests()[1]), 2000);
    }
}

TEST_F(DownloadTest, Download_MakesMaxAttemptsPlusOneAttempts) {
    FaultServer server;
    // The handler returns at once, so each connection is accepted and closed without an answer.
    ASSERT_TRUE(server.Start([](FaultConnection&) {})); // accepts and hangs up
    http.max_attempts = 10;
    EXPECT_FALSE(http.DownloadFile(server.url("/p.cpk"), local));
    // max_attempts 10 allows ten retries after the first try, which makes 11 connections.
    EXPECT_EQ(server.connections(), 11);
    EXPECT_EQ(http.done, 0);
}

TEST_F(DownloadTest, Download_StartsOverWhenRangeIsIgnoredOrMisplaced) {
    // A 206 that claims to start at byte 0 although the client asked from 1000, so appending it
    // would put the resource after the wrong prefix.
    const std::string wrong_range = FaultServer::Response(
        "206 Partial Content", "Content-Range: bytes 0-4999/5000\r\nContent-Length: 5000\r\n",
        content);
    const std::string whole = FaultServer::Response("200 OK", "Content-Length: 5000\r\n", content);
    for (const std::string& first_answer : {whole, wrong_range}) {
        // The 1000 'Z' bytes are not a prefix of the content, so the only correct outcome is a
        // file rebuilt from byte 0.
        WriteAll(local, std::string(1000, 'Z')); // not a prefix of the resource
        FaultServer server;
        ASSERT_TRUE(server.Start([&](FaultConnection& c) {
            const std::string request = c.ReadRequest();
            if (FaultServer::RangeStart(request) > 0)
                c.Send(first_answer);
            else
                ServeRange(c, content, request);
            c.Hold(2000);
        }));
        ASSERT_TRUE(http.DownloadFile(server.url("/p.cpk"), local));
        EXPECT_EQ(ReadAll(local), content);
    }
}

TEST_F(DownloadTest, Download_LongHeadersNeverBecomeFileContent) {
    // Each filler line is 1012 bytes, so 10 lines make about 10 KB of header and 70 lines about 70
    // KB. Only the smaller header must be accepted.
    const std::string line = "X-Filler: " + std::string(1000, 'f') + "\r\n";
    for (const int lines : {10, 70}) {
        std::string fields;
        for (int i = 0; i < lines; ++i)
            fields += line;
        WriteAll(local, "");
        FaultServer server;
        ASSERT_TRUE(server.Start([&](FaultConnection& c) {
            c.ReadRequest();
            c.Send(FaultServer::Response("200 OK", fields + "Content-Length: 5000\r\n", content));
            c.Hold(2000);
        }));
        http.max_attempts = 1;
        const bool ok = http.DownloadFile(server.url("/p.cpk"), local);
        EXPECT_EQ(ok, lines == 10);
        // A header that is too long fails before the body starts, so none of its bytes may reach
        // the file.
        EXPECT_EQ(ReadAll(local), ok ? content : "");
    }
}

TEST_F(DownloadTest, Download_BadAnswersEndWithoutAByteWritten) {
    // In order: not HTTP, a negative length, a length beyond 64 bits, no size, a 301 without
    // Location, and a redirect to https.
    const std::string cases[] = {
        "garbage\r\n\r\n",
        FaultServer::Response("200 OK", "Content-Length: -5\r\n", "x"),
        FaultServer::Response("200 OK", "Content-Length: 99999999999999999999999\r\n", "x"),
        FaultServer::Response("200 OK", "", "no size at all"),
        FaultServer::Response("301 Moved", "Content-Length: 4\r\n", "body"), // no Location
        FaultServer::Response("302 Found", "Location: https://elsewhere/p\r\n"),
    };
    http.max_attempts = 1;
    for (const std::string& answer : cases) {
        WriteAll(local, "");
        FaultServer server;
        ASSERT_TRUE(server.Start([&](FaultConnection& c) {
            c.ReadRequest();
            c.Send(answer);
        }));
        EXPECT_FALSE(http.DownloadFile(server.url("/p.cpk"), local)) << answer;
        EXPECT_EQ(ReadAll(local), "") << answer;
    }
    EXPECT_FALSE(http.DownloadFile("not a url", local));
    // The .invalid top-level domain is reserved and never resolves, so this reports a connect
    // failure.
    EXPECT_FALSE(http.DownloadFile("http://no-such-host.invalid/p.cpk", local));
    EXPECT_TRUE(rec.has_status("ConnectFail"));
    EXPECT_FALSE(http.DownloadFile("", local));
}

TEST_F(DownloadTest, Download_FailedWriteRetriesAndCountsNothing) {
    StartNginx();
    http.max_attempts = 2;
    // On Linux, every write to /dev/full fails with "no space left", so each attempt fails at the
    // write.
    EXPECT_FALSE(http.DownloadFile(nginx.url("/patch/p.cpk"), "/dev/full"));
    EXPECT_TRUE(rec.has_status("WriteFail"));
    // The failed attempts add nothing to current_size, and max_attempts 2 gives three attempts in
    // total.
    EXPECT_EQ(http.current_size, 0);
    EXPECT_EQ(http.attempts, 3);
}

TEST_F(DownloadTest, Download_StopEndsAStalledBody) {
    FaultServer server;
    ASSERT_TRUE(server.Start([&](FaultConnection& c) {
        c.ReadRequest();
        c.Send(FaultServer::Response("200 OK", "Content-Length: 5000\r\n", content.substr(0, 10)));
        c.Hold();
    }));
    // A 60-second receive limit means only Stop can end the wait within the 1500 ms checked below.
    http.receive_timeout = 60000;
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        http.Stop();
    });
    const uint32_t start = platform::tick_ms();
    EXPECT_FALSE(http.DownloadFile(server.url("/p.cpk"), local));
    stopper.join();
    EXPECT_LT(platform::tick_ms() - start, 1500u);
    // The 10 bytes received before Stop remain in the local file.
    EXPECT_EQ(ReadAll(local), content.substr(0, 10));
}

namespace {
// Answers Retry to the first prompt and Cancel to the second. It prints each prompt to stderr so
// the death-test regex can check the text.
class CountingPrompter : public Prompter {
  public:
    PromptAnswer ask(const std::string& text, const std::string&, PromptButtons,
                     PromptIcon) override {
        std::fprintf(stderr, "asked %d: %s\n", ++asked, text.c_str());
        return asked < 2 ? PromptAnswer::Retry : PromptAnswer::Cancel;
    }
    int asked = 0;
};
} // namespace

TEST_F(DownloadTest, Download_NotEnoughSpaceAsksAndCancelEndsTheProcess) {
    // The threadsafe style re-runs the test binary for the child, which then runs only the lambda.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto run = [&] {
        CountingPrompter p;
        set_prompter(&p);
        FaultServer server;
        server.Start([](FaultConnection& c) {
            c.ReadRequest();
            // Announces a body far larger than any free space, so the download must prompt about
            // space before writing.
            c.Send(FaultServer::Response("200 OK", "Content-Length: 4503599627370496\r\n"));
            c.Hold();
        });
        http.DownloadFile(server.url("/huge.cpk"), local);
        std::exit(3); // not reached
    };
    // The child must exit with code 0 after the second prompt is cancelled. The number in that
    // prompt's text is 4096 more than the announced Content-Length.
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "asked 2: .*4503599627374592bytes");
}
