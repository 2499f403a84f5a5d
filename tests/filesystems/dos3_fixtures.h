// Disks of DOS 3, DOS 1, DOS XE, LiteDOS and DOS 4 written by the tests
// the plain way, from the formats: the readers are checked against them,
// and then they are broken byte by byte.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fs_fixtures.h"

namespace fsfix {

inline constexpr std::uint32_t kDos3Table = 24;

inline std::uint32_t dos3BlockSector(std::uint32_t b) {
    return 25 + 8 * b;
}

/// A DOS 3 disk written the plain way: each file takes the blocks it is
/// given (or the lowest free ones), the table chains them.
struct Dos3Image {
    explicit Dos3Image(std::uint32_t sectors = 720) : disk(sectors, 128) {
        blocks = (sectors - 24) / 8;
        std::uint8_t* boot = disk.at(1);
        boot[1] = 9;
        bytes::putLe16(boot + 2, 0x3200);
        bytes::putLe16(boot + 4, 0x3206);
        disk.at(16)[14] = static_cast<std::uint8_t>(blocks);
        disk.at(16)[15] = 0xA5;
        std::fill(disk.at(kDos3Table), disk.at(kDos3Table) + 128, 0xFF);
        std::fill(disk.at(kDos3Table), disk.at(kDos3Table) + blocks, 0xFE);
    }

    std::uint8_t* slot(std::uint32_t n) { return disk.at(16 + n / 8) + 16 * (n % 8); }
    std::uint8_t& table(std::uint32_t b) { return disk.at(kDos3Table)[b]; }

    /// The file's entry in the next slot; gives the slot.
    std::uint32_t add(const std::string& name, const std::string& ext, const Bytes& data,
                      std::vector<std::uint32_t> chain = {}, std::uint8_t status = 0xC0) {
        const std::size_t count = data.empty() ? 1 : (data.size() + 1023) / 1024;
        for (std::uint32_t b = 0; chain.size() < count; ++b)
            if (table(b) == 0xFE) chain.push_back(b);
        for (std::size_t i = 0; i < chain.size(); ++i) {
            table(chain[i]) = i + 1 < chain.size() ? static_cast<std::uint8_t>(chain[i + 1]) : 0xFD;
            for (std::uint32_t k = 0; k < 1024; ++k) {
                const std::size_t at = i * 1024 + k;
                disk.at(dos3BlockSector(chain[i]) + k / 128)[k % 128] =
                    at < data.size() ? data[at] : 0;
            }
        }
        const std::uint32_t n = next++;
        std::uint8_t* e = slot(n);
        e[0] = status;
        putName(e + 1, name, ext);
        e[12] = static_cast<std::uint8_t>(chain.size());
        e[13] = static_cast<std::uint8_t>(chain.front());
        bytes::putLe16(e + 14, static_cast<std::uint16_t>(data.size() & 0xFFFF));
        return n;
    }

    Disk disk;
    std::uint32_t blocks = 0;
    std::uint32_t next = 1;
};

/// A DOS 1 disk: files in ascending free sectors from 2, the VTOC saying
/// exactly which sectors are used.
struct Dos1Image {
    Dos1Image() : disk(720, 128), used(721, false) {
        std::uint8_t* boot = disk.at(1);
        boot[1] = 1;
        bytes::putLe16(boot + 2, 0x0700);
        boot[0x0A] = 0x0F;
        used[0] = used[1] = used[720] = true;
        for (std::uint32_t s = 360; s <= 368; ++s) used[s] = true;
    }

    /// Writes a file into entry `entry`; gives its sectors.
    std::vector<std::uint32_t> add(std::uint32_t entry, const std::string& name,
                                   const Bytes& data) {
        const std::size_t count = data.empty() ? 1 : (data.size() + 124) / 125;
        std::vector<std::uint32_t> chain;
        for (std::uint32_t s = 2; chain.size() < count; ++s)
            if (!used[s]) chain.push_back(s);
        for (std::size_t i = 0; i < count; ++i) {
            used[chain[i]] = true;
            std::uint8_t* p = disk.at(chain[i]);
            const std::size_t from = i * 125;
            const std::size_t take = std::min<std::size_t>(125, data.size() - from);
            std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(from), take, p);
            const std::uint32_t next = i + 1 < count ? chain[i + 1] : 0;
            p[125] = static_cast<std::uint8_t>((entry << 2) | (next >> 8));
            p[126] = static_cast<std::uint8_t>(next);
            p[127] = i + 1 < count ? static_cast<std::uint8_t>(i & 0x7F)
                                   : static_cast<std::uint8_t>(0x80 | take);
        }
        std::uint8_t* e = this->entry(entry);
        e[0] = 0x40;
        bytes::putLe16(e + 1, static_cast<std::uint16_t>(count));
        bytes::putLe16(e + 3, static_cast<std::uint16_t>(chain.front()));
        putName(e + 5, name, "");
        return chain;
    }
    std::uint8_t* entry(std::uint32_t n) { return disk.at(361 + n / 8) + 16 * (n % 8); }

    void finish() {
        std::uint8_t* vtoc = disk.at(360);
        std::fill(vtoc, vtoc + 128, 0);
        vtoc[0] = 1;
        std::uint32_t free = 0;
        for (std::uint32_t s = 0; s <= 719; ++s)
            if (!used[s]) {
                vtoc[10 + s / 8] |= static_cast<std::uint8_t>(0x80 >> (s % 8));
                ++free;
            }
        bytes::putLe16(vtoc + 1, 709);
        bytes::putLe16(vtoc + 3, static_cast<std::uint16_t>(free));
    }

    Disk disk;
    std::vector<bool> used;
};

/// A blank DOS XE disk: the boot sector's fields, the VTOC in cluster 4
/// (sectors 8-9 of 128 bytes, or sector 4 of 256) and the main directory
/// in cluster 5.
inline Disk dosXeBlank(std::uint32_t n, std::uint32_t s) {
    Disk disk(n, s);
    const std::uint32_t clusters = s == 128 ? n / 2 : n;
    std::uint8_t* boot = disk.at(1);
    boot[0] = 'X';
    boot[1] = 3;
    bytes::putLe16(boot + 2, 0x0700);
    bytes::putLe16(boot + 4, 0x0740);
    boot[6] = 0x4C;
    bytes::putLe16(boot + 7, 0x0730);
    boot[9] = 3;
    boot[0x0A] = 1;
    const char* code = s == 128 ? (n == 720 ? "AT810" : "AT1050") : "XF551";
    std::copy(code, code + 5, boot + 0x10);
    boot[0x16] = boot[0x17] = 1;
    bytes::putLe16(boot + 0x18, clusters);
    bytes::putLe16(boot + 0x1A, clusters - 6);
    boot[0x1C] = 0x07;
    boot[0x1D] = 5;
    boot[0x22] = 'R';
    boot[0x23] = 'W';
    boot[0x26] = '!';
    boot[0x28] = 40;
    bytes::putBe16(boot + 0x2A, s == 128 ? 18 : 18);
    boot[0x2D] = s == 128 ? 0 : 4;
    bytes::putBe16(boot + 0x2E, s);
    std::uint8_t* vtoc = disk.at(s == 128 ? 8 : 4);
    bytes::putLe16(vtoc + 2, clusters);
    bytes::putLe16(vtoc + 4, clusters - 6);
    std::uint8_t* root = disk.at(s == 128 ? 11 : 5);
    root[s - 1] = 0xFF;  // the label of a directory cluster
    return disk;
}

/// A blank LiteDOS disk: one boot sector; the VTOC's first byte gives the
/// cluster size (`code`), then the total and free sectors.
inline Disk liteDosBlank(std::uint32_t n, std::uint32_t s, std::uint16_t load, std::uint8_t code,
                         std::uint32_t free) {
    Disk disk(n, s);
    std::uint8_t* boot = disk.at(1);
    boot[1] = 1;
    bytes::putLe16(boot + 2, load);
    bytes::putLe16(boot + 4, load);
    boot[6] = 0xA9;
    std::uint8_t* vtoc = disk.at(360);
    vtoc[0] = code;
    bytes::putLe16(vtoc + 1, n);
    bytes::putLe16(vtoc + 3, free);
    for (std::uint32_t bit = 1; bit < free && 10 + bit / 8 < s; ++bit)
        vtoc[10 + bit / 8] |= static_cast<std::uint8_t>(0x80 >> (bit % 8));
    return disk;
}

/// A blank DOS 4 disk: no boot sector, the VTOC at `vtocSector` (two
/// sectors of 128 bytes on enhanced density), its free clusters chained
/// from byte 1 through every cluster from 8 to `lastCluster` but the
/// directory pair and number 0x80.
inline Disk dos4Blank(std::uint32_t n, std::uint32_t s, std::uint32_t vtocSector,
                      std::uint32_t pair, std::uint32_t lastCluster) {
    Disk disk(n, s);
    std::vector<std::uint8_t> vtoc(s == 128 && n == 1040 ? 256 : s, 0);
    vtoc[0] = 'R';
    std::uint32_t previous = 1, free = 0;
    for (std::uint32_t c = 8; c <= lastCluster; ++c) {
        if (c == pair || c == pair + 1 || c == 0x80) continue;
        vtoc[previous] = static_cast<std::uint8_t>(c);
        previous = c;
        ++free;
    }
    vtoc[previous] = 0;
    vtoc[3] = static_cast<std::uint8_t>(free);
    for (std::size_t k = 0; k < vtoc.size(); ++k) disk.at(vtocSector + k / s)[k % s] = vtoc[k];
    return disk;
}

}  // namespace fsfix
