#include "net/chunk_queue.h"

#include <new>

namespace {
constexpr size_t kMaxSpare = 4;
}

ChunkQueue::ChunkQueue(size_t max_bytes) : max_bytes_(max_bytes) {
    event_.set();
}

bool ChunkQueue::Push(const char* data, size_t length) {
    std::vector<char> copy;
    {
        std::lock_guard<std::mutex> g(lock_);
        if (!spare_.empty()) {
            copy.swap(spare_.back());
            spare_.pop_back();
        }
    }
    try {
        copy.assign(data, data + length); // copied outside the lock
    } catch (const std::bad_alloc&) {
        return false;
    }
    {
        std::lock_guard<std::mutex> g(lock_);
        try {
            chunks_.push_back(std::move(copy));
        } catch (const std::bad_alloc&) {
            return false;
        }
        bytes_ += length;
        ++count_;
    }
    event_.set();
    return true;
}

bool ChunkQueue::Pop(std::vector<char>& out) {
    if (count_.load() == 0)
        return false;
    {
        std::lock_guard<std::mutex> g(lock_);
        if (chunks_.empty())
            return false;
        out.swap(chunks_.front());
        if (chunks_.front().capacity() > 0 && spare_.size() < kMaxSpare)
            spare_.push_back(std::move(chunks_.front()));
        chunks_.pop_front();
        bytes_ -= out.size();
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
    if (!full())
        return true;
    space_.wait(timeout_ms);
    return !full();
}
