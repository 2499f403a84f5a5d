// The menu disk's 6502 code (menu.s): the three boot sectors and the menu
// program MENU.SYS, with the places the installer fills in.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace menuboot {

constexpr std::size_t kBootBytes = 384;
constexpr std::size_t kMenuBytes = 1452;

/// The boot sectors, as they load at $0700.
extern const std::array<std::uint8_t, kBootBytes> kBootCode;
/// MENU.SYS's one segment, as it loads at kMenuAddress.
extern const std::array<std::uint8_t, kMenuBytes> kMenuCode;

constexpr std::uint16_t kBootAddress = 0x0700;
constexpr std::uint16_t kMenuAddress = 0x0880;

/// Offsets in the boot sectors that the installer sets.
constexpr std::size_t kSectorSizeOffset = 17;   ///< 16-bit: 128 or 256
constexpr std::size_t kMenuSectorOffset = 19;   ///< 16-bit: MENU.SYS's first sector
constexpr std::size_t kMenuSectorsOffset = 21;  ///< 16-bit: its sector count
constexpr std::size_t kMenuNumberOffset = 23;   ///< its file number, 0xFF: 16-bit links
constexpr std::size_t kLinkOffset = 24;         ///< sector size - 3, modulo 256

/// MENU.SYS: the title row, 40 ATASCII characters at this offset of the
/// segment's bytes.
constexpr std::size_t kTitleOffset = 3;
constexpr std::size_t kTitleLength = 40;

/// What stays in memory while a program loads; a program must load none
/// of it.
struct ResidentArea {
    std::uint16_t first;
    std::uint16_t last;
    const char* what;
};
inline constexpr ResidentArea kResidentAreas[] = {
    {0x0043, 0x0046, "the loader's pointers"},
    {0x0400, 0x04FF, "the loader's sector buffer"},
    {0x0700, 0x087F, "the loader"},
};

}  // namespace menuboot
