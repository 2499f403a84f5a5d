// Small disks written by the tests themselves: a sector store, and writers
// of the DOS 2 / MYDOS and SpartaDOS layouts that lay files out in the
// plainest way, so the readers can be checked against them and then broken
// byte by byte.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "byteorder.h"
#include "container.h"
#include "filesystems/sector_source.h"
#include "filesystems/volume.h"
#include "filesystems/writer.h"

namespace fsfix {

using Bytes = std::vector<std::uint8_t>;

/// Every problem of `v` on a line of its own ("" for a clean disk).
inline std::string allProblems(const atarifs::Volume& v) {
    std::string text;
    for (const auto& p : v.problems()) text += atarifs::describe(p) + "\n";
    return text;
}

/// A blank SpartaDOS disk of `sectorCount` sectors of 512 bytes, as the
/// formatter makes it; `status` says whether it could.
inline atarifs::Disk blankSparta512(std::uint32_t sectorCount, atarifs::Status& status) {
    atarifs::FormatOptions options;
    options.density = 0;
    options.sectorCount = sectorCount;
    options.sectorSize = 512;
    options.format = 'X';
    return atarifs::formatDisk(options, status);
}

/// A blank disk as the formatter makes it for treepak's density and
/// format letters ("SMDQ71H", "DMSXB"); an empty disk (no sectors) when
/// it refuses.
inline atarifs::Disk formatted(char density, char format) {
    atarifs::FormatOptions options;
    options.density = density;
    options.format = format;
    options.volumeName = "TESTDISK";
    atarifs::Status status;
    atarifs::Disk disk = atarifs::formatDisk(options, status);
    return status.ok() ? disk : atarifs::Disk();
}

/// N sectors of S bytes in memory (boot sectors use their first 128 bytes).
class Disk : public atarifs::SectorSource {
  public:
    Disk(std::uint32_t n, std::uint32_t s)
        : n_(n), s_(s), store_(static_cast<std::size_t>(n) * s) {}
    std::uint32_t sectorCount() const override { return n_; }
    std::uint32_t sectorSize() const override { return s_; }
    std::span<const std::uint8_t> sector(std::uint32_t s) const override {
        if (s == 0 || s > n_) return {};
        return {store_.data() + static_cast<std::size_t>(s - 1) * s_, s_};
    }
    std::uint8_t* at(std::uint32_t s) {
        return store_.data() + static_cast<std::size_t>(s - 1) * s_;
    }

    /// The disk as an ATR file (packed layout) or an XFD file.
    Bytes image(bool atr) const {
        Bytes out;
        if (atr) {
            const auto header = container::encodeAtrHeader(container::makeAtrHeader(n_, s_, 0));
            out.assign(header.begin(), header.end());
        }
        for (std::uint32_t s = 1; s <= n_; ++s) {
            const auto bytes = sector(s);
            out.insert(out.end(), bytes.begin(), bytes.begin() + atarifs::sectorBytes(s, s_));
        }
        return out;
    }

  private:
    std::uint32_t n_, s_;
    Bytes store_;
};

inline Bytes pattern(std::size_t length, unsigned seed) {
    Bytes b(length);
    for (std::size_t i = 0; i < length; ++i)
        b[i] = static_cast<std::uint8_t>((i * 7 + seed * 13 + i / 251) & 0xFF);
    return b;
}

inline void putName(std::uint8_t* p, const std::string& name, const std::string& ext) {
    std::fill(p, p + 11, ' ');
    std::copy(name.begin(), name.end(), p);
    std::copy(ext.begin(), ext.end(), p + 8);
}

enum class Dos2Kind { kDos25, kMydos };

/// DOS 2.5 / MYDOS writer: files are placed in ascending free sectors from 4;
/// the VTOC says exactly which sectors are used.
class Dos2Writer {
  public:
    Dos2Writer(std::uint32_t n, std::uint32_t s, Dos2Kind kind) : disk(n, s), kind_(kind) {
        d_ = s - 3;
        const bool mydos = kind == Dos2Kind::kMydos;
        medium25_ = !mydos && n == 1040 && s == 128;
        // MYDOS: code 2 keeps the map in sector 360 alone (720-sector disks).
        if (mydos && n > 720) {
            const std::uint32_t bytesNeeded = 10 + n / 8 + 1;
            vtocSectors_ = (bytesNeeded + s - 1) / s;
            code_ = static_cast<std::uint8_t>(s == 128 ? vtocSectors_ + 1 : vtocSectors_ + 2);
        }
        sixteenBit_ = mydos && n > 1040;
        used_.assign(n + 1, false);
        for (std::uint32_t x = 0; x <= 3; ++x) used_[x] = true;
        for (std::uint32_t x = 360 - vtocSectors_ + 1; x <= 368; ++x) used_[x] = true;
        used_[359] = true;  // reserved
        if (n >= 720) used_[720] = true;
        if (medium25_)
            for (std::uint32_t x = 1024; x <= 1040; ++x) used_[x] = true;
        if (mydos && n == 1040)
            for (std::uint32_t x = 1024; x <= 1040; ++x) used_[x] = true;
    }

    /// Writes a file and its entry into the directory at `dirSector`; gives its start sector.
    std::uint32_t addFile(const std::string& name, const std::string& ext, const Bytes& data,
                          std::uint32_t dirSector = 361) {
        const std::uint32_t index = nextEntry(dirSector);
        const std::uint32_t count =
            data.empty() ? 1 : static_cast<std::uint32_t>((data.size() + d_ - 1) / d_);
        std::vector<std::uint32_t> chain;
        for (std::uint32_t i = 0; i < count; ++i) chain.push_back(allocate());
        for (std::uint32_t i = 0; i < count; ++i) {
            std::uint8_t* p = disk.at(chain[i]);
            const std::size_t from = static_cast<std::size_t>(i) * d_;
            const std::size_t take =
                std::min<std::size_t>(d_, data.size() - std::min(from, data.size()));
            std::copy(data.begin() + from, data.begin() + from + take, p);
            const std::uint32_t next = i + 1 < count ? chain[i + 1] : 0;
            if (sixteenBit_) {
                p[d_] = static_cast<std::uint8_t>(next >> 8);
            } else {
                p[d_] = static_cast<std::uint8_t>((index << 2) | (next >> 8));
            }
            p[d_ + 1] = static_cast<std::uint8_t>(next);
            p[d_ + 2] = static_cast<std::uint8_t>(take);
        }
        writeEntry(dirSector, index, sixteenBit_ ? 0x46 : 0x42, count, chain[0], name, ext);
        return chain[0];
    }

    /// A MYDOS subdirectory: 8 sectors; gives its first sector.
    std::uint32_t addDirectory(const std::string& name, std::uint32_t dirSector = 361) {
        const std::uint32_t index = nextEntry(dirSector);
        // Eight consecutive free sectors.
        std::uint32_t first = 4;
        for (;; ++first) {
            bool ok = first + 7 <= disk.sectorCount();
            for (std::uint32_t i = 0; ok && i < 8; ++i) ok = !used_[first + i];
            if (ok) break;
        }
        for (std::uint32_t i = 0; i < 8; ++i) used_[first + i] = true;
        writeEntry(dirSector, index, 0x10, 8, first, name, "");
        return first;
    }

    void writeEntry(std::uint32_t dirSector, std::uint32_t index, std::uint8_t flags,
                    std::uint32_t count, std::uint32_t start, const std::string& name,
                    const std::string& ext) {
        std::uint8_t* e = disk.at(dirSector + index / 8) + 16 * (index % 8);
        e[0] = flags;
        bytes::putLe16(e + 1, count);
        bytes::putLe16(e + 3, start);
        putName(e + 5, name, ext);
    }

    /// Writes the VTOC (and DOS 2.5's second map) from the used sectors.
    void finish() {
        const std::uint32_t n = disk.sectorCount(), s = disk.sectorSize();
        const std::uint32_t bytesPer = kind_ == Dos2Kind::kMydos ? s : 128;
        Bytes vtoc(static_cast<std::size_t>(vtocSectors_) * bytesPer, 0);
        vtoc[0] = code_;
        std::uint32_t freeCount = 0, freeLow = 0, freeHigh = 0;
        const std::uint32_t top = medium25_ ? 719 : n;
        for (std::uint32_t x = 0; x <= n; ++x) {
            if (used_[x]) continue;
            if (x <= top && 10 + x / 8 < vtoc.size()) {
                vtoc[10 + x / 8] |= 0x80 >> (x % 8);
                ++freeCount;
                ++freeLow;
            } else if (medium25_ && x < 1024) {
                ++freeHigh;
            }
        }
        bytes::putLe16(&vtoc[1], n - 14);
        bytes::putLe16(&vtoc[3], freeCount);
        for (std::size_t k = 0; k < vtoc.size(); ++k)
            disk.at(360 - k / bytesPer)[k % bytesPer] = vtoc[k];
        if (medium25_) {
            std::uint8_t* second = disk.at(1024);
            std::fill(second, second + 128, 0);
            for (std::uint32_t x = 48; x < 1024; ++x)
                if (!used_[x]) second[(x - 48) / 8] |= 0x80 >> ((x - 48) % 8);
            bytes::putLe16(second + 122, freeHigh);
        }
    }

    Disk disk;

  private:
    std::uint32_t nextEntry(std::uint32_t dirSector) {
        for (std::uint32_t i = 0; i < 64; ++i)
            if (disk.at(dirSector + i / 8)[16 * (i % 8)] == 0) return i;
        return 64;
    }
    std::uint32_t allocate() {
        for (std::uint32_t x = 4; x <= disk.sectorCount(); ++x)
            if (!used_[x]) {
                used_[x] = true;
                return x;
            }
        return 0;
    }

    Dos2Kind kind_;
    std::uint32_t d_ = 125;
    bool medium25_ = false;
    bool sixteenBit_ = false;
    std::uint32_t vtocSectors_ = 1;
    std::uint8_t code_ = 2;
    std::vector<bool> used_;
};

/// SpartaDOS writer: boot fields, bitmap, maps and directories in the plain
/// form (every chain's maps and data in ascending sectors).
/// Date and time of a SpartaDOS entry (year in two digits).
struct Stamp {
    int day = 1, month = 1, year2 = 24, hour = 12, minute = 30, second = 0;
};

class SpartaWriter {
  public:
    SpartaWriter(std::uint32_t n, std::uint32_t s) : disk(n, s), s_(s), map_((s - 4) / 2) {
        bitmapSectors_ = n / (8 * s) + 1;
        next_ = 4 + bitmapSectors_;
        used_.assign(n + 1, false);
        for (std::uint32_t x = 0; x < next_; ++x) used_[x] = true;
        dirs_.push_back({0, 0, {}});
    }

    /// Directory handle 0 is the main directory.
    std::size_t addDirectory(std::size_t parent, const std::string& name, Stamp stamp = {}) {
        dirs_.push_back({parent, 0, {}});
        const std::size_t handle = dirs_.size() - 1;
        dirs_[parent].entries.push_back({0x28, 0, 0, name, "", stamp, handle});
        return handle;
    }

    void addFile(std::size_t dir, const std::string& name, const std::string& ext,
                 const Bytes& data, Stamp stamp = {}, std::uint8_t status = 0x08) {
        // An empty file's chain is one map without data sectors.
        const std::uint32_t first = data.empty() ? take() : writeChain(data);
        addEntryAt(dir, name, ext, first, data.size(), stamp, status);
    }
    /// A file entry whose first map is `firstMap`, nothing written for it.
    void addEntryAt(std::size_t dir, const std::string& name, const std::string& ext,
                    std::uint32_t firstMap, std::size_t length, Stamp stamp = {},
                    std::uint8_t status = 0x08) {
        const std::uint32_t first = firstMap;
        dirs_[dir].entries.push_back(
            {status, first, static_cast<std::uint32_t>(length), name, ext, stamp, 0});
    }

    /// Writes the directories (children first, so their maps are known), the
    /// bitmap and the boot area.
    void finish() {
        for (std::size_t d = dirs_.size(); d-- > 0;) writeDirectory(d, true);
        for (std::size_t d = dirs_.size(); d-- > 0;) writeDirectory(d, false);
        const std::uint32_t n = disk.sectorCount();
        Bytes bitmap(static_cast<std::size_t>(bitmapSectors_) * s_, 0);
        std::uint32_t freeCount = 0;
        for (std::uint32_t x = 0; x <= n; ++x)
            if (!used_[x]) {
                bitmap[x / 8] |= 0x80 >> (x % 8);
                ++freeCount;
            }
        for (std::uint32_t i = 0; i < bitmapSectors_; ++i)
            std::copy(bitmap.begin() + i * s_, bitmap.begin() + (i + 1) * s_, disk.at(4 + i));
        std::uint8_t* boot = disk.at(1);
        boot[6] = 0x4C;
        boot[7] = 0x80;
        boot[8] = 0x30;
        bytes::putLe16(boot + 9, dirs_[0].map);
        bytes::putLe16(boot + 11, n);
        bytes::putLe16(boot + 13, freeCount);
        boot[15] = static_cast<std::uint8_t>(bitmapSectors_);
        bytes::putLe16(boot + 16, 4);
        boot[32] = 0x20;
    }

    std::uint32_t mainMap() const { return dirs_[0].map; }
    /// Where the next chain begins.
    std::uint32_t nextSector() const { return next_; }
    std::uint32_t dirMap(std::size_t handle) const { return dirs_[handle].map; }
    Disk disk;

  private:
    struct Entry {
        std::uint8_t status;
        std::uint32_t map, length;
        std::string name, ext;
        Stamp stamp;
        std::size_t dir;  ///< subdirectory handle
    };
    struct Dir {
        std::size_t parent;
        std::uint32_t map;
        std::vector<Entry> entries;
    };

    std::uint32_t writeChain(const Bytes& data) {
        const std::uint32_t count = static_cast<std::uint32_t>((data.size() + s_ - 1) / s_);
        const std::uint32_t first = next_;
        std::uint32_t previous = 0, map = 0;
        for (std::uint32_t i = 0; i < count; ++i) {
            if (i % map_ == 0) {
                if (map) bytes::putLe16(disk.at(map), next_);
                previous = map;
                map = take();
                bytes::putLe16(disk.at(map) + 2, previous);
            }
            const std::uint32_t sector = take();
            bytes::putLe16(disk.at(map) + 4 + 2 * (i % map_), sector);
            const std::size_t from = static_cast<std::size_t>(i) * s_;
            const std::size_t len = std::min<std::size_t>(s_, data.size() - from);
            std::copy(data.begin() + from, data.begin() + from + len, disk.at(sector));
        }
        return first;
    }
    std::uint32_t take() {
        used_[next_] = true;
        return next_++;
    }

    // First pass: allocate every directory's chain (sizes are known);
    // second pass: write the bytes, now that every map is known.
    void writeDirectory(std::size_t d, bool allocateOnly) {
        Dir& dir = dirs_[d];
        Bytes bytes(23 * (dir.entries.size() + 1), 0);
        bytes[0] = 0x28;
        bytes::putLe16(&bytes[1], d == 0 ? 0 : dirs_[dir.parent].map);
        bytes::putLe24(&bytes[3], static_cast<std::uint32_t>(bytes.size()));
        putName(&bytes[6], d == 0 ? "MAIN" : "DIR", "");
        for (std::size_t i = 0; i < dir.entries.size(); ++i) {
            const Entry& e = dir.entries[i];
            std::uint8_t* p = &bytes[23 * (i + 1)];
            p[0] = e.status;
            bytes::putLe16(p + 1, e.status & 0x20 ? dirs_[e.dir].map : e.map);
            bytes::putLe24(p + 3, e.length);
            putName(p + 6, e.name, e.ext);
            p[17] = static_cast<std::uint8_t>(e.stamp.day);
            p[18] = static_cast<std::uint8_t>(e.stamp.month);
            p[19] = static_cast<std::uint8_t>(e.stamp.year2);
            p[20] = static_cast<std::uint8_t>(e.stamp.hour);
            p[21] = static_cast<std::uint8_t>(e.stamp.minute);
            p[22] = static_cast<std::uint8_t>(e.stamp.second);
        }
        if (allocateOnly) {
            const std::uint32_t saved = next_;
            dir.map = writeChain(bytes);  // placeholder bytes, rewritten below
            (void)saved;
        } else {
            // Rewrite the data sectors of the chain already allocated.
            const Bytes& b = bytes;
            std::uint32_t map = dir.map;
            std::size_t k = 0;
            while (map != 0) {
                for (std::uint32_t e = 0; e < map_ && k * s_ < b.size(); ++e, ++k) {
                    const std::uint32_t sector = bytes::getLe16(disk.at(map) + 4 + 2 * e);
                    const std::size_t len = std::min<std::size_t>(s_, b.size() - k * s_);
                    std::fill(disk.at(sector), disk.at(sector) + s_, 0);
                    std::copy(b.begin() + k * s_, b.begin() + k * s_ + len, disk.at(sector));
                }
                map = bytes::getLe16(disk.at(map));
            }
        }
    }

    std::uint32_t s_, map_;
    std::uint32_t bitmapSectors_ = 1;
    std::uint32_t next_ = 5;
    std::vector<bool> used_;
    std::vector<Dir> dirs_;
};

}  // namespace fsfix
