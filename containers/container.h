// The ATR and XFD disk image containers.
//
// A disk has N sectors numbered from 1 and one sector size S (128 or 256).
// Both containers store sectors 1..N one after another; sectors 1 to 3 always
// take 128 bytes ("packed" layout), because the boot sectors of a 256-byte
// disk carry only 128 bytes of data. ATR puts a 16-byte header in front of
// that body; XFD is the body alone.
//
// Disks of fewer than three sectors are sized by the same rule: each of their
// sectors takes 128 bytes, so the body of an N-sector disk with N <= 3 is
// N * 128 bytes whatever S is.
//
// Disks of 512-byte sectors (SpartaDOS hard-disk images) keep every sector,
// the boot sectors too, in a slot of 512 bytes: only the first 128 bytes of
// a boot sector's slot are data.
#pragma once

#include <array>
#include <cstdint>

namespace container {

constexpr std::uint16_t kAtrMagic = 0x0296;
constexpr std::uint32_t kAtrHeaderSize = 16;
constexpr std::uint32_t kBootSectors = 3;
constexpr std::uint32_t kBootSectorSize = 128;
constexpr std::uint32_t kBootAreaSize = kBootSectors * kBootSectorSize;  // 384
constexpr std::uint32_t kParagraph = 16;
// Largest body an ATR header can describe: a 24-bit count of paragraphs.
constexpr std::uint64_t kMaxAtrBody = 0xFFFFFFull * kParagraph;
// The XFD length rule: up to this many 128-byte blocks the image is single
// density; above it the image is taken as a packed 256-byte disk.
constexpr std::uint32_t kXfdSingleDensityLimit = 1040;

/// Bytes that sector `s` (1-based) takes in a packed body.
constexpr std::uint32_t storedSectorLength(std::uint32_t s, std::uint32_t sectorSize) {
    return s <= kBootSectors && sectorSize <= 256 ? kBootSectorSize : sectorSize;
}

/// Length in bytes of the packed body of an N-sector disk of sector size S.
constexpr std::uint64_t packedBodyLength(std::uint32_t n, std::uint32_t sectorSize) {
    if (sectorSize > 256) return static_cast<std::uint64_t>(n) * sectorSize;
    if (n <= kBootSectors) return static_cast<std::uint64_t>(n) * kBootSectorSize;
    return kBootAreaSize + static_cast<std::uint64_t>(n - kBootSectors) * sectorSize;
}

/// Offset of sector `s` (1-based) from the start of the body (packed layout).
constexpr std::uint64_t bodyOffset(std::uint32_t s, std::uint32_t sectorSize) {
    return packedBodyLength(s - 1, sectorSize);
}

/// Offset of sector `s` in an ATR file.
constexpr std::uint64_t atrSectorOffset(std::uint32_t s, std::uint32_t sectorSize) {
    return kAtrHeaderSize + bodyOffset(s, sectorSize);
}

/// Offset of sector `s` in an XFD file.
constexpr std::uint64_t xfdSectorOffset(std::uint32_t s, std::uint32_t sectorSize) {
    return bodyOffset(s, sectorSize);
}

/// The 16-byte ATR header, field by field.
struct AtrHeader {
    std::uint16_t magic = kAtrMagic;
    std::uint32_t paragraphs = 0;  ///< body length / 16, 24 bits
    std::uint16_t sectorSize = 128;
    std::uint32_t reserved1 = 0;  ///< bytes 7-10
    std::uint32_t reserved2 = 0;  ///< bytes 11-14
    std::uint8_t flags = 0;       ///< byte 15

    std::uint64_t bodyLength() const { return static_cast<std::uint64_t>(paragraphs) * kParagraph; }
};

/// Header of a packed ATR image of N sectors of size S with the given flag byte.
/// N must be such that packedBodyLength(N, S) <= kMaxAtrBody.
AtrHeader makeAtrHeader(std::uint32_t n, std::uint32_t sectorSize, std::uint8_t flags);

std::array<std::uint8_t, kAtrHeaderSize> encodeAtrHeader(const AtrHeader& header);
AtrHeader decodeAtrHeader(const std::uint8_t* bytes);

/// Whether a packed ATR body can hold N sectors of size S.
bool atrCanHold(std::uint32_t n, std::uint32_t sectorSize);

/// What an ATR header says about its body.
struct AtrBodyShape {
    std::uint32_t sectorCount = 0;
    bool fullSize = false;  ///< every sector, 1 to 3 included, takes a 256-byte slot
};

/// Sector count from a body length L and sector size S (128, 256 or 512;
/// 512: N = L / 512).
/// S = 128: N = L / 128. S = 256: a multiple of 256 is the full-size variant
/// (N = L / 256); any other length is packed (N = (L - 384) / 256 + 3). Bodies
/// shorter than the boot area are packed 128-byte slots (N = L / 128).
AtrBodyShape atrBodyShape(std::uint64_t bodyLength, std::uint32_t sectorSize);

/// Length an ATR file must have: 16 + 3 * F + (N - 3) * S, where F is 128 for a
/// packed body and 256 for a full-size one.
std::uint64_t expectedAtrFileLength(std::uint32_t n, std::uint32_t sectorSize, bool fullSize);

/// Sector size and count that an XFD file length stands for.
struct XfdShape {
    bool valid = false;  ///< the length is a multiple of 128
    std::uint32_t sectorSize = 0;
    std::uint32_t sectorCount = 0;
    bool consistent = false;  ///< packedBodyLength(sectorCount, sectorSize) == length
};

XfdShape xfdShape(std::uint64_t length);

}  // namespace container
