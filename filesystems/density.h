// The seven densities a built image can have, and the two container kinds.
// A density fixes the sector size S, the sector count N, the data bytes of a
// DOS 2 data sector (S - 3), the data sectors a disk offers to files and the
// 16-byte ATR header; both builders and the blank-disk formatter take
// their geometry from here.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

struct DensitySpec {
    char letter = 'S';  ///< as stored in the settings: one of "SMDQ71H"
    std::uint16_t sectorSize = 128;
    std::uint32_t sectorCount = 720;      ///< sectors are numbered 1..sectorCount
    std::uint16_t dataBytes = 125;        ///< bytes of file data in a DOS 2 data sector
    std::uint32_t capacity = 706;         ///< data sectors available to files
    std::uint16_t directoryBytes = 1024;  ///< 8 sectors
    std::string_view dialogLine{};        ///< "SINGLE   density", ...
    std::array<std::uint8_t, 16> atrHeader{};
};

enum class ContainerKind { Atr, Xfd };

/// The seven densities in the order S, M, D, Q, 7, 1, H.
const std::array<DensitySpec, 7>& densityTable();
/// The density of that letter (upper case); null for any other letter.
const DensitySpec* findDensity(char letter);

/// Byte 15 of the ATR header of a new disk: 0 on every density. Emulators
/// read any other value as the disk's write protection, so a disk the
/// tools make is always writable.
std::uint8_t atrFlags(std::uint32_t sectorCount, std::uint32_t sectorSize);

/// "X" gives XFD, any other letter ATR.
ContainerKind containerKindOf(char imageKind);
/// 16 for ATR, 0 for XFD.
std::uint32_t headerLength(ContainerKind kind);
/// "ATR" or "XFD".
std::string_view imageExtension(ContainerKind kind);
/// Bytes of sector data: 384 for sectors 1-3 (128 bytes each in every
/// density) plus S bytes for each further sector.
std::uint64_t sectorDataLength(const DensitySpec& density);
/// The whole image file: header and sector data.
std::uint64_t imageFileLength(const DensitySpec& density, ContainerKind kind);
/// Offset of sector s (1-based) in the image file.
std::uint64_t sectorOffset(const DensitySpec& density, ContainerKind kind, std::uint32_t s);
