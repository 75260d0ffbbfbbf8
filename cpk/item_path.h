#pragma once
// Item paths inside archives use the backslash; paths on disk use the platform's separator.
// Everything that turns an archive path into a disk path goes through here.
#include <string>
#include <string_view>

// True when `item_path` (a relative archive path, components separated by '\') stays inside the
// folder it is written below: not empty; no empty, "." or ".." component (nor one of dots and
// spaces only, which Windows reads as such); no leading separator, drive ("C:") or stream (":");
// no '/' (a separator on disk); no control characters.
bool IsSafeItemPath(std::string_view item_path);

// The disk path of a safe item path, relative: '\' becomes the platform separator.
std::string ItemPathToDiskPath(std::string_view item_path);

// An archive path typed by a user or taken from disk: '/' becomes '\', leading separators go.
std::string ToItemPath(std::string_view path);
