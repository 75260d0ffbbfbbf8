#pragma once
// A thread-safe FIFO of byte chunks between a socket thread and its consumer.
//
// Chunk storage circulates: a producer takes a buffer with Acquire, fills it (a socket reads
// straight into it) and pushes it; Pop hands it to the consumer and keeps the consumer's
// previous buffer for the next Acquire. A download thus moves its bytes through a few warm
// buffers with no copy between the socket and the file.
#include <atomic>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/event.h"

class Chunk {
  public:
    Chunk() = default;
    Chunk(Chunk&& o) noexcept { *this = std::move(o); }
    Chunk& operator=(Chunk&& o) noexcept {
        data_ = std::move(o.data_);
        capacity_ = o.capacity_;
        size_ = o.size_;
        o.capacity_ = o.size_ = 0;
        return *this;
    }

    char* data() { return data_.get(); }
    const char* data() const { return data_.get(); }
    size_t size() const { return size_; }
    size_t capacity() const { return capacity_; }
    bool empty() const { return size_ == 0; }
    // At most capacity(); the bytes are left as they are.
    void set_size(size_t n) { size_ = n < capacity_ ? n : capacity_; }

  private:
    friend class ChunkQueue;
    std::unique_ptr<char[]> data_;
    size_t capacity_ = 0;
    size_t size_ = 0;
};

class ChunkQueue {
  public:
    // `max_bytes` bounds what a producer should queue (see WaitForSpace); 0 means no bound.
    explicit ChunkQueue(size_t max_bytes = 0);
    ChunkQueue(const ChunkQueue&) = delete;
    ChunkQueue& operator=(const ChunkQueue&) = delete;

    // Makes `chunk` hold at least `capacity` bytes, from the pool when it can (size 0
    // afterwards). False only when memory runs out.
    bool Acquire(Chunk& chunk, size_t capacity);
    // Appends the chunk (left empty) and sets the event. An empty chunk is not queued.
    void Push(Chunk&& chunk);
    // Appends a copy of the bytes and sets the event. False only when memory runs out.
    bool Push(const char* data, size_t length);
    // Takes the oldest chunk into `out` (whose old buffer the queue keeps for reuse); false
    // when the queue is empty.
    bool Pop(Chunk& out);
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
    std::deque<Chunk> chunks_;
    std::vector<Chunk> spare_;
    std::atomic<int> count_{0};
    std::atomic<size_t> bytes_{0};
    platform::Event event_;
    platform::Event space_;
};
