// Where the file-system readers get their sectors from.
//
// A reader knows a disk only as N sectors of S bytes (S = 128 or 256),
// numbered from 1. It never knows the container: ATR and XFD bytes in memory
// (MemoryImage below), or a disk loaded by the converter's format classes
// (SCP, DCM, DI, ...) through a small adapter of the caller.
//
// Use from other parts of the project (CMake target `atari_filesystems`):
//
//     #include "filesystems/sector_source.h"
//     #include "filesystems/volume.h"
//
//     std::string error;
//     auto image = atarifs::MemoryImage::fromImageBytes(bytes, error);  // ATR or XFD
//     atarifs::Volume volume = atarifs::readVolume(*image);
//     // volume.kind(), volume.nodes(), volume.readFile(i), volume.problems()
//
// Tests that prove a disk holds a host tree byte for byte (builders, unpak)
// link `atari_filesystems`, add tests/filesystems to their include path and
// use volumetree::differences() of tests/filesystems/volume_tree.h; the
// disks of tests/filesystems/fs_fixtures.h are small hand-made fixtures.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace atarifs {

class SectorSource {
  public:
    virtual ~SectorSource() = default;

    /// Number of sectors N; sectors are numbered 1 to N.
    virtual std::uint32_t sectorCount() const = 0;
    /// Sector size S in bytes (128 or 256; 512 for SpartaDOS hard disks).
    virtual std::uint32_t sectorSize() const = 0;
    /// The bytes of sector `s` (1-based): at least 128 bytes for s <= 3 (the
    /// boot sectors carry 128 bytes on every disk), at least sectorSize()
    /// bytes otherwise. Empty when s is 0, above sectorCount() or missing
    /// from the image (a short file). The view lives as long as the source.
    virtual std::span<const std::uint8_t> sector(std::uint32_t s) const = 0;
};

/// Sector sizes a disk may have.
constexpr bool isSectorSize(std::uint32_t size) {
    return size == 128 || size == 256 || size == 512;
}

/// Bytes that sector `s` carries on a disk of sector size S.
constexpr std::uint32_t sectorBytes(std::uint32_t s, std::uint32_t sectorSize) {
    return s <= 3 ? 128 : sectorSize;
}

/// An ATR or XFD image held in memory (a copy of the file's bytes), in the
/// packed layout: sectors 1 to 3 take 128 bytes, then S bytes per sector.
/// ATR images with the full-size 256-byte boot slots are read too.
class MemoryImage : public SectorSource {
  public:
    /// An ATR file's bytes: the header gives S and the body length gives N.
    /// Null with `error` set when the header is not an ATR header or S is
    /// not 128, 256 or 512. A body shorter than its header says is accepted;
    /// the sectors it lacks read as missing.
    static std::unique_ptr<MemoryImage> fromAtr(std::vector<std::uint8_t> bytes,
                                                std::string& error);
    /// An XFD file's bytes: N and S from the length (the container rule).
    static std::unique_ptr<MemoryImage> fromXfd(std::vector<std::uint8_t> bytes,
                                                std::string& error);
    /// ATR when the bytes begin with the ATR signature, otherwise XFD.
    static std::unique_ptr<MemoryImage> fromImageBytes(std::vector<std::uint8_t> bytes,
                                                       std::string& error);

    std::uint32_t sectorCount() const override { return count_; }
    std::uint32_t sectorSize() const override { return size_; }
    std::span<const std::uint8_t> sector(std::uint32_t s) const override;

  private:
    MemoryImage(std::vector<std::uint8_t> bytes, std::uint64_t base, std::uint32_t count,
                std::uint32_t size, std::uint32_t bootSlot);

    std::vector<std::uint8_t> bytes_;
    std::uint64_t base_;
    std::uint32_t count_;
    std::uint32_t size_;
    std::uint32_t bootSlot_;  ///< bytes each of sectors 1-3 takes: 128, or 256 full-size
};

}  // namespace atarifs
