#include "platform/ini.h"
#include "platform/file.h"
#include "platform/fs.h"

#include <vector>

namespace platform {

namespace {

constexpr size_t kMaxValue = 511; // the profile functions' 512-character buffers

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back()))
        s.remove_suffix(1);
    return s;
}

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i]))
            return false;
    return true;
}

struct Line {
    std::string_view text;   // without the line end
    std::string_view ending; // "\r\n", "\n" or "" for a last line without one
};

std::vector<Line> split_lines(std::string_view data) {
    std::vector<Line> lines;
    size_t pos = 0;
    while (pos < data.size()) {
        const size_t nl = data.find('\n', pos);
        if (nl == std::string_view::npos) {
            lines.push_back({data.substr(pos), {}});
            break;
        }
        size_t end = nl;
        if (end > pos && data[end - 1] == '\r')
            --end;
        lines.push_back({data.substr(pos, end - pos), data.substr(end, nl + 1 - end)});
        pos = nl + 1;
    }
    return lines;
}

// "[name]" gives the trimmed name; anything else gives false.
bool section_name(std::string_view line, std::string_view& name) {
    line = trim(line);
    if (line.size() < 2 || line.front() != '[')
        return false;
    const size_t close = line.find(']');
    if (close == std::string_view::npos)
        return false;
    name = trim(line.substr(1, close - 1));
    return true;
}

// "key = value" gives the trimmed key and value; comments and lines without '=' give false.
bool key_line(std::string_view line, std::string_view& key, std::string_view& value) {
    const std::string_view t = trim(line);
    if (t.empty() || t.front() == ';')
        return false;
    const size_t eq = t.find('=');
    if (eq == std::string_view::npos)
        return false;
    key = trim(t.substr(0, eq));
    value = trim(t.substr(eq + 1));
    return true;
}

bool has_line_break(std::string_view s) {
    return s.find_first_of("\r\n") != std::string_view::npos;
}

} // namespace

std::string ini_read(const std::string& path, const std::string& section, const std::string& key,
                     const std::string& default_value) {
    std::string data;
    std::string result = default_value;
    if (read_file(path, data)) {
        bool in_section = false;
        for (const Line& line : split_lines(data)) {
            std::string_view name, k, v;
            if (section_name(line.text, name)) {
                if (in_section)
                    break; // only the first section of that name is read
                in_section = same_name(name, section);
            } else if (in_section && key_line(line.text, k, v) && same_name(k, key)) {
                result = std::string(v);
                break;
            }
        }
    }
    if (result.size() > kMaxValue)
        result.resize(kMaxValue);
    return result;
}

bool ini_write(const std::string& path, const std::string& section, const std::string& key,
               const std::string& value) {
    // A line break would let a value add lines (and so keys) of its own.
    if (has_line_break(section) || has_line_break(key) || has_line_break(value) ||
        trim(key).empty() || key.find('=') != std::string::npos)
        return false;
    std::string data;
    // A missing file is created; one that exists but can't be read is never replaced.
    if (!read_file(path, data) && exists(path))
        return false;
    const std::vector<Line> lines = split_lines(data);
    std::string_view eol = "\r\n";
    for (const Line& l : lines)
        if (!l.ending.empty()) {
            eol = l.ending;
            break;
        }
    const std::string entry = key + "=" + value;

    // Where the key is, or after which line it goes.
    long replace = -1, insert_after = -1;
    bool in_section = false, found_section = false;
    for (size_t i = 0; i < lines.size() && replace < 0; ++i) {
        std::string_view name, k, v;
        if (section_name(lines[i].text, name)) {
            if (found_section && in_section)
                break; // the first matching section is the one that is read
            in_section = same_name(name, section);
            if (in_section) {
                found_section = true;
                insert_after = static_cast<long>(i);
            }
        } else if (in_section) {
            if (key_line(lines[i].text, k, v) && same_name(k, key))
                replace = static_cast<long>(i);
            else if (!trim(lines[i].text).empty())
                insert_after = static_cast<long>(i);
        }
    }

    std::string out;
    out.reserve(data.size() + entry.size() + section.size() + 8);
    for (size_t i = 0; i < lines.size(); ++i) {
        const Line& l = lines[i];
        const bool insert_here =
            replace < 0 && found_section && static_cast<long>(i) == insert_after;
        const bool section_follows = !found_section && i + 1 == lines.size();
        out += static_cast<long>(i) == replace ? std::string_view(entry) : l.text;
        // A last line without a line end gets one when something is written after it.
        out += l.ending.empty() && (insert_here || section_follows) ? eol : l.ending;
        if (insert_here) {
            out += entry;
            out += eol;
        }
    }
    if (!found_section) {
        out += "[" + section + "]";
        out += eol;
        out += entry;
        out += eol;
    }
    return write_file_atomic(path, out);
}

} // namespace platform
