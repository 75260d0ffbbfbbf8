#pragma once
// An open file. Operations return false (or -1) on failure with the reason in
// platform::last_error(). Move-only; closes on destruction.
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

enum class OpenMode {
    Read,         // existing file, read only
    ReadWrite,    // existing file, read and write
    OpenOrCreate, // read and write; created empty when absent, content kept when present
    CreateAlways, // read and write; created or truncated
    CreateNew,    // read and write; fails when the file exists
};

class File {
  public:
    File() = default;
    ~File();
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    bool open(const std::string& path, OpenMode mode);
    void close();
    bool is_open() const { return handle_ >= 0; }

    // Reads up to `size` bytes; returns the count (0 at the end) or -1.
    int64_t read(void* buffer, size_t size);
    // Reads exactly `size` bytes or fails.
    bool read_exact(void* buffer, size_t size);
    // Reads at an absolute offset without moving the position (pread).
    bool read_at(uint64_t offset, void* buffer, size_t size);
    // Writes all `size` bytes or fails.
    bool write(const void* buffer, size_t size);
    bool write_at(uint64_t offset, const void* buffer, size_t size);
    bool seek(uint64_t offset);
    int64_t position() const;
    int64_t size() const;
    // Sets the file's end at the current position.
    bool set_end();
    bool truncate(uint64_t size);
    // Flushes file data and metadata to the disk.
    bool sync();

    intptr_t native_handle() const { return handle_; }

  private:
    intptr_t handle_ = -1;
};

// Whole-file helpers.
bool read_file(const std::string& path, std::string& out);
// Writes `data` to a temporary file beside `path`, syncs it and renames it over `path`.
bool write_file_atomic(const std::string& path, std::string_view data);

} // namespace platform
