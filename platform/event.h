#pragma once
// An auto-reset event: `set` wakes one waiter (or the next one to wait) and resets.
#include <condition_variable>
#include <mutex>

namespace platform {

class Event {
  public:
    void set();
    void reset();
    // True when the event was set within `timeout_ms` (and it is reset again).
    bool wait(int timeout_ms);

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool signalled_ = false;
};

} // namespace platform
