/*
 * Runs real directory-listing servers (Apache, lighttpd and Python's http.server) as child
 * processes that serve a given folder on a free loopback port. Each Start takes the same path
 * through ListingServer. First, PrepareFolders makes the root and a temporary work folder readable
 * by other users and picks the port. Next, WriteConfig writes any config file into the work
 * folder, and Launch forks the server and waits until the port answers. Stop sends SIGTERM and
 * later SIGKILL, the destructor also removes the work folder, and error_ holds the reason for any
 * failure.
 */
#include "tests/support/listing_servers.h"

#include <fcntl.h>
#include <filesystem>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "platform/fs.h"
#include "tests/support/nginx.h"

namespace testsupport {

namespace fs = std::filesystem;

namespace {

// Errors are ignored; bits are only added, never removed.
void AddMode(const fs::path& p, fs::perms add) {
    std::error_code ec;
    fs::permissions(p, add, fs::perm_options::add, ec);
}

const char* kApacheModules = "/usr/lib/apache2/modules";

} // namespace

// Returns false when root cannot be resolved, does not exist, or the tree walk fails.
bool MakeReadableByAll(const std::string& root) {
    std::error_code ec;
    const fs::path top = fs::absolute(root, ec);
    if (ec || !fs::exists(top, ec))
        return false;
    // Each folder above the root gets others-execute so a server running as another user can reach
    // the root; the filesystem root itself is left out.
    for (fs::path p = top.parent_path(); !p.empty() && p != p.root_path(); p = p.parent_path())
        AddMode(p, fs::perms::others_exec);
    AddMode(top, fs::perms::others_read | fs::perms::others_exec);
    for (auto it = fs::recursive_directory_iterator(top, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
        // Folders need read and execute to be listed and entered; files need only read.
        AddMode(it->path(), it->is_directory() ? fs::perms::others_read | fs::perms::others_exec
                                               : fs::perms::others_read);
    }
    return !ec;
}

ListingServer::~ListingServer() {
    Stop();
    if (!work_dir_.empty())
        platform::remove_tree(work_dir_);
}

std::string ListingServer::base_url() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

bool ListingServer::PrepareFolders(const std::string& root, const char* prefix) {
    root_ = fs::absolute(root).string();
    // The work folder is made once and reused by later calls.
    if (work_dir_.empty())
        work_dir_ = platform::make_temp_directory(prefix);
    if (work_dir_.empty() || !MakeReadableByAll(root_) || !MakeReadableByAll(work_dir_)) {
        error_ = "cannot prepare the folders";
        return false;
    }
    // pick_free_port returns 0 when it finds none, which is reported as "no free port".
    port_ = pick_free_port();
    if (port_ == 0) {
        error_ = "no free port";
        return false;
    }
    return true;
}

bool ListingServer::WriteConfig(const std::string& file_name, const std::string& text) {
    std::ofstream out(platform::join_path(work_dir_, file_name), std::ios::binary);
    out << text;
    out.close();
    // Checked after close, so a failed flush is also reported as a write error.
    if (!out) {
        error_ = "cannot write " + file_name;
        return false;
    }
    return true;
}

bool ListingServer::Launch(const std::vector<std::string>& argv) {
    const std::string log = platform::join_path(work_dir_, "output.log");
    // execv needs a null-terminated array of char*; the const_cast only adapts the type, since
    // execv does not change its arguments.
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid < 0) {
        error_ = "fork failed";
        return false;
    }
    if (pid == 0) {
        ::setpgid(0, 0);
        // The child sends stdout and stderr to output.log so a failed start can be reported; if
        // execv fails, it exits with 127, which waitpid in the loop below sees.
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            ::dup2(fd, 1);
            ::dup2(fd, 2);
        }
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    pid_ = pid;
    // Each try waits up to 50 ms for the port, so 200 tries give about 10 s; a child that exits
    // early ends the wait at once.
    for (int i = 0; i < 200; ++i) { // 10 s
        if (wait_for_port(static_cast<uint16_t>(port_), 50))
            return true;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            // pid_ is cleared so the Stop below does not signal a process that has already been
            // reaped.
            pid_ = -1;
            break;
        }
    }
    std::string output;
    std::ifstream in(log);
    output.assign(std::istreambuf_iterator<char>(in), {});
    // The server's own output goes into the message, so a config error shows up in the test
    // failure.
    error_ = std::string(name()) + " did not start: " + output;
    Stop();
    return false;
}

void ListingServer::Stop() {
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    // waitpid with WNOHANG is tried every 50 ms; 100 tries give 5 s before SIGKILL and a blocking
    // wait.
    for (int i = 0; i < 100; ++i) { // 5 s for a graceful end
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
}

bool ApacheServer::Start(const std::string& root) {
    if (!PrepareFolders(root, "orvel-apache"))
        return false;
    std::string conf;
    // The pid file, runtime folder and error log all go into the work folder, so the server writes
    // nothing next to the served root.
    conf += "ServerRoot \"" + work_dir_ + "\"\n";
    conf += "Listen 127.0.0.1:" + std::to_string(port_) + "\n";
    conf += "ServerName 127.0.0.1\n";
    conf += "PidFile \"" + work_dir_ + "/httpd.pid\"\n";
    conf += "DefaultRuntimeDir \"" + work_dir_ + "\"\n";
    conf += "ErrorLog \"" + work_dir_ + "/error.log\"\n";
    conf += "LogLevel warn\nUser www-data\nGroup www-data\n";
    conf += "Mutex posixsem\n";
    // Loads only the event MPM and the modules for access control, directory index, autoindex
    // listings and MIME types.
    for (const char* m : {"mpm_event", "authz_core", "dir", "autoindex", "mime"})
        conf +=
            std::string("LoadModule ") + m + "_module " + kApacheModules + "/mod_" + m + ".so\n";
    conf += "TypesConfig /etc/mime.types\n";
    conf += "DocumentRoot \"" + root_ + "\"\n";
    conf += "<Directory \"" + root_ + "\">\n";
    conf += "  Options +Indexes\n  AllowOverride None\n  Require all granted\n</Directory>\n";
    // The listing the publishers' servers show: icons, sort links, a parent link.
    conf += "IndexOptions FancyIndexing HTMLTable\n";
    // Limits the server to one starting process, two processes and 32 request workers.
    conf += "StartServers 1\nServerLimit 2\nThreadsPerChild 16\nMaxRequestWorkers 32\n";
    if (!WriteConfig("httpd.conf", conf))
        return false;
    // -DFOREGROUND keeps apache2 in the foreground, so the forked pid is the server itself and
    // Stop can signal it.
    return Launch({"/usr/sbin/apache2", "-f", work_dir_ + "/httpd.conf", "-DFOREGROUND"});
}

bool LighttpdServer::Start(const std::string& root) {
    if (!PrepareFolders(root, "orvel-lighttpd"))
        return false;
    std::string conf;
    conf += "server.document-root = \"" + root_ + "\"\n";
    conf += "server.bind = \"127.0.0.1\"\n";
    conf += "server.port = " + std::to_string(port_) + "\n";
    conf += "server.username = \"www-data\"\nserver.groupname = \"www-data\"\n";
    // No errorlog file: lighttpd opens it after dropping root; stderr goes to output.log.
    conf += "server.modules = (\"mod_dirlisting\")\n";
    // Turns on directory listings from mod_dirlisting, the only module loaded.
    conf += "dir-listing.activate = \"enable\"\n";
    if (!WriteConfig("lighttpd.conf", conf))
        return false;
    // -D keeps lighttpd in the foreground under the forked pid.
    return Launch({"/usr/sbin/lighttpd", "-D", "-f", work_dir_ + "/lighttpd.conf"});
}

bool PythonHttpServer::Start(const std::string& root) {
    if (!PrepareFolders(root, "orvel-python-http"))
        return false;
    // Python's server takes no config file; the port, address and root go on the command line.
    return Launch({"/usr/bin/python3", "-m", "http.server", std::to_string(port_), "--bind",
                   "127.0.0.1", "--directory", root_});
}

} // namespace testsupport
