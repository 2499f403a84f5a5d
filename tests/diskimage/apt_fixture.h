// Test images of partitioned hard disks (APT), laid out here from the
// format's own description and not through the library's reader, so that
// the reader is checked against an independent writer.
//
// A disk image is a file of 512-byte blocks. writeImage() sets the file's
// length (sparse: a 4 GB disk takes only the blocks written), puts an MBR
// with a $7F record in block 0 when asked, the table at `tableBlock`
// (chained over as many blocks as the entries need), and a metadata block
// with each named partition's name just before its start. putDisk() lays
// a disk's sectors into a partition by the mapping mode's rule.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace aptfixture {

constexpr std::uint32_t kBlock = 512;

/// One 16-byte entry slot.
struct Entry {
    std::uint8_t flags = 0;
    std::uint8_t type = 0;
    std::uint32_t start = 0;
    std::uint32_t blocks = 0;
    std::uint16_t id = 0;
    std::array<std::uint8_t, 4> details{};
    std::string name;  ///< put in the metadata block when not empty

    std::array<std::uint8_t, 16> bytes() const {
        std::array<std::uint8_t, 16> b{};
        b[0] = flags;
        b[1] = type;
        for (int i = 0; i < 4; ++i) b[2 + i] = static_cast<std::uint8_t>(start >> (8 * i));
        for (int i = 0; i < 4; ++i) b[6 + i] = static_cast<std::uint8_t>(blocks >> (8 * i));
        b[10] = static_cast<std::uint8_t>(id);
        b[11] = static_cast<std::uint8_t>(id >> 8);
        for (int i = 0; i < 4; ++i) b[12 + i] = details[i];
        return b;
    }
};

/// Flags byte: sector-size bits (1 = 128, 2 = 256, 3 = 512) and mode.
constexpr std::uint8_t flagsFor(std::uint32_t sectorSize, unsigned mode = 0) {
    const std::uint8_t size = sectorSize == 128 ? 1 : sectorSize == 256 ? 2 : 3;
    return static_cast<std::uint8_t>(size | (mode << 2));
}

/// An Atari DOS partition entry of `sectors` sectors.
inline Entry partition(std::uint32_t start, std::uint32_t sectorSize, unsigned mode,
                       std::uint32_t sectors, std::uint16_t id, std::string name = {}) {
    Entry e;
    e.flags = flagsFor(sectorSize, mode);
    e.start = start;
    const bool two = sectorSize < 512 && mode >= 2;
    e.blocks = two ? (sectors + 1) / 2 : sectors;
    e.id = id;
    e.name = std::move(name);
    return e;
}

struct Layout {
    std::uint64_t diskBlocks = 2048;
    bool mbr = false;
    std::uint32_t tableBlock = 0;  ///< 1 or more behind an MBR
    std::uint8_t globalFlags = 0;
    std::uint8_t bootDrive = 0;
    /// The drive mapping slots (15 + globalFlags' low nibble), D1: first;
    /// a zero entry for a drive not mapped.
    std::vector<Entry> mappings;
    std::vector<Entry> list;
    /// Blocks for the table's later blocks, used in turn when the entries
    /// need more than one.
    std::vector<std::uint32_t> moreTableBlocks;
};

class File {
  public:
    explicit File(const std::filesystem::path& path, bool create = false)
        : fd_(::open(path.c_str(), O_RDWR | (create ? O_CREAT | O_TRUNC : 0), 0644)) {
        if (fd_ < 0) throw std::runtime_error("cannot open " + path.string());
    }
    ~File() { ::close(fd_); }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    void put(std::uint64_t offset, const void* data, std::size_t length) const {
        if (::pwrite(fd_, data, length, static_cast<off_t>(offset)) != static_cast<ssize_t>(length))
            throw std::runtime_error("short write");
    }
    void block(std::uint64_t lba, const std::array<std::uint8_t, kBlock>& b) const {
        put(lba * kBlock, b.data(), kBlock);
    }
    void length(std::uint64_t bytes) const {
        if (::ftruncate(fd_, static_cast<off_t>(bytes)) != 0)
            throw std::runtime_error("cannot size the image");
    }

  private:
    int fd_;
};

inline void putLe32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

/// The metadata block of a named partition.
inline std::array<std::uint8_t, kBlock> metadata(const std::string& name) {
    std::array<std::uint8_t, kBlock> b{};
    std::memcpy(b.data(), "APT", 3);
    std::memcpy(b.data() + 4, "META", 4);
    for (std::size_t i = 0; i < 40; ++i) b[16 + i] = i < name.size() ? name[i] : ' ';
    return b;
}

/// Writes the layout into a new file `path` of diskBlocks blocks.
inline void writeImage(const std::filesystem::path& path, const Layout& layout) {
    File file(path, true);
    file.length(layout.diskBlocks * kBlock);
    if (layout.mbr) {
        std::array<std::uint8_t, kBlock> mbr{};
        // The $7F record third, behind a FAT record, as a PC tool leaves it.
        mbr[0x1BE + 4] = 0x0C;
        putLe32(mbr.data() + 0x1BE + 8, 4000000);
        mbr[0x1BE + 32 + 4] = 0x7F;
        putLe32(mbr.data() + 0x1BE + 32 + 8, layout.tableBlock);
        mbr[510] = 0x55;
        mbr[511] = 0xAA;
        file.block(0, mbr);
    }
    std::vector<std::array<std::uint8_t, 16>> slots;
    for (const Entry& e : layout.mappings) slots.push_back(e.bytes());
    for (const Entry& e : layout.list) slots.push_back(e.bytes());
    // 31 entries in the first block, then blocks whose header sits in
    // slot 5 (the previous header names it), 31 entries each.
    std::vector<std::uint32_t> blocks{layout.tableBlock};
    std::size_t need = slots.size() <= 31 ? 0 : (slots.size() - 31 + 30) / 31;
    for (std::size_t i = 0; i < need; ++i) blocks.push_back(layout.moreTableBlocks.at(i));
    std::size_t next = 0;
    for (std::size_t k = 0; k < blocks.size(); ++k) {
        std::array<std::uint8_t, kBlock> b{};
        const std::uint32_t header = k == 0 ? 0 : 5;
        std::uint8_t* h = b.data() + header * 16;
        std::uint32_t used = 1;
        for (std::uint32_t slot = 0; slot < 32 && next < slots.size(); ++slot) {
            if (slot == header) continue;
            std::memcpy(b.data() + slot * 16, slots[next++].data(), 16);
            ++used;
        }
        h[0] = k == 0 ? layout.globalFlags : 0;
        std::memcpy(h + 1, "APT", 3);
        h[4] = k == 0 ? layout.bootDrive : 0;
        h[5] = static_cast<std::uint8_t>(used);
        h[6] = k + 1 < blocks.size() ? 5 : 0;
        h[7] = k == 0 ? 0 : (k == 1 ? 0 : 5);
        putLe32(h + 8, k + 1 < blocks.size() ? blocks[k + 1] : 0);
        putLe32(h + 12, k == 0 ? 0 : blocks[k - 1]);
        file.block(blocks[k], b);
    }
    for (const auto* entries : {&layout.mappings, &layout.list})
        for (const Entry& e : *entries)
            if (!e.name.empty()) file.block(e.start - 1, metadata(e.name));
}

/// Where Atari sector `s` of a partition sits, as the format describes
/// it: 512-byte sectors one per block; 256- and 128-byte sectors by the
/// mapping mode (0: one per block spread over it; 1: one per block in its
/// first half or straight; 2: two per block interleaved; 3: two per block,
/// one in each half).
struct Spot {
    std::uint32_t block, offset, stride;
};
inline Spot spotOf(std::uint32_t size, unsigned mode, std::uint32_t s) {
    const std::uint32_t i = s - 1;
    if (size == 512) return {i, 0, 1};
    struct Rule {
        std::uint32_t perBlock, halfOffset, oddOffset, stride;
    };
    // [size 256, size 128][mode]
    static constexpr Rule rules[2][4] = {
        {{1, 0, 0, 2}, {1, 0, 0, 1}, {2, 0, 1, 2}, {2, 256, 0, 1}},
        {{1, 0, 0, 4}, {1, 0, 0, 2}, {2, 0, 1, 4}, {2, 256, 0, 2}},
    };
    const Rule& r = rules[size == 256 ? 0 : 1][mode];
    const std::uint32_t odd = r.perBlock == 2 ? (i & 1) : 0;
    return {i / r.perBlock, odd * (r.halfOffset + r.oddOffset), r.stride};
}

/// Lays every sector of `disk` (anything with sectorCount() and
/// sector(s), as atarifs::SectorSource has) into the partition `e`.
template <class Disk>
void putDisk(const std::filesystem::path& path, const Entry& e, std::uint32_t sectorSize,
             unsigned mode, const Disk& disk) {
    File file(path);
    std::vector<std::uint8_t> blocks(static_cast<std::size_t>(e.blocks) * kBlock);
    {
        // What the blocks hold already stays where no sector goes.
        const int fd = ::open(path.c_str(), O_RDONLY);
        if (::pread(fd, blocks.data(), blocks.size(), static_cast<off_t>(e.start) * kBlock) !=
            static_cast<ssize_t>(blocks.size()))
            throw std::runtime_error("short read");
        ::close(fd);
    }
    for (std::uint32_t s = 1; s <= disk.sectorCount(); ++s) {
        const Spot at = spotOf(sectorSize, mode, s);
        const auto bytes = disk.sector(s);
        for (std::size_t k = 0; k < bytes.size(); ++k)
            blocks.at(at.block * kBlock + at.offset + k * at.stride) = bytes[k];
    }
    file.put(static_cast<std::uint64_t>(e.start) * kBlock, blocks.data(), blocks.size());
}

}  // namespace aptfixture
