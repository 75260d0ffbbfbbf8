/*
 * Opens or creates an archive, reads its header and item table into memory, checks them, and then
 * serves items by name hash. Open validates the header and then every table entry. It builds live_
 * (the set of live hashes), free_list_ (indices of free entries) and free_position_ (a reverse
 * index into free_list_), and maps the file. Afterwards, GetTableIndex binary-searches the table
 * by Crc. GetFullName follows parent hashes, reading each name from the tail stored after an
 * item's packed data. OpenFile maps an item's region and decodes packed items through
 * CompressFilter. Load or Create must succeed before OpenFile; Unload calls Commit and then Reset.
 */
#include "cpk/cpk.h"

#include <algorithm>
#include <new>

#include "cpk/compress_filter.h"
#include "cpk/cpk_journal.h"
#include "cpk/cpk_report.h"
#include "platform/fs.h"

namespace {
// Reads until `size` bytes came or the file ended; -1 when the read failed.
int64_t ReadUpTo(platform::File& file, void* buffer, size_t size) {
    // Loops because a single read may return fewer bytes than asked. A zero read means end of
    // file, so a short count is returned rather than -1.
    size_t done = 0;
    while (done < size) {
        const int64_t n = file.read(static_cast<uint8_t*>(buffer) + done, size - done);
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        done += static_cast<size_t>(n);
    }
    return static_cast<int64_t>(done);
}

// No full path can have more components than this (one-byte names and separators).
constexpr uint32_t kMaxDepth = (kCpkMaxPath + 1) / 2;
} // namespace

// The granularity sets where OpenFile may start a view.
CPK::CPK() : granularity_(platform::allocation_granularity()) {
    // The table has room for the initial capacity even before any archive is opened.
    EnsureTableSize(kCpkInitialCapacity);
}

CPK::~CPK() = default;

// Only grows. New slots of free_position_ start at -1, and table_bytes_ holds the raw bytes of
// capacity entries.
void CPK::EnsureTableSize(uint32_t capacity) {
    if (table_.size() < capacity) {
        table_.resize(capacity);
        free_position_.resize(capacity, -1);
    }
    if (table_bytes_.size() < size_t(capacity) * kCpkEntrySize)
        table_bytes_.resize(size_t(capacity) * kCpkEntrySize, 0);
}

void CPK::Reset() {
    // The mapping was created from file_, so it is closed first.
    mapping_.close();
    file_.close();
    header_ = CPKHeader();
    path_.clear();
    // Reset fills the vectors instead of shrinking them, so the capacity reached so far is kept.
    std::fill(table_.begin(), table_.end(), CPKEntry());
    std::fill(table_bytes_.begin(), table_bytes_.end(), 0);
    std::fill(free_position_.begin(), free_position_.end(), -1);
    free_list_.clear();
    live_.clear();
    open_ = false;
    dirty_lo_ = dirty_hi_ = 0;
    journaling_ = false;
    reusable_free_ = 0;
    held_bytes_ = 0;
}

bool CPK::Unload() {
    // Does nothing when no archive is open; the result is always true.
    if (open_) {
        Commit();
        Reset();
    }
    return true;
}

bool CPK::Load(const std::string& path, bool read_only) {
    return Open(path, read_only, false);
}

bool CPK::Create(const std::string& path) {
    return Open(path, false, true);
}

bool CPK::Open(const std::string& path, bool read_only, bool create) {
    // Any open archive is committed and reset before the new path is touched.
    Unload();
    live_.clear();
    // A session that a crash cut short is rolled back before anything reads the archive.
    if (!RestoreCpkJournal(path))
        return false;
    // Existence decides between the two branches: Create on an existing path opens it read-write,
    // and Load on a missing path fails without a report.
    const bool exists = platform::exists(path);
    if (!exists && !create)
        return false;
    path_ = path;

    if (!exists) {
        header_ = NewArchiveHeader();
        // Built beside the target and renamed into place once synced, so a crash leaves either
        // no archive or a complete empty one.
        const std::string temp = path + ".new";
        if (!file_.open(temp, platform::OpenMode::CreateAlways)) {
            ReportCpkError("OpenFileFailed", path);
            Reset();
            return false;
        }
        uint8_t head[kCpkHeaderSize];
        EncodeHeader(header_, head);
        // A new archive holds only the header and an all-empty table of the initial capacity.
        const std::vector<uint8_t> zero_table(size_t(kCpkInitialCapacity) * kCpkEntrySize);
        if (!WriteWithRetry(file_, head, sizeof(head), 0xFFFFFFFF) ||
            !WriteWithRetry(file_, zero_table.data(), zero_table.size(), 0xFFFFFFFF) ||
            !file_.sync() || !platform::rename_over(temp, path)) {
            ReportCpkError("FailInWriteToCPK");
            Reset();
            platform::remove_file(temp);
            return false;
        }
        const std::string parent = platform::parent_path(path);
        // Syncs the directory so that the rename itself reaches the disk.
        platform::sync_directory(parent.empty() ? "." : parent);
    } else {
        if (!file_.open(path,
                        read_only ? platform::OpenMode::Read : platform::OpenMode::ReadWrite)) {
            ReportCpkError("OpenFileFailed", path);
            Reset();
            return false;
        }
        uint8_t head[kCpkHeaderSize];
        const int64_t got = ReadUpTo(file_, head, sizeof(head));
        if (got != static_cast<int64_t>(sizeof(head))) {
            // A non-negative short count means the file ended early, which gets an extra report;
            // -1 means the read failed.
            if (got >= 0)
                ReportError("CE_CANNOT_READ_DISC_FILE");
            ReportCpkError("ReadCPKHeadFailed", path);
            Reset();
            return false;
        }
        DecodeHeader(head, header_);
        if (header_.Magic != kCpkMagic) {
            ReportCpkError("UnknowCPKFormat", path);
            Reset();
            return false;
        }
        // The header decides how much is read and where later writes go: check it first.
        const uint64_t file_size = static_cast<uint64_t>(std::max<int64_t>(file_.size(), 0));
        // Computed in 64 bits so the product cannot overflow. For example, 100 entries at
        // TableOffset T end at T + 100 * kCpkEntrySize, and FileEnd must equal that: the table is
        // the last thing in the file.
        const uint64_t table_end =
            uint64_t(header_.TableOffset) + uint64_t(header_.TableCapacity) * kCpkEntrySize;
        const char* why = nullptr;
        // Capacity is checked first because it bounds the allocation in EnsureTableSize below.
        if (header_.TableCapacity > kCpkMaxCapacity)
            why = "table capacity beyond the format's limit";
        else if (header_.TableOffset < kCpkHeaderSize || table_end > file_size)
            why = "item table outside the file";
        else if (header_.FileEnd != table_end)
            why = "end of file field does not match the table";
        else if (header_.EntryCount > header_.TableCapacity)
            why = "more entries than the table holds";
        if (why != nullptr) {
            ReportCpkError("CorruptCPKFile", path, why);
            Reset();
            return false;
        }
        EnsureTableSize(header_.TableCapacity);
        if (!file_.seek(header_.TableOffset)) {
            ReportCpkError("CPKSeekError", path, header_.TableOffset);
            Reset();
            return false;
        }
        const size_t table_bytes = size_t(header_.TableCapacity) * kCpkEntrySize;
        uint8_t* raw = table_bytes_.data();
        const int64_t got_table = ReadUpTo(file_, raw, table_bytes);
        if (got_table != static_cast<int64_t>(table_bytes)) {
            if (got_table >= 0)
                ReportError("CE_CANNOT_READ_DISC_FILE");
            ReportCpkError("ReadCPKTableFailed", path);
            Reset();
            return false;
        }
        // Every slot is decoded, including those past EntryCount, so CheckTable can require that
        // they are unused.
        for (uint32_t i = 0; i < header_.TableCapacity; ++i)
            DecodeEntry(raw + size_t(i) * kCpkEntrySize, table_[i]);
        std::string problem;
        if (!CheckTable(problem)) {
            ReportCpkError("CorruptCPKFile", path, problem);
            Reset();
            return false;
        }
        for (uint32_t i = 0; i < header_.TableCapacity; ++i) {
            if (table_[i].live())
                live_.insert(table_[i].Crc);
        }
        // For free entries 3 and 7: free_list_ = {3, 7}, free_position_[3] = 0 and
        // free_position_[7] = 1; every other slot is -1.
        for (uint32_t i = 0; i < header_.TableCapacity; ++i) {
            if (table_[i].is_free()) {
                free_position_[i] = static_cast<int32_t>(free_list_.size());
                free_list_.push_back(static_cast<int32_t>(i));
            } else {
                free_position_[i] = -1;
            }
        }
    }

    // Both branches end here, so a newly created archive is mapped as well.
    switch (mapping_.create(file_)) {
    case platform::MappingStatus::Ok:
        break;
    case platform::MappingStatus::AlreadyExists:
        ReportCpkError("FileMappingAlreadyExist", path);
        Reset();
        return false;
    case platform::MappingStatus::Failed:
        ReportCpkError("CreateFileMappingFailed", path);
        Reset();
        return false;
    }
    // Snapshot of the table's place and size as it was when opened, with the count of free entries
    // at that time.
    saved_table_offset_ = header_.TableOffset;
    saved_capacity_ = header_.TableCapacity;
    dirty_lo_ = dirty_hi_ = 0;
    reusable_free_ = free_list_.size();
    open_ = true;
    return true;
}

// Everything later code trusts about the table: regions inside the file, tails the reader can
// hold, free regions where writing cannot hurt the header or the table, unused entries empty and
// parent chains that end.
bool CPK::CheckTable(std::string& why) const {
    const uint64_t file_size = static_cast<uint64_t>(std::max<int64_t>(file_.size(), 0));
    for (uint32_t i = 0; i < header_.TableCapacity; ++i) {
        const CPKEntry& e = table_[i];
        const uint64_t end = uint64_t(e.Offset) + e.PackedSize + e.TailSize;
        // Slots at or past EntryCount must carry neither the in-use nor the free flag.
        if (i >= header_.EntryCount && (e.Flags & (kCpkInUse | kCpkFree)) != 0) {
            why = "entry " + std::to_string(i) + " is used beyond the entry count";
            return false;
        }
        if (e.is_free()) {
            // A free region must lie between the header and the start of the table.
            if (e.Offset < kCpkHeaderSize || end > header_.TableOffset) {
                why = "free region of entry " + std::to_string(i) + " outside the data area";
                return false;
            }
        } else if (e.live()) {
            if (end > file_size) {
                why = "item region of entry " + std::to_string(i) + " outside the file";
                return false;
            }
            // ReadItemName reads a tail into a stack buffer of kCpkMaxTailSize bytes.
            if (e.TailSize > kCpkMaxTailSize) {
                why = "tail of entry " + std::to_string(i) + " too long";
                return false;
            }
            // A stored item is served straight from its view with UnpackedSize as its size, so
            // that size must fit in the data. The size 0xFFFFFFFF is left to OpenFile, which
            // refuses it.
            if (!e.is_directory() && e.mode() == kCpkModeStored && e.UnpackedSize != 0xFFFFFFFF &&
                e.UnpackedSize > e.PackedSize) {
                why = "stored entry " + std::to_string(i) + " larger than its data";
                return false;
            }
        }
    }
    // Depth of every live item's parent chain, memoised so the check stays O(n log n).
    std::vector<uint16_t> depth(header_.EntryCount, 0);
    std::vector<uint32_t> walk;
    for (uint32_t i = 0; i < header_.EntryCount; ++i) {
        // A depth of zero means not yet computed. Each item is walked once, and a walk stops at an
        // item whose depth is already known.
        if (!table_[i].live() || depth[i] != 0)
            continue;
        walk.clear();
        uint32_t at = i;
        uint32_t base = 0;
        for (;;) {
            walk.push_back(at);
            if (walk.size() > kMaxDepth) {
                why = "parent chain of entry " + std::to_string(i) + " does not end";
                return false;
            }
            const uint32_t parent = table_[at].ParentCrc;
            // A parent hash of zero marks a top-level item.
            const int p = parent == 0 ? -1 : GetTableIndex(parent);
            if (p < 0)
                break; // root, or a parent that cannot be found: the chain ends here
            if (depth[p] != 0) {
                base = depth[p];
                break;
            }
            at = static_cast<uint32_t>(p);
        }
        // A loop never reaches a known depth, because depths are stored only after a walk ends.
        // Its walk therefore grows until the check inside the loop stops it.
        if (base + walk.size() > kMaxDepth) {
            why = "parent chain of entry " + std::to_string(i) + " does not end";
            return false;
        }
        // For i -> a -> top level: walk = {i, a}, base = 0, so depth[a] = 1 and depth[i] = 2.
        for (size_t k = 0; k < walk.size(); ++k)
            depth[walk[k]] = static_cast<uint16_t>(base + walk.size() - k);
    }
    return true;
}

// Assumes the first EntryCount entries are sorted by Crc, and matches only live ones. Because lo
// moves to mid rather than mid + 1, the hi == lo + 1 check is what ends the loop. With one entry,
// mid = 0 is tested and the search stops.
int CPK::GetTableIndex(uint32_t hash) const {
    uint32_t hi = header_.EntryCount;
    uint32_t lo = 0;
    if (hi == 0)
        return -1;
    while (lo != hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        const CPKEntry& e = table_[mid];
        if (e.Crc == hash && e.live())
            return static_cast<int>(mid);
        if (hi == lo + 1)
            break;
        if (hash < e.Crc)
            hi = mid;
        else
            lo = mid;
    }
    return -1;
}

bool CPK::ReadItemName(uint32_t hash, std::string& name) {
    const int index = GetTableIndex(hash);
    if (index < 0)
        return false;
    const CPKEntry& e = table_[index];
    const uint64_t at = uint64_t(e.Offset) + e.PackedSize;
    // The tail starts right after the packed data, and its offset must fit in 32 bits.
    if (!e.live() || at > 0xFFFFFFFFu || e.TailSize > kCpkMaxTailSize)
        return false;
    // Through the file handle: items written after the archive was opened lie beyond the mapping.
    uint8_t tail[kCpkMaxTailSize];
    if (!file_.seek(at))
        return false;
    const int64_t got = ReadUpTo(file_, tail, e.TailSize);
    if (got < 0)
        return false;
    // A short tail is still used, with a report. The name ends at the first zero byte or at the
    // last byte read.
    if (got < static_cast<int64_t>(e.TailSize))
        ReportError("CE_CANNOT_READ_DISC_FILE");
    size_t len = 0;
    while (len < static_cast<size_t>(got) && tail[len] != 0)
        ++len;
    name.assign(reinterpret_cast<const char*>(tail), len);
    return true;
}

bool CPK::GetFullName(uint32_t hash, std::string& out) {
    // Hash zero is the root, whose full path is empty.
    if (hash == 0) {
        out.clear();
        return true;
    }
    std::string path;
    if (!ReadItemName(hash, path))
        return false;
    int index = GetTableIndex(hash);
    if (index < 0)
        return false;
    std::string parent_name;
    // Every step makes the path longer, so the length limit also ends a chain that loops.
    while (table_[index].ParentCrc != 0) {
        const uint32_t parent = table_[index].ParentCrc;
        if (!ReadItemName(parent, parent_name))
            return false;
        // Parent names are prepended with a backslash: an item "a" under "dir" becomes "dir\a".
        path = parent_name + '\\' + path;
        if (path.size() >= kCpkMaxPath + 1) {
            ReportCpkError("TooLongFileName", path);
            return false;
        }
        index = GetTableIndex(parent);
        if (index < 0)
            return false;
    }
    out = std::move(path);
    return true;
}

// A linear scan, so hashes come out in table order. A parent hash of 0 lists top-level items; the
// result is always true.
bool CPK::ListItems(uint32_t parent_hash, bool directories, std::vector<uint32_t>& out) const {
    out.clear();
    for (uint32_t i = 0; i < header_.EntryCount; ++i) {
        const CPKEntry& e = table_[i];
        if (e.live() && e.ParentCrc == parent_hash && e.is_directory() == directories)
            out.push_back(e.Crc);
    }
    return true;
}

bool CPK::ListFiles(uint32_t parent_hash, std::vector<uint32_t>& out) const {
    return ListItems(parent_hash, false, out);
}

bool CPK::ListDirectories(uint32_t parent_hash, std::vector<uint32_t>& out) const {
    return ListItems(parent_hash, true, out);
}

CPKFile* CPK::OpenFile(int index, uint32_t offset, bool raw) {
    if (!open_ || index < 0 || static_cast<uint32_t>(index) >= header_.EntryCount ||
        !table_[index].live())
        return nullptr;
    const CPKEntry& e = table_[index];
    const uint64_t region = uint64_t(e.PackedSize) + e.TailSize;
    // The offset may equal the region's length, which gives an empty view.
    if (offset > region)
        return nullptr;
    const uint64_t start = uint64_t(e.Offset) + offset;
    // A view must start on a multiple of the granularity. With a granularity of 65536, Offset
    // 70000 and offset 0, skew is 4464: the view starts at 65536 and is region + 4464 bytes long,
    // and data points 4464 bytes into it.
    const uint64_t skew = start % granularity_;
    uint64_t length = region - offset + skew;
    // Windowed stored items are mapped at most kCpkWindowSize bytes past the start.
    if (e.mode() == kCpkModeStored && (e.Flags & kCpkWindowed) && length >= kCpkWindowSize)
        length = skew + kCpkWindowSize;

    CPKFile* file = new (std::nothrow) CPKFile;
    if (file == nullptr) {
        ReportCpkError("NotEnoughMemoryForCreateFP", path_);
        return nullptr;
    }
    file->view = mapping_.map_view(start - skew, static_cast<size_t>(length));
    // No view has been mapped yet, so the object is deleted without CloseFile.
    if (file->view == nullptr) {
        delete file;
        return nullptr;
    }
    file->view_length = static_cast<size_t>(length);
    file->data = file->view + skew;
    file->avail = static_cast<uint32_t>(length - skew);
    file->entry = e;
    file->packed = e.mode() != kCpkModeStored;
    file->size = e.UnpackedSize;
    GetFullName(e.Crc, file->name);
    if (file->size == 0xFFFFFFFF) {
        CloseFile(file);
        return nullptr;
    }
    // Stored, empty or raw items are handed out as the mapped bytes themselves.
    if (!file->packed || file->size == 0 || raw) {
        file->plain = file->data;
        return file;
    }
    // Decoding needs the whole stream in view; a size no stream of that length can reach, or an
    // item that decodes short (it would hand out bytes never written), is a failed decode.
    bool decoded = false;
    // The whole packed stream must be in view, and the size must be one the stream can reach,
    // before any buffer is allocated.
    if (file->avail >= e.PackedSize && file->size <= MaxDecodedSize(e.mode(), e.PackedSize)) {
        try {
            file->decoded.resize(file->size);
        } catch (const std::bad_alloc&) {
            CloseFile(file);
            return nullptr;
        }
        CompressFilter filter;
        filter.mode = e.mode();
        filter.input = file->data;
        filter.input_length = e.PackedSize;
        filter.output = file->decoded.data();
        filter.output_length = file->size;
        filter.success = false;
        filter.Run();
        decoded = filter.success && filter.output_length == file->size;
    }
    if (!decoded) {
        ReportCpkError("DecompressFailed");
        CloseFile(file);
        return nullptr;
    }
    file->plain = file->decoded.data();
    return file;
}

// Unmaps the view with the length it was mapped with, then frees the object; a null pointer is
// ignored.
void CPK::CloseFile(CPKFile* file) {
    if (file == nullptr)
        return;
    platform::FileMapping::unmap_view(file->view, file->view_length);
    delete file;
}
