/*
 * POSIX versions of the file-system helpers, each built on one or a few system calls (stat,
 * unlink, rename, mkdir, statvfs, readdir), with the failure reason left in errno. remove_tree
 * relies on list_directory to enumerate each folder and recurses into every entry before removing
 * the folder itself. copy_file writes into a uniquely named temporary file next to the target,
 * syncs it, and only then renames it over the target. The path helpers treat '/' as the only
 * separator and do no normalisation.
 */
#include "platform/file.h"
#include "platform/fs.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace platform {

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

bool is_directory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_regular_file(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

int64_t file_size(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    return st.st_size;
}

bool remove_file(const std::string& path) {
    return ::unlink(path.c_str()) == 0;
}

bool remove_directory(const std::string& path) {
    return ::rmdir(path.c_str()) == 0;
}

bool remove_tree(const std::string& path) {
    struct stat st {};
    // A path that is already gone counts as removed; any other lstat failure is a failure.
    if (::lstat(path.c_str(), &st) != 0)
        return errno == ENOENT;
    // Links are removed, never followed.
    if (!S_ISDIR(st.st_mode))
        return ::unlink(path.c_str()) == 0;
    std::vector<DirEntry> entries;
    if (!list_directory(path, entries))
        return false;
    bool ok = true;
    for (const auto& e : entries)
        ok = remove_tree(join_path(path, e.name)) && ok;
    // rmdir fails while any entry survived, so a partial failure leaves the folder and the
    // reported result false.
    return ::rmdir(path.c_str()) == 0 && ok;
}

bool copy_file(const std::string& from, const std::string& to) {
    File in;
    if (!in.open(from, OpenMode::Read))
        return false;
    struct stat st {};
    // The mode comes from the open descriptor, so the bits copied belong to the file actually
    // being read.
    if (fstat(static_cast<int>(in.native_handle()), &st) != 0)
        return false;
    // The process id plus a per-process atomic counter keeps concurrent copies from sharing a
    // temporary name; pid 4321 and counter 7 give "<to>.copy4321.7".
    static std::atomic<unsigned> counter{0};
    const std::string temp =
        to + ".copy" + std::to_string(getpid()) + "." + std::to_string(counter.fetch_add(1));
    File out;
    if (!out.open(temp, OpenMode::CreateNew))
        return false;
    // Only the permission, setuid/setgid and sticky bits (07777) are applied, not the file-type
    // bits.
    bool ok = fchmod(static_cast<int>(out.native_handle()), st.st_mode & 07777) == 0;
    char buffer[65536];
    while (ok) {
        const int64_t n = in.read(buffer, sizeof buffer);
        // A read of 0 is end of file and ends the copy normally; a negative read fails it.
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        ok = out.write(buffer, static_cast<size_t>(n));
    }
    // The data is synced before the rename so the target is only ever replaced by contents that
    // were flushed.
    ok = ok && out.sync();
    out.close();
    if (ok && ::rename(temp.c_str(), to.c_str()) == 0)
        return true;
    // errno from the failing step is kept across the cleanup unlink so the caller sees that reason
    // and not the unlink's.
    const int saved = errno;
    ::unlink(temp.c_str());
    errno = saved;
    return false;
}

bool rename_over(const std::string& from, const std::string& to) {
    return ::rename(from.c_str(), to.c_str()) == 0;
}

bool create_directory(const std::string& path) {
    if (::mkdir(path.c_str(), 0755) == 0)
        return true;
    // A folder that already exists counts as success; a non-folder of that name does not.
    return errno == EEXIST && is_directory(path);
}

bool create_directories(const std::string& path) {
    if (path.empty())
        return false;
    if (is_directory(path))
        return true;
    // Each prefix that ends before a '/' is created in turn. The search starts at 1 so a leading
    // '/' never yields an empty prefix. For "/a/b/c" this creates "/a" and "/a/b", and the final
    // call makes "/a/b/c".
    for (size_t pos = path.find('/', 1); pos != std::string::npos; pos = path.find('/', pos + 1)) {
        const std::string part = path.substr(0, pos);
        if (!create_directory(part))
            return false;
    }
    return create_directory(path);
}

int64_t free_space(const std::string& path) {
    struct statvfs sv {};
    // An empty path asks about the current folder.
    if (::statvfs(path.empty() ? "." : path.c_str(), &sv) != 0)
        return -1;
    // f_bavail counts the blocks free to unprivileged users, and f_frsize is the size of those
    // blocks.
    return static_cast<int64_t>(sv.f_bavail) * static_cast<int64_t>(sv.f_frsize);
}

bool sync_directory(const std::string& path) {
    // The folder itself is opened read-only so fsync can flush its entries.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

bool set_read_only(const std::string& path, bool read_only) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return false;
    mode_t mode = st.st_mode & 07777;
    // Setting read-only clears the write bits of owner, group and others. Clearing it restores
    // only the owner's bit, so 0664 becomes 0444 and then comes back as 0644.
    mode = read_only ? (mode & ~static_cast<mode_t>(0222)) : (mode | S_IWUSR);
    return ::chmod(path.c_str(), mode) == 0;
}

bool is_read_only(const std::string& path) {
    struct stat st {};
    // Read-only here means no write bit for anyone in the mode; ownership and the caller's
    // identity are not considered.
    return ::stat(path.c_str(), &st) == 0 && (st.st_mode & 0222) == 0;
}

bool set_executable(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return false;
    // Execute permission is added for owner, group and others, and every other bit is kept.
    return ::chmod(path.c_str(), (st.st_mode & 07777) | 0111) == 0;
}

bool list_directory(const std::string& path, std::vector<DirEntry>& out) {
    out.clear();
    DIR* dir = ::opendir(path.c_str());
    if (!dir)
        return false;
    while (dirent* d = ::readdir(dir)) {
        const std::string name = d->d_name;
        if (name == "." || name == "..")
            continue;
        DirEntry e;
        e.name = name;
        // d_type saves a stat per entry. Only an unknown type or a link is stat'ed through the
        // path, so a link to a folder counts as a folder.
        if (d->d_type == DT_DIR)
            e.is_directory = true;
        else if (d->d_type == DT_UNKNOWN || d->d_type == DT_LNK)
            e.is_directory = is_directory(join_path(path, name));
        out.push_back(std::move(e));
    }
    ::closedir(dir);
    // readdir gives no order, so the entries are sorted by the byte order of their names.
    std::sort(out.begin(), out.end(),
              [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
    return true;
}

std::string join_path(const std::string& a, const std::string& b) {
    if (a.empty())
        return b;
    if (b.empty())
        return a;
    // No second separator is added when `a` already ends in '/'.
    if (a.back() == '/')
        return a + b;
    return a + '/' + b;
}

std::string parent_path(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return "";
    // A name directly under the root has "/" as its parent, and a bare name has "". "a/b/" gives
    // "a/b".
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string file_name(const std::string& path) {
    const auto slash = path.find_last_of('/');
    // A path ending in '/' gives "".
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string current_directory() {
    std::string buffer(4096, '\0');
    if (!::getcwd(buffer.data(), buffer.size()))
        return "";
    // getcwd writes a NUL-terminated string, so the buffer is cut at the first NUL; a longer path
    // makes getcwd fail and the result is "".
    buffer.resize(buffer.find('\0'));
    return buffer;
}

bool set_current_directory(const std::string& path) {
    return ::chdir(path.c_str()) == 0;
}

std::string make_temp_directory(const std::string& prefix) {
    const char* base = std::getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp. mkdtemp replaces the six X's in place, which is
    // why the pattern itself is returned.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + prefix + "XXXXXX";
    if (!::mkdtemp(pattern.data()))
        return "";
    return pattern;
}

} // namespace platform
