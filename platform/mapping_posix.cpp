#include "platform/mapping.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/error.h"

namespace platform {

namespace {
// The address handed out for empty views; never dereferenced by callers.
const uint8_t empty_view[1] = {0};
} // namespace

uint32_t allocation_granularity() {
    const long page = sysconf(_SC_PAGESIZE);
    return page > 0 ? static_cast<uint32_t>(page) : 4096u;
}

FileMapping::~FileMapping() {
    close();
}

MappingStatus FileMapping::create(const File& file) {
    close();
    if (!file.is_open()) {
        set_last_error(EBADF);
        return MappingStatus::Failed;
    }
    // A duplicate descriptor keeps the mapping independent of the File object's own lifetime
    // rules, as a Windows mapping handle is.
    const int fd = fcntl(static_cast<int>(file.native_handle()), F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        return MappingStatus::Failed;
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        set_last_error(err);
        return MappingStatus::Failed;
    }
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    if (size > 0) {
        void* p = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
        if (p == MAP_FAILED) {
            const int err = errno;
            ::close(fd);
            set_last_error(err);
            return MappingStatus::Failed;
        }
        base_ = static_cast<const uint8_t*>(p);
    }
    handle_ = fd;
    size_ = size;
    return MappingStatus::Ok;
}

void FileMapping::close() {
    if (base_ != nullptr)
        munmap(const_cast<uint8_t*>(base_), size_);
    base_ = nullptr;
    if (handle_ >= 0)
        ::close(static_cast<int>(handle_));
    handle_ = -1;
    size_ = 0;
}

const uint8_t* FileMapping::map_view(uint64_t offset, size_t length) const {
    if (handle_ < 0 || offset % allocation_granularity() != 0 || offset > size_ ||
        length > size_ - offset) {
        set_last_error(EINVAL);
        return nullptr;
    }
    if (length == 0)
        return empty_view;
    return base_ + offset;
}

// Views are windows of the one mapping, released with it in close().
void FileMapping::unmap_view(const uint8_t*, size_t) {}

} // namespace platform
