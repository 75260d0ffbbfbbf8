#include "cpk/cpk_journal.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "cpk/cpk_format.h"
#include "cpk/cpk_report.h"
#include "cpk/md5.h"
#include "platform/fs.h"

// Journal layout (little-endian):
//   0  "OCPKJNL1"
//   8  archive size before the session (64 bits)
//  16  table bytes that follow the header
//  20  the 124-byte archive header
// 144  the table (TableCapacity x 28 bytes)
//      sample count n, n x (offset, length), MD5 of those archive bytes: the fingerprint
// end  MD5 of everything before it: a journal cut short by a crash never matches
namespace {
constexpr char kMagic[8] = {'O', 'C', 'P', 'K', 'J', 'N', 'L', '1'};
constexpr size_t kFixed = 20 + kCpkHeaderSize;
constexpr size_t kDigest = 16;

std::string FolderOf(const std::string& path) {
    const std::string parent = platform::parent_path(path);
    return parent.empty() ? "." : parent;
}

const uint8_t* U8(const std::string& s) {
    return reinterpret_cast<const uint8_t*>(s.data());
}

struct Sample {
    uint32_t offset;
    uint32_t length;
};

// The tails of up to eight live items spread over the table. A session never writes over a live
// item of the journaled table, so these bytes stay as they were until the journal is dropped;
// another file put in the archive's place (a fresh client download) does not match them.
std::vector<Sample> PickSamples(const uint8_t* table, const CPKHeader& header, uint64_t size) {
    std::vector<Sample> out;
    const uint32_t step = std::max<uint32_t>(1, header.EntryCount / 8);
    for (uint32_t i = 0; i < header.EntryCount && out.size() < 8; i += step) {
        CPKEntry e;
        DecodeEntry(table + size_t(i) * kCpkEntrySize, e);
        const uint64_t at = uint64_t(e.Offset) + e.PackedSize;
        if (e.live() && e.TailSize > 0 && e.TailSize <= kCpkMaxTailSize && at + e.TailSize <= size)
            out.push_back({static_cast<uint32_t>(at), e.TailSize});
    }
    return out;
}

bool Fingerprint(platform::File& archive, const std::vector<Sample>& samples,
                 std::array<uint8_t, 16>& digest) {
    std::vector<uint8_t> bytes;
    for (const Sample& s : samples) {
        const size_t at = bytes.size();
        bytes.resize(at + s.length);
        if (!archive.read_at(s.offset, bytes.data() + at, s.length))
            return false;
    }
    digest = Md5(bytes);
    return true;
}
} // namespace

std::string CpkJournalPath(const std::string& archive_path) {
    return archive_path + ".journal";
}

bool WriteCpkJournal(const std::string& archive_path, platform::File& archive) {
    // Read back what the disk holds rather than the caller's copy: that is what a crash leaves.
    std::vector<uint8_t> bytes(kFixed);
    CPKHeader header;
    const int64_t size = archive.size();
    bool ok = size >= 0 && archive.read_at(0, bytes.data() + 20, kCpkHeaderSize);
    if (ok) {
        DecodeHeader(bytes.data() + 20, header);
        const uint64_t table = uint64_t(header.TableCapacity) * kCpkEntrySize;
        ok = header.TableCapacity <= kCpkMaxCapacity &&
             uint64_t(header.TableOffset) + table <= uint64_t(size);
        if (ok) {
            bytes.resize(kFixed + table);
            ok = archive.read_at(header.TableOffset, bytes.data() + kFixed, table);
        }
        std::memcpy(bytes.data(), kMagic, sizeof(kMagic));
        store_le32(bytes.data() + 8, static_cast<uint32_t>(uint64_t(size)));
        store_le32(bytes.data() + 12, static_cast<uint32_t>(uint64_t(size) >> 32));
        store_le32(bytes.data() + 16, static_cast<uint32_t>(table));
    }
    if (ok) {
        const auto samples = PickSamples(bytes.data() + kFixed, header, uint64_t(size));
        std::array<uint8_t, 16> print;
        ok = Fingerprint(archive, samples, print);
        const size_t at = bytes.size();
        bytes.resize(at + 4 + samples.size() * 8);
        store_le32(bytes.data() + at, static_cast<uint32_t>(samples.size()));
        for (size_t k = 0; k < samples.size(); ++k) {
            store_le32(bytes.data() + at + 4 + k * 8, samples[k].offset);
            store_le32(bytes.data() + at + 8 + k * 8, samples[k].length);
        }
        bytes.insert(bytes.end(), print.begin(), print.end());
        const auto digest = Md5(bytes);
        bytes.insert(bytes.end(), digest.begin(), digest.end());
    }
    // A freshly created archive must be on the disk before a journal can stand for it.
    const std::string journal = CpkJournalPath(archive_path);
    platform::File out;
    ok = ok && archive.sync() && out.open(journal, platform::OpenMode::CreateAlways) &&
         out.write(bytes.data(), bytes.size()) && out.sync();
    out.close();
    ok = ok && platform::sync_directory(FolderOf(archive_path));
    if (!ok) {
        platform::remove_file(journal);
        ReportCpkError("OpenFileFailed", journal);
    }
    return ok;
}

bool RestoreCpkJournal(const std::string& archive_path) {
    const std::string journal = CpkJournalPath(archive_path);
    if (!platform::exists(journal))
        return true;
    std::string bytes;
    if (!platform::read_file(journal, bytes)) {
        ReportCpkError("OpenFileFailed", journal);
        return false;
    }
    // Where the fingerprint starts, and its sample count.
    const uint64_t print_at =
        bytes.size() >= kFixed ? kFixed + uint64_t(load_le32(U8(bytes) + 16)) : 0;
    const uint64_t count =
        print_at != 0 && print_at + 4 <= bytes.size() ? load_le32(U8(bytes) + print_at) : 0;
    bool complete = print_at != 0 && std::memcmp(bytes.data(), kMagic, sizeof(kMagic)) == 0 &&
                    print_at + 4 + count * 8 + 16 + kDigest == bytes.size();
    if (complete) {
        const auto digest = Md5({U8(bytes), bytes.size() - kDigest});
        complete = std::memcmp(digest.data(), bytes.data() + bytes.size() - kDigest, kDigest) == 0;
    }
    // A journal cut short was written before the first change to the archive; an archive that
    // is gone has nothing left to restore.
    if (!complete || !platform::exists(archive_path))
        return DropCpkJournal(archive_path);

    const uint64_t size = load_le32(U8(bytes) + 8) | uint64_t(load_le32(U8(bytes) + 12)) << 32;
    const uint32_t table = load_le32(U8(bytes) + 16);
    CPKHeader header;
    DecodeHeader(U8(bytes) + 20, header);
    if (header.Magic != kCpkMagic || uint64_t(header.TableCapacity) * kCpkEntrySize != table ||
        uint64_t(header.TableOffset) + table > size) {
        ReportCpkError("CorruptCPKFile", journal, "journal does not describe an archive");
        return false;
    }
    platform::File archive;
    if (!archive.open(archive_path, platform::OpenMode::ReadWrite)) {
        ReportCpkError("OpenFileFailed", archive_path);
        return false;
    }
    std::vector<Sample> samples(count);
    for (size_t k = 0; k < count; ++k)
        samples[k] = {load_le32(U8(bytes) + print_at + 4 + k * 8),
                      load_le32(U8(bytes) + print_at + 8 + k * 8)};
    std::array<uint8_t, 16> print;
    if (!Fingerprint(archive, samples, print) ||
        std::memcmp(print.data(), U8(bytes) + print_at + 4 + count * 8, print.size()) != 0) {
        // Not the archive this journal was written for: it was replaced since.
        archive.close();
        return DropCpkJournal(archive_path);
    }
    const bool ok = archive.write_at(0, U8(bytes) + 20, kCpkHeaderSize) &&
                    archive.write_at(header.TableOffset, U8(bytes) + kFixed, table) &&
                    archive.truncate(size) && archive.sync();
    archive.close();
    // The journal goes only once the restored archive is on the disk: a crash before that
    // restores again.
    if (!ok) {
        ReportCpkError("FailInWriteToCPK");
        return false;
    }
    return DropCpkJournal(archive_path);
}

bool DropCpkJournal(const std::string& archive_path) {
    const std::string journal = CpkJournalPath(archive_path);
    if (platform::exists(journal) && !platform::remove_file(journal))
        return false;
    return platform::sync_directory(FolderOf(archive_path));
}
