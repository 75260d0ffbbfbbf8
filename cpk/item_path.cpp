#include "cpk/item_path.h"

#include "core/paths.h"
#include "platform/fs.h"

bool IsSafeItemPath(std::string_view item_path) {
    // Inside an archive '/' is an ordinary character, but on disk it separates folders.
    if (item_path.find('/') != std::string_view::npos || !is_safe_relative_path(item_path))
        return false;
    size_t start = 0;
    while (start <= item_path.size()) {
        size_t end = item_path.find('\\', start);
        if (end == std::string_view::npos)
            end = item_path.size();
        const std::string_view part = item_path.substr(start, end - start);
        // Empty parts, and dots and spaces only, which Windows trims to "." or "..".
        if (part.find_first_not_of(". ") == std::string_view::npos)
            return false;
        start = end + 1;
    }
    return true;
}

std::string ItemPathToDiskPath(std::string_view item_path) {
    std::string out(item_path);
    for (char& c : out) {
        if (c == '\\')
            c = platform::kPathSeparator;
    }
    return out;
}

std::string ToItemPath(std::string_view path) {
    std::string out(path);
    for (char& c : out) {
        if (c == '/')
            c = '\\';
    }
    const size_t first = out.find_first_not_of('\\');
    return first == std::string::npos ? std::string() : out.substr(first);
}
