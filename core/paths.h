#pragma once
// Paths that come from outside (archives, patches, directory listings, servers): checked before
// use, and matched against the disk the way the game's Windows file system would.
#include <string>
#include <string_view>

// True when `path` (components separated by '\' or '/') stays inside the folder it is meant
// for: not empty, no "." or ".." component, not absolute, no drive ("C:") or UNC form, no ':'
// anywhere (streams) and no control characters.
bool is_safe_relative_path(std::string_view path);

// Joins `relative` to `base` on disk. Each component that exists under another letter case is
// used with its case on disk (names that differ only in case are one file on Windows); the
// others are taken as written. `relative` must be safe (see above).
std::string resolve_path(const std::string& base, std::string_view relative);

// Creates every folder of `path` (separated by '\' or '/'), the last component included;
// existing folders (in any letter case) are used as they are. Relative paths start at the
// current folder. True when the whole path exists as a folder afterwards.
bool CreateDirectoryPath(std::string_view path);
