// The Atari DOS 3 layout, defined once for its reader, editor and blank
// disk.
//
// 128-byte sectors. Sectors 1-9 hold the boot record (9 sectors, loaded at
// 0x3200, started at 0x3206), 10-15 are unused, 16-23 hold the directory
// (64 slots of 16 bytes; slot 0 carries the signature, so 63 files) and
// sector 24 the allocation table. Files take blocks of 8 sectors (1 KB):
// block b is sectors 25 + 8b to 32 + 8b. Byte b of the table says what
// block b is: 0x00-0x7F the next block of its file, 0xFD its file's last
// block, 0xFE free, 0xFF unusable; 0x80-0xFC are no value DOS 3 writes.
// Data fills every sector whole: no link bytes in data sectors.
//
// A directory entry: status (0x80 slot used, 0x40 file exists, 0x02
// locked, 0x01 open for writing; 0x00 ends the directory), 8 + 3 name
// bytes, the blocks it takes, its first block and the low 16 bits of its
// length. The signature slot: 14 zero bytes, the blocks of the file area,
// 0xA5.
#pragma once

#include <cstdint>

#include "byteorder.h"

namespace atarifs::dos3 {

constexpr std::uint32_t kSectorSize = 128;

constexpr std::uint32_t kBootSectors = 9;
constexpr std::uint16_t kBootLoad = 0x3200;
constexpr std::uint16_t kBootInit = 0x3206;
constexpr std::uint32_t kBootCountOffset = 1;

constexpr std::uint32_t kDirectorySector = 16;
constexpr std::uint32_t kDirectorySectors = 8;
constexpr std::uint32_t kEntrySize = 16;
constexpr std::uint32_t kEntriesPerSector = kSectorSize / kEntrySize;    // 8
constexpr std::uint32_t kSlots = kDirectorySectors * kEntriesPerSector;  // 64
constexpr std::uint32_t kFiles = kSlots - 1;                             // slot 0 is the signature

/// The signature slot (slot 0): bytes 0-13 zero, then these two.
constexpr std::uint32_t kSignatureBlocksOffset = 14;
constexpr std::uint32_t kSignatureMarkOffset = 15;
constexpr std::uint8_t kSignatureMark = 0xA5;

constexpr std::uint32_t kTableSector = 24;
constexpr std::uint32_t kFirstBlockSector = 25;
constexpr std::uint32_t kSectorsPerBlock = 8;
constexpr std::uint32_t kBlockBytes = kSectorsPerBlock * kSectorSize;  // 1024
/// A table value names blocks 0-127 only, and the table sector has 128 bytes.
constexpr std::uint32_t kMostBlocks = 128;

constexpr std::uint8_t kHighestLink = 0x7F;
constexpr std::uint8_t kLastBlock = 0xFD;
constexpr std::uint8_t kFreeBlock = 0xFE;
constexpr std::uint8_t kUnusableBlock = 0xFF;

constexpr std::uint8_t kStatusUsed = 0x80;
constexpr std::uint8_t kStatusExists = 0x40;
constexpr std::uint8_t kStatusLocked = 0x02;
constexpr std::uint8_t kStatusOpen = 0x01;
constexpr std::uint8_t kFileStatus = kStatusUsed | kStatusExists;  // 0xC0
constexpr std::uint8_t kDeletedStatus = kStatusUsed;               // 0x80

/// Blocks a disk of `sectorCount` sectors has room for behind the table.
constexpr std::uint32_t blocksOn(std::uint32_t sectorCount) {
    if (sectorCount < kFirstBlockSector) return 0;
    const std::uint32_t blocks = (sectorCount - kTableSector) / kSectorsPerBlock;
    return blocks < kMostBlocks ? blocks : kMostBlocks;
}

/// The first sector of block b.
constexpr std::uint32_t blockSector(std::uint32_t block) {
    return kFirstBlockSector + kSectorsPerBlock * block;
}

/// Blocks a file of `length` bytes takes: an empty file takes one too.
constexpr std::uint64_t blocksFor(std::uint64_t length) {
    return length == 0 ? 1 : (length + kBlockBytes - 1) / kBlockBytes;
}

/// Whether a slot marks a file that is there: used and not deleted
/// (deleting clears bit 0x40, whatever happens to the other bits).
constexpr bool isFile(std::uint8_t status) {
    return (status & kFileStatus) == kFileStatus;
}
/// Whether a slot can take a new entry: never used, or deleted.
constexpr bool isFreeSlot(std::uint8_t status) {
    return status == 0 || (status & kFileStatus) == kStatusUsed;
}

/// A file's true length from the stored low 16 bits and the blocks it
/// takes: the one value equal to the stored one modulo 65536 that lies in
/// ((blocks - 1) * 1024, blocks * 1024], or 0 for an empty file in one
/// block. A stored value the blocks cannot hold gives itself.
constexpr std::uint64_t trueLength(std::uint16_t stored, std::uint64_t blocks) {
    const std::uint64_t room = blocks * kBlockBytes;
    if (stored > room) return stored;
    return stored + 65536u * ((room - stored) / 65536u);
}
/// Whether `length` bytes fill `blocks` blocks as a file's do.
constexpr bool lengthFits(std::uint64_t length, std::uint64_t blocks) {
    return blocks >= 1 && blocksFor(length) == blocks;
}

/// One 16-byte directory entry.
struct Entry {
    std::uint8_t status = 0;
    std::uint8_t name[11] = {};  ///< 8 name and 3 extension bytes, blank-filled
    std::uint8_t blocks = 0;
    std::uint8_t first = 0;    ///< first block (0-based)
    std::uint16_t length = 0;  ///< low 16 bits of the length

    static Entry decode(const std::uint8_t* p) {
        Entry e;
        e.status = p[0];
        for (int i = 0; i < 11; ++i) e.name[i] = p[1 + i];
        e.blocks = p[12];
        e.first = p[13];
        e.length = bytes::getLe16(p + 14);
        return e;
    }
    void encode(std::uint8_t* p) const {
        p[0] = status;
        for (int i = 0; i < 11; ++i) p[1 + i] = name[i];
        p[12] = blocks;
        p[13] = first;
        bytes::putLe16(p + 14, length);
    }
};

/// The sector of slot n (0-63) and the slot's offset there.
constexpr std::uint32_t slotSector(std::uint32_t n) {
    return kDirectorySector + n / kEntriesPerSector;
}
constexpr std::uint32_t slotOffset(std::uint32_t n) {
    return (n % kEntriesPerSector) * kEntrySize;
}

/// Whether `sector16` carries the signature: 14 zero bytes and the mark.
inline bool hasSignature(const std::uint8_t* sector16) {
    for (std::uint32_t i = 0; i < kSignatureBlocksOffset; ++i)
        if (sector16[i] != 0) return false;
    return sector16[kSignatureMarkOffset] == kSignatureMark;
}

}  // namespace atarifs::dos3
