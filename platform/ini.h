#pragma once
// Settings files with the semantics of the Windows profile functions: section and key names
// match without regard to ASCII letter case, values are trimmed, a missing key reads as the
// default, at most 511 characters are returned. Writing a key creates it (and its section)
// when absent and leaves every other line untouched; the file is replaced atomically.
#include <string>

namespace platform {

std::string ini_read(const std::string& path, const std::string& section, const std::string& key,
                     const std::string& default_value = "");
bool ini_write(const std::string& path, const std::string& section, const std::string& key,
               const std::string& value);

} // namespace platform
