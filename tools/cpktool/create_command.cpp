// cpktool create: a new archive of a folder tree, as publishers make patches.
#include <cstring>
#include <string>
#include <vector>

#include "cpk/compress_encode.h"
#include "cpk/cpk.h"
#include "cpk/md5.h"
#include "platform/fs.h"
#include "tools/cpktool/cpktool.h"

namespace {
// Shared by the whole recursive walk. The mode applies to every file, and `files` only feeds the
// progress count.
struct CreateJob {
    CPK archive;
    uint32_t mode = kCpkModeStored;
    uint64_t files = 0;
};

// The tail of a file item: its name, two zero bytes, 40 reserved zero bytes, then the MD5 of
// the item's plain bytes.
std::vector<uint8_t> FileTail(const std::string& name, std::span<const uint8_t> plain) {
    // The tail is zero-filled: the name goes at the front, and the MD5 of the unpacked bytes fills
    // the last bytes.
    std::vector<uint8_t> tail(name.size() + kCpkNameTailExtra, 0);
    std::memcpy(tail.data(), name.data(), name.size());
    const auto digest = Md5(plain);
    std::memcpy(tail.data() + tail.size() - digest.size(), digest.data(), digest.size());
    return tail;
}

bool AddFile(CreateJob& job, const std::string& disk_path, const std::string& name,
             uint32_t parent) {
    std::string content;
    if (!platform::read_file(disk_path, content)) {
        Fail("cannot read " + disk_path);
        return false;
    }
    // The unpacked size is stored as 32 bits, so larger files are refused before anything is
    // written.
    if (content.size() >= 0xFFFFFFFFu) {
        Fail(disk_path + " is too large for an archive");
        return false;
    }
    const std::span<const uint8_t> plain(reinterpret_cast<const uint8_t*>(content.data()),
                                         content.size());
    std::vector<uint8_t> packed;
    std::span<const uint8_t> data = plain;
    // LZO reports failure, while LZSS has no status to check. In stored mode the plain bytes are
    // written as they are.
    if (job.mode == kCpkModeLzo) {
        if (!LzoEncode(plain, packed)) {
            Fail("LZO compression failed for " + disk_path);
            return false;
        }
        data = packed;
    } else if (job.mode == kCpkModeLzss) {
        LzssEncode(plain, packed);
        data = packed;
    }
    const auto tail = FileTail(name, plain);
    ++job.files;
    Progress("create", job.files, job.files);
    // The mode sits in the upper 16 bits of the flags, next to the in-use bit.
    return job.archive.AddFileData(name, parent, kCpkInUse | (job.mode << 16),
                                   static_cast<uint32_t>(plain.size()), data, tail);
}

// Each folder's item hash becomes the parent of its entries, and the root uses parent 0. The walk
// stops at the first failure.
bool AddTree(CreateJob& job, const std::string& folder, uint32_t parent, int depth) {
    std::vector<platform::DirEntry> entries;
    if (!platform::list_directory(folder, entries)) {
        Fail("cannot read the folder " + folder);
        return false;
    }
    // The depth limit is half the archive path limit and is checked only after the folder has been
    // listed.
    if (depth > static_cast<int>(kCpkMaxPath / 2)) {
        Fail(folder + " lies too deep for an archive path");
        return false;
    }
    for (const platform::DirEntry& entry : entries) {
        const std::string disk_path = platform::join_path(folder, entry.name);
        // A backslash in a name would split it into archive path parts, so such names are refused.
        if (entry.name.find('\\') != std::string::npos) {
            Fail("the name " + disk_path + " holds a backslash, which archives use as separator");
            return false;
        }
        if (entry.is_directory) {
            const uint32_t hash = job.archive.AddDirectory(entry.name, parent);
            if (hash == kCpkBadHash || !AddTree(job, disk_path, hash, depth + 1))
                return false;
        } else if (!AddFile(job, disk_path, entry.name, parent)) {
            return false;
        }
    }
    return true;
}
} // namespace

bool RunCreate(const std::vector<std::string>& args) {
    std::vector<std::string> positional;
    CreateJob job;
    // --compress may appear anywhere. Without a following value it counts as a positional
    // argument, which then fails the usage check. With no flag, files are stored.
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--compress" && i + 1 < args.size()) {
            const std::string& m = args[++i];
            if (m == "none")
                job.mode = kCpkModeStored;
            else if (m == "lzo")
                job.mode = kCpkModeLzo;
            else if (m == "lzss")
                job.mode = kCpkModeLzss;
            else {
                Fail("unknown compression '" + m + "' (none, lzo or lzss)");
                return false;
            }
        } else {
            positional.push_back(args[i]);
        }
    }
    if (positional.size() != 2) {
        Fail("usage: cpktool create ARCHIVE DIR [--compress none|lzo|lzss]");
        return false;
    }
    const std::string& path = positional[0];
    const std::string& folder = positional[1];
    if (platform::exists(path)) {
        Fail(path + " exists already; create makes new archives only");
        return false;
    }
    if (!platform::is_directory(folder)) {
        Fail("no folder " + folder);
        return false;
    }
    // A failed Create returns false with no further message here.
    if (!job.archive.Create(path))
        return false;
    const bool ok = AddTree(job, folder, 0, 0);
    // The archive is closed before any removal, whether or not the walk succeeded.
    job.archive.Unload();
    if (!ok) {
        platform::remove_file(path); // a half-made patch must not be published by mistake
        return false;
    }
    return true;
}
