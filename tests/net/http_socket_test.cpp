/*
 * Tests HttpSocket above the raw connection. It checks the exact bytes of GET and HEAD requests,
 * the naming of local paths, and QueryStatus against nginx and silent, looping or verbose
 * FaultServer peers. It also checks how FetchText frames chunked and sized bodies, how Stop
 * cancels work, and when a kept-alive connection is reused. The fixture serves a small patch file
 * and a folder of 40 files from a temp tree.
 */
#include "net/http_socket.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/clock.h"
#include "platform/fs.h"
#include "tests/support/fault_server.h"
#include "tests/support/nginx.h"

namespace {

// Compared byte for byte, so any change to the agent string the socket sends will fail these
// tests.
const char kAgent[] = "User-Agent:Mozilla/4.0 (compatible; MSIE 5.00; Windows 98)\r\n";

void WriteFile(const std::string& path, const std::string& data) {
    platform::File f;
    ASSERT_TRUE(f.open(path, platform::OpenMode::CreateAlways));
    ASSERT_TRUE(f.write(data.data(), data.size()));
}

class HttpSocketTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root = platform::make_temp_directory("orvel-http");
        platform::create_directories(root + "/patch");
        WriteFile(root + "/patch/1.0.0.2.cpk", "patch");
        platform::create_directories(root + "/client/data");
        // The listing test looks for the last of these names, file39.bin, to show the whole
        // chunked listing arrived.
        for (int i = 0; i < 40; ++i)
            WriteFile(root + "/client/file" + std::to_string(i) + ".bin", "x");
        http.header_timeout = 1000;
        http.receive_timeout = 1000;
    }
    void TearDown() override {
        nginx.Stop();
        platform::remove_tree(root);
    }
    std::string root;
    NginxServer nginx;
    HttpSocket http;
};

} // namespace

TEST(HttpSocketWire, GetRequestByteForByte) {
    HttpSocket http;
    // The third argument is the Range start. The return value is the length of the built request.
    const int n = http.BuildGetRequest("example.com", "/patch/a.cpk", 1000);
    EXPECT_EQ(http.request, std::string("GET /patch/a.cpk HTTP/1.1\r\nHost:example.com\r\n"
                                        "Accept:*/*\r\n") +
                                kAgent +
                                "Connection:Keep-Alive\r\nCache-Control: no-cache\r\n"
                                "Range: bytes=1000-\r\n\r\n");
    EXPECT_EQ(n, static_cast<int>(http.request.size()));
    // This drops the Cache-Control line, and offset 0 adds no Range line.
    http.no_cache_control = 1;
    http.BuildGetRequest("h", "/", 0);
    EXPECT_EQ(http.request, std::string("GET / HTTP/1.1\r\nHost:h\r\nAccept:*/*\r\n") + kAgent +
                                "Connection:Keep-Alive\r\n\r\n");
}

TEST(HttpSocketWire, HeadRequestSentWithHostWithoutPort) {
    FaultServer server;
    ASSERT_TRUE(server.Start([](FaultConnection& c) {
        c.ReadRequest();
        c.Send(FaultServer::Response("200 OK", "Content-Length: 0\r\n"));
    }));
    HttpSocket http;
    // The port is left out of Host, the space in the path is sent as %20, and a HEAD asks for the
    // connection to close.
    EXPECT_EQ(http.QueryStatus("http://localhost:" + std::to_string(server.port()) + "/a b"), 200);
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0], std::string("HEAD /a%20b HTTP/1.1\r\nHost:localhost\r\n"
                                                "Accept:*/*\r\n") +
                                        kAgent + "Connection:close\r\n\r\n");
}

TEST(HttpSocketWire, SetLocalPathTakesOnlyASafeLastSegment) {
    HttpSocket http;
    // Only the last path segment is kept, and it goes under a "launcher" directory. A query string
    // after "?" is dropped.
    EXPECT_TRUE(http.SetLocalPath("/patch/deep/b.cpk"));
    EXPECT_EQ(http.local_path, platform::join_path("launcher", "b.cpk"));
    EXPECT_TRUE(http.SetLocalPath("/x/serverinfo.xml?v=2"));
    EXPECT_EQ(http.local_path, platform::join_path("launcher", "serverinfo.xml"));
    // Rejected: an empty last segment, dot segments, a colon, and backslashes hiding a ".."
    // segment.
    for (const char* bad : {"/patch/", "/a/..", "/a/.", "/a/c:stream", "/a/b\\..\\c"})
        EXPECT_FALSE(http.SetLocalPath(bad)) << bad;
}

TEST_F(HttpSocketTest, QueryStatusAgainstNginx) {
    ASSERT_TRUE(nginx.Start(root, "location = /old { return 302 /patch/1.0.0.2.cpk; }\n"
                                  "location = /Mirror { return 301 " +
                                      std::string("/patch/; }")));
    EXPECT_EQ(http.QueryStatus(nginx.url("/patch/1.0.0.2.cpk")), 200);
    EXPECT_EQ(http.QueryStatus(nginx.url("/patch/1.0.0.3.cpk")), 404);
    // A followed redirect reports the status of the final target, not the 302.
    EXPECT_EQ(http.QueryStatus(nginx.url("/old")), 200) << "redirects are followed";
    EXPECT_EQ(http.QueryStatus(nginx.url("/Mirror")), 200);
    EXPECT_EQ(http.QueryStatus("not a url"), -1);
}

TEST_F(HttpSocketTest, QueryStatusGivesUpAfterThreeSilentAttempts) {
    FaultServer server;
    ASSERT_TRUE(server.Start([](FaultConnection& c) { c.Hold(); }));
    http.header_timeout = 200;
    // The handler never answers, so each of three attempts ends by header_timeout before
    // QueryStatus gives -1.
    EXPECT_EQ(http.QueryStatus(server.url("/x")), -1);
    EXPECT_EQ(server.connections(), 3);
}

TEST_F(HttpSocketTest, QueryStatusStopsFollowingARedirectLoop) {
    FaultServer server;
    ASSERT_TRUE(server.Start([](FaultConnection& c) {
        c.ReadRequest();
        c.Send(FaultServer::Response("302 Found", "Location: /loop\r\n"));
    }));
    // When the redirect limit is reached, the last status seen is returned and the connection
    // count is the limit plus one.
    EXPECT_EQ(http.QueryStatus(server.url("/loop")), 302);
    EXPECT_EQ(server.connections(), HttpSocket::kDefaultMaxRedirects + 1);
}

TEST_F(HttpSocketTest, HeaderLinesCostNoWaitEach) {
    // Forty header lines: a pause after every line would cost about five seconds.
    std::string fields;
    for (int i = 0; i < 40; ++i)
        fields += "X-Field-" + std::to_string(i) + ": value\r\n";
    FaultServer server;
    ASSERT_TRUE(server.Start([&](FaultConnection& c) {
        c.ReadRequest();
        c.Send(FaultServer::Response("200 OK", fields));
    }));
    const uint32_t start = platform::tick_ms();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(http.QueryStatus(server.url("/x")), 200);
    // Three queries of 40 header lines each must finish in 2000 ms, so header lines cannot be
    // waited on one by one.
    EXPECT_LT(platform::tick_ms() - start, 2000u);
}

TEST_F(HttpSocketTest, LongHeadersAreBoundedNotTruncated) {
    const std::string filler = "X-Filler: " + std::string(1000, 'f') + "\r\n";
    std::string medium, huge;
    for (int i = 0; i < 10; ++i)
        medium += filler; // well past 1,024 bytes, well under the bound
    for (int i = 0; i < 70; ++i)
        huge += filler;
    // About 10 KB of header is read in full and gives its 404. About 70 KB exceeds the limit and
    // gives -1 rather than a status parsed from a cut-off header.
    for (const auto& [fields, expected] : {std::pair{medium, 404}, std::pair{huge, -1}}) {
        FaultServer server;
        ASSERT_TRUE(server.Start([&](FaultConnection& c) {
            c.ReadRequest();
            c.Send(FaultServer::Response("404 Not Found", fields + "Content-Length: 0\r\n"));
        }));
        EXPECT_EQ(http.QueryStatus(server.url("/x")), expected);
    }
}

TEST_F(HttpSocketTest, FetchTextFramesChunkedAndSizedBodies) {
    ASSERT_TRUE(nginx.Start(root));
    // Every body below must end by its framing, and the 5000 ms check at the end would fail if any
    // waited for this timeout.
    http.receive_timeout = 30000; // a body that ended only by silence would take this long
    const uint32_t start = platform::tick_ms();
    std::string listing;
    ASSERT_TRUE(http.FetchText(nginx.url("/client/"), listing)); // chunked, kept alive
    EXPECT_NE(listing.find("file39.bin"), std::string::npos);
    EXPECT_NE(listing.find("</html>"), std::string::npos);
    std::string text;
    ASSERT_TRUE(http.FetchText(nginx.url("/patch/1.0.0.2.cpk"), text)); // Content-Length
    EXPECT_EQ(text, "patch");
    EXPECT_TRUE(http.FetchText(nginx.url("/client"), text)) << "301 to the folder is followed";
    EXPECT_LT(platform::tick_ms() - start, 5000u);
    EXPECT_FALSE(http.FetchText(nginx.url("/missing"), text));
    // A failed fetch clears text, which still held the body of the previous call.
    EXPECT_TRUE(text.empty());
}

TEST_F(HttpSocketTest, FetchTextDecodesChunksSplitAnywhere) {
    FaultServer server;
    ASSERT_TRUE(server.Start([](FaultConnection& c) {
        c.ReadRequest();
        // The body arrives in small delayed sends, so chunk sizes and CRLFs are split across
        // reads. Line-break bytes inside chunk data stay in the text.
        c.SendSlowly(FaultServer::Response("200 OK", "Transfer-Encoding: chunked\r\n",
                                           "4\r\nline\r\n7\r\n\nnext\n\r\n0\r\n\r\n"),
                     5, 2);
        c.Hold();
    }));
    http.receive_timeout = 30000;
    std::string text;
    ASSERT_TRUE(http.FetchText(server.url("/l"), text));
    EXPECT_EQ(text, "line\nnext\n\r");
}

TEST_F(HttpSocketTest, StopEndsWorkAndLaterQueriesDoNotConnect) {
    FaultServer server;
    ASSERT_TRUE(server.Start([](FaultConnection& c) { c.Hold(); }));
    // Only Stop can end this wait within the 1000 ms checked below.
    http.header_timeout = 60000;
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        http.Stop();
    });
    const uint32_t start = platform::tick_ms();
    std::string text;
    EXPECT_FALSE(http.FetchText(server.url("/x"), text));
    stopper.join();
    EXPECT_LT(platform::tick_ms() - start, 1000u);
    const int before = server.connections();
    EXPECT_EQ(http.QueryStatus(server.url("/x")), -1);
    EXPECT_FALSE(http.DownloadFile(server.url("/x"), root + "/x"));
    // Stop stays in effect afterwards: later queries fail without opening a single new connection.
    EXPECT_EQ(server.connections(), before);
}

// Consecutive GETs to one server: a kept-alive connection carries the next request only when
// the response ended exactly where its framing says and the server keeps the connection.
TEST(HttpSocketKeepAlive, ReusesAConnectionOnlyWhenTheResponseEndedExactly) {
    // Each case sends the same answer to every request and checks how many connections two fetches
    // and one download need.
    struct Case {
        const char* name;
        std::string answer; // to every request
        bool server_closes; // after each answer
        int connections;    // for the two fetches and the download
    };
    const std::string body = "listing text\n";
    const std::string sized = FaultServer::Response(
        "200 OK", "Content-Length: " + std::to_string(body.size()) + "\r\n", body);
    const Case cases[] = {
        {"sized", sized, false, 1},
        {"chunked",
         FaultServer::Response("200 OK", "Transfer-Encoding: chunked\r\n",
                               "5\r\nlisti\r\n8\r\nng text\n\r\n0\r\n\r\n"),
         false, 1}, // two fetches only
        {"close",
         FaultServer::Response(
             "200 OK",
             "Connection: close\r\nContent-Length: " + std::to_string(body.size()) + "\r\n", body),
         true, 3},
        {"http/1.0", "HTTP/1.0" + sized.substr(8), true, 3},
        // Stray bytes past the body: the connection is not trusted with another request.
        {"extra", sized + "STRAY", false, 3},
        // The server drops the idle connection (its keep-alive time ran out): the request is
        // asked again on a fresh connection, no attempt lost.
        {"stale", sized, true, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FaultServer server;
        ASSERT_TRUE(server.Start([&](FaultConnection& conn) {
            // The handler keeps answering on one connection until a read returns nothing, either
            // because the client closed or because it sent nothing for 3000 ms.
            while (!conn.ReadRequest(3000).empty()) {
                conn.Send(c.answer);
                if (c.server_closes)
                    return;
            }
        }));
        HttpSocket http;
        http.header_timeout = 2000;
        http.receive_timeout = 2000;
        std::string text;
        for (int i = 0; i < 2; ++i) {
            EXPECT_TRUE(http.FetchText(server.url("/client/"), text));
            EXPECT_EQ(text, body);
            if (std::string(c.name) == "stale")
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (std::string(c.name) != "chunked") { // a download needs a size
            const std::string dir = platform::make_temp_directory("orvel-keep");
            EXPECT_TRUE(http.DownloadFile(server.url("/client/file"), dir + "/file"));
            EXPECT_EQ(platform::file_size(dir + "/file"), static_cast<int64_t>(body.size()));
            // Retrying on a new connection after a stale one is not counted as a failed attempt.
            EXPECT_EQ(http.attempts, 0);
            platform::remove_tree(dir);
        }
        EXPECT_EQ(server.connections(), c.connections);
        for (const std::string& r : server.requests())
            EXPECT_NE(r.find("Connection:Keep-Alive\r\n"), std::string::npos);
    }
}
