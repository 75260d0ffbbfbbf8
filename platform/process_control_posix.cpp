// Starting processes and handing a waitable handle of this process to a child.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/process.h"

extern char** environ;

namespace platform {

std::string executable_path() {
    char buffer[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return {};
    return std::string(buffer, static_cast<size_t>(n));
}

long start_process(const std::string& program, const std::vector<std::string>& arguments,
                   const std::string& working_dir) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!working_dir.empty())
        posix_spawn_file_actions_addchdir_np(&actions, working_dir.c_str());
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        errno = rc;
        return -1;
    }
    return pid;
}

long open_own_process_handle() {
#ifdef SYS_pidfd_open
    const long fd = syscall(SYS_pidfd_open, getpid(), 0);
    if (fd < 0)
        return -1;
    // pidfd_open sets close-on-exec; clear it so the child started next inherits the number.
    fcntl(static_cast<int>(fd), F_SETFD, 0);
    return fd;
#else
    return -1;
#endif
}

void close_process_handle(long handle) {
    if (handle >= 0)
        close(static_cast<int>(handle));
}

bool is_process_handle(long handle) {
    if (handle < 0 || handle > INT_MAX)
        return false;
    char link[64];
    const std::string fd_path = "/proc/self/fd/" + std::to_string(handle);
    const ssize_t n = readlink(fd_path.c_str(), link, sizeof link - 1);
    return n > 0 && std::string(link, static_cast<size_t>(n)) == "anon_inode:[pidfd]";
}

void wait_process_handle(long handle) {
    // Only a process handle is waited on: any other open descriptor (a terminal, say) would
    // block or wake for unrelated reasons.
    if (!is_process_handle(handle))
        return;
    pollfd p{static_cast<int>(handle), POLLIN, 0};
    for (;;) {
        const int rc = poll(&p, 1, -1);
        if (rc > 0 || (rc < 0 && errno != EINTR))
            return; // ended
    }
}

std::string get_environment(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

} // namespace platform
