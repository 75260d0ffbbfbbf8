#pragma once
// A small scripted TCP server on 127.0.0.1 for what nginx won't do on demand: dropped or
// stalled bodies, slow or endless headers, redirect loops, 200 answers to Range requests,
// wrong Content-Range, chunked bodies, connections that are accepted and never answered.
//
// Each accepted connection runs the handler on a thread of its own. Every wait of a handler
// ends when the server stops, so Stop (and the destructor) return within a few hundred ms.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

class FaultServer;

class FaultConnection {
  public:
    FaultConnection(FaultServer& server, int fd) : server_(server), fd_(fd) {}
    // The request header (up to its empty line), or "" when none came within `timeout_ms`.
    std::string ReadRequest(int timeout_ms = 5000);
    bool Send(std::string_view data);
    // Sends `data` in pieces of `piece` bytes with a pause between them.
    bool SendSlowly(std::string_view data, size_t piece, int pause_ms);
    // Waits until the server stops, the peer closes or `ms` pass (ms < 0: no limit).
    void Hold(int ms = -1);
    bool stopping() const;

  private:
    FaultServer& server_;
    int fd_;
};

class FaultServer {
  public:
    using Handler = std::function<void(FaultConnection&)>;

    FaultServer() = default;
    ~FaultServer() { Stop(); }
    FaultServer(const FaultServer&) = delete;
    FaultServer& operator=(const FaultServer&) = delete;

    bool Start(Handler handler);
    void Stop();

    uint16_t port() const { return port_; }
    std::string url(const std::string& path) const;
    int connections() const { return accepted_.load(); }
    // Request headers received so far, in order.
    std::vector<std::string> requests() const;

    // "HTTP/1.1 <status>\r\n" + headers (each ending CR LF) + "\r\n" + body.
    static std::string Response(const std::string& status, const std::string& headers,
                                std::string_view body = {});
    // The value of a request header line (letter case of the name ignored), "" when absent.
    static std::string RequestHeader(const std::string& request, const std::string& name);
    // The offset of "Range: bytes=N-", or 0.
    static int64_t RangeStart(const std::string& request);

  private:
    friend class FaultConnection;
    void AcceptLoop();

    Handler handler_;
    int listen_fd_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> accepted_{0};
    std::thread accept_thread_;
    mutable std::mutex lock_;
    std::vector<std::thread> workers_;
    std::vector<int> fds_;
    std::vector<std::string> requests_;
};
