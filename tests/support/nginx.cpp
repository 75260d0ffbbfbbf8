/*
 * Starts and stops a real nginx for tests and provides two port helpers that the other test
 * servers also use. pick_free_port gets a loopback port from the kernel. Start writes a
 * configuration for that port into a fresh temporary folder, forks nginx in the foreground and
 * polls wait_for_port until nginx accepts connections. Stop ends the process by its id and deletes
 * the folder; Start calls it first, so a server can be started again.
 */
#include "tests/support/nginx.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/fs.h"

uint16_t pick_free_port() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    uint16_t port = 0;
    // sin_port is still 0 from the value-initialised struct, so bind lets the kernel choose a port
    // and getsockname reads back which one. The result is 0 when either call fails. The socket is
    // closed on return, so another process can take the port in the meantime.
    if (::bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&sa), &len) == 0)
        port = ntohs(sa.sin_port);
    ::close(s);
    return port;
}

bool wait_for_port(uint16_t port, int timeout_ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < end) {
        // A new socket is made for each attempt, because a socket whose connect failed cannot
        // portably be connected again.
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(port);
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
        ::close(s);
        if (ok)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

std::string NginxServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

bool NginxServer::Start(const std::string& root, const std::string& extra) {
    Stop();
    dir_ = platform::make_temp_directory("orvel-nginx");
    platform::create_directory(dir_ + "/tmp");
    // Up to five ports are tried, because a port can be taken between pick_free_port and nginx's
    // own bind.
    for (int tries = 0; tries < 5; ++tries) {
        port_ = pick_free_port();
        std::ofstream conf(dir_ + "/nginx.conf", std::ios::trunc);
        conf << "user root root;\n"
                "daemon off;\n"
                "master_process off;\n"
                "worker_processes 1;\n"
                "pid "
             << dir_ << "/nginx.pid;\n"
             << "error_log " << dir_ << "/error.log;\n"
             << "events { worker_connections 256; }\n"
                "http {\n"
                "  access_log off;\n"
                "  default_type application/octet-stream;\n"
                "  client_body_temp_path "
             << dir_ << "/tmp;\n"
             << "  proxy_temp_path " << dir_ << "/tmp;\n"
             << "  keepalive_timeout 30;\n"
                "  server {\n"
                "    listen 127.0.0.1:"
             << port_ << ";\n"
             << "    root " << root << ";\n"
             << "    autoindex on;\n"
             << extra << "\n  }\n}\n";
        conf.close();
        const pid_t pid = ::fork();
        // This runs in the child. Exit status 127 means exec itself failed; the parent sees it
        // through waitpid as an early exit.
        if (pid == 0) {
            const std::string conf_path = dir_ + "/nginx.conf";
            const std::string err = dir_ + "/error.log";
            ::execlp("nginx", "nginx", "-p", dir_.c_str(), "-e", err.c_str(), "-c",
                     conf_path.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        if (pid < 0)
            return false;
        pid_ = pid;
        // Either the port opens or nginx exits (port taken meanwhile: try another).
        for (int i = 0; i < 500; ++i) {
            if (wait_for_port(port_, 10))
                return true;
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                break;
            }
        }
        Stop();
    }
    return false;
}

void NginxServer::Stop() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        // SIGTERM is polled for up to 300 × 10 ms = 3 s. After that comes SIGKILL and a blocking
        // waitpid, so the child is reaped and pid_ ends at -1.
        for (int i = 0; i < 300; ++i) {
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            pid_ = -1;
        }
    }
    if (!dir_.empty()) {
        platform::remove_tree(dir_);
        dir_.clear();
    }
}
