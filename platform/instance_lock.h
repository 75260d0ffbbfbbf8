#pragma once
// Named locks between processes of one user: a named mutex on Windows; on POSIX a lock file
// "<name>.lock" under the user's runtime folder ($XDG_RUNTIME_DIR, else /tmp/orvel-<uid>), held
// with flock. The lock ends with its holder, also when the holder is killed.
#include <string>

namespace platform {

class InstanceLock {
  public:
    InstanceLock() = default;
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Takes the lock `name`; false when another process holds it (or it can't be made).
    bool acquire(const std::string& name);
    void release();
    bool held() const { return fd_ >= 0; }

    // True when some other process holds `name` right now (the lock is not kept).
    static bool held_elsewhere(const std::string& name);
    // The lock file's path for `name`.
    static std::string path_for(const std::string& name);

  private:
    int fd_ = -1;
};

} // namespace platform
