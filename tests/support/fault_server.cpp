/*
 * Runs the scripted test server. Start binds a loopback socket on a free port and starts
 * AcceptLoop, which gives each accepted socket its own worker thread. That thread runs the handler
 * through a FaultConnection. Every wait in the loop and in the connection polls in 20 ms slices
 * and checks the shared stop_ flag, so Stop can join the accept thread and then each worker.
 * Request headers read by any connection are appended to requests_ under lock_, which also guards
 * the worker list.
 */
#include "tests/support/fault_server.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/text.h"

namespace {
// The length of each poll wait; it bounds how long a blocked wait takes to notice Stop.
constexpr int kSliceMs = 20;
}

bool FaultConnection::stopping() const {
    return server_.stop_.load();
}

// Reads one byte at a time so nothing after the empty line is consumed; a header is recorded only
// once it is complete.
std::string FaultConnection::ReadRequest(int timeout_ms) {
    std::string request;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    char c;
    while (!stopping() && std::chrono::steady_clock::now() < end) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, kSliceMs) <= 0)
            continue;
        // When recv returns 0 (the peer closed) or an error, the read ends with an empty result,
        // just as a timeout does.
        if (::recv(fd_, &c, 1, 0) != 1)
            break;
        request += c;
        if (request.size() >= 4 && request.compare(request.size() - 4, 4, "\r\n\r\n") == 0) {
            std::lock_guard<std::mutex> g(server_.lock_);
            server_.requests_.push_back(request);
            return request;
        }
    }
    return {};
}

bool FaultConnection::Send(std::string_view data) {
    while (!data.empty() && !stopping()) {
        pollfd p{fd_, POLLOUT, 0};
        if (::poll(&p, 1, kSliceMs) <= 0)
            continue;
        // MSG_NOSIGNAL makes a send to a closed peer return an error instead of raising SIGPIPE.
        const ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        data.remove_prefix(static_cast<size_t>(n));
    }
    // False when the server stopped before all data went out.
    return data.empty();
}

bool FaultConnection::SendSlowly(std::string_view data, size_t piece, int pause_ms) {
    while (!data.empty()) {
        // For example, 10 bytes in pieces of 4 go out as 4, 4 and 2 with two pauses; no pause
        // follows the last piece.
        const size_t n = std::min(piece, data.size());
        if (!Send(data.substr(0, n)))
            return false;
        data.remove_prefix(n);
        if (!data.empty())
            Hold(pause_ms);
        if (stopping())
            return false;
    }
    return true;
}

void FaultConnection::Hold(int ms) {
    const auto start = std::chrono::steady_clock::now();
    while (!stopping()) {
        // The limit is checked before each poll, so a positive ms ends within about 20 ms of its
        // time.
        if (ms >= 0 && std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(ms))
            return;
        pollfd p{fd_, POLLIN, 0};
        // Incoming data is read and thrown away; only recv returning 0 counts as the peer closing.
        if (::poll(&p, 1, kSliceMs) > 0) {
            char buf[256];
            if (::recv(fd_, buf, sizeof buf, MSG_DONTWAIT) == 0)
                return; // the peer closed
        }
    }
}

std::string FaultServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

bool FaultServer::Start(Handler handler) {
    handler_ = std::move(handler);
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // The zeroed address has port 0, so bind lets the kernel choose a free port, which getsockname
    // then reads back into sa.
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
        ::listen(listen_fd_, 64) != 0 ||
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
        ::close(listen_fd_);
        listen_fd_ = -1;
        return false;
    }
    port_ = ntohs(sa.sin_port);
    // Cleared before the accept thread starts, since the thread loops only while stop_ is false.
    stop_ = false;
    accept_thread_ = std::thread([this] { AcceptLoop(); });
    return true;
}

void FaultServer::AcceptLoop() {
    while (!stop_) {
        pollfd p{listen_fd_, POLLIN, 0};
        if (::poll(&p, 1, kSliceMs) <= 0)
            continue;
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        // Counted before the handler runs, so connections() includes sockets the handler never
        // answers.
        ++accepted_;
        std::lock_guard<std::mutex> g(lock_);
        // Descriptors are closed only in Stop, after every worker has joined, so no handler uses a
        // closed descriptor.
        fds_.push_back(fd);
        // After the handler returns, the worker shuts down only the write side; the client sees
        // the end of the response while the descriptor stays open until Stop.
        workers_.emplace_back([this, fd] {
            FaultConnection c(*this, fd);
            handler_(c);
            ::shutdown(fd, SHUT_WR);
        });
    }
}

void FaultServer::Stop() {
    if (listen_fd_ < 0)
        return;
    // Setting stop_ ends the accept loop and every poll-based wait in the handlers.
    stop_ = true;
    if (accept_thread_.joinable())
        accept_thread_.join();
    // Workers are moved out under the lock and joined outside it, because handlers take lock_ when
    // they record requests.
    std::vector<std::thread> workers;
    {
        std::lock_guard<std::mutex> g(lock_);
        workers.swap(workers_);
    }
    for (std::thread& t : workers)
        t.join();
    for (const int fd : fds_)
        ::close(fd);
    fds_.clear();
    ::close(listen_fd_);
    listen_fd_ = -1;
}

std::vector<std::string> FaultServer::requests() const {
    std::lock_guard<std::mutex> g(lock_);
    return requests_;
}

std::string FaultServer::Response(const std::string& status, const std::string& headers,
                                  std::string_view body) {
    // For example, Response("200 OK", "Content-Length: 2\r\n", "hi") gives "HTTP/1.1 200
    // OK\r\nContent-Length: 2\r\n\r\nhi".
    return "HTTP/1.1 " + status + "\r\n" + headers + "\r\n" + std::string(body);
}

std::string FaultServer::RequestHeader(const std::string& request, const std::string& name) {
    size_t pos = 0;
    // Matches only text that follows a CR LF, so the request line itself is never taken for a
    // header.
    while ((pos = request.find("\r\n", pos)) != std::string::npos) {
        pos += 2;
        if (starts_with_ignore_case(std::string_view(request).substr(pos), name + ":")) {
            const size_t end = request.find("\r\n", pos);
            // Takes the text after "name:" up to the next CR LF and strips leading spaces; "Range:
            // bytes=100-" gives "bytes=100-".
            std::string v = request.substr(pos + name.size() + 1, end - pos - name.size() - 1);
            while (!v.empty() && v.front() == ' ')
                v.erase(v.begin());
            return v;
        }
    }
    return {};
}

int64_t FaultServer::RangeStart(const std::string& request) {
    const std::string range = RequestHeader(request, "Range");
    // atoll reads digits up to the dash, so "bytes=100-" gives 100; a missing header or a value
    // that does not begin with "bytes=" gives 0.
    return range.rfind("bytes=", 0) == 0 ? std::atoll(range.c_str() + 6) : 0;
}
