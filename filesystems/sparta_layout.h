// The SpartaDOS layout, defined once for the reader, the writers and the
// builder.
//
// Boot area fields (sector 1): the main directory's first sector map, the
// sector count, the free count, the bitmap's size and first sector and the
// two allocation pointers. A file or directory is a chain of sector maps:
// next map, previous map, then up to (S - 4) / 2 data sector numbers. A
// directory is a file of 23-byte entries; entry 0 is its header (the
// parent's first map, the directory's length in bytes). The bitmap holds a
// bit for every sector from 0 on (byte s / 8, mask 0x80 >> s % 8, set =
// free).
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>

#include "byteorder.h"
#include "filesystems/volume.h"

namespace atarifs::sparta {

/// Byte offsets of the boot area fields.
namespace boot {
constexpr std::uint32_t kMainDirectory = 9;
constexpr std::uint32_t kSectorCount = 11;
constexpr std::uint32_t kFreeSectors = 13;
constexpr std::uint32_t kBitmapSectors = 15;
constexpr std::uint32_t kFirstBitmap = 16;
constexpr std::uint32_t kNextData = 18;
constexpr std::uint32_t kNextDirectory = 20;
constexpr std::uint32_t kVolumeName = 22;
constexpr std::uint32_t kDensityFlag = 31;
constexpr std::uint32_t kDosSys = 40;
/// The jump SpartaDOS knows its disks by (0x80 at offset 7), and the
/// format version at offset 32.
constexpr std::uint32_t kJump = 6;
constexpr std::uint8_t kJumpBytes[] = {0x4C, 0x80, 0x30};
constexpr std::uint32_t kFormatVersion = 32;
constexpr std::uint8_t kVersion = 0x20;
/// The density flag byte: 0x80 for 128-byte sectors, 0 otherwise.
constexpr std::uint8_t densityFlag(std::uint32_t sectorSize) {
    return sectorSize == 128 ? 0x80 : 0x00;
}
}  // namespace boot

constexpr std::uint32_t kFirstBitmapSector = 4;
constexpr std::uint32_t kEntrySize = 23;

constexpr std::uint8_t kStatusLocked = 0x01;
constexpr std::uint8_t kStatusInUse = 0x08;
constexpr std::uint8_t kStatusDeleted = 0x10;
constexpr std::uint8_t kStatusSubdir = 0x20;
constexpr std::uint8_t kStatusFile = kStatusInUse;                       // 0x08
constexpr std::uint8_t kStatusDirectory = kStatusInUse | kStatusSubdir;  // 0x28

/// Sector numbers one sector map holds.
constexpr std::uint32_t mapEntries(std::uint32_t sectorSize) {
    return (sectorSize - 4) / 2;
}
/// Bitmap sectors for N sectors of S bytes: every sector has its bit.
constexpr std::uint32_t bitmapSectors(std::uint32_t n, std::uint32_t sectorSize) {
    return n / (8 * sectorSize) + 1;
}
/// Data sectors of `length` bytes (0 for nothing).
constexpr std::uint32_t dataSectorsOf(std::uint64_t length, std::uint32_t sectorSize) {
    return static_cast<std::uint32_t>((length + sectorSize - 1) / sectorSize);
}
/// Sectors of a chain of `dataSectors` data sectors with its maps (an empty
/// file's chain is its one map).
constexpr std::uint32_t chainSectors(std::uint32_t dataSectors, std::uint32_t perMap) {
    if (dataSectors == 0) return 1;
    return dataSectors + (dataSectors + perMap - 1) / perMap;
}

/// One 23-byte directory entry.
struct Entry {
    std::uint8_t status = 0;
    std::uint16_t firstMap = 0;  ///< file, subdirectory or (header) parent's first map
    std::uint32_t length = 0;    ///< 24 bits
    std::uint8_t name[11] = {};  ///< 8 name and 3 extension bytes, blank-filled
    std::uint8_t date[6] = {};   ///< day, month, year (two digits), hour, minute, second

    static Entry decode(const std::uint8_t* p) {
        Entry e;
        e.status = p[0];
        e.firstMap = bytes::getLe16(p + 1);
        e.length = bytes::getLe24(p + 3);
        for (int i = 0; i < 11; ++i) e.name[i] = p[6 + i];
        for (int i = 0; i < 6; ++i) e.date[i] = p[17 + i];
        return e;
    }
    void encode(std::uint8_t* p) const {
        p[0] = status;
        bytes::putLe16(p + 1, firstMap);
        bytes::putLe24(p + 3, length & 0xFFFFFF);
        for (int i = 0; i < 11; ++i) p[6 + i] = name[i];
        for (int i = 0; i < 6; ++i) p[17 + i] = date[i];
    }
};

/// An entry's date from its six bytes: day, month, year (two digits: 0-79
/// are 2000-2079; 100 and above count from 1900), hour, minute, second.
/// None when a field is out of its range.
inline std::optional<Date> decodeDate(const std::uint8_t* p) {
    Date date;
    date.day = p[0];
    date.month = p[1];
    date.year = p[2] < 80 ? 2000 + p[2] : 1900 + p[2];
    date.hour = p[3];
    date.minute = p[4];
    date.second = p[5];
    if (date.day < 1 || date.day > 31 || date.month < 1 || date.month > 12 || date.hour > 23 ||
        date.minute > 59 || date.second > 59)
        return std::nullopt;
    return date;
}

/// The first and the last moment two year digits can show.
inline constexpr Date kFirstDate{1980, 1, 1, 0, 0, 0};
inline constexpr Date kLastDate{2079, 12, 31, 23, 59, 59};

/// `date`, or the first moment when its year is before 1980, the last when
/// it is after 2079: a date outside stays before or after every date inside.
inline Date clampDate(const Date& date) {
    if (date.year < kFirstDate.year) return kFirstDate;
    if (date.year > kLastDate.year) return kLastDate;
    return date;
}

/// The six bytes of a date, clamped to the moments two year digits show.
inline void encodeDate(const Date& given, std::uint8_t* out) {
    const Date date = clampDate(given);
    out[0] = static_cast<std::uint8_t>(date.day);
    out[1] = static_cast<std::uint8_t>(date.month);
    out[2] = static_cast<std::uint8_t>(date.year % 100);
    out[3] = static_cast<std::uint8_t>(date.hour);
    out[4] = static_cast<std::uint8_t>(date.minute);
    out[5] = static_cast<std::uint8_t>(date.second);
}

/// Sector map fields.
constexpr std::uint32_t kMapNext = 0;
constexpr std::uint32_t kMapPrevious = 2;
constexpr std::uint32_t kMapFirstEntry = 4;

}  // namespace atarifs::sparta
