#include "core/notify.h"

#include <chrono>

namespace {
// A sender waits for the front end, but never without limit: a front end that neither pumps nor
// closes (it is itself waiting for the sender) must not hang the process. The text travels as a
// copy, so a notification handled after the sender went on still shows what was sent.
constexpr auto kSendLimit = std::chrono::seconds(10);
} // namespace

void NotifyQueue::post(Notification n) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (closed_)
            return;
        queue_.emplace_back(next_seq_++, std::move(n));
    }
    cv_.notify_all();
}

void NotifyQueue::send(Notification n) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (closed_)
        return;
    const uint64_t seq = next_seq_++;
    queue_.emplace_back(seq, std::move(n));
    cv_.notify_all();
    cv_.wait_for(lock, kSendLimit, [&] { return closed_ || handled_seq_ > seq; });
}

bool NotifyQueue::take(Notification& n, uint64_t& seq, int wait_ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (queue_.empty() && wait_ms > 0)
        cv_.wait_for(lock, std::chrono::milliseconds(wait_ms),
                     [&] { return closed_ || !queue_.empty(); });
    if (queue_.empty() || closed_)
        return false;
    seq = queue_.front().first;
    n = std::move(queue_.front().second);
    queue_.pop_front();
    return true;
}

void NotifyQueue::done(uint64_t seq) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        handled_seq_ = seq + 1;
    }
    cv_.notify_all();
}

void NotifyQueue::close() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
        queue_.clear();
    }
    cv_.notify_all();
}

bool NotifyQueue::closed() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return closed_;
}
