#pragma once
// A thread-safe dictionary of texts, filled from and written to XML files of one shape
// (<root><item name="N" value="V" .../></root>). Keys are ordered by UTF-16 code units.
// Texts are UTF-8 at this interface.
#include <map>
#include <mutex>
#include <string>
#include <string_view>

class var_container {
  public:
    var_container() = default;
    var_container(const var_container&) = delete;
    var_container& operator=(const var_container&) = delete;

    // Inserts (key, value) if the key is absent. A present key keeps its value; reported.
    bool add(std::string_view value, std::string_view key);
    // The stored value, valid until the entry is removed or the container cleared or
    // destroyed; nullptr (reported) when absent.
    const char* get(std::string_view key);
    // The value read as a decimal number: spaces trimmed, then wcstol rules, clamped to 32 bits.
    int get_int(std::string_view key);
    bool remove(std::string_view key);
    void clear();
    // Adds the entries of an XML file. False for a path without ".xml" (case-sensitive),
    // a missing, unreadable or malformed file, no root element or no items in it, and for a
    // file over 16 MiB or nested deeper than 64 elements. A name or value longer than
    // kConversionLimit UTF-16 units adds nothing. Duplicate keys are reported; the first wins.
    bool load(const std::string& path);
    // Writes the composite entries ("attribute item") as XML with a UTF-8 byte-order mark and
    // CR LF line ends, replacing the file atomically. False for a path without ".xml" or when
    // the file can't be written. Keys or values longer than kConversionLimit bytes are skipped.
    bool save(const std::string& path);

    // Lookup without a report (nullptr when absent). Not part of the original interface; used
    // where absence is normal.
    const char* find(std::string_view key);

  private:
    std::mutex lock_;
    std::map<std::u16string, std::string> entries_;
};

// The process-wide string table, created and loaded from "launcher/launcher_table.xml"
// (relative to the working directory) during static initialisation.
extern var_container* string_table;
extern bool string_table_loaded;

// string_table->get(key), or "" when the key is missing (the container reports it).
const char* table_text(const char* key);
