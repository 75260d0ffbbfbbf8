#pragma once
// Read-only mappings of a whole file and views into them.
//
// A mapping covers the file as large as it was when the mapping was made; views must lie inside
// that range (bytes appended later are not visible through it). A view's file offset must be a
// multiple of allocation_granularity(): 64 KiB on Windows, the page size on POSIX.
#include <cstddef>
#include <cstdint>

#include "platform/file.h"

namespace platform {

uint32_t allocation_granularity();

enum class MappingStatus {
    Ok,
    Failed,        // the system refused; the reason is in last_error()
    AlreadyExists, // Windows only: a mapping of that name existed (never on POSIX)
};

class FileMapping {
  public:
    FileMapping() = default;
    ~FileMapping();
    FileMapping(const FileMapping&) = delete;
    FileMapping& operator=(const FileMapping&) = delete;

    // Maps `file` read-only at its current size. `file` must stay open while views exist.
    MappingStatus create(const File& file);
    void close();
    bool is_open() const { return handle_ >= 0; }
    uint64_t size() const { return size_; }

    // A read-only view of `length` bytes at `offset`, or nullptr when the range is not inside the
    // mapping, the offset is not aligned or the system refuses. A view of 0 bytes is valid (and
    // must not be read). Release with unmap_view; no view outlives close().
    const uint8_t* map_view(uint64_t offset, size_t length) const;
    static void unmap_view(const uint8_t* view, size_t length);

  private:
    intptr_t handle_ = -1;
    uint64_t size_ = 0;
    // POSIX maps the whole file once: a view per item would cost a TLB shootdown per unmap.
    const uint8_t* base_ = nullptr;
};

} // namespace platform
