// The Atari Partition Table (APT) of a hard-disk image: a raw dump of a
// disk of 512-byte blocks (LBA n at file offset 512 * n), its table either
// in block 0 or behind a PC MBR whose record of type $7F points to it.
//
// The table is a doubly linked chain of table blocks, each 32 slots of 16
// bytes: one header slot and entries. The first entries across the chain
// are the drive mapping slots (D1: to D15:, more when the global flags say
// so), each a copy of a partition entry; the entries after them are the
// partition list. Where two readings of the format exist, this code takes
// the one of the emulator of the real adapters: every MBR record is looked
// at, an entry of sector-size bits 0 after the mapping slots ends the
// table, mapping modes 1 and 2 are "one sector per block, straight" and
// "two per block, byte-interleaved".
//
// Reading is bounded: the chain stops at a block already visited, past the
// end of the disk or after kMaxTableBlocks, and every entry that does not
// fit the disk is left out with a problem said. Nothing here touches a
// file: the caller gives a function that reads one block.
//
//     diskimage::apt::Table table;
//     std::string error;
//     if (!diskimage::apt::readTable(readBlock, diskBlocks, table, error)) ...
//     for (const auto& p : table.partitions) p.number, p.drive, p.sectorSize ...
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace diskimage::apt {

/// Bytes of one block of the disk.
constexpr std::uint32_t kBlockSize = 512;
/// Table blocks followed at most: far more entries than any adapter maps.
constexpr std::uint32_t kMaxTableBlocks = 4096;
/// Most Atari sectors a file system can number.
constexpr std::uint32_t kMaxFileSystemSectors = 65535;

/// Partition types of the entry's byte 1.
enum Type : std::uint8_t {
    kTypeAtari = 0x00,     ///< an Atari DOS disk
    kTypeConfig = 0x01,    ///< firmware configuration
    kTypeDrawer = 0x02,    ///< a "floppy drawer" of equal floppy-sized chunks
    kTypeExternal = 0x03,  ///< external (FAT and the like), usable by the Atari too
};

/// "Atari DOS", "config", "floppy drawer", "external", or "type $NN".
std::string typeName(std::uint8_t type);

struct Partition {
    unsigned number = 0;  ///< place in the partition list, from 1
    unsigned drive = 0;   ///< drive Dn: it is mapped to, 0 when none
    std::uint8_t flags = 0;
    std::uint8_t type = 0;
    std::uint32_t start = 0;   ///< first block (absolute LBA)
    std::uint32_t blocks = 0;  ///< length in blocks
    std::uint16_t id = 0;
    std::uint8_t details[4] = {};
    std::uint32_t sectorSize = 0;   ///< 128, 256 or 512
    unsigned mode = 0;              ///< mapping mode 0-3 (flags bits 3-2); 0 for 512-byte sectors
    std::uint64_t sectorCount = 0;  ///< Atari sectors: blocks, twice that for modes 2 and 3
    bool writeProtected = false;    ///< details byte 0 bit 7
    /// Shares blocks with another partition or with the table itself: only
    /// read, never written, so that a change cannot reach a second one.
    bool overlaps = false;
    std::string name;  ///< from the metadata block, trailing blanks cut; empty when none

    /// Whether the Atari sees it as a disk (types $00 and $03).
    bool isDisk() const { return type == kTypeAtari || type == kTypeExternal; }
    /// Whether a file system of the editors can span it.
    bool fitsFileSystem() const { return sectorCount <= kMaxFileSystemSectors; }
};

struct Table {
    bool behindMbr = false;
    std::uint32_t firstBlock = 0;  ///< LBA of the first table block
    unsigned bootDrive = 0;        ///< 0 when unspecified
    unsigned mappingSlots = 15;
    std::vector<std::uint32_t> tableBlocks;  ///< every table block, in chain order
    std::vector<Partition> partitions;
    /// What was wrong and left out or cut short, one phrase each.
    std::vector<std::string> problems;
    /// False when the chain was cut short or an entry left out: the
    /// partitions listed may not be all there are.
    bool complete = true;
};

/// Reads block `lba` into `out` (512 bytes); false when it cannot.
using BlockReader = std::function<bool(std::uint64_t lba, std::span<std::uint8_t> out)>;

/// Whether block 0 says APT: the signature "APT" at bytes 1-3, or a PC MBR
/// (bytes 510-511 $55 $AA) with a record of type $7F.
bool looksLikeApt(std::span<const std::uint8_t> block0);

/// looksLikeApt() of the first block of the file `path`; false when it
/// cannot be read or is shorter than a block. Nothing else is read.
bool fileLooksLikeApt(const std::string& path);

/// The LBA of the first table block that block 0 names: 0 for a bare
/// table, the $7F record's LBA behind an MBR; none when it says no APT.
std::optional<std::uint32_t> tableStart(std::span<const std::uint8_t> block0);

/// Reads the table of a disk of `diskBlocks` blocks. False with `error`
/// set when there is none (no signature, or a first header that is not
/// one); a later fault cuts the table short and is named in `problems`.
bool readTable(const BlockReader& read, std::uint64_t diskBlocks, Table& table, std::string& error);

/// A partition's number as a user types it ("2"): 1 to 99,999 in
/// decimal digits; 0 for anything else.
unsigned partitionNumber(std::string_view text);

/// Where Atari sector `s` (from 1) of a partition sits: block `block`
/// (relative to the partition's start), its bytes at `offset`,
/// `offset + stride`, ... within the block.
struct Placement {
    std::uint32_t block = 0;
    std::uint32_t offset = 0;
    std::uint32_t stride = 1;
};
Placement place(std::uint32_t sectorSize, unsigned mode, std::uint32_t s);
/// Atari sectors per block: 2 for 128- and 256-byte sectors in modes 2
/// and 3, else 1.
std::uint32_t sectorsPerBlock(std::uint32_t sectorSize, unsigned mode);

}  // namespace diskimage::apt
