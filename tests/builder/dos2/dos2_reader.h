// Reads a built DOS 2.5 / MYDOS image back for the builder's tests. The
// walk (directory, both link forms told apart by bit 0x04 of the entry
// flags, file numbers, byte counts, the VTOC against the chains) is the
// project's file-system reader (filesystems/); on top of what a DOS would
// object to, this checks what the builder promises about its own images:
// the kind found on the disk, the entry flags, full sectors inside a chain
// and zero bytes behind the data, sector 720 never marked free, the free
// count equal to the free bits, VTOC bytes 1-2 equal to free plus used
// sectors, and zero bytes 128-255 in 256-byte directory sectors.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dos2test {

using Bytes = std::vector<std::uint8_t>;

enum class Kind { Dos25, MyDos };

struct Geometry {
    std::uint32_t sectorSize = 128;
    std::uint32_t sectorCount = 720;
    bool atr = true;
};

struct ReadFile {
    std::string name;  ///< "NAME    EXT" as stored (8 + 3 characters)
    std::uint8_t flags = 0;
    std::uint32_t sectorCount = 0;  ///< from the entry
    std::uint32_t startSector = 0;
    std::vector<std::uint32_t> chain;
    Bytes data;
};

struct ReadDisk {
    std::vector<ReadFile> files;        ///< in directory order
    std::uint32_t freeCount = 0;        ///< VTOC bytes 3-4 (DOS 2.5 MEDIUM: plus the second count)
    std::uint32_t freeBits = 0;         ///< sectors marked free
    std::vector<std::string> problems;  ///< empty for a sound disk
};

/// Reads an image file's bytes (ATR with its header, or XFD) of the given
/// geometry as a disk of `kind`.
ReadDisk readDisk(const Bytes& image, const Geometry& geometry, Kind kind);

/// The bytes of sector s (1-based) of an image.
Bytes sectorOf(const Bytes& image, const Geometry& geometry, std::uint32_t s);

/// "NAME    EXT" of a PC name in 8.3 form, as the name rule gives it.
std::string atariEntryName(const std::string& pcName);

}  // namespace dos2test
