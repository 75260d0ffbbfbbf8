#pragma once
// A thread-safe FIFO of byte chunks between a socket thread and its consumer.
#include <atomic>
#include <cstddef>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/event.h"

class ChunkQueue {
  public:
    // `max_bytes` bounds what a producer should queue (see WaitForSpace); 0 means no bound.
    explicit ChunkQueue(size_t max_bytes = 0);
    ChunkQueue(const ChunkQueue&) = delete;
    ChunkQueue& operator=(const ChunkQueue&) = delete;

    // Appends a copy of the bytes and sets the event. False only when memory runs out.
    bool Push(const char* data, size_t length);
    // Takes the oldest chunk into `out` (whose old buffer the queue keeps for reuse); false
    // when the queue is empty.
    bool Pop(std::vector<char>& out);
    void Clear();

    int count() const { return count_.load(); }
    size_t bytes() const { return bytes_.load(); }
    bool full() const { return max_bytes_ != 0 && bytes_.load() >= max_bytes_; }

    // Set by every Push; consumers wait on it for a bounded time.
    platform::Event& event() { return event_; }
    // Waits at most `timeout_ms` for the queue to drop below its bound; true when it has.
    bool WaitForSpace(int timeout_ms);
    // Wakes a producer waiting for space (used when stopping).
    void WakeProducer() { space_.set(); }

  private:
    const size_t max_bytes_;
    std::mutex lock_;
    std::deque<std::vector<char>> chunks_;
    // Buffers handed back by Pop, reused by Push: a download then moves its bytes through a
    // few warm buffers instead of mapping fresh memory for every block.
    std::vector<std::vector<char>> spare_;
    std::atomic<int> count_{0};
    std::atomic<size_t> bytes_{0};
    platform::Event event_;
    platform::Event space_;
};
