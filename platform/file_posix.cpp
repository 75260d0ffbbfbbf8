/*
 * Implements File over a raw POSIX descriptor, retrying calls cut short by EINTR; the exact and
 * positioned calls also loop over short transfers. open maps each OpenMode to open flags, always
 * adding close-on-exec, and refuses folders. Failure reasons stay in errno, which close keeps
 * intact so cleanup can't hide them. write_file_atomic writes a uniquely named temporary file,
 * syncs it, renames it over the target and syncs the parent folder.
 */
#include "platform/error.h"
#include "platform/file.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

File::~File() {
    close();
}

File::File(File&& other) noexcept : handle_(other.handle_) {
    other.handle_ = -1;
}

File& File::operator=(File&& other) noexcept {
    // Without this check a self-move would close its own descriptor.
    if (this != &other) {
        close();
        handle_ = other.handle_;
        other.handle_ = -1;
    }
    return *this;
}

bool File::open(const std::string& path, OpenMode mode) {
    close();
    int flags = O_CLOEXEC;
    switch (mode) {
    case OpenMode::Read:
        flags |= O_RDONLY;
        break;
    case OpenMode::ReadWrite:
        flags |= O_RDWR;
        break;
    case OpenMode::OpenOrCreate:
        flags |= O_RDWR | O_CREAT;
        break;
    case OpenMode::CreateAlways:
        flags |= O_RDWR | O_CREAT | O_TRUNC;
        break;
    case OpenMode::CreateNew:
        flags |= O_RDWR | O_CREAT | O_EXCL;
        break;
    }
    int fd;
    do {
        // The 0644 mode matters only when the file is created and is narrowed by the process
        // umask.
        fd = ::open(path.c_str(), flags, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return false;
    // Windows refuses to open a folder as a file; so do we.
    struct stat st {};
    // If fstat itself fails the descriptor is kept.
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        errno = EISDIR;
        return false;
    }
    handle_ = fd;
    return true;
}

void File::close() {
    if (handle_ >= 0) {
        // Closing must not replace the errno of the failure that led here.
        const int saved = errno;
        ::close(static_cast<int>(handle_));
        errno = saved;
        handle_ = -1;
    }
}

int64_t File::read(void* buffer, size_t size) {
    if (handle_ < 0) {
        errno = EBADF;
        return -1;
    }
    ssize_t n;
    do {
        n = ::read(static_cast<int>(handle_), buffer, size);
    } while (n < 0 && errno == EINTR);
    return n;
}

bool File::read_exact(void* buffer, size_t size) {
    auto* p = static_cast<char*>(buffer);
    while (size > 0) {
        const int64_t n = read(p, size);
        if (n < 0)
            return false;
        // A zero-byte read means end of file: asking 10 bytes of a 6-byte file reads 6, then 0,
        // and fails with EIO.
        if (n == 0) {
            errno = EIO; // the file ended early
            return false;
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool File::read_at(uint64_t offset, void* buffer, size_t size) {
    auto* p = static_cast<char*>(buffer);
    while (size > 0) {
        // pread leaves the file position alone, so the offset is advanced here.
        const ssize_t n = ::pread(static_cast<int>(handle_), p, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0) {
            errno = EIO;
            return false;
        }
        p += n;
        offset += static_cast<uint64_t>(n);
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool File::write(const void* buffer, size_t size) {
    const auto* p = static_cast<const char*>(buffer);
    while (size > 0) {
        const ssize_t n = ::write(static_cast<int>(handle_), p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool File::write_at(uint64_t offset, const void* buffer, size_t size) {
    const auto* p = static_cast<const char*>(buffer);
    while (size > 0) {
        const ssize_t n = ::pwrite(static_cast<int>(handle_), p, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        p += n;
        offset += static_cast<uint64_t>(n);
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool File::seek(uint64_t offset) {
    return ::lseek(static_cast<int>(handle_), static_cast<off_t>(offset), SEEK_SET) >= 0;
}

int64_t File::position() const {
    return ::lseek(static_cast<int>(handle_), 0, SEEK_CUR);
}

int64_t File::size() const {
    struct stat st {};
    if (fstat(static_cast<int>(handle_), &st) != 0)
        return -1;
    return st.st_size;
}

bool File::set_end() {
    // A failed position query (-1) fails the call before any truncation.
    const int64_t pos = position();
    return pos >= 0 && truncate(static_cast<uint64_t>(pos));
}

bool File::truncate(uint64_t size) {
    int rc;
    do {
        rc = ::ftruncate(static_cast<int>(handle_), static_cast<off_t>(size));
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
}

bool File::sync() {
    return ::fsync(static_cast<int>(handle_)) == 0;
}

bool read_file(const std::string& path, std::string& out) {
    out.clear();
    File f;
    if (!f.open(path, OpenMode::Read))
        return false;
    char buffer[65536];
    for (;;) {
        // A read error leaves the bytes read so far in out.
        const int64_t n = f.read(buffer, sizeof buffer);
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        out.append(buffer, static_cast<size_t>(n));
    }
}

namespace {
std::string parent_of(const std::string& path) {
    // "a.txt" gives ".", "/a" gives "/" and "d/a" gives "d".
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}
} // namespace

bool write_file_atomic(const std::string& path, std::string_view data) {
    static std::atomic<unsigned> counter{0};
    // Process id plus a shared counter give each call its own name, as in "path.tmp<pid>.<n>".
    const std::string temp =
        path + ".tmp" + std::to_string(getpid()) + "." + std::to_string(counter.fetch_add(1));
    File f;
    // CreateNew refuses a leftover name instead of writing into it.
    if (!f.open(temp, OpenMode::CreateNew))
        return false;
    // Keep the permissions of the file being replaced.
    struct stat st {};
    // A new target keeps the mode open gave the temporary file.
    if (::stat(path.c_str(), &st) == 0)
        fchmod(static_cast<int>(f.native_handle()), st.st_mode & 07777);
    // On failure the temporary file is removed and the original errno restored.
    if (!f.write(data.data(), data.size()) || !f.sync()) {
        const int saved = errno;
        f.close();
        ::unlink(temp.c_str());
        errno = saved;
        return false;
    }
    f.close();
    // rename replaces the target in one step on the same file system, so readers see the old or
    // the new content.
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const int saved = errno;
        ::unlink(temp.c_str());
        errno = saved;
        return false;
    }
    // Syncing the folder makes the rename itself durable; if the folder can't be opened the write
    // still counts as done.
    const int dir = ::open(parent_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

} // namespace platform
