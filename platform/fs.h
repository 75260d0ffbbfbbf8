#pragma once
// File-system helpers. Paths use '/' on POSIX; failures leave the reason in last_error().
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

constexpr char kPathSeparator = '/';

bool exists(const std::string& path);
bool is_directory(const std::string& path);
bool is_regular_file(const std::string& path);
// Size of a regular file, -1 when it does not exist or is no regular file.
int64_t file_size(const std::string& path);
bool remove_file(const std::string& path);
bool remove_directory(const std::string& path); // empty folders only
bool remove_tree(const std::string& path);
// Copies `from` to `to`, replacing `to`; keeps the permission bits.
bool copy_file(const std::string& from, const std::string& to);
// Renames `from` to `to`, replacing `to` atomically when it exists.
bool rename_over(const std::string& from, const std::string& to);
// Creates the folder and its missing parents; true when it exists afterwards.
bool create_directories(const std::string& path);
bool create_directory(const std::string& path);
// Bytes free for an ordinary user on the disk that holds `path`; -1 on failure.
int64_t free_space(const std::string& path);
// Syncs a folder's entries (after a rename into it).
bool sync_directory(const std::string& path);
bool set_read_only(const std::string& path, bool read_only);
bool is_read_only(const std::string& path);
bool set_executable(const std::string& path);

struct DirEntry {
    std::string name;
    bool is_directory = false;
};
// The entries of a folder without "." and "..", sorted by name; false when it can't be read.
bool list_directory(const std::string& path, std::vector<DirEntry>& out);

// Joins two path pieces with the platform's separator.
std::string join_path(const std::string& a, const std::string& b);
std::string parent_path(const std::string& path);
std::string file_name(const std::string& path);
std::string current_directory();
bool set_current_directory(const std::string& path);
// A unique temporary folder under the system's temporary folder.
std::string make_temp_directory(const std::string& prefix);

} // namespace platform
