/*
 * Tests TcpClient's worker against scripted peers. After Open, StartConnect and WaitForConnect,
 * requests go through send_queue and received data comes back as chunks on receive_queue. While
 * remaining is -1 the worker delivers whole header lines and sets remaining to 0 after the empty
 * line, then idles. set_remaining(n) lets it read at most n body bytes in buffer-sized chunks. The
 * queue stops growing near a byte limit. Peer close, Stop and Close end the connection without
 * waiting.
 */
#include "net/tcp_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/clock.h"
#include "tests/support/fault_server.h"
#include "tests/support/nginx.h"

namespace {

// Pops chunks until `count` arrived or `ms` passed.
std::vector<std::string> PopChunks(TcpClient& c, size_t count, int ms = 3000) {
    // Waits on the queue's event for 20 ms at a time when the queue is empty, so the loop does not
    // spin. It returns whatever arrived before the deadline.
    std::vector<std::string> out;
    Chunk chunk;
    const uint32_t start = platform::tick_ms();
    while (out.size() < count && platform::tick_ms() - start < static_cast<uint32_t>(ms)) {
        if (c.receive_queue()->Pop(chunk))
            out.emplace_back(chunk.data(), chunk.size());
        else
            c.receive_queue()->event().wait(20);
    }
    return out;
}

class TcpClientTest : public ::testing::Test {
  protected:
    void Connect(FaultServer::Handler h) {
        ASSERT_TRUE(server.Start(std::move(h)));
        ASSERT_TRUE(client.Open());
        client.StartConnect("127.0.0.1", server.port());
        ASSERT_TRUE(client.WaitForConnect(3000));
        // Set after the connect, so each test chooses line mode (-1) or body mode before any data
        // arrives.
        client.set_remaining(remaining);
        // The request ends with an empty line like an HTTP request head, which is what the
        // handler's ReadRequest waits for.
        client.send_queue()->Push("GO\r\n\r\n", 6); // handlers answer after the request
    }
    int64_t remaining = -1;
    FaultServer server;
    TcpClient client;
};

} // namespace

TEST_F(TcpClientTest, LineMode_DeliversSplitLinesWholeAndNeverReadsTheBody) {
    Connect([](FaultConnection& c) {
        c.ReadRequest();
        c.SendSlowly("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n", 3, 5);
        c.Hold(200);
        c.Send("0123456789EXTRA");
        c.Hold();
    });
    // Lines that arrive split across several sends come out whole, one chunk per line, with their
    // CRLF.
    const auto lines = PopChunks(client, 3);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "HTTP/1.1 200 OK\r\n");
    EXPECT_EQ(lines[1], "Content-Length: 10\r\n");
    EXPECT_EQ(lines[2], "\r\n");
    // After the empty line the thread idles: the body waits in the socket, not as lines.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(client.receive_queue()->count(), 0);
    // After the empty line, remaining is 0 and the body stays unread in the socket.
    EXPECT_EQ(client.remaining(), 0);

    client.set_remaining(10);
    std::string body;
    // Up to ten 300 ms polls collect the body, which may arrive in more than one chunk.
    for (int i = 0; i < 10 && body.size() < 10; ++i)
        for (const std::string& c : PopChunks(client, 1, 300))
            body += c;
    EXPECT_EQ(body, "0123456789") << "only `remaining` bytes leave the socket";
}

TEST_F(TcpClientTest, BodyMode_ReadsAtMostHalfAMegabytePerCall) {
    const std::string big(1000000, 'b');
    // Body mode for exactly the 1,000,000 bytes. The trailing "MORE" must never be read.
    remaining = static_cast<int64_t>(big.size());
    Connect([&](FaultConnection& c) {
        c.ReadRequest();
        c.Send(big + "MORE");
        c.Hold();
    });
    size_t total = 0;
    Chunk chunk;
    const uint32_t start = platform::tick_ms();
    while (total < big.size() && platform::tick_ms() - start < 5000) {
        if (client.receive_queue()->Pop(chunk)) {
            EXPECT_LE(chunk.size(), TcpClient::kReceiveBufferSize);
            total += chunk.size();
        } else {
            client.receive_queue()->event().wait(20);
        }
    }
    EXPECT_EQ(total, big.size());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(client.receive_queue()->count(), 0) << "nothing past `remaining` is read";
}

TEST_F(TcpClientTest, ReceiveQueueStaysBoundedWhileNobodyReads) {
    // 32 MiB is allowed to be read, but the test never pops anything, so only the queue limit
    // holds reading back.
    remaining = int64_t{32} << 20;
    Connect([](FaultConnection& c) {
        c.ReadRequest();
        const std::string block(1 << 20, 'x');
        // Stops sending as soon as a send fails.
        for (int i = 0; i < 32 && c.Send(block); ++i) {
        }
        c.Hold();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    EXPECT_GE(client.receive_queue()->bytes(), TcpClient::kReceiveQueueLimit);
    // Reading pauses once the limit is reached, so the queue can go over it by at most one receive
    // buffer.
    EXPECT_LE(client.receive_queue()->bytes(),
              TcpClient::kReceiveQueueLimit + TcpClient::kReceiveBufferSize);
}

TEST_F(TcpClientTest, PeerCloseEndsTheConnection) {
    Connect([](FaultConnection& c) {
        c.ReadRequest();
        c.Send("partial line without end");
    });
    const uint32_t start = platform::tick_ms();
    while (client.connected() && platform::tick_ms() - start < 3000)
        platform::sleep_ms(10);
    EXPECT_FALSE(client.connected());
    // Bytes with no line end at the time of close are discarded, not delivered.
    EXPECT_EQ(client.receive_queue()->count(), 0) << "an unfinished line is dropped";
}

TEST(TcpClient, ConnectToAClosedPortGivesUpAndCloseNeedsNoDrain) {
    TcpClient client;
    ASSERT_TRUE(client.Open());
    client.StartConnect("127.0.0.1", pick_free_port());
    EXPECT_FALSE(client.WaitForConnect(3000));
    // After a refused connect the connect thread has finished, so Close has nothing to wait for
    // and returns quickly.
    EXPECT_FALSE(client.connecting()) << "the connect thread has ended";
    const uint32_t start = platform::tick_ms();
    client.Close();
    EXPECT_LT(platform::tick_ms() - start, 1000u);
    // A closed client can be opened again, and closing it without ever connecting is allowed.
    ASSERT_TRUE(client.Open());
    client.Close(); // never connected
}

TEST_F(TcpClientTest, StopFromAnotherThreadEndsEveryWait) {
    Connect([](FaultConnection& c) { c.Hold(); });
    // Body mode with a silent peer, so the worker is blocked waiting for data when Stop arrives.
    client.set_remaining(1000);
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        client.Stop();
    });
    const uint32_t start = platform::tick_ms();
    while (client.connected() && platform::tick_ms() - start < 3000)
        platform::sleep_ms(5);
    stopper.join();
    EXPECT_FALSE(client.connected());
    client.Close();
    EXPECT_LT(platform::tick_ms() - start, 1500u);
}

TEST(TcpClient, ResolveIPv4) {
    uint32_t ip = 0;
    ASSERT_TRUE(TcpClient::ResolveIPv4("127.0.0.1", ip));
    EXPECT_EQ(ip, 0x7F000001u);
    EXPECT_TRUE(TcpClient::ResolveIPv4("localhost", ip));
    EXPECT_FALSE(TcpClient::ResolveIPv4("", ip));
    EXPECT_FALSE(TcpClient::ResolveIPv4("no-such-host.invalid", ip));
}
