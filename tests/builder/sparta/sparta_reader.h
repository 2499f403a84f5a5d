// Reads a built SpartaDOS image back for the builder's tests. The walk
// (boot area, bitmap, sector-map chains with their back links, directories
// and subdirectories with their parent links, a sector in two chains, the
// bitmap against the chains, the free count) is the project's file-system
// reader (filesystems/); on top of what a DOS would object to, this checks
// what the builder promises about its own images: the kind found on the
// disk, header status 0x28 and a header length of exactly its entries,
// zero bytes behind the end of every file and directory, and no sector
// marked in use that no chain takes.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "filesystems/sector_source.h"
#include "filesystems/volume.h"

namespace spartatest {

using Bytes = std::vector<std::uint8_t>;

struct Entry {
    std::uint8_t status = 0;
    std::uint16_t firstMap = 0;
    std::uint32_t length = 0;
    std::string name;  ///< 8 + 3 characters as stored, "NAME    EXT"
    std::uint8_t day = 0, month = 0, year = 0, hour = 0, minute = 0, second = 0;
    std::string atariName() const;  ///< "NAME.EXT" without blanks
};

struct Directory {
    std::string path;  ///< "" for the main directory, "SUB/DEEP" below
    std::uint16_t mapSector = 0;
    Entry header;
    std::vector<Entry> entries;  ///< without the header
};

class SpartaReader {
  public:
    /// An ATR (header detected) or an XFD, whose sector size must be
    /// `xfdSectorSize`.
    explicit SpartaReader(Bytes image, std::uint32_t xfdSectorSize = 128);

    std::uint32_t sectorSize() const { return sectorSize_; }
    std::uint32_t sectorCount() const { return sectorCount_; }
    /// Sector s as stored (raw bytes, for checks of the layout itself).
    const std::uint8_t* sector(std::uint32_t s) const;
    std::uint8_t bootByte(std::size_t offset) const { return sector(1)[offset]; }
    std::uint16_t bootWord(std::size_t offset) const;
    bool bitFree(std::uint32_t s) const;

    const atarifs::Volume& volume() const { return volume_; }
    /// The data sectors of the file whose first map is `firstMap`, in order.
    std::vector<std::uint32_t> dataSectors(std::uint32_t firstMap) const;
    /// All sectors of the chain of the file or directory whose first map is
    /// `firstMap`, its maps included; 0 when no entry points there.
    std::uint32_t chainSectors(std::uint32_t firstMap) const;

    /// The whole tree from the main directory, depth first.
    std::vector<Directory> tree();
    /// File bytes by path ("SUB/FILE.TXT"), for every file entry.
    std::map<std::string, Bytes> files();

    /// The builder's promises about the bitmap and the bytes behind the
    /// ends of the chains (the reader's own checks are in problems()).
    void checkBitmap();

    const std::vector<std::string>& problems() const { return problems_; }

  private:
    std::size_t nodeAt(std::uint32_t firstMap) const;
    Entry entryOf(std::size_t node) const;

    std::unique_ptr<atarifs::MemoryImage> image_;
    atarifs::Volume volume_;
    std::uint32_t sectorSize_ = 128;
    std::uint32_t sectorCount_ = 0;
    std::vector<std::string> problems_;
};

}  // namespace spartatest
