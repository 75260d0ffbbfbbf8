#pragma once
// TcpClient: one outgoing TCP connection to an IPv4 address, served by a connect, a send and a
// receive thread that move bytes between the socket and two chunk queues.
//
// Calling order for every exchange: Close, Open, StartConnect, WaitForConnect (bounded, in
// slices, checking the caller's own stop flag), push the request into send_queue(), pop header
// lines from receive_queue() (line mode), set_remaining(n) for a body and pop its chunks, then
// either Close and Open again so that a fresh socket waits for the next request, or, when the
// response ended exactly and the server keeps the connection, Reuse it for the next request to
// the same address.
//
// Receive modes (remaining): -1 line mode: every line, line feed included, is one chunk; after
// the empty line that ends a header the thread turns idle by itself (remaining 0), so it never
// reads a byte of the body as a line. n > 0 body mode: at most n bytes in blocks of up to
// 512 KiB, then idle. kChunked: a body in the chunked transfer coding, taken exactly up to its
// last chunk, then idle. kUntilClose: everything until the peer closes. 0: idle.
// The receive queue is bounded (kReceiveQueueLimit); the receive thread waits while it is full.
//
// Failures of Open and of name resolution in the connect thread are shown with ReportError.
#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "net/chunk_queue.h"
#include "platform/socket.h"

class TcpClient {
  public:
    static constexpr size_t kReceiveBufferSize = 524288;
    static constexpr size_t kReceiveQueueLimit = 4u << 20;
    static constexpr int64_t kUntilClose = std::numeric_limits<int64_t>::max();
    static constexpr int64_t kChunked = kUntilClose - 1;
    static constexpr int kWaitMs = 120;   // event waits
    static constexpr int kSelectMs = 150; // socket waits

    TcpClient();
    ~TcpClient();
    TcpClient(const TcpClient&) = delete;
    TcpClient& operator=(const TcpClient&) = delete;

    // Forgets the connection without touching threads or socket (only after Close).
    void Reset();
    // A fresh non-blocking socket and both queues. False (reported) when the socket can't be
    // made ready.
    bool Open();
    // Stores the address (dotted IPv4 or a host name) and port and starts the connect thread.
    void StartConnect(const std::string& address, uint16_t port);
    // Stops the threads (each waited for at most 3 s), closes the socket, drops the queues.
    void Close();
    // For another thread: sets the stop flags and shuts the socket down, which wakes every
    // wait of the worker threads. The descriptor itself is closed by the owner's Close, so its
    // number can't be reused while a worker still waits on it.
    void Stop();

    // Keeping a connection for another request. ReadyForNext: the receive thread has read
    // exactly what it was asked for and idles (remaining 0), the connection is up, nothing is
    // queued and nothing more waits in the socket, so no byte of one response can be taken for
    // the next. Reuse checks the same and switches to line mode for the next response; false
    // means Close and Open as usual.
    bool ReadyForNext();
    bool Reuse();

    static bool ResolveIPv4(const std::string& host, uint32_t& address);

    bool connected() const;
    // True while a connect thread was started and has not ended.
    bool connecting() const;
    bool has_connect_thread() const;
    // Waits at most `timeout_ms` for the connect thread to connect or give up; true when
    // connected.
    bool WaitForConnect(int timeout_ms);

    int64_t remaining() const;
    // Sets `remaining` and the wake event.
    void set_remaining(int64_t value);

    // Valid between Open and Close (nullptr otherwise).
    ChunkQueue* send_queue();
    ChunkQueue* receive_queue();

    uint32_t send_rate() const;
    uint32_t receive_rate() const;

    // Rounds of kSelectMs that a connect may take (64, about 9.6 s).
    int connect_rounds = 64;

  private:
    struct Connection;
    static void ConnectThread(std::shared_ptr<Connection> c);
    static void SendThread(std::shared_ptr<Connection> c);
    static void ReceiveThread(std::shared_ptr<Connection> c);
    static bool JoinBounded(Connection& c, std::thread& t, const std::atomic<bool>& ended);
    static bool Idle(Connection& c);

    std::shared_ptr<Connection> current() const;

    mutable std::mutex state_lock_; // guards conn_ against Stop from another thread
    std::shared_ptr<Connection> conn_;
    std::thread connect_thread_; // the send and receive threads belong to the connection
};
