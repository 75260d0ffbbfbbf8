/*
 * Splits paths into components at either separator, checks outside paths component by component,
 * and walks the disk one component at a time so that a name which exists under another letter case
 * is reused. CreateDirectoryPath builds on resolve_path: it resolves each prefix before creating
 * it, so folders that already exist in any case are reused, not duplicated.
 */
#include "core/paths.h"

#include <vector>

#include "core/text.h"
#include "platform/fs.h"

namespace {

// Empty pieces are dropped, so "a//b\" gives "a" and "b"; the loop runs up to i == size so that
// the last piece is flushed without a trailing separator.
std::vector<std::string_view> components(std::string_view path) {
    std::vector<std::string_view> out;
    size_t start = 0;
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '\\' || path[i] == '/') {
            if (i > start)
                out.push_back(path.substr(start, i - start));
            start = i + 1;
        }
    }
    return out;
}

} // namespace

bool is_safe_relative_path(std::string_view path) {
    // A drive form such as "C:x" passes this test but is refused by the ':' check below.
    if (path.empty() || path[0] == '/' || path[0] == '\\')
        return false;
    for (unsigned char c : path)
        if (c < 0x20 || c == 0x7f || c == ':')
            return false;
    const auto parts = components(path);
    if (parts.empty())
        return false;
    for (std::string_view part : parts)
        if (part == "." || part == "..")
            return false;
    return true;
}

std::string resolve_path(const std::string& base, std::string_view relative) {
    std::string path = base;
    bool matching = true; // once a component is missing, the rest cannot exist either
    for (std::string_view part : components(relative)) {
        std::string name(part);
        if (matching) {
            // An empty base probes the current folder as ".", but the result keeps no "./" prefix
            // (see the join at the end of the loop).
            const std::string direct = platform::join_path(path.empty() ? "." : path, name);
            if (!platform::exists(direct)) {
                std::vector<platform::DirEntry> entries;
                bool found = false;
                // A listing that fails counts as not found: the name stays as written, and every
                // later component skips the disk. When several names differ only in case, the
                // first one listed wins.
                if (platform::list_directory(path.empty() ? "." : path, entries)) {
                    for (const platform::DirEntry& e : entries) {
                        if (equals_ignore_case(e.name, name)) {
                            name = e.name;
                            found = true;
                            break;
                        }
                    }
                }
                matching = found;
            }
        }
        path = path.empty() ? name : platform::join_path(path, name);
    }
    return path;
}

// Each step resolves one more component onto `current`; for example "Data/Maps" with an existing
// "data" gives "data/Maps". The second is_directory check after a failed create accepts a folder
// made by someone else in between.
bool CreateDirectoryPath(std::string_view path) {
    const bool absolute = !path.empty() && (path[0] == '/' || path[0] == '\\');
    std::string current = absolute ? "/" : "";
    for (std::string_view part : components(path)) {
        current = resolve_path(current, part);
        if (!platform::is_directory(current) && !platform::create_directory(current) &&
            !platform::is_directory(current))
            return false;
    }
    // An empty relative path leaves `current` empty and returns false.
    return !current.empty() && platform::is_directory(current);
}
