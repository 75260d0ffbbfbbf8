// Commands that read archives: hash, list, cat, extract, check.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/text.h"
#include "cpk/cpk.h"
#include "cpk/cpk_report.h"
#include "cpk/item_path.h"
#include "platform/fs.h"
#include "tools/cpktool/cpktool.h"

namespace {
// Returns true when the argument count matches. Otherwise it looks the command up by name in
// Commands() and reports that command's synopsis through Fail. A name missing from that table gets
// no message, but the result is still false.
bool Usage(const char* command, size_t got, size_t want) {
    if (got == want)
        return true;
    for (const Command& c : Commands()) {
        if (std::string(c.name) == command)
            Fail(std::string("usage: cpktool ") + c.name + " " + c.synopsis);
    }
    return false;
}

// Loads with Load's second argument set to true. When loading fails and nothing exists at the
// path, a "no archive" message is added. When the file does exist, no message is added here.
bool OpenArchive(CPK& archive, const std::string& path) {
    if (archive.Load(path, true))
        return true;
    if (!platform::exists(path))
        Fail("no archive at " + path);
    return false;
}
} // namespace

// Hands an item's decoded bytes to sink, and returns false if opening, reading or the sink fails.
// Packed items, and items whose whole size is already available, reach sink in one call. Any other
// item is reopened at each new offset and fed in chunks of at most avail bytes: size 10 with avail
// 4 each time gives calls of 4, 4 and 2.
bool ReadItem(CPK& archive, int index,
              const std::function<bool(const uint8_t* bytes, size_t size)>& sink) {
    CPKFile* file = archive.OpenFile(index, 0, false);
    if (file == nullptr)
        return false;
    const uint32_t size = file->size;
    if (file->packed || file->avail >= size) {
        const bool ok = sink(file->plain, size);
        archive.CloseFile(file);
        return ok;
    }
    uint32_t done = 0;
    while (done < size) {
        const uint32_t n = std::min(size - done, file->avail);
        // A chunk of zero bytes would never advance done, so it counts as failure instead of
        // looping forever.
        if (n == 0 || !sink(file->plain, n)) {
            archive.CloseFile(file);
            return false;
        }
        done += n;
        archive.CloseFile(file);
        // Cleared so that, once the last chunk ends the loop, the close after the loop is handed
        // nullptr rather than the handle just closed.
        file = nullptr;
        if (done < size && (file = archive.OpenFile(index, done, false)) == nullptr)
            return false;
    }
    archive.CloseFile(file);
    return true;
}

bool RunHash(const std::vector<std::string>& args) {
    if (!Usage("hash", args.size(), 1))
        return false;
    // Hashes the argument exactly as typed. Cat and check normalize and lowercase a path before
    // hashing, so this matches a stored key only when given in that form.
    std::printf("%08X\n", CPKNameHash(args[0]));
    return true;
}

bool RunList(const std::vector<std::string>& args) {
    if (!Usage("list", args.size(), 1))
        return false;
    CPK archive;
    if (!OpenArchive(archive, args[0]))
        return false;
    bool ok = true;
    std::string name;
    // Prints one tab-separated row per live entry: d or f, mode, packed size, unpacked size, path.
    // An entry whose path cannot be rebuilt is reported and skipped; the listing goes on but ends
    // with false.
    for (uint32_t i = 0; i < archive.Header().EntryCount; ++i) {
        const CPKEntry& e = archive.Entry(i);
        if (!e.live())
            continue;
        if (!archive.GetFullName(e.Crc, name)) {
            Fail("cannot rebuild the path of entry " + std::to_string(i));
            ok = false;
            continue;
        }
        std::printf("%c\t%u\t%u\t%u\t%s\n", e.is_directory() ? 'd' : 'f', e.mode(), e.PackedSize,
                    e.UnpackedSize, name.c_str());
    }
    archive.Unload();
    return ok;
}

bool RunCat(const std::vector<std::string>& args) {
    if (!Usage("cat", args.size(), 2))
        return false;
    CPK archive;
    if (!OpenArchive(archive, args[0]))
        return false;
    // The argument is normalized by ToItemPath and lowercased before hashing, so the lookup
    // ignores ASCII case.
    const int index = archive.GetTableIndex(CPKNameHash(to_lower_ascii(ToItemPath(args[1]))));
    if (index < 0) {
        Fail("no item " + args[1] + " in " + args[0]);
        return false;
    }
    if (archive.Entry(index).is_directory()) {
        Fail(args[1] + " is a directory");
        return false;
    }
    const bool ok = ReadItem(archive, index, [](const uint8_t* bytes, size_t size) {
        return std::fwrite(bytes, 1, size, stdout) == size;
    });
    if (!ok)
        Fail("cannot read " + args[1]);
    archive.Unload();
    // A failed flush of standard output also fails the command, since bytes accepted by fwrite may
    // still sit in the buffer.
    return ok && std::fflush(stdout) == 0;
}

bool RunExtract(const std::vector<std::string>& args) {
    if (!Usage("extract", args.size(), 2))
        return false;
    CPK archive;
    if (!OpenArchive(archive, args[0]))
        return false;
    const std::string& root = args[1];
    if (!platform::create_directories(root)) {
        Fail("cannot create " + root);
        return false;
    }
    // Reports raised anywhere during the run, including ReportCpkError below, make the result
    // false even when every step returned success.
    const int reports_before = ReportCount();
    bool ok = true;
    std::string name;
    const uint32_t count = archive.Header().EntryCount;
    for (uint32_t i = 0; i < count; ++i) {
        const CPKEntry& e = archive.Entry(i);
        // Progress counts every table entry, dead ones included, so it reaches count.
        Progress("extract", i + 1, count);
        if (!e.live())
            continue;
        if (!archive.GetFullName(e.Crc, name)) {
            Fail("cannot rebuild the path of entry " + std::to_string(i) + "; skipped");
            ok = false;
            continue;
        }
        // A name that IsSafeItemPath refuses is never joined to root, so nothing is written for
        // it.
        if (!IsSafeItemPath(name)) {
            ReportCpkError("UnsafeItemPath", name);
            ok = false;
            continue;
        }
        const std::string disk = platform::join_path(root, ItemPathToDiskPath(name));
        if (e.is_directory()) {
            if (!platform::create_directories(disk)) {
                Fail("cannot create " + disk);
                ok = false;
            }
            continue;
        }
        platform::File out;
        // Parent folders are made for each file because entries follow hash order, so a file can
        // come before its directory's entry.
        if (!platform::create_directories(platform::parent_path(disk)) ||
            !out.open(disk, platform::OpenMode::CreateAlways)) {
            Fail("cannot create " + disk);
            ok = false;
            continue;
        }
        if (!ReadItem(archive, static_cast<int>(i),
                      [&](const uint8_t* bytes, size_t size) { return out.write(bytes, size); })) {
            Fail("cannot extract " + name);
            ok = false;
        }
    }
    archive.Unload();
    return ok && ReportCount() == reports_before;
}

bool RunCheck(const std::vector<std::string>& args) {
    if (!Usage("check", args.size(), 1))
        return false;
    CPK archive;
    if (!OpenArchive(archive, args[0]))
        return false;
    std::vector<std::string> problems;
    const CPKHeader& h = archive.Header();
    uint32_t live = 0;
    uint32_t free_entries = 0;
    struct Region {
        uint64_t start, end;
        uint32_t index;
    };
    std::vector<Region> regions;
    std::string name;
    for (uint32_t i = 0; i < h.TableCapacity; ++i) {
        const CPKEntry& e = archive.Entry(i);
        const std::string at = "entry " + std::to_string(i);
        if (i >= h.EntryCount) {
            // Slots from EntryCount up to TableCapacity must be entirely zero; any nonzero field
            // among the seven tested is a problem.
            if (e.Crc | e.Flags | e.ParentCrc | e.Offset | e.PackedSize | e.UnpackedSize |
                e.TailSize)
                problems.push_back(at + " lies beyond the entry count but is not empty");
            continue;
        }
        // Entries must be sorted by Crc, and equal neighbours pass. Crcs 5, 9, 7 flag the third
        // entry.
        if (i > 0 && archive.Entry(i - 1).Crc > e.Crc)
            problems.push_back(at + " is out of hash order");
        // A free entry must keep no tail or parent, but it may still hold space, so a nonzero
        // PackedSize joins the overlap check.
        if (e.is_free()) {
            ++free_entries;
            if (e.TailSize != 0 || e.ParentCrc != 0)
                problems.push_back(at + " is free but keeps a tail or a parent");
            if (e.PackedSize != 0)
                regions.push_back({e.Offset, uint64_t(e.Offset) + e.PackedSize, i});
            continue;
        }
        if (!e.live())
            continue;
        ++live;
        // Summed in 64 bits so an offset near the 32-bit limit cannot wrap. Offset 0xFFFFFF00 plus
        // 0x200 bytes gives 0x100000100, which then fails the TableOffset test.
        const uint64_t end = uint64_t(e.Offset) + e.PackedSize + e.TailSize;
        if (e.Offset < kCpkHeaderSize || end > h.TableOffset)
            problems.push_back(at + " has its region outside the data area");
        // Zero-length regions are left out of the overlap check.
        if (end > e.Offset)
            regions.push_back({e.Offset, end, i});
        if (!archive.GetFullName(e.Crc, name)) {
            problems.push_back(at + " has no path (a parent is missing)");
            continue;
        }
        // The rebuilt path, lowercased, must hash back to the entry's own key, which is the same
        // key cat would look up.
        if (CPKNameHash(to_lower_ascii(name)) != e.Crc)
            problems.push_back(at + " (" + name + ") is not keyed by its path");
        if (e.ParentCrc != 0) {
            const int p = archive.GetTableIndex(e.ParentCrc);
            if (p < 0 || !archive.Entry(p).is_directory())
                problems.push_back(at + " (" + name + ") has a parent that is not a directory");
        }
        // Only non-directory items with a mode other than kCpkModeStored and a nonzero size are
        // decoded in full. The sink discards the bytes, so only ReadItem's success matters.
        if (!e.is_directory() && e.UnpackedSize != 0xFFFFFFFF && e.mode() != kCpkModeStored &&
            e.UnpackedSize != 0) {
            if (!ReadItem(archive, static_cast<int>(i),
                          [](const uint8_t*, size_t) { return true; }))
                problems.push_back(at + " (" + name + ") does not decode to its size");
        }
        Progress("check", i + 1, h.EntryCount);
    }
    if (live != h.FileCount)
        problems.push_back("FileCount is " + std::to_string(h.FileCount) + " but " +
                           std::to_string(live) + " items live");
    if (free_entries != h.FreeCount)
        problems.push_back("FreeCount is " + std::to_string(h.FreeCount) + " but " +
                           std::to_string(free_entries) + " entries are free");
    // After sorting by start, each region is compared with the one before it. For example,
    // [100,200) followed by [150,300) overlap because 150 < 200.
    std::sort(regions.begin(), regions.end(),
              [](const Region& a, const Region& b) { return a.start < b.start; });
    for (size_t k = 1; k < regions.size(); ++k) {
        if (regions[k].start < regions[k - 1].end)
            problems.push_back("regions of entries " + std::to_string(regions[k - 1].index) +
                               " and " + std::to_string(regions[k].index) + " overlap");
    }
    archive.Unload();
    // Problems are printed after the archive is unloaded, and the summary line appears only when
    // none were found.
    for (const std::string& p : problems)
        Fail(p);
    if (!problems.empty())
        return false;
    std::printf("%s: sound, %u items, %u free entries\n", args[0].c_str(), live, free_entries);
    return true;
}
