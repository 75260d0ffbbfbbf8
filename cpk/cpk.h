#pragma once
// An open .cpk package archive: the item table in memory, items found by the hash of their
// lower-cased path, item bytes read through read-only mapped views, and (cpk_writer.cpp) the
// changes that add and free items.
//
// Only one archive operation may run at a time in the process: the update thread is the only
// user inside the launcher. Failures are shown through ReportError before an operation returns.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "cpk/cpk_format.h"
#include "cpk/name_hash.h"
#include "platform/file.h"
#include "platform/mapping.h"

// One opened item (CPK::OpenFile); owned by the caller until CPK::CloseFile.
struct CPKFile {
    std::string name;              // full path inside the archive, names in their stored case
    CPKEntry entry;                // the item's table entry
    const uint8_t* view = nullptr; // base of the mapped view
    size_t view_length = 0;
    const uint8_t* data = nullptr;  // first raw byte at the requested offset
    uint32_t avail = 0;             // raw bytes mapped from data on (data, then tail)
    const uint8_t* plain = nullptr; // decoded bytes (data itself when nothing was decoded)
    std::vector<uint8_t> decoded;   // owns plain when the item was decoded
    uint32_t size = 0;              // UnpackedSize
    bool packed = false;            // compression mode is not 1
};

class CPK {
  public:
    CPK();
    ~CPK();
    CPK(const CPK&) = delete;
    CPK& operator=(const CPK&) = delete;

    // Opens an existing archive. False without a report when no file is at `path`; a file that
    // is not a sound archive is reported and not opened. `read_only` opens the file without
    // write access (tools that only read); the writer then fails on the first write.
    bool Load(const std::string& path, bool read_only = false);
    // Loads the archive at `path`, or creates a new, empty one (140124 bytes) when there is none.
    bool Create(const std::string& path);
    // Commits and closes the archive; always true. The object can be loaded again.
    bool Unload();
    // Ends the writing session: syncs the archive and drops its journal, so the changes so far
    // survive a crash. Until then a crash rolls the archive back to where the session began
    // (the next Load or Create restores it). False (reported) when the sync fails.
    bool Commit();
    // Sessions are journaled unless this is turned off (only to measure what the journal
    // costs: without it a crash can leave an archive that does not load).
    void EnableJournal(bool enabled) { journal_enabled_ = enabled; }

    bool IsOpen() const { return open_; }
    const std::string& Path() const { return path_; }
    const CPKHeader& Header() const { return header_; }
    const CPKEntry& Entry(uint32_t index) const { return table_[index]; }

    // Table index of the live entry with `hash`, or -1.
    int GetTableIndex(uint32_t hash) const;
    // The item's own name (the last path component, stored case).
    bool ReadItemName(uint32_t hash, std::string& name);
    // The item's full path (stored case, backslashes); hash 0 gives "".
    bool GetFullName(uint32_t hash, std::string& out);
    // Hashes of the live files (directories) whose parent is `parent_hash`, in table order.
    bool ListFiles(uint32_t parent_hash, std::vector<uint32_t>& out) const;
    bool ListDirectories(uint32_t parent_hash, std::vector<uint32_t>& out) const;

    // Maps the live item at table `index`, `offset` bytes into its region. Unless `raw`, a packed
    // item is decoded whole (pass offset 0). Large stored items with flag 0x04 are mapped in
    // windows of 8 MiB: move the window with `offset`. Returns nullptr on failure.
    CPKFile* OpenFile(int index, uint32_t offset, bool raw);
    void CloseFile(CPKFile* file);

    // --- Writer ---------------------------------------------------------------------------
    // Adds the directory `name` below `parent_hash` (0 = root); an existing item of that path
    // is kept and its hash returned. 0xFFFFFFFF on failure.
    uint32_t AddDirectory(std::string_view name, uint32_t parent_hash);
    // Adds or replaces the file item named by the last component of `inner_path` below
    // `parent_hash`, copying the stored bytes and tail of `source_item` (opened raw at offset 0
    // from entry `source_index` of `source`) unchanged. Closes `source_item` in every case.
    bool AddFileFrom(CPK& source, int source_index, CPKFile* source_item,
                     std::string_view inner_path, uint32_t parent_hash);
    // Adds or replaces the file item `name` below `parent_hash` from bytes already in their
    // stored form: `data` (PackedSize bytes) and `tail` (name, two zeros, trailer).
    bool AddFileData(std::string_view name, uint32_t parent_hash, uint32_t flags,
                     uint32_t unpacked_size, std::span<const uint8_t> data,
                     std::span<const uint8_t> tail);
    // Frees the live item `hash` (a directory with everything below it) and saves.
    bool RemoveItem(uint32_t hash);
    // Writes the header and the table.
    bool SaveTable();

    bool IncreaseTable();
    int FindFreeEntry(uint32_t hash);
    uint32_t FindFreeSpace(uint32_t size);
    void FreeEntry(int index);
    bool SeekAndExtend(uint32_t offset);
    bool AppendPath(std::string& path, std::string_view name);
    bool MakeItemPath(std::string& out, std::string_view source_path, uint32_t parent_hash);
    bool WriteItemTail(int index, std::string_view name);

  private:
    // What an insertion changed, so a failure can put the table back as it was.
    struct Undo {
        CPKHeader header;
        int inserted = -1; // index given by FindFreeEntry
        int cut_free = -1; // free entry whose region FindFreeSpace shortened
        uint32_t cut_offset = 0;
        uint32_t cut_size = 0;
        bool bytes_written = false; // item bytes may have overwritten the old table
    };
    void Reset();
    bool Open(const std::string& path, bool read_only, bool create);
    bool CheckTable(std::string& why) const;
    bool ListItems(uint32_t parent_hash, bool directories, std::vector<uint32_t>& out) const;
    void EnsureTableSize(uint32_t capacity);
    uint32_t FindFreeSpace(uint32_t size, Undo& undo);
    void UndoInsert(Undo& undo);
    void MarkDirty(uint32_t lo, uint32_t hi);
    // Makes sure the session's journal is on the disk; called before every write to the file.
    bool BeginJournal();
    // Inserts a file entry shaped like `source` (flags, sizes, tail size) for the item path made
    // from `inner_path` and `parent_hash`, finds room, lets `write_bytes` write data and tail at
    // the chosen offset and saves; any failure puts the table back.
    bool PlaceFile(std::string_view inner_path, uint32_t parent_hash, const CPKEntry& source,
                   const std::function<bool(uint32_t offset)>& write_bytes);

    std::string path_;
    bool open_ = false;
    platform::File file_;
    platform::FileMapping mapping_;
    CPKHeader header_;
    std::vector<CPKEntry> table_;
    // The table as the file holds it, kept in step with table_ for the entries not yet marked
    // dirty, so a save encodes only what changed.
    std::vector<uint8_t> table_bytes_;
    std::unordered_set<uint32_t> live_;
    std::vector<int32_t> free_list_;     // table indexes of free entries
    std::vector<int32_t> free_position_; // per table index: position in free_list_ or -1
    uint32_t granularity_ = 0;

    bool journal_enabled_ = true;
    bool journaling_ = false; // the journal of this session is on the disk
    // Free-list positions below this were free in the journaled table; entries freed during
    // the session sit above it and keep their bytes until the commit, for a rollback.
    size_t reusable_free_ = 0;
    uint64_t held_bytes_ = 0; // bytes of the regions freed during the session

    // Part of the table that differs from the file since the last save; the table is written
    // whole when it moved or grew.
    uint32_t dirty_lo_ = 0;
    uint32_t dirty_hi_ = 0;
    uint32_t saved_table_offset_ = 0;
    uint32_t saved_capacity_ = 0;
};

// Writes `size` bytes. When the write fails and `retry_offset` is not 0xFFFFFFFF, waits for the
// disk of the current folder to have room (asking Retry/Cancel through the prompter) and writes
// again at `retry_offset`. False when the user cancels or the write cannot be made.
bool WriteWithRetry(platform::File& file, const void* bytes, size_t size, uint32_t retry_offset);
