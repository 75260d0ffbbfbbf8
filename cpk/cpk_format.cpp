/*
 * Converts between the on-disk bytes of a .cpk header or table entry and the CPKHeader and
 * CPKEntry structs, and builds the header of an empty archive. Two tables of member pointers list
 * the words in file order, so header decoding and encoding walk the same list and cannot disagree
 * on the layout. Entries are decoded through their table but encoded at fixed offsets.
 */
#include "cpk/cpk_format.h"

#include <cstring>
#include <iterator>

namespace {
// Header words in file order, up to the reserved block.
uint32_t CPKHeader::*const kHeaderWords[] = {
    &CPKHeader::Magic,     &CPKHeader::Version,    &CPKHeader::TableOffset,
    &CPKHeader::Unknown12, &CPKHeader::FileCount,  &CPKHeader::Unknown20,
    &CPKHeader::Unknown24, &CPKHeader::EntryCount, &CPKHeader::TableCapacity,
    &CPKHeader::FreeCount, &CPKHeader::FileEnd,
};
uint32_t CPKEntry::*const kEntryWords[] = {
    &CPKEntry::Crc,        &CPKEntry::Flags,        &CPKEntry::ParentCrc, &CPKEntry::Offset,
    &CPKEntry::PackedSize, &CPKEntry::UnpackedSize, &CPKEntry::TailSize,
};
// Eleven header words make 44 bytes, and the 80 reserved bytes bring that to the 124-byte header.
// Seven entry words give the 28-byte entry. The asserts check both sums at compile time.
constexpr size_t kHeaderWordBytes = sizeof(kHeaderWords) / sizeof(kHeaderWords[0]) * 4;
static_assert(kHeaderWordBytes + sizeof(CPKHeader::Reserved) == kCpkHeaderSize);
static_assert(sizeof(kEntryWords) / sizeof(kEntryWords[0]) * 4 == kCpkEntrySize);
} // namespace

void DecodeHeader(const uint8_t* bytes, CPKHeader& out) {
    for (size_t i = 0; i < std::size(kHeaderWords); ++i)
        out.*kHeaderWords[i] = load_le32(bytes + 4 * i);
    std::memcpy(out.Reserved, bytes + kHeaderWordBytes, sizeof(out.Reserved));
}

void EncodeHeader(const CPKHeader& header, uint8_t* bytes) {
    for (size_t i = 0; i < std::size(kHeaderWords); ++i)
        store_le32(bytes + 4 * i, header.*kHeaderWords[i]);
    std::memcpy(bytes + kHeaderWordBytes, header.Reserved, sizeof(header.Reserved));
}

void DecodeEntry(const uint8_t* bytes, CPKEntry& out) {
    for (size_t i = 0; i < std::size(kEntryWords); ++i)
        out.*kEntryWords[i] = load_le32(bytes + 4 * i);
}

void EncodeEntry(const CPKEntry& entry, uint8_t* bytes) {
    // Written out field by field: this runs for every changed entry on every save.
    store_le32(bytes + 0, entry.Crc);
    store_le32(bytes + 4, entry.Flags);
    store_le32(bytes + 8, entry.ParentCrc);
    store_le32(bytes + 12, entry.Offset);
    store_le32(bytes + 16, entry.PackedSize);
    store_le32(bytes + 20, entry.UnpackedSize);
    store_le32(bytes + 24, entry.TailSize);
}

// The table sits right after the header with room for 5000 entries, so FileEnd = 124 + 5000 × 28 =
// 140124 while every count stays zero.
CPKHeader NewArchiveHeader() {
    CPKHeader h;
    h.Magic = kCpkMagic;
    h.Version = 1;
    h.TableOffset = kCpkHeaderSize;
    h.Unknown12 = kCpkHeaderSize;
    h.Unknown24 = kCpkHeaderSize;
    h.TableCapacity = kCpkInitialCapacity;
    h.FileEnd = kCpkHeaderSize + kCpkInitialCapacity * kCpkEntrySize;
    return h;
}
