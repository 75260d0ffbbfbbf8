#pragma once
// The on-disk records of a .cpk archive. Every integer is a little-endian 32-bit word; records are
// read and written field by field so the layout never depends on the compiler.
#include <cstddef>
#include <cstdint>

constexpr uint32_t kCpkMagic = 0x1A533352; // bytes 52 33 53 1A
constexpr size_t kCpkHeaderSize = 124;
constexpr size_t kCpkEntrySize = 28;
constexpr uint32_t kCpkInitialCapacity = 5000;
constexpr uint32_t kCpkTableGrowth = 5000;
// Growth is refused above this capacity, so no table holds more than 524287 entries.
constexpr uint32_t kCpkMaxGrowableCapacity = 519287;
constexpr uint32_t kCpkMaxCapacity = kCpkMaxGrowableCapacity + kCpkTableGrowth;
constexpr size_t kCpkMaxPath = 323;       // bytes of a full item path, without terminator
constexpr uint32_t kCpkMaxTailSize = 648; // the tail buffer of the reader
constexpr uint32_t kCpkTrailerSize = 56;  // 40 reserved bytes, then an MD5 digest
constexpr uint32_t kCpkNameTailExtra = 2 + kCpkTrailerSize;
constexpr uint32_t kCpkWindowSize = 0x800000; // windows of large stored items
constexpr uint32_t kCpkBadHash = 0xFFFFFFFF;

// State bits of CPKEntry::Flags.
constexpr uint32_t kCpkInUse = 0x01;
constexpr uint32_t kCpkDirectory = 0x02;
constexpr uint32_t kCpkWindowed = 0x04;
constexpr uint32_t kCpkFree = 0x10;

// Compression modes (the high 16 bits of Flags).
constexpr uint32_t kCpkModeStored = 1;
constexpr uint32_t kCpkModeLzo = 2;
constexpr uint32_t kCpkModeLzss = 4;

struct CPKHeader {
    uint32_t Magic = 0;
    uint32_t Version = 0;
    uint32_t TableOffset = 0;
    uint32_t Unknown12 = 0;
    uint32_t FileCount = 0;
    uint32_t Unknown20 = 0;
    uint32_t Unknown24 = 0;
    uint32_t EntryCount = 0;
    uint32_t TableCapacity = 0;
    uint32_t FreeCount = 0;
    uint32_t FileEnd = 0;
    uint8_t Reserved[80] = {};
};

struct CPKEntry {
    uint32_t Crc = 0;
    uint32_t Flags = 0;
    uint32_t ParentCrc = 0;
    uint32_t Offset = 0;
    uint32_t PackedSize = 0;
    uint32_t UnpackedSize = 0;
    uint32_t TailSize = 0;

    bool live() const { return (Flags & (kCpkInUse | kCpkFree)) == kCpkInUse; }
    bool is_free() const { return (Flags & kCpkFree) != 0; }
    bool is_directory() const { return (Flags & kCpkDirectory) != 0; }
    uint32_t mode() const { return Flags >> 16; }
};

inline uint32_t load_le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void store_le32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

void DecodeHeader(const uint8_t* bytes, CPKHeader& out);    // 124 bytes
void EncodeHeader(const CPKHeader& header, uint8_t* bytes); // 124 bytes
void DecodeEntry(const uint8_t* bytes, CPKEntry& out);      // 28 bytes
void EncodeEntry(const CPKEntry& entry, uint8_t* bytes);    // 28 bytes
// The header of a new, empty archive.
CPKHeader NewArchiveHeader();
