#include "net/tcp_client.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>

#include "core/report_error.h"
#include "net/http_header.h"
#include "platform/clock.h"
#include "platform/event.h"

using platform::ShutdownHow;
using platform::WaitResult;

// Everything the worker threads touch. Each thread holds its own reference, so a thread that
// outlives Close's bounded wait never reads freed memory.
struct TcpClient::Connection {
    std::mutex sock_lock; // Stop (another thread) against the owner closing the socket
    platform::SocketHandle sock = platform::kInvalidSocket;
    std::string address;
    uint16_t port = 0;
    int connect_rounds = 64;
    ChunkQueue send_queue;
    ChunkQueue receive_queue{kReceiveQueueLimit};
    platform::Event wake;
    platform::Event connect_finished;
    // Line mode reads here; left uninitialised, so only the pages a header touches cost.
    std::unique_ptr<char[]> buffer{new char[kReceiveBufferSize]};

    std::atomic<int> stop_connect{0}, stop_send{0}, stop_receive{0};
    std::atomic<int> connected{0};
    std::atomic<int64_t> remaining{-1};
    std::atomic<bool> connect_started{false}, connect_ended{false};
    std::atomic<bool> send_ended{false}, receive_ended{false};
    std::thread send_thread, receive_thread; // started by the connect thread

    // Thread ends are announced here, so that Close waits for the event itself instead of
    // polling for it.
    std::mutex state_lock;
    std::condition_variable state_changed;

    std::atomic<uint32_t> send_rate{0}, receive_rate{0};

    ~Connection() {
        // Only reached after Close joined these threads, or by a thread that outlived it; in
        // the latter case the socket is closed here, once no thread can use its number.
        platform::socket_close(sock);
        if (send_thread.joinable())
            send_thread.detach();
        if (receive_thread.joinable())
            receive_thread.detach();
    }

    void Announce(std::atomic<bool>& flag) {
        {
            std::lock_guard<std::mutex> g(state_lock);
            flag = true;
        }
        state_changed.notify_all();
    }

    template <class Pred> bool WaitFor(int timeout_ms, Pred pred) {
        std::unique_lock<std::mutex> g(state_lock);
        return state_changed.wait_for(g, std::chrono::milliseconds(timeout_ms), pred);
    }

    void WakeAll() {
        wake.set();
        send_queue.event().set();
        receive_queue.WakeProducer();
        connect_finished.set();
    }
};

namespace {

// Bytes per completed one-second window.
class RateWindow {
  public:
    RateWindow() : start_(platform::tick_ms()) {}
    void Add(uint64_t n, std::atomic<uint32_t>& rate) {
        counter_ += n;
        const uint32_t now = platform::tick_ms();
        if (now - start_ >= 1000) {
            rate = static_cast<uint32_t>(counter_);
            counter_ = 0;
            start_ = now;
        }
    }

  private:
    uint32_t start_;
    uint64_t counter_ = 0;
};

bool IsEmptyLine(const char* p, size_t n) {
    return (n == 1 && p[0] == '\n') || (n == 2 && p[0] == '\r' && p[1] == '\n');
}

} // namespace

TcpClient::TcpClient() {
    Reset();
}

TcpClient::~TcpClient() {
    Close();
}

void TcpClient::Reset() {
    std::lock_guard<std::mutex> g(state_lock_);
    conn_.reset();
}

std::shared_ptr<TcpClient::Connection> TcpClient::current() const {
    std::lock_guard<std::mutex> g(state_lock_);
    return conn_;
}

bool TcpClient::ResolveIPv4(const std::string& host, uint32_t& address) {
    if (host.empty() || !platform::socket_startup())
        return false;
    return platform::resolve_ipv4(host, address);
}

bool TcpClient::Open() {
    Close();
    if (!platform::socket_startup()) {
        ReportError("WSAStartup failed\r\n");
        return false;
    }
    std::shared_ptr<Connection> c;
    try {
        c = std::make_shared<Connection>();
    } catch (const std::bad_alloc&) {
        return false;
    }
    c->sock = platform::socket_create_tcp();
    if (c->sock == platform::kInvalidSocket) {
        ReportError("could not create socket\r\n");
        return false;
    }
    if (!platform::socket_set_nonblocking(c->sock)) {
        ReportError("set nonblocking mode failed in init client\r\n");
        platform::socket_close(c->sock);
        return false;
    }
    platform::socket_set_reuse_address(c->sock);
    platform::socket_set_abortive_close(c->sock);
    const bool keepalive = platform::socket_set_keepalive(c->sock);
    {
        std::lock_guard<std::mutex> g(state_lock_);
        conn_ = c; // kept until the next Close, also when the option below fails
    }
    if (!keepalive) {
        ReportError("Winsock error Socket SetOpt failed");
        return false;
    }
    return true;
}

void TcpClient::StartConnect(const std::string& address, uint16_t port) {
    std::shared_ptr<Connection> c = current();
    if (!c || connect_thread_.joinable())
        return;
    c->address = address;
    c->port = port;
    c->connect_rounds = connect_rounds;
    c->connect_started = true;
    connect_thread_ = std::thread(ConnectThread, c);
}

void TcpClient::ConnectThread(std::shared_ptr<Connection> c) {
    uint32_t ip = 0;
    bool ok = false;
    if (!ResolveIPv4(c->address, ip)) {
        ReportError("[c] invalid IP:[%s]\r\n", c->address);
    } else if (!c->stop_connect) {
        switch (platform::socket_connect_ipv4(c->sock, ip, c->port)) {
        case platform::ConnectStart::Connected:
            ok = true;
            break;
        case platform::ConnectStart::InProgress:
            for (int round = 0; round < c->connect_rounds; ++round) {
                const WaitResult w = platform::socket_wait_writable(c->sock, kSelectMs);
                if (w == WaitResult::Ready) {
                    ok = platform::socket_connect_succeeded(c->sock);
                    break;
                }
                if (w == WaitResult::Error || c->stop_connect)
                    break;
            }
            break;
        case platform::ConnectStart::Failed:
            break;
        }
    }
    if (ok && !c->stop_connect) {
        // Marked before the threads start: a peer that closes at once must leave 0 behind.
        c->connected.exchange(1);
        c->send_thread = std::thread(SendThread, c);
        c->receive_thread = std::thread(ReceiveThread, c);
    } else {
        c->connected.exchange(0);
    }
    c->Announce(c->connect_ended);
    c->connect_finished.set();
}

void TcpClient::SendThread(std::shared_ptr<Connection> c) {
    RateWindow window;
    Chunk chunk;
    while (!c->stop_send) {
        window.Add(0, c->send_rate);
        if (!c->send_queue.Pop(chunk)) {
            c->send_queue.event().wait(kWaitMs);
            continue;
        }
        size_t sent = 0;
        while (sent < chunk.size() && !c->stop_send) {
            const int64_t n =
                platform::socket_send(c->sock, chunk.data() + sent, chunk.size() - sent);
            if (n >= 0) {
                sent += static_cast<size_t>(n);
                window.Add(static_cast<uint64_t>(n), c->send_rate);
            } else if (platform::socket_would_block()) {
                platform::socket_wait_writable(c->sock, kSelectMs);
            } else {
                platform::socket_shutdown(c->sock, ShutdownHow::Send);
                c->connected.exchange(0);
                c->Announce(c->send_ended);
                return;
            }
        }
    }
    c->connected.exchange(0);
    c->Announce(c->send_ended);
}

void TcpClient::ReceiveThread(std::shared_ptr<Connection> c) {
    RateWindow window;
    char* const buf = c->buffer.get();
    size_t line = 0; // bytes of the current line in buf
    bool readable = false;
    ChunkQueue& queue = c->receive_queue;
    Chunk block;            // body bytes are received straight into this pooled buffer
    ChunkedDecoder chunked; // finds the end of a chunked body, so nothing past it is read
    std::string scratch;

    // Reads into `to`; false when the connection ended.
    auto read = [&](char* to, size_t size, bool peek, int64_t& got) {
        got = platform::socket_recv(c->sock, to, size, peek);
        if (got > 0)
            return true;
        if (got < 0 && platform::socket_would_block()) {
            got = 0;
            return true;
        }
        if (got < 0)
            platform::socket_shutdown(c->sock, ShutdownHow::Send);
        return false;
    };

    while (!c->stop_receive) {
        window.Add(0, c->receive_rate);
        if (c->remaining.load() == 0) {
            line = 0;
            c->wake.wait(kWaitMs);
            continue;
        }
        if (queue.full()) {
            queue.WaitForSpace(kWaitMs);
            continue;
        }
        if (!readable) {
            const WaitResult w = platform::socket_wait_readable(c->sock, kSelectMs);
            if (w == WaitResult::Error)
                break;
            if (w == WaitResult::Timeout) {
                if (c->remaining.load() < 0 && line == 0)
                    c->wake.wait(kWaitMs);
                continue;
            }
            if (c->stop_receive)
                break;
        }
        // The mode is read only now: the consumer may have changed it during the wait.
        const int64_t remaining = c->remaining.load();
        if (remaining == 0)
            continue;
        // While data keeps coming, read again at once; wait only after the socket ran dry.
        readable = false;
        int64_t got = 0;
        if (remaining < 0) {
            // Line mode: peek, then take exactly the complete lines that arrived (up to the
            // empty line that ends a header), so no byte past them leaves the socket.
            if (line == kReceiveBufferSize) { // a line longer than the buffer: hand on a piece
                if (!queue.Push(buf, line))
                    break;
                line = 0;
            }
            if (!read(buf + line, kReceiveBufferSize - line, true, got))
                break;
            if (got == 0)
                continue;
            const size_t end = line + static_cast<size_t>(got);
            size_t take_end = line; // end of the last complete line to take
            bool header_end = false;
            size_t start = line; // of the line being scanned
            while (start > 0 && buf[start - 1] != '\n')
                --start;
            for (size_t i = line; i < end && !header_end; ++i) {
                if (buf[i] != '\n')
                    continue;
                header_end = IsEmptyLine(buf + start, i + 1 - start);
                start = take_end = i + 1;
            }
            const size_t take = take_end > line ? take_end - line : static_cast<size_t>(got);
            if (!read(buf + line, take, false, got))
                break;
            window.Add(static_cast<uint64_t>(got), c->receive_rate);
            line += static_cast<size_t>(got);
            if (take_end == line) {
                if (header_end) {
                    // End of a header: idle until the consumer chooses the next mode. The
                    // consumer may choose it before this thread looks again, so the body's
                    // decoder starts afresh here.
                    chunked = ChunkedDecoder();
                    int64_t expected = -1;
                    c->remaining.compare_exchange_strong(expected, 0);
                }
                start = 0;
                for (size_t i = 0; i < line; ++i) {
                    if (buf[i] == '\n') {
                        if (!queue.Push(buf + start, i + 1 - start))
                            break;
                        start = i + 1;
                    }
                }
                if (start != line)
                    break; // out of memory
                line = 0;
            }
        } else if (remaining == kChunked) {
            // Peek, let the decoder say how much belongs to the body, take exactly that.
            if (!queue.Acquire(block, kReceiveBufferSize))
                break;
            if (!read(block.data(), block.capacity(), true, got))
                break;
            if (got == 0)
                continue;
            scratch.clear();
            size_t take =
                chunked.Feed(std::string_view(block.data(), static_cast<size_t>(got)), scratch);
            if (chunked.failed())
                take = static_cast<size_t>(got); // the consumer's decoder fails on the same bytes
            if (!read(block.data(), take, false, got))
                break;
            window.Add(static_cast<uint64_t>(got), c->receive_rate);
            if (chunked.done() || chunked.failed()) {
                // Idle before the last bytes are handed on: a consumer that has them finds
                // the connection idle.
                int64_t expected = kChunked;
                c->remaining.compare_exchange_strong(expected, 0);
            }
            block.set_size(static_cast<size_t>(got));
            queue.Push(std::move(block));
            readable = true;
        } else {
            const size_t want = static_cast<size_t>(
                remaining < static_cast<int64_t>(kReceiveBufferSize) ? remaining
                                                                     : kReceiveBufferSize);
            if (!queue.Acquire(block, kReceiveBufferSize))
                break;
            // Fill the block while the socket has data, so the consumer wakes once per block
            // rather than once per segment.
            size_t filled = 0;
            bool ended = false;
            while (filled < want) {
                if (!read(block.data() + filled, want - filled, false, got)) {
                    ended = true;
                    break;
                }
                if (got == 0)
                    break;
                filled += static_cast<size_t>(got);
            }
            readable = filled == want;
            if (filled > 0) {
                // Counted down only from the value this read was sized for: a consumer that
                // parked the connection meanwhile keeps its 0.
                int64_t expected = remaining;
                if (remaining != kUntilClose)
                    c->remaining.compare_exchange_strong(expected,
                                                         remaining - static_cast<int64_t>(filled));
                window.Add(filled, c->receive_rate);
                block.set_size(filled);
                queue.Push(std::move(block));
            }
            if (ended)
                break;
        }
    }
    c->connected.exchange(0);
    c->Announce(c->receive_ended);
    queue.event().set(); // a consumer waiting for data learns at once that none will come
}

bool TcpClient::JoinBounded(Connection& c, std::thread& t, const std::atomic<bool>& ended) {
    if (!t.joinable())
        return true;
    if (c.WaitFor(3000, [&] { return ended.load(); })) {
        t.join();
        return true;
    }
    t.detach(); // it holds its own reference to the connection
    return false;
}

bool TcpClient::Idle(Connection& c) {
    // `remaining` 0 was set by the receive thread itself at the end of what it was asked to
    // read, and only the consumer changes it again: until then no byte leaves the socket.
    // Anything readable on the idle connection (stray bytes or the peer's close) makes it unfit
    // for another request.
    return c.connect_ended && c.connected.load() == 1 && !c.send_ended && !c.receive_ended &&
           c.remaining.load() == 0 && c.receive_queue.count() == 0 && c.send_queue.count() == 0 &&
           platform::socket_wait_readable(c.sock, 0) == WaitResult::Timeout;
}

bool TcpClient::ReadyForNext() {
    std::shared_ptr<Connection> c = current();
    return c && Idle(*c);
}

bool TcpClient::Reuse() {
    std::shared_ptr<Connection> c = current();
    if (!c || !Idle(*c))
        return false;
    c->remaining = -1;
    c->wake.set();
    return true;
}

void TcpClient::Stop() {
    std::shared_ptr<Connection> c = current();
    if (!c)
        return;
    c->stop_connect.exchange(1);
    c->stop_send.exchange(1);
    c->stop_receive.exchange(1);
    {
        std::lock_guard<std::mutex> g(c->sock_lock);
        if (c->sock != platform::kInvalidSocket)
            platform::socket_shutdown(c->sock, ShutdownHow::Both);
    }
    c->connected.exchange(0);
    c->WakeAll();
}

void TcpClient::Close() {
    std::shared_ptr<Connection> c;
    {
        std::lock_guard<std::mutex> g(state_lock_);
        c = std::move(conn_);
    }
    if (!c) {
        if (connect_thread_.joinable())
            connect_thread_.join();
        return;
    }
    c->stop_connect.exchange(1);
    c->stop_send.exchange(1);
    c->stop_receive.exchange(1);
    c->WakeAll();
    bool all_ended = JoinBounded(*c, connect_thread_, c->connect_ended);
    if (all_ended) {
        // The connect thread has ended, so the thread objects it filled in are complete.
        // Shutting down the receive side also ends a receive thread's socket wait at once.
        platform::socket_shutdown(c->sock,
                                  c->connected.load() == 1 ? ShutdownHow::Both : ShutdownHow::Send);
        all_ended = JoinBounded(*c, c->send_thread, c->send_ended);
        all_ended = JoinBounded(*c, c->receive_thread, c->receive_ended) && all_ended;
    } else {
        platform::socket_shutdown(c->sock, ShutdownHow::Both);
    }
    if (all_ended) {
        std::lock_guard<std::mutex> g(c->sock_lock);
        platform::socket_close(c->sock);
        c->sock = platform::kInvalidSocket;
    }
    c->connected.exchange(0);
    c->send_queue.Clear();
    c->receive_queue.Clear();
}

bool TcpClient::connected() const {
    std::shared_ptr<Connection> c = current();
    return c && c->connected.load() == 1;
}

bool TcpClient::has_connect_thread() const {
    std::shared_ptr<Connection> c = current();
    return c && c->connect_started;
}

bool TcpClient::connecting() const {
    std::shared_ptr<Connection> c = current();
    return c && c->connect_started && !c->connect_ended;
}

bool TcpClient::WaitForConnect(int timeout_ms) {
    std::shared_ptr<Connection> c = current();
    if (!c || !c->connect_started)
        return false;
    if (!c->connect_ended)
        c->connect_finished.wait(timeout_ms);
    return c->connected.load() == 1;
}

int64_t TcpClient::remaining() const {
    std::shared_ptr<Connection> c = current();
    return c ? c->remaining.load() : 0;
}

void TcpClient::set_remaining(int64_t value) {
    std::shared_ptr<Connection> c = current();
    if (!c)
        return;
    c->remaining = value;
    c->wake.set();
}

ChunkQueue* TcpClient::send_queue() {
    std::shared_ptr<Connection> c = current();
    return c ? &c->send_queue : nullptr;
}

ChunkQueue* TcpClient::receive_queue() {
    std::shared_ptr<Connection> c = current();
    return c ? &c->receive_queue : nullptr;
}

uint32_t TcpClient::send_rate() const {
    std::shared_ptr<Connection> c = current();
    return c ? c->send_rate.load() : 0;
}

uint32_t TcpClient::receive_rate() const {
    std::shared_ptr<Connection> c = current();
    return c ? c->receive_rate.load() : 0;
}
