#pragma once
// Version texts ("%d.%d.%d.%d" or "%d.%d.%d"), their successors, and the version stamped into
// an executable file.
#include <string>

// Replaces `version` by its successor: the last of three or four numbers plus one, rewritten
// without leading zeros. False (text unchanged) when the text has fewer than three numbers or
// the last number cannot grow.
bool NextVersion(std::string& version);

// The file version of an executable: for a Windows (PE) file the "080403a8" FileVersion string
// of its version resource, else its fixed file version; for an ELF file the text in its
// ".orvel_version" section (stamped by the build). False, `out` untouched, when there is none.
bool GetFileVersionString(const std::string& path, std::string& out);
