/*
 * Auto-reset event: a flag guarded by a mutex, raised by set, which wakes one waiter.
 */
#include "platform/event.h"

#include <chrono>

namespace platform {

void Event::set() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        signalled_ = true;
    }
    cv_.notify_one();
}

void Event::reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    signalled_ = false;
}

bool Event::wait(int timeout_ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    // A negative timeout becomes zero, which only tests the flag.
    const auto limit = std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
    if (!cv_.wait_for(lock, limit, [this] { return signalled_; }))
        return false;
    // Clearing under the lock lets one set release just one wait.
    signalled_ = false;
    return true;
}

} // namespace platform
