// The Atari DOS 2.0S / 2.5 and MYDOS layout, defined once for the readers,
// the writers and the builders.
//
// Sector 360 is the VTOC: byte 0 the DOS code (2 for DOS 2.0S / 2.5; 3 and
// above for MYDOS, giving the VTOC's size), bytes 1-2 the total and 3-4 the
// free data sectors, from byte 10 on the free map (sector s is bit s: byte
// 10 + s / 8, mask 0x80 >> s % 8, set = free). MYDOS reads the VTOC as one
// buffer over sector 360 and the sectors below it: buffer byte k lies in
// sector 360 - k / S at offset k % S. DOS 2.5 on a 1040-sector disk keeps a
// second map in sector 1024 (bit b is sector 48 + b, bytes 0-121) and there
// at bytes 122-123 the count of free sectors above 719.
//
// The directory is 8 sectors of 8 entries of 16 bytes (only the first 128
// bytes of a 256-byte sector hold entries); a MYDOS subdirectory is 8
// sectors in a row, laid out the same. A file is a chain of data sectors
// whose last three bytes are the link (high byte first) and the byte count;
// the link carries the entry's number (0-63) in its top 6 bits unless the
// entry's flags have kFlagNoFileNumber (MYDOS 16-bit links).
#pragma once

#include <cstdint>

#include "byteorder.h"

namespace atarifs::dos2 {

constexpr std::uint32_t kFirstDataSector = 4;
constexpr std::uint32_t kVtocSector = 360;
constexpr std::uint32_t kDirectorySector = 361;
constexpr std::uint32_t kDirectorySectors = 8;
constexpr std::uint32_t kLastDirectorySector = kDirectorySector + kDirectorySectors - 1;
constexpr std::uint32_t kEntriesPerSector = 8;
constexpr std::uint32_t kEntrySize = 16;
constexpr std::uint32_t kEntries = kDirectorySectors * kEntriesPerSector;  // 64

constexpr std::uint32_t kCodeOffset = 0;
constexpr std::uint32_t kTotalOffset = 1;
constexpr std::uint32_t kFreeOffset = 3;
constexpr std::uint32_t kMapOffset = 10;  ///< first byte of the free map in the VTOC

constexpr std::uint8_t kCodeDos2 = 2;
constexpr std::uint8_t kCodeMydosMedium = 3;

/// DOS 2.5 on 1040-sector disks: the second map.
constexpr std::uint32_t kSecondMapSector = 1024;
constexpr std::uint32_t kSecondMapFirst = 48;  ///< its bit 0 is sector 48
constexpr std::uint32_t kSecondMapBytes = 122;
constexpr std::uint32_t kSecondCountOffset = 122;
constexpr std::uint32_t kSecondMapLast = 1023;
/// The highest sector the first map of DOS 2.5 keeps; above it the second.
constexpr std::uint32_t kFirstMapLast = 719;
/// DOS 2 cannot reach this sector (its map ends at 719).
constexpr std::uint32_t kNeverUsed = 720;
/// A 10-bit link reaches no sector above this.
constexpr std::uint32_t kLastLinkedSector = 1023;

constexpr std::uint8_t kFlagOpen = 0x01;  ///< opened for writing, never closed
constexpr std::uint8_t kFlagDos2 = 0x02;  ///< made by DOS 2
constexpr std::uint8_t kFlagNoFileNumber = 0x04;
constexpr std::uint8_t kFlagSubdir = 0x10;
constexpr std::uint8_t kFlagLocked = 0x20;
constexpr std::uint8_t kFlagInUse = 0x40;
constexpr std::uint8_t kFlagDeleted = 0x80;
/// A file entry as DOS 2 and MYDOS write it: in use, made by DOS 2.
constexpr std::uint8_t kFileFlags = kFlagInUse | kFlagDos2;  // 0x42

/// Data bytes of a data sector of size S: the last three are the link.
constexpr std::uint32_t dataBytes(std::uint32_t sectorSize) {
    return sectorSize - 3;
}

/// Byte offset of entry `n` (0-63) in the directory's sector n / 8.
constexpr std::uint32_t entryOffset(std::uint32_t n) {
    return (n % kEntriesPerSector) * kEntrySize;
}

/// One 16-byte directory entry.
struct Entry {
    std::uint8_t flags = 0;
    std::uint16_t sectors = 0;   ///< sector count
    std::uint16_t start = 0;     ///< first sector
    std::uint8_t name[11] = {};  ///< 8 name and 3 extension bytes, blank-filled

    static Entry decode(const std::uint8_t* p) {
        Entry e;
        e.flags = p[0];
        e.sectors = bytes::getLe16(p + 1);
        e.start = bytes::getLe16(p + 3);
        for (int i = 0; i < 11; ++i) e.name[i] = p[5 + i];
        return e;
    }
    void encode(std::uint8_t* p) const {
        p[0] = flags;
        bytes::putLe16(p + 1, sectors);
        bytes::putLe16(p + 3, start);
        for (int i = 0; i < 11; ++i) p[5 + i] = name[i];
    }
};

/// The link and byte count at the end of a data sector of `d` data bytes.
struct Link {
    std::uint32_t fileNumber = 0;  ///< 0 with 16-bit links
    std::uint32_t next = 0;        ///< 0 in the last sector
    std::uint32_t count = 0;       ///< data bytes used

    static Link decode(const std::uint8_t* sector, std::uint32_t d, bool fileNumbers) {
        Link link;
        const std::uint32_t value = bytes::getBe16(sector + d);
        link.fileNumber = fileNumbers ? value >> 10 : 0;
        link.next = fileNumbers ? value & 0x3FF : value;
        link.count = sector[d + 2];
        return link;
    }
    void encode(std::uint8_t* sector, std::uint32_t d, bool fileNumbers) const {
        bytes::putBe16(sector + d, fileNumbers ? (fileNumber << 10) | next : next);
        sector[d + 2] = static_cast<std::uint8_t>(count);
    }
};

/// MYDOS: the VTOC sectors its code stands for (at least one). The VTOC
/// runs down from sector 360 and never into the boot sectors.
constexpr std::uint32_t mydosVtocSectors(std::uint8_t code, std::uint32_t sectorSize) {
    const std::uint32_t sectors = sectorSize == 128 ? code - 1u : code - 2u;
    if (sectors < 1 || code < 2) return 1;
    return sectors < kVtocSector - 3 ? sectors : kVtocSector - 3;
}

/// Whether bit `bit` of a map that begins at `map` is set (free).
inline bool bitFree(const std::uint8_t* map, std::uint32_t bit) {
    return (map[bit / 8] & (0x80u >> (bit % 8))) != 0;
}
/// Sets (free) or clears (in use) bit `bit` of a map that begins at `map`.
inline void setBit(std::uint8_t* map, std::uint32_t bit, bool free) {
    const auto mask = static_cast<std::uint8_t>(0x80u >> (bit % 8));
    map[bit / 8] = static_cast<std::uint8_t>(free ? map[bit / 8] | mask : map[bit / 8] & ~mask);
}

}  // namespace atarifs::dos2
