// Changes to an open archive. Every completed change ends with SaveTable, so the file is
// consistent after each operation; a failed one leaves the table in memory as it was before.
#include <algorithm>
#include <cstring>

#include "core/text.h"
#include "cpk/cpk.h"
#include "cpk/cpk_journal.h"
#include "cpk/cpk_report.h"
#include "cpk/md5.h"
#include "platform/clock.h"

namespace {
// Passed as retry_offset so that WriteWithRetry gives up at once instead of waiting for disk room
// and prompting.
constexpr uint32_t kNoRetry = 0xFFFFFFFF;
// Regions freed in a session wait for its commit; committing once this much waits keeps a large
// patch from growing the archive by everything it replaces.
constexpr uint64_t kCommitAfterHeldBytes = 64ull << 20;

// Returns the text after the last backslash, or the whole path when there is none: a\b\c.dat gives
// c.dat, and a trailing backslash gives an empty name.
std::string_view LastComponent(std::string_view path) {
    const size_t slash = path.rfind('\\');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}
} // namespace

// Widens the half-open range [dirty_lo_, dirty_hi_) of table indexes that SaveTable must
// re-encode. An empty range (lo == hi) is replaced rather than merged, so a stale 0 never drags
// the low end down. Marking 5..6 and then 2..3 gives 2..6.
void CPK::MarkDirty(uint32_t lo, uint32_t hi) {
    if (dirty_lo_ == dirty_hi_) {
        dirty_lo_ = lo;
        dirty_hi_ = hi;
    } else {
        dirty_lo_ = std::min(dirty_lo_, lo);
        dirty_hi_ = std::max(dirty_hi_, hi);
    }
}

// The first call of a session writes the journal; later calls return at once until Commit clears
// journaling_. With the journal turned off it does nothing.
bool CPK::BeginJournal() {
    if (!journal_enabled_ || journaling_)
        return true;
    if (!WriteCpkJournal(path_, file_))
        return false;
    journaling_ = true;
    return true;
}

bool CPK::Commit() {
    if (!open_)
        return true;
    if (journaling_) {
        if (!file_.sync() || !DropCpkJournal(path_)) {
            ReportCpkError("FailInWriteToCPK");
            return false;
        }
        journaling_ = false;
    }
    // Everything now on the free list predates the next session, so FindFreeSpace may reuse all of
    // it.
    reusable_free_ = free_list_.size();
    held_bytes_ = 0;
    return true;
}

// Keeps at least one spare slot past EntryCount, since FindFreeEntry shifts entries up into it. At
// capacity 5000 with 4999 entries, the table grows to 10000 and FileEnd by 140000. TableOffset
// stays put, so the table extends in place at the file's end.
bool CPK::IncreaseTable() {
    const uint32_t cap = header_.TableCapacity;
    if (uint64_t(header_.EntryCount) + 1 < cap)
        return true;
    const uint32_t grow_bytes = kCpkTableGrowth * kCpkEntrySize;
    if (cap > kCpkMaxGrowableCapacity || uint64_t(header_.FileEnd) + grow_bytes > 0xFFFFFFFFu)
        return false;
    const uint32_t new_cap = cap + kCpkTableGrowth;
    EnsureTableSize(new_cap);
    std::fill(table_.begin() + cap, table_.begin() + new_cap, CPKEntry());
    std::fill(table_bytes_.begin() + size_t(cap) * kCpkEntrySize,
              table_bytes_.begin() + size_t(new_cap) * kCpkEntrySize, 0);
    header_.FileEnd += grow_bytes;
    header_.TableCapacity = new_cap;
    return true;
}

// Returns a blank entry placed so that the first EntryCount entries stay sorted by Crc, or -1 when
// no spare slot is left. Entries from the insertion point up move one place, and free_position_
// and free_list_ follow them. With hashes 10, 20, 30, hash 25 gets index 2 and 30 moves to 3.
int CPK::FindFreeEntry(uint32_t hash) {
    const uint32_t count = header_.EntryCount;
    if (int64_t(count) >= int64_t(header_.TableCapacity) - 1)
        return -1;
    if (count == 0) {
        table_[0] = CPKEntry();
        MarkDirty(0, 1);
        return 0;
    }
    // The sorted part makes the first entry with a greater hash a binary search away.
    const auto first = table_.begin();
    const uint32_t j = static_cast<uint32_t>(
        std::upper_bound(first, first + count, hash,
                         [](uint32_t h, const CPKEntry& e) { return h < e.Crc; }) -
        first);
    for (uint32_t i = count; i > j; --i) {
        table_[i] = table_[i - 1];
        const int32_t pos = free_position_[i - 1];
        free_position_[i] = pos;
        free_position_[i - 1] = -1;
        if (pos >= 0)
            free_list_[pos] = static_cast<int32_t>(i);
    }
    table_[j] = CPKEntry();
    MarkDirty(j, count + 1);
    return static_cast<int>(j);
}

uint32_t CPK::FindFreeSpace(uint32_t size) {
    Undo ignored;
    return FindFreeSpace(size, ignored);
}

// First fit: the first usable free region at least `size` long gives up its front, so a region at
// 1000 of 500 bytes asked for 120 returns 1000 and becomes 1120 with 380 bytes. With no fit, the
// bytes go where the table starts and the table moves up by `size`. 0xFFFFFFFF means no offset
// fits in 32 bits.
uint32_t CPK::FindFreeSpace(uint32_t size, Undo& undo) {
    // A region freed in this session may still hold an item of the journaled table.
    const size_t usable = journal_enabled_ ? reusable_free_ : free_list_.size();
    for (size_t k = 0; k < usable; ++k) {
        const int32_t index = free_list_[k];
        CPKEntry& e = table_[index];
        if (e.PackedSize < size)
            continue;
        if (uint64_t(e.Offset) + size > 0xFFFFFFFFu)
            return 0xFFFFFFFF;
        undo.cut_free = index;
        undo.cut_offset = e.Offset;
        undo.cut_size = e.PackedSize;
        const uint32_t at = e.Offset;
        e.Offset += size;
        e.PackedSize -= size;
        MarkDirty(index, index + 1);
        return at;
    }
    const uint64_t t = uint64_t(header_.TableCapacity) * kCpkEntrySize;
    if (header_.FileEnd < t || uint64_t(header_.FileEnd) + size > 0xFFFFFFFFu)
        return 0xFFFFFFFF;
    const uint32_t at = static_cast<uint32_t>(header_.FileEnd - t);
    header_.FileEnd += size;
    header_.TableOffset = static_cast<uint32_t>(header_.FileEnd - t);
    return at;
}

// Reverses FindFreeEntry and FindFreeSpace. It gives the cut free region its bytes back, shifts
// the entries above the inserted one back down along with their free-list links, and blanks the
// spare slot. It then restores the header, which also moves TableOffset and FileEnd back.
void CPK::UndoInsert(Undo& undo) {
    if (undo.cut_free >= 0) {
        table_[undo.cut_free].Offset = undo.cut_offset;
        table_[undo.cut_free].PackedSize = undo.cut_size;
        MarkDirty(static_cast<uint32_t>(undo.cut_free), static_cast<uint32_t>(undo.cut_free) + 1);
    }
    if (undo.inserted >= 0) {
        const uint32_t count = undo.header.EntryCount; // entries before the insertion
        for (uint32_t i = static_cast<uint32_t>(undo.inserted); i < count; ++i) {
            table_[i] = table_[i + 1];
            const int32_t pos = free_position_[i + 1];
            free_position_[i] = pos;
            free_position_[i + 1] = -1;
            if (pos >= 0)
                free_list_[pos] = static_cast<int32_t>(i);
        }
        table_[count] = CPKEntry();
        MarkDirty(static_cast<uint32_t>(undo.inserted), count + 1);
    }
    header_ = undo.header;
    if (undo.bytes_written) {
        // The new bytes may have landed on the table's old place: put the old table back whole.
        saved_capacity_ = 0;
        SaveTable();
    }
}

// Appends the entry to free_list_ above reusable_free_, so while the journal is on, its region
// waits for the next commit. The tail is folded into PackedSize, so data and tail become one free
// region. For a directory, every live child is freed recursively. The directory is already marked
// free, so the scan skips it.
void CPK::FreeEntry(int index) {
    CPKEntry& e = table_[index];
    const uint32_t hash = e.Crc;
    const uint32_t flags = e.Flags;
    live_.erase(hash);
    e.Flags |= kCpkFree;
    free_position_[index] = static_cast<int32_t>(free_list_.size());
    free_list_.push_back(index);
    header_.FileCount -= 1;
    header_.FreeCount += 1;
    e.PackedSize += e.TailSize;
    e.TailSize = 0;
    held_bytes_ += e.PackedSize;
    e.ParentCrc = 0;
    MarkDirty(static_cast<uint32_t>(index), static_cast<uint32_t>(index) + 1);
    if (flags & kCpkDirectory) {
        for (uint32_t i = 0; i < header_.EntryCount; ++i) {
            if (table_[i].live() && table_[i].ParentCrc == hash)
                FreeEntry(static_cast<int>(i));
        }
    }
}

bool CPK::RemoveItem(uint32_t hash) {
    const int index = GetTableIndex(hash);
    if (index < 0)
        return false;
    FreeEntry(index);
    return SaveTable();
}

// All header and table writes go through here, and all item bytes through SeekAndExtend: the
// two places where a session's journal is begun.
bool CPK::SaveTable() {
    if (!BeginJournal())
        return false;
    uint8_t head[kCpkHeaderSize];
    EncodeHeader(header_, head);
    const uint32_t cap = header_.TableCapacity;
    // Dirty indexes are clamped to the capacity and re-encoded into table_bytes_, which then holds
    // what the file should hold.
    const uint32_t lo = std::min(dirty_lo_, cap);
    const uint32_t hi = std::min(dirty_hi_, cap);
    for (uint32_t i = lo; i < hi; ++i)
        EncodeEntry(table_[i], table_bytes_.data() + size_t(i) * kCpkEntrySize);
    dirty_lo_ = dirty_hi_ = 0;
    // The bytes written equal a rewrite of the whole table: only entries that differ from the
    // file are left out, and none are when the table moved or grew.
    const bool whole = header_.TableOffset != saved_table_offset_ || cap != saved_capacity_;
    const uint32_t from = whole ? 0 : lo;
    const uint32_t to = whole ? cap : hi;
    const bool ok = file_.seek(0) && WriteWithRetry(file_, head, sizeof(head), kNoRetry) &&
                    file_.seek(uint64_t(header_.TableOffset) + uint64_t(from) * kCpkEntrySize) &&
                    WriteWithRetry(file_, table_bytes_.data() + size_t(from) * kCpkEntrySize,
                                   size_t(to - from) * kCpkEntrySize, kNoRetry);
    if (!ok) {
        saved_capacity_ = 0; // the table on disk is unknown now: write it whole next time
        return false;
    }
    // The saved layout is recorded only after full success, so the next save can write just the
    // dirty slice.
    saved_table_offset_ = header_.TableOffset;
    saved_capacity_ = cap;
    return true;
}

// Starts the journal, then positions the file at `offset` for item bytes. When the offset is at or
// past the current size, set_end is called there. If the size is unknown, the file is left alone.
bool CPK::SeekAndExtend(uint32_t offset) {
    if (!BeginJournal())
        return false;
    if (!file_.seek(offset))
        return false;
    const int64_t size = file_.size();
    if (size < 0)
        return true;
    const uint32_t size32 = size >= 0x100000000LL ? 0xFFFFFFFFu : static_cast<uint32_t>(size);
    if (size32 != 0 && offset >= size32)
        return file_.set_end();
    return true;
}

// Joins name onto path with a single backslash and lower-cases the whole result, the form that
// CPKNameHash is given. An empty path, or one that already ends in a backslash, gets no separator.
bool CPK::AppendPath(std::string& path, std::string_view name) {
    if (path.size() > 313) {
        ReportCpkError("TooLongFileName", path);
        return false;
    }
    if (!path.empty() && path.back() != '\\')
        path += '\\';
    path += name;
    path = to_lower_ascii(path);
    // A longer path could be added but never named again (GetFullName refuses it).
    if (path.size() > kCpkMaxPath) {
        ReportCpkError("TooLongFileName", path);
        return false;
    }
    return true;
}

// Builds the lower-cased path for an item below parent_hash from only the last component of
// source_path. It returns false when GetFullName fails for the parent or the path is too long.
bool CPK::MakeItemPath(std::string& out, std::string_view source_path, uint32_t parent_hash) {
    std::string path;
    if (!GetFullName(parent_hash, path))
        return false;
    const std::string_view name = LastComponent(source_path);
    if (path.size() + name.size() >= 325) {
        ReportCpkError("TooLongFileName", name);
        return false;
    }
    if (!AppendPath(path, name))
        return false;
    out = std::move(path);
    return true;
}

// Writes the tail at the item's offset: the name, two zero bytes, 40 zero bytes, then the MD5 of
// the name. A 4-byte name gives 62 bytes, with the digest at bytes 46 to 61.
bool CPK::WriteItemTail(int index, std::string_view name) {
    name = LastComponent(name);
    if (!SeekAndExtend(table_[index].Offset))
        return false;
    std::vector<uint8_t> tail(name.size() + kCpkNameTailExtra, 0);
    std::memcpy(tail.data(), name.data(), name.size());
    const auto digest = Md5({reinterpret_cast<const uint8_t*>(name.data()), name.size()});
    std::memcpy(tail.data() + tail.size() - digest.size(), digest.data(), digest.size());
    return WriteWithRetry(file_, tail.data(), tail.size(), kNoRetry);
}

// If a live item of that path already exists, its hash is returned with nothing written, so adding
// the same directory twice has no further effect. A directory region holds only its tail, and its
// PackedSize stays 0.
uint32_t CPK::AddDirectory(std::string_view name, uint32_t parent_hash) {
    if (!open_ || !IncreaseTable())
        return kCpkBadHash;
    std::string path;
    if (!GetFullName(parent_hash, path) || !AppendPath(path, name))
        return kCpkBadHash;
    const uint32_t h = CPKNameHash(path);
    if (live_.count(h))
        return h;
    Undo undo;
    undo.header = header_;
    const int j = FindFreeEntry(h);
    if (j < 0) {
        ReportCpkError("FindFreeCPKItemFailed");
        return kCpkBadHash;
    }
    undo.inserted = j;
    CPKEntry& e = table_[j];
    e.TailSize = static_cast<uint32_t>(name.size()) + kCpkNameTailExtra;
    const uint32_t off = FindFreeSpace(e.TailSize, undo);
    if (off == 0xFFFFFFFF) {
        UndoInsert(undo);
        return kCpkBadHash;
    }
    e.Crc = h;
    e.Flags = kCpkInUse | kCpkDirectory;
    e.ParentCrc = parent_hash;
    e.UnpackedSize = 0;
    e.PackedSize = 0;
    e.Offset = off;
    header_.FileCount += 1;
    header_.EntryCount += 1;
    // Set before any write, because the tail may land where the table was, and a failure must then
    // rewrite the table whole.
    undo.bytes_written = true;
    if (!WriteItemTail(j, name) || !SaveTable()) {
        ReportCpkError("FailInWriteToCPK");
        UndoInsert(undo);
        return kCpkBadHash;
    }
    live_.insert(h);
    return h;
}

bool CPK::PlaceFile(std::string_view inner_path, uint32_t parent_hash, const CPKEntry& source,
                    const std::function<bool(uint32_t offset)>& write_bytes) {
    if (!open_ || !IncreaseTable()) {
        ReportCpkError("FailInWriteToCPK");
        return false;
    }
    std::string path;
    if (!MakeItemPath(path, inner_path, parent_hash)) {
        // The path would be undefined from here on: a missing parent or a path too long.
        ReportCpkError("FailInWriteToCPK");
        return false;
    }
    const uint32_t h = CPKNameHash(path);
    // The old item is freed before the new one is placed. During a journaled session its region
    // stays held until commit, so the new bytes go elsewhere.
    if (live_.count(h))
        RemoveItem(h); // the old item is freed and saved before anything else is written

    Undo undo;
    undo.header = header_;
    const int j = FindFreeEntry(h);
    if (j < 0) {
        ReportCpkError("FindFreeCPKItemFailed");
        ReportCpkError("FailInWriteToCPK");
        return false;
    }
    undo.inserted = j;
    // Data and tail sit back to back in one region: PackedSize bytes, then TailSize bytes.
    const uint64_t total = uint64_t(source.TailSize) + source.PackedSize;
    const uint32_t off =
        total > 0xFFFFFFFFu ? 0xFFFFFFFF : FindFreeSpace(static_cast<uint32_t>(total), undo);
    if (off == 0xFFFFFFFF) {
        ReportCpkError("FailInWriteToCPK");
        UndoInsert(undo);
        return false;
    }
    CPKEntry& e = table_[j];
    e.Crc = h;
    e.Flags = source.Flags;
    e.ParentCrc = parent_hash;
    e.UnpackedSize = source.UnpackedSize;
    e.PackedSize = source.PackedSize;
    e.TailSize = source.TailSize;
    e.Offset = off;
    undo.bytes_written = true;
    if (!write_bytes(off)) {
        ReportCpkError("FailInWriteToCPK");
        UndoInsert(undo);
        return false;
    }
    header_.FileCount += 1;
    header_.EntryCount += 1;
    if (!SaveTable()) {
        // Reporting success here would let the caller record a version the file lacks.
        ReportCpkError("FailInWriteToCPK");
        UndoInsert(undo);
        return false;
    }
    live_.insert(h);
    // Commits early once the regions held by this session reach 64 MiB, making them reusable; the
    // add then returns Commit's result.
    return held_bytes_ < kCommitAfterHeldBytes || Commit();
}

bool CPK::AddFileFrom(CPK& source, int source_index, CPKFile* source_item,
                      std::string_view inner_path, uint32_t parent_hash) {
    CPKFile* item = source_item;
    bool ok = false;
    if (item != nullptr && source_index >= 0 &&
        static_cast<uint32_t>(source_index) < source.Header().EntryCount) {
        const CPKEntry s = source.Entry(static_cast<uint32_t>(source_index));
        const uint64_t total = uint64_t(s.TailSize) + s.PackedSize;
        ok = PlaceFile(inner_path, parent_hash, s, [&](uint32_t offset) {
            // Window by window, straight from the source's mapped view.
            uint64_t done = 0;
            // Each pass writes what item maps at offset + done and closes it. While bytes remain,
            // it reopens the source raw at done for the next window, pausing 1 ms in between.
            // Clearing item keeps the final CloseFile from closing a window twice.
            for (;;) {
                if (item == nullptr || uint64_t(offset) + done > 0xFFFFFFFFu ||
                    !SeekAndExtend(static_cast<uint32_t>(offset + done)) ||
                    !WriteWithRetry(file_, item->data, item->avail, kNoRetry))
                    return false;
                done += item->avail;
                source.CloseFile(item);
                item = nullptr;
                if (done >= total)
                    return true;
                platform::sleep_ms(1);
                item = source.OpenFile(source_index, static_cast<uint32_t>(done), true);
            }
        });
    } else {
        ReportCpkError("FailInWriteToCPK");
    }
    source.CloseFile(item);
    return ok;
}

bool CPK::AddFileData(std::string_view name, uint32_t parent_hash, uint32_t flags,
                      uint32_t unpacked_size, std::span<const uint8_t> data,
                      std::span<const uint8_t> tail) {
    // Data must fit a 32-bit PackedSize, and the tail must stay within kCpkMaxTailSize; otherwise
    // nothing is written. Hash, parent and offset are filled in by PlaceFile.
    if (data.size() > 0xFFFFFFFFu || tail.size() > kCpkMaxTailSize) {
        ReportCpkError("FailInWriteToCPK");
        return false;
    }
    CPKEntry proto;
    proto.Flags = flags;
    proto.UnpackedSize = unpacked_size;
    proto.PackedSize = static_cast<uint32_t>(data.size());
    proto.TailSize = static_cast<uint32_t>(tail.size());
    return PlaceFile(name, parent_hash, proto, [&](uint32_t offset) {
        return SeekAndExtend(offset) && WriteWithRetry(file_, data.data(), data.size(), kNoRetry) &&
               WriteWithRetry(file_, tail.data(), tail.size(), kNoRetry);
    });
}
