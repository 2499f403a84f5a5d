// A SpartaDOS image reader for the builder's tests: boot area, bitmap,
// sector-map chains and the directory tree, with the checks that tie them
// together. Independent of the writer: it knows the format, not the code.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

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
    /// An ATR (header detected) or an XFD of `xfdSectorSize` bytes per sector.
    explicit SpartaReader(Bytes image, std::uint32_t xfdSectorSize = 128);

    std::uint32_t sectorSize() const { return sectorSize_; }
    std::uint32_t sectorCount() const { return sectorCount_; }
    const std::uint8_t* sector(std::uint32_t s) const;
    std::uint8_t bootByte(std::size_t offset) const { return image_[header_ + offset]; }
    std::uint16_t bootWord(std::size_t offset) const;
    bool bitFree(std::uint32_t s) const;

    /// Data and map sectors of the chain from `firstMap`, in order; problems
    /// (a sector out of range, a loop, a broken back link) are recorded.
    std::vector<std::uint32_t> dataSectors(std::uint32_t firstMap,
                                           std::vector<std::uint32_t>* maps = nullptr);
    /// The first `length` bytes of a chain; with `padded` the rest of the last
    /// sector must be zero.
    Bytes readChain(std::uint32_t firstMap, std::uint32_t length, bool padded = true);

    /// The whole tree from the main directory; each subdirectory header is
    /// checked to point back at its parent.
    std::vector<Directory> tree();
    /// File bytes by path ("SUB/FILE.TXT"), for every file entry.
    std::map<std::string, Bytes> files();

    /// Checks bitmap against chains: every sector of a chain, the boot area
    /// and the bitmap marked in use, no sector in two chains, no other
    /// sector marked in use, the free count equal to the free bits.
    void checkBitmap();

    const std::vector<std::string>& problems() const { return problems_; }

  private:
    Bytes image_;
    std::size_t header_ = 0;
    std::uint32_t sectorSize_ = 128;
    std::uint32_t sectorCount_ = 0;
    std::set<std::uint32_t> used_;
    std::vector<std::string> problems_;
};

}  // namespace spartatest
