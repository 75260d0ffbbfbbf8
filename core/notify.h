#pragma once
// Notifications from workers to the front end: fixed numbers and payloads. A text payload is
// carried as a copy inside the notification.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

enum NotifyId : int {
    WM_USER_BASE = 0x400,
    WM_STATUS_TEXT = WM_USER_BASE + 10,
    WM_PROGRESS_RANGE = WM_USER_BASE + 20,
    WM_PROGRESS_POS = WM_USER_BASE + 30,
    WM_DOWNLOAD_PROGRESS = WM_USER_BASE + 40,
    WM_APPEND_INFO = WM_USER_BASE + 50,
    WM_UPDATE_DONE = WM_USER_BASE + 70,
    WM_GAME_VERSION = WM_USER_BASE + 80,
    WM_LAUNCHER_VERSION = WM_USER_BASE + 90,
    WM_CLIENT_DOWNLOAD_DONE = WM_USER_BASE + 120,
};

struct Notification {
    int id = 0;
    uint64_t wparam = 0; // numbers: range, position, rate (unsigned 32-bit)
    int64_t lparam = 0;  // numbers: remaining KB (signed 32-bit)
    std::string text;    // text payloads (status, info line, version)
};

class NotifyTarget {
  public:
    virtual ~NotifyTarget() = default;
    // Queues the notification and returns at once.
    virtual void post(Notification n) = 0;
    // Returns after the front end has handled the notification, or after the front end has
    // stopped handling notifications (so a sender never waits for a window that waits for it).
    virtual void send(Notification n) = 0;

    // Shorthands.
    void post_status(const std::string& text) { post({WM_STATUS_TEXT, 0, 0, text}); }
    void post_info(const std::string& text) { post({WM_APPEND_INFO, 0, 0, text}); }
    void post_number(int id, int64_t value) { post({id, static_cast<uint64_t>(value), 0, {}}); }
};

// A thread-safe queue for front ends that pump notifications on their own thread.
// `send` waits until the consumer has handled the notification (`pump` returns past it) or until
// `close` was called; after `close`, post and send drop their notification.
class NotifyQueue : public NotifyTarget {
  public:
    void post(Notification n) override;
    void send(Notification n) override;

    // Hands every queued notification to `handle` in order, on the calling thread. Returns the
    // number handled. Waits up to `wait_ms` for the first one when the queue is empty.
    template <class F> int pump(F&& handle, int wait_ms = 0);
    void close();
    bool closed() const;

  private:
    bool take(Notification& n, uint64_t& seq, int wait_ms);
    void done(uint64_t seq);

    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::pair<uint64_t, Notification>> queue_;
    uint64_t next_seq_ = 0;
    uint64_t handled_seq_ = 0; // every notification with a smaller sequence number is handled
    bool closed_ = false;
};

template <class F> int NotifyQueue::pump(F&& handle, int wait_ms) {
    int count = 0;
    Notification n;
    uint64_t seq = 0;
    while (take(n, seq, count == 0 ? wait_ms : 0)) {
        handle(n);
        done(seq);
        ++count;
    }
    return count;
}
