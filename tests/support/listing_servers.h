#pragma once
// Real web servers with directory listings for the client-download tests: Apache httpd
// (mod_autoindex), lighttpd (mod_dirlisting) and Python's http.server. Each one runs on
// 127.0.0.1 on a free port (the helpers of nginx.h) from a configuration generated in its own
// temporary folder, and is stopped by its process id. Apache and lighttpd drop root for www-data:
// Start() makes the served tree (and the folders above it) readable by everyone.
#include <string>
#include <sys/types.h>
#include <vector>

namespace testsupport {

class ListingServer {
  public:
    virtual ~ListingServer();
    ListingServer(const ListingServer&) = delete;
    ListingServer& operator=(const ListingServer&) = delete;

    // Serves `root` at "/" and waits until the port accepts connections. False (with the reason
    // in error()) when the server could not be started.
    virtual bool Start(const std::string& root) = 0;
    void Stop();

    // "http://127.0.0.1:<port>", no trailing slash.
    std::string base_url() const;
    int port() const { return port_; }
    const std::string& error() const { return error_; }
    virtual const char* name() const = 0;

  protected:
    ListingServer() = default;
    // Starts `argv` in its own process group and waits for the port; stops it on failure.
    bool Launch(const std::vector<std::string>& argv);
    bool PrepareFolders(const std::string& root, const char* prefix);
    bool WriteConfig(const std::string& file_name, const std::string& text);

    std::string work_dir_; // generated configuration, logs, pid and lock files
    std::string root_;
    int port_ = 0;
    pid_t pid_ = -1;
    std::string error_;
};

class ApacheServer : public ListingServer {
  public:
    bool Start(const std::string& root) override;
    const char* name() const override { return "apache"; }
};

class LighttpdServer : public ListingServer {
  public:
    bool Start(const std::string& root) override;
    const char* name() const override { return "lighttpd"; }
};

class PythonHttpServer : public ListingServer {
  public:
    bool Start(const std::string& root) override;
    const char* name() const override { return "python"; }
};

// Gives everyone read access to the files of `root` and search access to its folders and to
// every folder above it, so that an unprivileged server worker can read them.
bool MakeReadableByAll(const std::string& root);

} // namespace testsupport
