/*
 * Chunks pass from producer to consumer through a mutex-guarded deque, while count_ and bytes_ are
 * atomics so count(), bytes(), full() and Pop's first test need no lock. Buffers circulate:
 * Acquire keeps a chunk's own buffer if big enough, else takes a large enough spare, else
 * allocates. Pop swaps the front chunk with the caller's, so the caller's old buffer becomes a
 * spare (at most kMaxSpare are kept). Push sets event_ for the consumer and Pop sets space_ for a
 * producer blocked in WaitForSpace.
 */
#include "net/chunk_queue.h"

#include <cstring>
#include <new>

namespace {
// Spares beyond this are freed in Pop rather than pooled.
constexpr size_t kMaxSpare = 4;
}

ChunkQueue::ChunkQueue(size_t max_bytes) : max_bytes_(max_bytes) {
    event_.set();
}

bool ChunkQueue::Acquire(Chunk& chunk, size_t capacity) {
    chunk.size_ = 0;
    if (chunk.capacity_ >= capacity)
        return true;
    {
        std::lock_guard<std::mutex> g(lock_);
        // Walks the spares from the back, so the most recently returned buffer is tried first.
        for (size_t i = spare_.size(); i-- > 0;) {
            if (spare_[i].capacity_ >= capacity) {
                chunk = std::move(spare_[i]);
                spare_.erase(spare_.begin() + static_cast<std::ptrdiff_t>(i));
                chunk.size_ = 0;
                return true;
            }
        }
    }
    // Left uninitialised: every byte handed on is written first.
    chunk.data_.reset(new (std::nothrow) char[capacity]);
    // On allocation failure the old buffer is already gone, so capacity drops to 0 to match.
    chunk.capacity_ = chunk.data_ ? capacity : 0;
    return chunk.data_ != nullptr;
}

void ChunkQueue::Push(Chunk&& chunk) {
    const size_t length = chunk.size_;
    if (length == 0)
        return;
    {
        std::lock_guard<std::mutex> g(lock_);
        chunks_.push_back(std::move(chunk));
        bytes_ += length;
        ++count_;
    }
    chunk = Chunk();
    event_.set();
}

bool ChunkQueue::Push(const char* data, size_t length) {
    Chunk copy;
    if (!Acquire(copy, length))
        return false;
    std::memcpy(copy.data(), data, length); // outside the lock
    copy.size_ = length;
    Push(std::move(copy));
    return true;
}

bool ChunkQueue::Pop(Chunk& out) {
    // A lock-free first look; the deque is checked again under the lock.
    if (count_.load() == 0)
        return false;
    {
        std::lock_guard<std::mutex> g(lock_);
        if (chunks_.empty())
            return false;
        // After the swap the front slot holds the caller's old buffer, which is pooled if it has
        // storage and the pool has room, otherwise freed by pop_front.
        std::swap(out, chunks_.front());
        Chunk& old = chunks_.front();
        if (old.capacity_ > 0 && spare_.size() < kMaxSpare)
            spare_.push_back(std::move(old));
        chunks_.pop_front();
        // out now holds the popped chunk, so its size is what leaves the queue.
        bytes_ -= out.size_;
        --count_;
    }
    space_.set();
    return true;
}

void ChunkQueue::Clear() {
    std::lock_guard<std::mutex> g(lock_);
    chunks_.clear();
    spare_.clear();
    bytes_ = 0;
    count_ = 0;
}

bool ChunkQueue::WaitForSpace(int timeout_ms) {
    // With no bound (max_bytes 0) full() is always false and this returns at once.
    if (!full())
        return true;
    space_.wait(timeout_ms);
    return !full();
}
