#pragma once
// TCP sockets for one outgoing IPv4 connection: what the network layer needs of the OS.
//
// Every wait is bounded by the caller's time-out (callers use at most 150 ms at a time), so a
// worker can check its stop flag between waits. Failures leave the reason in last_error().
// POSIX: sends never raise SIGPIPE. Windows: Winsock 2 (WSAStartup done by socket_startup).
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

using SocketHandle = intptr_t;
constexpr SocketHandle kInvalidSocket = -1;

// Starts the socket library once per process (Winsock); later calls return the first answer.
bool socket_startup();

// A new IPv4 stream socket, or kInvalidSocket.
SocketHandle socket_create_tcp();
bool socket_set_nonblocking(SocketHandle s);
bool socket_set_reuse_address(SocketHandle s);
// Linger on with a time-out of 0: closing aborts the connection at once.
bool socket_set_abortive_close(SocketHandle s);
bool socket_set_keepalive(SocketHandle s);

enum class ConnectStart { Connected, InProgress, Failed };
// Starts a connection to `address` (IPv4, host byte order) and `port` (host byte order).
ConnectStart socket_connect_ipv4(SocketHandle s, uint32_t address, uint16_t port);
// After a connect in progress reported writability: true when the connection was made.
bool socket_connect_succeeded(SocketHandle s);

enum class WaitResult { Ready, Timeout, Error };
WaitResult socket_wait_readable(SocketHandle s, int timeout_ms);
WaitResult socket_wait_writable(SocketHandle s, int timeout_ms);

// Sends up to `size` bytes: the count sent, or -1 (check socket_would_block).
int64_t socket_send(SocketHandle s, const void* data, size_t size);
// Receives up to `size` bytes: the count, 0 when the peer closed, or -1. With `peek` the bytes
// stay queued in the socket.
int64_t socket_recv(SocketHandle s, void* buffer, size_t size, bool peek = false);
// True when the last failed call only had to wait (EWOULDBLOCK, EAGAIN, ENOBUFS, EINTR).
bool socket_would_block();

enum class ShutdownHow { Receive, Send, Both };
// Also wakes another thread waiting on the socket (Receive and Both).
void socket_shutdown(SocketHandle s, ShutdownHow how);
void socket_close(SocketHandle s);

// The first IPv4 address of `host` (a name or a dotted address), host byte order.
bool resolve_ipv4(const std::string& host, uint32_t& address);

} // namespace platform
