// Disks and files made by the format tests themselves.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "disk.h"
#include "test_support.h"

namespace fixtures {

using testsupport::Bytes;

/// A disk that is only a model: no file format of its own.
class MemDisk : public ADisk {
  public:
    bool LoadFile(const char*, bool, bool) override { return false; }
    bool SaveFile(const char*, bool) override { return false; }
};

/// What a generated sector holds.
enum class Fill {
    kEmpty,     ///< all zero
    kRandom,    ///< random bytes
    kRepeated,  ///< one byte value throughout, or a few long runs
    kText,      ///< printable text with spaces and line ends
    kMixed,     ///< per sector one of the above, copies and small edits of the one before
};

inline const char* FillName(Fill f) {
    switch (f) {
        case Fill::kEmpty:
            return "empty";
        case Fill::kRandom:
            return "random";
        case Fill::kRepeated:
            return "repeated";
        case Fill::kText:
            return "text";
        case Fill::kMixed:
            return "mixed";
    }
    return "?";
}

inline void FillSector(std::uint8_t* p, int size, Fill kind, std::mt19937& rng) {
    std::uniform_int_distribution<int> byte(0, 255);
    switch (kind) {
        case Fill::kEmpty:
            std::memset(p, 0, static_cast<std::size_t>(size));
            break;
        case Fill::kRandom:
            for (int i = 0; i < size; ++i) p[i] = static_cast<std::uint8_t>(byte(rng));
            break;
        case Fill::kRepeated: {
            int i = 0;
            while (i < size) {
                int run = std::uniform_int_distribution<int>(3, size)(rng);
                std::uint8_t v = static_cast<std::uint8_t>(byte(rng));
                for (int k = 0; k < run && i < size; ++k) p[i++] = v;
            }
            break;
        }
        case Fill::kText: {
            static const char kWords[][8] = {"DISK", "SECTOR", "ATARI", "READY", "10 ", "PRINT",
                                             "GOTO", "   ",    "DATA",  ",",     "\x9b"};
            int i = 0;
            while (i < size) {
                const char* w = kWords[std::uniform_int_distribution<int>(0, 10)(rng)];
                for (const char* c = w; *c && i < size; ++c) p[i++] = static_cast<std::uint8_t>(*c);
                if (i < size) p[i++] = ' ';
            }
            break;
        }
        case Fill::kMixed:
            break;
    }
}

/// Fills every sector of a formatted disk. With `packedBoot`, bytes 128 and
/// up of sectors 1 to 3 stay zero, as on a disk loaded from a format that
/// stores 128 bytes of them.
inline void FillDisk(CDisk& disk, Fill kind, std::uint32_t seed, bool packedBoot = true) {
    std::mt19937 rng(seed);
    const int size = disk.SectorSize();
    std::uint8_t prev[256] = {};
    std::uint8_t cur[256];
    for (std::int32_t s = 1; s <= disk.SectorCount(); ++s) {
        if (kind == Fill::kMixed) {
            int pick = std::uniform_int_distribution<int>(0, 7)(rng);
            switch (pick) {
                case 0:
                case 1:
                    FillSector(cur, size, Fill::kEmpty, rng);
                    break;
                case 2:
                    FillSector(cur, size, Fill::kRandom, rng);
                    break;
                case 3:
                    FillSector(cur, size, Fill::kRepeated, rng);
                    break;
                case 4:
                    FillSector(cur, size, Fill::kText, rng);
                    break;
                case 5:
                    std::memcpy(cur, prev, sizeof cur);
                    break;
                default: {
                    // A small edit of the sector before: one changed stretch.
                    std::memcpy(cur, prev, sizeof cur);
                    int at = std::uniform_int_distribution<int>(0, size - 1)(rng);
                    int len = std::uniform_int_distribution<int>(1, 8)(rng);
                    for (int i = at; i < size && i < at + len; ++i)
                        cur[i] = static_cast<std::uint8_t>(
                            std::uniform_int_distribution<int>(0, 255)(rng));
                    break;
                }
            }
        } else {
            FillSector(cur, size, kind, rng);
        }
        if (packedBoot && s <= 3 && size > 128)
            std::memset(cur + 128, 0, static_cast<std::size_t>(size - 128));
        disk.WriteSector(s, cur);
        std::memcpy(prev, cur, sizeof prev);
    }
}

/// The first sector at which two disks differ, or 0 when they hold the same
/// geometry (or, without `sameGeometry`, the same number and size of
/// sectors) and the same sectors; -1 when the shapes differ.
inline std::int32_t FirstDifference(CDisk& a, CDisk& b, bool sameGeometry = true) {
    if (sameGeometry ? !(a.Geometry() == b.Geometry())
                     : a.SectorCount() != b.SectorCount() || a.SectorSize() != b.SectorSize())
        return -1;
    std::uint8_t x[256], y[256];
    for (std::int32_t s = 1; s <= a.SectorCount(); ++s) {
        a.ReadSector(x, s);
        b.ReadSector(y, s);
        if (std::memcmp(x, y, static_cast<std::size_t>(a.SectorSize())) != 0) return s;
    }
    return 0;
}

inline std::string Str(const std::filesystem::path& p) {
    return p.string();
}

}  // namespace fixtures
