/*
 * A mutex-guarded table of texts under UTF-16 keys, loaded from and saved to XML: each attribute
 * of a named child of "root" is stored as "attribute name", and a value attribute also under the
 * bare name. Lookups convert the key to UTF-16 and return a pointer into the stored text. A
 * duplicate add or a missing key goes through ReportError, which can end the process. The
 * process-wide string table is created during static initialisation, and table_text reads from it.
 */
#include "core/var_container.h"
#include "core/report_error.h"
#include "core/text.h"
#include "platform/file.h"

#include <tinyxml.h>

#include <algorithm>
#include <cstdint>

namespace {

// The parser recurses once per element level; the files of this shape are two levels deep.
constexpr int kMaxNesting = 64;
// The string table and the game configuration are a few kilobytes.
constexpr size_t kMaxFileSize = 16u << 20;

// Looks for ".xml" anywhere in the path, so "a.xml.bak" passes as well.
bool xml_path(const std::string& path) {
    return path.size() >= 4 && path.find(".xml") != std::string::npos;
}

// A cheap scan of the markup, so that a deeply nested file is refused before the recursive
// parser sees it. Errs on the side of counting too deep.
bool nesting_within(std::string_view s, int max_depth) {
    // Depth is open tags minus closing tags; self-closing tags do not count. Example: <root><item
    // name="a>b"/></root> reaches depth 1 only, because the quoted '>' is skipped and "/>" closes
    // the item.
    int depth = 0;
    size_t i = 0;
    while ((i = s.find('<', i)) != std::string_view::npos) {
        const std::string_view rest = s.substr(i);
        size_t end;
        // Comments, CDATA sections and declarations jump to their terminators without changing the
        // depth.
        if (rest.starts_with("<!--")) {
            end = s.find("-->", i + 4);
        } else if (rest.starts_with("<![CDATA[")) {
            end = s.find("]]>", i + 9);
        } else if (rest.starts_with("<?") || rest.starts_with("<!")) {
            end = s.find('>', i + 2);
        } else if (rest.starts_with("</")) {
            end = s.find('>', i + 2);
            // Kept at zero or above, so stray closing tags cannot offset later opens.
            if (depth > 0)
                --depth;
        } else {
            // An element's tag: quoted attribute values may hold '>'.
            end = i + 1;
            char quote = 0;
            for (; end < s.size(); ++end) {
                const char c = s[end];
                if (quote) {
                    if (c == quote)
                        quote = 0;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '>') {
                    break;
                }
            }
            // A tag that runs to the end of the data counts as open too, which only errs towards
            // refusing.
            if (end >= s.size() || s[end - 1] != '/') {
                if (++depth > max_depth)
                    return false;
            }
        }
        if (end == std::string_view::npos || end >= s.size())
            return true; // unterminated: the parser stops there with an error
        i = end + 1;
    }
    return true;
}

// CR LF and a lone CR both become LF: "a\r\r\nb" gives "a\n\nb".
std::string normalise_line_ends(const std::string& data) {
    std::string out;
    out.reserve(data.size());
    for (size_t i = 0; i < data.size(); ++i) {
        if (data[i] == '\r') {
            out += '\n';
            if (i + 1 < data.size() && data[i + 1] == '\n')
                ++i;
        } else {
            out += data[i];
        }
    }
    return out;
}

bool fits(const std::u16string& s) {
    return s.size() <= kConversionLimit;
}

} // namespace

bool var_container::add(std::string_view value, std::string_view key) {
    const std::u16string wide_key = utf8_to_utf16(key);
    {
        std::lock_guard<std::mutex> lock(lock_);
        // try_emplace leaves an existing entry untouched, so the first value added under a key
        // stays.
        if (entries_.try_emplace(wide_key, value).second)
            return true;
    }
    // Reported after the lock is released: a front end that answers the box on a thread which
    // itself looks up a text must not wait for this container.
    ReportError("Couldn't add <%s> twice to var_container", key);
    return false;
}

// Unlike find, which is silent, a missing key is reported here before nullptr is returned.
const char* var_container::get(std::string_view key) {
    if (const char* value = find(key))
        return value;
    ReportError("Couldn't find <%s> in var_container", key);
    return nullptr;
}

const char* var_container::find(std::string_view key) {
    const std::u16string wide_key = utf8_to_utf16(key);
    std::lock_guard<std::mutex> lock(lock_);
    const auto it = entries_.find(wide_key);
    // The pointer refers to the text stored in the table.
    return it == entries_.end() ? nullptr : it->second.c_str();
}

// Examples: " -42 " gives -42 and "abc" gives 0. A missing key gives 0 after the report.
int var_container::get_int(std::string_view key) {
    const char* value = get(key);
    if (!value)
        return 0;
    std::string_view text(value);
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    // wcstol in base 10 with a 32-bit long.
    size_t i = 0;
    // Trimming above removes only spaces; tabs and other whitespace before the sign are skipped
    // here.
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    int64_t number = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        number = std::min<int64_t>(number * 10 + (text[i] - '0'), int64_t(1) << 32);
    number = negative ? -number : number;
    return static_cast<int>(std::clamp<int64_t>(number, INT32_MIN, INT32_MAX));
}

bool var_container::remove(std::string_view key) {
    const std::u16string wide_key = utf8_to_utf16(key);
    std::lock_guard<std::mutex> lock(lock_);
    return entries_.erase(wide_key) > 0;
}

void var_container::clear() {
    std::lock_guard<std::mutex> lock(lock_);
    entries_.clear();
}

// Existing entries are kept, so a key that is loaded twice is reported as a duplicate by add. The
// order of steps is the path check, open, the size cap, a full read, the nesting scan, and then
// the parse.
bool var_container::load(const std::string& path) {
    if (!xml_path(path))
        return false;
    platform::File file;
    if (!file.open(path, platform::OpenMode::Read))
        return false;
    const int64_t size = file.size();
    // The cap is 16 << 20 bytes, 16 MiB.
    if (size < 0 || static_cast<uint64_t>(size) > kMaxFileSize)
        return false;
    std::string data(static_cast<size_t>(size), '\0');
    if (!file.read_exact(data.data(), data.size()))
        return false;
    file.close();
    if (!nesting_within(data, kMaxNesting))
        return false;

    TiXmlDocument doc;
    doc.Parse(normalise_line_ends(data).c_str(), nullptr, TIXML_DEFAULT_ENCODING);
    if (doc.Error())
        return false;
    const TiXmlElement* root = nullptr;
    // Takes the first top-level element named "root", skipping the declaration and comments before
    // it.
    for (const TiXmlNode* node = doc.FirstChild(); node; node = node->NextSibling()) {
        if (node->ToElement() && node->ValueStr() == "root") {
            root = node->ToElement();
            break;
        }
    }
    if (!root)
        return false;
    const TiXmlElement* item = root->FirstChildElement();
    // A root without children fails the load. Once items exist, the load succeeds even when every
    // item is skipped.
    if (!item)
        return false;

    // Example: <item name="title" value="Hello" tip="x"/> adds "name title" = "title", "value
    // title" = "Hello", "title" = "Hello" and "tip title" = "x".
    for (; item; item = item->NextSiblingElement()) {
        const char* name_attr = item->Attribute("name");
        if (!name_attr)
            continue;
        // Texts longer than the conversion buffers hold add nothing.
        const std::u16string name = utf8_to_utf16(name_attr);
        if (!fits(name))
            continue;
        // The round trip through UTF-16 turns malformed bytes into U+FFFD, in keys and values
        // alike.
        const std::string item_name = utf16_to_utf8(name);
        for (const TiXmlAttribute* a = item->FirstAttribute(); a; a = a->Next()) {
            const std::u16string attr = utf8_to_utf16(a->Name());
            const std::u16string value = utf8_to_utf16(a->Value());
            if (!fits(attr) || !fits(value))
                continue;
            const std::string value8 = utf16_to_utf8(value);
            add(value8, utf16_to_utf8(attr) + " " + item_name);
            if (attr == u"value")
                add(value8, item_name);
        }
    }
    return true;
}

// Rebuilds items only from keys that hold a space. The first space splits the attribute from the
// item name, and entries with the same item name gather on one element. Each key searches the
// items linearly.
bool var_container::save(const std::string& path) {
    if (!xml_path(path))
        return false;
    TiXmlDocument doc;
    doc.LinkEndChild(new TiXmlDeclaration("1.0", "UTF-8", ""));
    auto* root = static_cast<TiXmlElement*>(doc.LinkEndChild(new TiXmlElement("root")));
    {
        std::lock_guard<std::mutex> lock(lock_);
        for (const auto& [wide_key, value] : entries_) {
            const std::string key = utf16_to_utf8(wide_key);
            const size_t space = key.find(' ');
            if (space == std::string::npos)
                continue; // plain keys come back from the value attributes
            // Here the limit is compared with UTF-8 byte counts.
            if (key.size() > kConversionLimit || value.size() > kConversionLimit)
                continue;
            const std::string attr = key.substr(0, space);
            const std::string item_name = key.substr(space + 1);
            TiXmlElement* item = nullptr;
            for (TiXmlElement* e = root->FirstChildElement(); e; e = e->NextSiblingElement()) {
                const char* n = e->Attribute("name");
                if (n && item_name == n) {
                    item = e;
                    break;
                }
            }
            if (!item) {
                item = static_cast<TiXmlElement*>(root->LinkEndChild(new TiXmlElement("item")));
                item->SetAttribute("name", item_name);
            }
            item->SetAttribute(attr, value);
        }
    }
    // The game shares this file on Windows: CR LF everywhere, whatever the platform.
    TiXmlPrinter printer;
    printer.SetIndent("    ");
    printer.SetLineBreak("\r\n");
    doc.Accept(&printer);
    // Prepends the UTF-8 byte order mark.
    const std::string data = "\xEF\xBB\xBF" + printer.Str();
    return platform::write_file_atomic(path, data);
}

namespace {
// Runs during static initialisation. A failed load leaves an empty table, so later lookups report
// every key as missing.
var_container* create_string_table(bool& loaded) {
    auto* table = new var_container; // lives until the process ends
    loaded = table->load("launcher/launcher_table.xml");
    return table;
}
} // namespace

// A constant-initialised variable, so it already holds false before create_string_table writes to
// it, whatever the initialisation order.
bool string_table_loaded = false;
var_container* string_table = create_string_table(string_table_loaded);

// Never returns null: a missing key yields "" after the report.
const char* table_text(const char* key) {
    if (!string_table)
        return ""; // asked before the table exists (static initialisation of another file)
    const char* text = string_table->get(key ? key : "");
    return text ? text : "";
}
