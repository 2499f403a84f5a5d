// Menu disks: a DOS 2.5 or MYDOS disk that boots into a list of its
// binary-load programs (menu.s) instead of a DOS. The menu program is the
// file MENU.SYS in the main directory, loaded by the boot sectors along its
// chain as DOS's boot loads DOS.SYS; the disk stays an ordinary DOS disk.
//
//     atarifs::Status st = menuboot::installMenu(disk, {"GAMES", 2});
//     if (!st) ...  // st.message; the disk is as it was
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "filesystems/sector_source.h"
#include "filesystems/writer.h"
#include "menu_code.h"

namespace menuboot {

inline constexpr const char* kMenuFileName = "MENU.SYS";

struct MenuOptions {
    /// The title: the image's name as the builder was given it.
    std::string name;
    /// The disk's number in a set of several, 0 for a disk on its own.
    unsigned diskNumber = 0;
};

/// The 40 characters of the menu's title row: the name (bytes outside
/// printable ASCII as "?"), and "DISK n" at the right for a disk of a set.
std::string titleRow(const MenuOptions& options);

/// MENU.SYS's bytes for `options`: one segment (start and end address, then
/// the menu program), without a $FF $FF header.
std::vector<std::uint8_t> menuFile(const MenuOptions& options);

/// The boot sectors (384 bytes) of a disk of `sectorSize`-byte sectors
/// whose MENU.SYS is entry `number` (0-63) of the main directory, its chain
/// starting at `firstSector` and `sectors` long; `fileNumbers`: its links
/// carry the entry's number (false for MYDOS's 16-bit links). For a builder
/// that writes MENU.SYS itself; installMenu() finds these values on the disk.
std::array<std::uint8_t, kBootBytes> bootSectors(std::uint32_t sectorSize,
                                                 std::uint32_t firstSector, std::uint32_t sectors,
                                                 std::uint32_t number, bool fileNumbers);

/// Puts the menu boot on a DOS 2.5 or MYDOS disk: MENU.SYS into the main
/// directory (replacing one that is there) and the boot sectors that load
/// it. Other files stay as they are. Refused, with the disk unchanged, on
/// SpartaDOS (kNotSupported), on a damaged disk and without room for
/// MENU.SYS.
atarifs::Status installMenu(atarifs::Disk& disk, const MenuOptions& options);

/// What the boot sectors of a disk hold.
enum class BootKind {
    kNone,   ///< zeros: the disk does not boot
    kMenu,   ///< this menu's boot sectors
    kOther,  ///< anything else (a DOS's boot code, most likely)
};
BootKind bootKind(const atarifs::SectorSource& disk);

/// For a binary-load file, one line for every segment that would load over
/// the part of the menu that stays in memory ("the segment $0400-$04FF at
/// offset 2 would load over the loader's sector buffer ($0400-$04FF)");
/// empty when there is none or the file is no binary-load file.
std::vector<std::string> residentCollisions(const std::vector<std::uint8_t>& file);

}  // namespace menuboot
