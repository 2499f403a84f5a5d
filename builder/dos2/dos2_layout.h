// The Atari DOS 2.5 and MYDOS disk layout: the free-sector map (VTOC), the
// allocation order of data sectors, the linked chains of data sectors that
// hold a file, and the 64-entry directory in sectors 361-368.
//
// The layout works on an in-memory image of the whole disk (DiskImage):
// files are put into it sector by sector, finishLayout puts the VTOC and the
// directory in, and the caller writes the image out once.
//
// VTOC forms:
// - DOS 2.5: sector 360 (code 2, bitmap of sectors 0-719); on MEDIUM disks a
//   second VTOC in sector 1024 maps sectors 48-1023 and counts the free
//   sectors above 719. Bytes 3-4 of sector 360 count the free sectors up to
//   719 only, so DOS 2.5 does not count the upper ones twice.
// - MYDOS: one bitmap read as one buffer over sector 360 and the sectors
//   below it (359, 358, ...): buffer byte k lies in sector 360 - k div S at
//   offset k mod S; the bit of sector s is at byte 10 + s div 8. Byte 0 tells
//   the size (2 for the 720-sector disks, 3 MEDIUM and QUAD, 4 720 KB,
//   5 1.44 MB, 0x23 16 MB). Every existing data sector that the builder may
//   allocate is free unless a file took it; everything else is in use.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "build/atari_name.h"
#include "build/density.h"
#include "filesystems/dos2_layout.h"

enum class DosKind { Dos25, MyDos };

constexpr std::uint32_t kVtocSector = atarifs::dos2::kVtocSector;
constexpr std::uint32_t kFirstDirectorySector = atarifs::dos2::kDirectorySector;
constexpr std::uint32_t kDirectorySectors = atarifs::dos2::kDirectorySectors;
constexpr std::uint32_t kFirstDataSector = atarifs::dos2::kFirstDataSector;
constexpr std::uint32_t kDirectoryEntries = atarifs::dos2::kEntries;
constexpr std::uint32_t kDirectoryEntrySize = atarifs::dos2::kEntrySize;
/// Files of this many bytes or more never fit (123 x 65536).
constexpr std::uint64_t kLargestFileBytes = 123ull * 65536;

/// Gives back the pages of a DiskImage.
struct ImageMemoryRelease {
    std::size_t length = 0;
    void operator()(std::uint8_t* p) const;
};

/// The bytes of one image file, header included, kept in memory while a
/// disk is built.
class DiskImage {
  public:
    DiskImage() = default;
    DiskImage(const DensitySpec& density, ContainerKind kind);

    const DensitySpec& density() const { return *density_; }
    ContainerKind kind() const { return kind_; }
    /// Sector s (1-based): 128 bytes for sectors 1-3, S bytes otherwise.
    std::span<std::uint8_t> sector(std::uint32_t s);
    std::span<const std::uint8_t> sector(std::uint32_t s) const;
    /// The whole file: header (ATR), boot area, sectors 4..N.
    std::span<const std::uint8_t> bytes() const { return {data_.get(), length_}; }
    std::span<std::uint8_t> bytes() { return {data_.get(), length_}; }
    /// Everything zero again, the ATR header put back.
    void clear();

  private:
    const DensitySpec* density_ = nullptr;
    ContainerKind kind_ = ContainerKind::Atr;
    // Fresh zero pages from the system: a 16 MB image costs no clearing
    // pass, and huge pages where the system offers them.
    std::unique_ptr<std::uint8_t, ImageMemoryRelease> data_;
    std::size_t length_ = 0;
};

/// What a layout works out for a DOS kind on a density.
struct LayoutGeometry {
    std::uint8_t dosCode = 2;       ///< VTOC byte 0
    std::uint32_t vtocBytes = 128;  ///< bitmap buffer (MYDOS) or VTOC half and extension
    /// The lowest sector of the VTOC below 359 (MYDOS 1.44 MB: 358, 16 MB:
    /// 328); 359 when the VTOC takes no sector below it.
    std::uint32_t lowestReserved = 359;
    bool fileNumberLinks = true;  ///< links carry the file number (SINGLE, MEDIUM, DOUBLE)
    std::uint8_t entryFlags = 0x42;
    std::uint32_t capacity = 0;  ///< data sectors of an empty disk
};
LayoutGeometry layoutGeometry(DosKind kind, const DensitySpec& density);

/// Sectors that a file of `length` bytes takes: ceil(length / D), and one
/// for an empty file (a single sector with byte count 0, as Atari DOS
/// stores it).
std::uint32_t sectorsForLength(std::uint64_t length, std::uint32_t dataBytes);

enum class LayoutStatus { Ok, AllocationError };

class Dos2Layout {
  public:
    /// Starts a disk: the free map of the kind, an empty directory, the free
    /// count at the capacity and the current sector at 4. `image` must
    /// outlive the layout's use and have the same density.
    void beginLayout(DosKind kind, DiskImage& image);

    /// The successor of sector `s` in the allocation order: s + 1, stepping
    /// over the VTOC and directory sectors (359-368 and, on MYDOS disks
    /// whose VTOC reaches below 359, those VTOC sectors too), sector 720 and
    /// on MEDIUM disks 1024-1040. Nothing beyond the last sector.
    std::optional<std::uint32_t> nextSector(std::uint32_t s) const;
    /// Marks sector s as in use in the free map.
    void markUsed(std::uint32_t s);

    /// Writes `data` as a chain of `sectorCount` sectors from the current
    /// sector (a file of n bytes takes sectorsForLength(n)), with the file
    /// number of the entry that addEntry gives next. `start` receives the
    /// first sector. Moves the current sector to where the next file starts.
    /// The caller has checked that the disk has the room.
    LayoutStatus writeFileChain(std::span<const std::uint8_t> data, std::uint32_t sectorCount,
                                std::uint32_t& start);
    /// Fills the next entry of the current directory.
    void addEntry(const AtariName& name, std::uint32_t sectorCount, std::uint32_t startSector);

    /// MYDOS folders. The main directory is directory 0 and the current one
    /// after beginLayout; files and entries go into the current directory,
    /// and a file's links carry its number in that directory.
    ///
    /// Adds a subdirectory entry `name` to the current directory (flag
    /// 0x10, 8 sectors, the first of them as start) and takes 8 sectors in a
    /// row for its directory at the current sector, stepping over a gap in
    /// the allocation order (359-368, 720) that would split them. Returns
    /// the new directory's number, or nothing when the disk has no 8
    /// sectors in a row left or the current directory is full (then the
    /// layout is as before). MYDOS only.
    std::optional<std::size_t> addSubdirectory(const AtariName& name);
    /// Makes directory `directory` (0 the main one, or a number that
    /// addSubdirectory gave) the current one.
    void enterDirectory(std::size_t directory);
    /// The first sector of directory `directory`.
    std::uint32_t directoryStart(std::size_t directory) const;

    /// Puts the VTOC and the directories into the image.
    void finishLayout();

    std::uint32_t freeSectors() const { return free_; }
    /// Entries of the current directory.
    std::uint32_t entriesUsed() const { return directories_[current_directory_].entries; }
    std::uint32_t currentSector() const { return current_; }
    const LayoutGeometry& geometry() const { return geometry_; }

  private:
    bool isFree(std::uint32_t s) const;
    std::uint32_t countFreeBits(std::uint32_t from, std::uint32_t to) const;

    DosKind kind_ = DosKind::Dos25;
    DiskImage* image_ = nullptr;
    LayoutGeometry geometry_;
    /// One directory's 8 sectors, kept until finishLayout.
    struct Directory {
        std::uint32_t start = kFirstDirectorySector;
        std::vector<std::uint8_t> bytes;
        std::uint32_t entries = 0;
    };

    /// DOS 2.5: VTOC half (0-127) and second VTOC (128-255). MYDOS: the
    /// bitmap buffer.
    std::vector<std::uint8_t> map_;
    /// The main directory first.
    std::vector<Directory> directories_{1};
    std::size_t current_directory_ = 0;
    std::uint32_t free_ = 0;
    std::uint32_t current_ = kFirstDataSector;
};
