#pragma once
// A real nginx for integration tests: 127.0.0.1 on a free port, configuration generated into a
// temporary folder, directory listings on, stopped by its process id.
#include <cstdint>
#include <string>
#include <sys/types.h>

class NginxServer {
  public:
    NginxServer() = default;
    ~NginxServer() { Stop(); }
    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    // Serves `root` at "/". `extra` goes verbatim into the server block (location blocks such
    // as `location = /old { return 302 /new; }`). Waits until the port accepts connections.
    bool Start(const std::string& root, const std::string& extra = {});
    void Stop();

    uint16_t port() const { return port_; }
    std::string url(const std::string& path) const;
    const std::string& folder() const { return dir_; }

  private:
    pid_t pid_ = -1;
    uint16_t port_ = 0;
    std::string dir_;
};

// A port that was free a moment ago on 127.0.0.1.
uint16_t pick_free_port();
// True once something accepts connections on 127.0.0.1:port (waits at most `timeout_ms`).
bool wait_for_port(uint16_t port, int timeout_ms);
