/*
 * Implements InstanceLock with one lock file per name and an exclusive, non-blocking flock on an
 * open descriptor. The lock lasts exactly as long as fd_ stays open, and held_elsewhere probes
 * with a short-lived shared flock.
 */
#include "platform/instance_lock.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

std::string InstanceLock::path_for(const std::string& name) {
    std::string folder;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime)
        folder = runtime;
    else {
        folder = "/tmp/orvel-" + std::to_string(getuid());
        // The per-user fallback folder is made private (0700). A mkdir failure, such as EEXIST, is
        // ignored here and left for the later open to report.
        mkdir(folder.c_str(), 0700);
    }
    return folder + "/" + name + ".lock";
}

InstanceLock::~InstanceLock() {
    release();
}

bool InstanceLock::acquire(const std::string& name) {
    // Any lock this object already holds is dropped first, so one object never holds two
    // descriptors.
    release();
    const int fd = open(path_for(name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int saved = errno;
        close(fd);
        errno = saved;
        return false;
    }
    fd_ = fd;
    return true;
}

void InstanceLock::release() {
    if (fd_ >= 0) {
        close(fd_); // closing drops the flock
        fd_ = -1;
    }
}

bool InstanceLock::held_elsewhere(const std::string& name) {
    const int fd = open(path_for(name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false; // never created: nobody holds it
    // A shared probe fails with EWOULDBLOCK only while another descriptor holds the exclusive
    // lock. Any other error reads as not held, and a successful probe lock is dropped again by the
    // close.
    const bool busy = flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(fd);
    return busy;
}

} // namespace platform
