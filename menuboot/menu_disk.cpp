/*
 * Turns a DOS 2.5 or MYDOS disk into one that boots the menu, recognises that boot code again, and
 * checks programs against the memory the menu keeps. installMenu() adds the file from menuFile()
 * through an editor, reads its directory entry back, and passes the start sector, length and entry
 * number to bootSectors(). The boot sectors therefore come last, because their values depend on
 * where the file landed. bootKind() compares a disk with the same boot code template, leaving out
 * the bytes that bootSectors() fills in per disk.
 */
#include "menu_disk.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "byteorder.h"
#include "filesystems/dos2_layout.h"
#include "filesystems/volume.h"
#include "menu_code.h"

namespace menuboot {

namespace {

namespace dos2 = atarifs::dos2;

// 384 / 128 = 3. Boot sectors are handled as 128 bytes each, even on a disk with 256-byte sectors.
constexpr std::size_t kBootSectors = kBootBytes / 128;

atarifs::Status refused(atarifs::ErrorKind kind, std::string message) {
    atarifs::Status status;
    status.kind = kind;
    status.message = std::move(message);
    return status;
}

std::string hexRange(std::uint16_t first, std::uint16_t last) {
    char text[16];
    std::snprintf(text, sizeof text, "$%04X-$%04X", first, last);
    return text;
}

/// The boot sectors as they are on `disk`, 384 bytes (zeros where a sector
/// is missing).
std::array<std::uint8_t, kBootBytes> bootBytes(const atarifs::SectorSource& disk) {
    std::array<std::uint8_t, kBootBytes> boot{};
    for (std::uint32_t s = 1; s <= kBootSectors; ++s) {
        auto sector = disk.sector(s);
        // Takes at most 128 bytes, so a longer sector cannot run into the next one's place and a
        // short or empty one leaves its zeros.
        std::copy_n(sector.begin(), std::min<std::size_t>(sector.size(), 128),
                    boot.begin() + (s - 1) * 128);
    }
    return boot;
}

// The number is kept beside the entry because it is the entry's position in the directory, and the
// boot sectors need it.
struct MenuEntry {
    dos2::Entry entry;
    std::uint32_t number = 0;  ///< 0-63 in the main directory
};

/// MENU.SYS's entry in the main directory, as the boot sectors follow it.
std::optional<MenuEntry> findMenuEntry(const atarifs::Disk& disk) {
    static constexpr char kStored[] = "MENU    SYS";  // 8 + 3, blank-filled
    for (std::uint32_t n = 0; n < dos2::kEntries; ++n) {
        auto sector = disk.sector(dos2::kDirectorySector + n / dos2::kEntriesPerSector);
        if (sector.size() < 128) return std::nullopt;
        const dos2::Entry e = dos2::Entry::decode(sector.data() + dos2::entryOffset(n));
        // A zero flag byte ends the search, while deleted entries and subdirectories are only
        // passed over.
        if (e.flags == 0) break;
        if ((e.flags & (dos2::kFlagDeleted | dos2::kFlagSubdir)) || !(e.flags & dos2::kFlagInUse))
            continue;
        if (std::equal(e.name, e.name + 11, kStored)) return MenuEntry{e, n};
    }
    return std::nullopt;
}

// Both ends count. Every field that bootSectors() fills in has to lie in this run, or bootKind()
// could take a menu disk for kOther.
bool isFieldOffset(std::size_t i) {
    return i >= kSectorSizeOffset && i <= kLinkOffset;
}

}  // namespace

std::string titleRow(const MenuOptions& options) {
    std::string row(kTitleLength, ' ');
    std::string number;
    if (options.diskNumber > 0) number = "DISK " + std::to_string(options.diskNumber);
    // One column free at either side, and one between name and number.
    const std::size_t room = kTitleLength - 2 - (number.empty() ? 0 : number.size() + 1);
    for (std::size_t i = 0; i < options.name.size() && i < room; ++i) {
        const auto c = static_cast<unsigned char>(options.name[i]);
        row[1 + i] = c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
    }
    std::copy(number.begin(), number.end(), row.end() - 1 - static_cast<long>(number.size()));
    return row;
}

std::vector<std::uint8_t> menuFile(const MenuOptions& options) {
    std::vector<std::uint8_t> file(4 + kMenuBytes);
    bytes::putLe16(file.data(), kMenuAddress);
    // The end address is that of the last byte loaded, hence the - 1.
    bytes::putLe16(file.data() + 2, kMenuAddress + kMenuBytes - 1);
    std::copy(kMenuCode.begin(), kMenuCode.end(), file.begin() + 4);
    const std::string title = titleRow(options);
    // kTitleOffset counts from the start of the menu program, so the four address bytes are added.
    std::copy(title.begin(), title.end(), file.begin() + 4 + kTitleOffset);
    return file;
}

std::array<std::uint8_t, kBootBytes> bootSectors(std::uint32_t sectorSize,
                                                 std::uint32_t firstSector, std::uint32_t sectors,
                                                 std::uint32_t number, bool fileNumbers) {
    std::array<std::uint8_t, kBootBytes> boot = kBootCode;
    bytes::putLe16(&boot[kSectorSizeOffset], sectorSize);
    bytes::putLe16(&boot[kMenuSectorOffset], firstSector);
    bytes::putLe16(&boot[kMenuSectorsOffset], sectors);
    // Entry numbers end at 63, so 0xFF cannot be mistaken for one and can mark links without file
    // numbers.
    boot[kMenuNumberOffset] = fileNumbers ? static_cast<std::uint8_t>(number) : 0xFF;
    boot[kLinkOffset] = static_cast<std::uint8_t>(dos2::dataBytes(sectorSize));
    return boot;
}

atarifs::Status installMenu(atarifs::Disk& disk, const MenuOptions& options) {
    atarifs::Status status;
    std::unique_ptr<atarifs::Editor> editor = atarifs::Editor::open(disk, status);
    if (!editor) return status;
    const atarifs::Kind kind = editor->kind();
    if (kind != atarifs::Kind::kDos2 && kind != atarifs::Kind::kDos25Medium &&
        kind != atarifs::Kind::kMydos)
        return refused(atarifs::ErrorKind::kNotSupported,
                       "a menu boots DOS 2.5 and MYDOS disks only, not " + kindName(kind));

    // Kept for the case below where the file was added but its entry is not found: the disk must
    // then go back to its earlier state.
    const atarifs::Disk before = disk;
    atarifs::AddOptions add;
    add.overwrite = true;
    status = editor->addFile(kMenuFileName, menuFile(options), add);
    if (!status) return status;
    editor.reset();

    const std::optional<MenuEntry> menu = findMenuEntry(disk);
    if (!menu) {
        disk = before;
        return refused(atarifs::ErrorKind::kDamaged, "MENU.SYS is not in the main directory");
    }

    const auto boot = bootSectors(disk.sectorSize(), menu->entry.start, menu->entry.sectors,
                                  menu->number, (menu->entry.flags & dos2::kFlagNoFileNumber) == 0);
    // Sectors count from 1, the boot array from 0. Only the first 128 bytes of each sector are
    // replaced.
    for (std::uint32_t s = 1; s <= kBootSectors; ++s)
        std::copy_n(boot.begin() + (s - 1) * 128, 128, disk.writableSector(s).begin());
    return {};
}

BootKind bootKind(const atarifs::SectorSource& disk) {
    const auto boot = bootBytes(disk);
    // Tested first, since zeros would otherwise differ from the boot code and count as kOther.
    // Missing sectors read as zeros too.
    if (std::all_of(boot.begin(), boot.end(), [](std::uint8_t b) { return b == 0; }))
        return BootKind::kNone;
    for (std::size_t i = 0; i < boot.size(); ++i)
        if (!isFieldOffset(i) && boot[i] != kBootCode[i]) return BootKind::kOther;
    return BootKind::kMenu;
}

std::vector<std::string> residentCollisions(const std::vector<std::uint8_t>& file) {
    std::vector<std::string> lines;
    if (file.size() < 2 || file[0] != 0xFF || file[1] != 0xFF) return lines;
    std::size_t at = 2;
    // Only the four address bytes must be present, so a last segment whose data is cut short is
    // still checked.
    while (at + 4 <= file.size()) {
        const std::uint16_t first = bytes::getLe16(&file[at]);
        if (first == 0xFFFF) {  // a further header between segments
            at += 2;
            continue;
        }
        const std::uint16_t last = bytes::getLe16(&file[at + 2]);
        // An end below the start makes the length meaningless, so the walk stops and keeps the
        // lines found so far.
        if (last < first) break;
        for (const ResidentArea& area : kResidentAreas)
            if (first <= area.last && last >= area.first)
                lines.push_back("the segment " + hexRange(first, last) + " at offset " +
                                std::to_string(at) + " would load over " + area.what + " (" +
                                hexRange(area.first, area.last) + ")");
        // $0400-$04FF at offset 2 holds 256 bytes, so the next segment is looked for at 2 + 4 +
        // 255 + 1 = 262.
        at += 4 + static_cast<std::size_t>(last - first) + 1;
    }
    return lines;
}

}  // namespace menuboot
