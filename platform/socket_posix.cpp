/*
 * Thin POSIX wrappers over BSD sockets: most calls map to one system call and leave any failure in
 * errno, which socket_would_block reads afterwards. A caller creates the socket, sets it
 * non-blocking, starts socket_connect_ipv4, and waits for writability. It then checks
 * socket_connect_succeeded before sending and receiving with bounded waits.
 */
#include "platform/socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

bool socket_startup() {
    // POSIX has no socket library to start.
    return true;
}

SocketHandle socket_create_tcp() {
    // SOCK_CLOEXEC keeps the socket out of processes started later.
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    return s < 0 ? kInvalidSocket : s;
}

bool socket_set_nonblocking(SocketHandle s) {
    const int flags = ::fcntl(static_cast<int>(s), F_GETFL, 0);
    return flags >= 0 && ::fcntl(static_cast<int>(s), F_SETFL, flags | O_NONBLOCK) == 0;
}

bool socket_set_reuse_address(SocketHandle s) {
    const int one = 1;
    return ::setsockopt(static_cast<int>(s), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) == 0;
}

bool socket_set_abortive_close(SocketHandle s) {
    // l_onoff 1 with l_linger 0 makes close reset the connection rather than end it gracefully.
    const linger l{1, 0};
    return ::setsockopt(static_cast<int>(s), SOL_SOCKET, SO_LINGER, &l, sizeof l) == 0;
}

bool socket_set_keepalive(SocketHandle s) {
    const int one = 1;
    return ::setsockopt(static_cast<int>(s), SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one) == 0;
}

ConnectStart socket_connect_ipv4(SocketHandle s, uint32_t address, uint16_t port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(address);
    if (::connect(static_cast<int>(s), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0)
        return ConnectStart::Connected;
    // A connect interrupted by a signal still goes on asynchronously, so EINTR is treated like
    // EINPROGRESS and the caller waits for writability.
    return errno == EINPROGRESS || errno == EINTR ? ConnectStart::InProgress : ConnectStart::Failed;
}

bool socket_connect_succeeded(SocketHandle s) {
    int err = 0;
    socklen_t len = sizeof err;
    // SO_ERROR holds the outcome of the asynchronous connect. It is copied into errno so a failure
    // reads like a failed connect call.
    if (::getsockopt(static_cast<int>(s), SOL_SOCKET, SO_ERROR, &err, &len) != 0)
        return false;
    if (err != 0)
        errno = err;
    return err == 0;
}

static WaitResult wait_for(SocketHandle s, short events, int timeout_ms) {
    pollfd p{static_cast<int>(s), events, 0};
    const int r = ::poll(&p, 1, timeout_ms);
    if (r == 0)
        return WaitResult::Timeout;
    // An interrupted poll is reported as a time-out so the caller simply waits again.
    if (r < 0)
        return errno == EINTR ? WaitResult::Timeout : WaitResult::Error;
    // Errors and hang-ups count as ready: the next call reports them.
    return WaitResult::Ready;
}

WaitResult socket_wait_readable(SocketHandle s, int timeout_ms) {
    return wait_for(s, POLLIN, timeout_ms);
}

WaitResult socket_wait_writable(SocketHandle s, int timeout_ms) {
    return wait_for(s, POLLOUT, timeout_ms);
}

int64_t socket_send(SocketHandle s, const void* data, size_t size) {
    // MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE instead of raising SIGPIPE.
    const ssize_t n = ::send(static_cast<int>(s), data, size, MSG_NOSIGNAL);
    return n < 0 ? -1 : n;
}

int64_t socket_recv(SocketHandle s, void* buffer, size_t size, bool peek) {
    const ssize_t n = ::recv(static_cast<int>(s), buffer, size, peek ? MSG_PEEK : 0);
    return n < 0 ? -1 : n;
}

bool socket_would_block() {
    // ENOBUFS and EINTR are grouped with EAGAIN, so the caller retries instead of treating the
    // connection as broken.
    return errno == EWOULDBLOCK || errno == EAGAIN || errno == ENOBUFS || errno == EINTR;
}

void socket_shutdown(SocketHandle s, ShutdownHow how) {
    const int h = how == ShutdownHow::Receive ? SHUT_RD
                  : how == ShutdownHow::Send  ? SHUT_WR
                                              : SHUT_RDWR;
    // errno is restored so a shutdown that fails, for example on an unconnected socket, leaves the
    // caller's error as it was.
    const int saved = errno;
    ::shutdown(static_cast<int>(s), h);
    errno = saved;
}

void socket_close(SocketHandle s) {
    if (s != kInvalidSocket)
        ::close(static_cast<int>(s));
}

bool resolve_ipv4(const std::string& host, uint32_t& address) {
    if (host.empty())
        return false;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* list = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0 || !list)
        return false;
    bool found = false;
    for (addrinfo* a = list; a; a = a->ai_next) {
        // Only an IPv4 entry long enough to be a sockaddr_in is read, and its address is converted
        // back to host byte order.
        if (a->ai_family == AF_INET && a->ai_addrlen >= sizeof(sockaddr_in)) {
            address = ntohl(reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr);
            found = true;
            break;
        }
    }
    ::freeaddrinfo(list);
    return found;
}

} // namespace platform
