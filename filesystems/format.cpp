// Blank disks as the DOSes' own FORMAT leaves them, and bootable ones with
// the system files where treepak puts them: BOOTCODE in sectors 1-3, then
// (DOS 2, MYDOS) DOS.SYS from sector 4 as entry 0 and DUP.SYS as entry 1,
// or (SpartaDOS) DOS.SYS as the first file of the data area, which begins
// behind the main directory's reserve.
#include <algorithm>
#include <cstring>

#include "filesystems/density.h"
#include "filesystems/dos2_layout.h"
#include "filesystems/editing.h"
#include "filesystems/sparta_layout.h"

namespace atarifs {

namespace {

bool isDos2Format(char format) {
    return format == 'D' || format == 'M';
}
bool isSpartaFormat(char format) {
    return format == 'S' || format == 'X' || format == 'B';
}

/// DOS 2.5 (DOS 2.0S layout on 720-sector disks, the second map on
/// 1040-sector ones) or MYDOS: the VTOC, an empty directory.
void formatDos2(Disk& disk, bool mydos) {
    const std::uint32_t n = disk.sectorCount();
    const std::uint32_t s = disk.sectorSize();
    const bool medium = s == 128 && n == 1040;
    // DOS 2.5 on medium density: sectors above 719 in the second map.
    const bool secondMap = medium && !mydos;
    // MYDOS: the map as one buffer from sector 360 downwards, as many
    // sectors as it needs (one on 720-sector disks, where the VTOC is DOS
    // 2's with code 2; two on medium density, sector 359 being the second).
    std::uint32_t vtocSectors = 1, vtocBytes = 128;
    std::uint8_t code = dos2::kCodeDos2;
    if (mydos && n > 720) {
        vtocBytes = s;
        vtocSectors = medium ? 2 : (dos2::kMapOffset + n / 8 + 1 + s - 1) / s;
        code = static_cast<std::uint8_t>(s == 128 ? vtocSectors + 1 : vtocSectors + 2);
    }
    // The highest sector files can have: 719 for DOS 2's map, 1023 where the
    // links carry file numbers (10 bits of sector), else the last.
    std::uint32_t highest = n;
    if (!mydos || n <= 720) highest = std::min<std::uint32_t>(n, dos2::kFirstMapLast);
    if (medium) highest = dos2::kSecondMapLast;
    const std::uint32_t lowestVtoc = dos2::kVtocSector - vtocSectors + 1;

    std::vector<std::uint8_t> map(static_cast<std::size_t>(vtocSectors) * vtocBytes, 0);
    std::vector<std::uint8_t> second(128, 0);
    std::uint32_t freeLow = 0, freeHigh = 0;
    for (std::uint32_t sector = dos2::kFirstDataSector; sector <= highest; ++sector) {
        if (sector >= lowestVtoc && sector <= dos2::kLastDirectorySector) continue;
        if (secondMap && sector == dos2::kNeverUsed) continue;
        const bool upper = secondMap && sector > dos2::kFirstMapLast;
        if (!upper) dos2::setBit(map.data() + dos2::kMapOffset, sector, true);
        if (secondMap && sector >= dos2::kSecondMapFirst)
            dos2::setBit(second.data(), sector - dos2::kSecondMapFirst, true);
        ++(upper ? freeHigh : freeLow);
    }
    map[dos2::kCodeOffset] = code;
    bytes::putLe16(&map[dos2::kTotalOffset], freeLow + freeHigh);
    bytes::putLe16(&map[dos2::kFreeOffset], freeLow);
    for (std::uint32_t k = 0; k < map.size(); k += vtocBytes) {
        const auto sector = disk.writableSector(dos2::kVtocSector - k / vtocBytes);
        std::copy_n(map.begin() + k, vtocBytes, sector.begin());
    }
    if (secondMap) {
        bytes::putLe16(&second[dos2::kSecondCountOffset], freeHigh);
        const auto sector = disk.writableSector(dos2::kSecondMapSector);
        std::copy(second.begin(), second.end(), sector.begin());
    }
}

/// SpartaDOS: boot area fields, the bitmap, a main directory of one entry
/// (its header, named MAIN). The data area begins behind the main
/// directory's reserve, as treepak's images of one directory have it.
void formatSparta(Disk& disk, const std::string& volumeName, bool haveBootCode) {
    const std::uint32_t n = disk.sectorCount();
    const std::uint32_t s = disk.sectorSize();
    const std::uint32_t b = sparta::bitmapSectors(n, s);
    const std::uint32_t mainMap = sparta::kFirstBitmapSector + b;
    const std::uint32_t mainData = mainMap + 1;
    const std::uint32_t reserve = s == 128 ? 12 : 6;
    const std::uint32_t dataStart = std::min(n, mainMap + reserve);

    std::vector<std::uint8_t> bitmap(static_cast<std::size_t>(b) * s, 0);
    std::uint32_t free = 0;
    for (std::uint32_t sector = mainData + 1; sector <= n; ++sector) {
        dos2::setBit(bitmap.data(), sector, true);
        ++free;
    }
    for (std::uint32_t k = 0; k < b; ++k) {
        const auto sector = disk.writableSector(sparta::kFirstBitmapSector + k);
        std::copy_n(bitmap.begin() + static_cast<std::ptrdiff_t>(k) * s, s, sector.begin());
    }
    const auto map = disk.writableSector(mainMap);
    bytes::putLe16(&map[sparta::kMapFirstEntry], mainData);
    sparta::Entry header;
    header.status = sparta::kStatusDirectory;
    header.length = sparta::kEntrySize;
    std::memcpy(header.name, "MAIN       ", 11);
    header.encode(disk.writableSector(mainData).data());

    std::uint8_t* boot = disk.writableSector(1).data();
    if (!haveBootCode) {
        std::copy(std::begin(sparta::boot::kJumpBytes), std::end(sparta::boot::kJumpBytes),
                  boot + sparta::boot::kJump);
        boot[sparta::boot::kFormatVersion] = sparta::boot::kVersion;
    }
    bytes::putLe16(boot + sparta::boot::kMainDirectory, mainMap);
    bytes::putLe16(boot + sparta::boot::kSectorCount, n);
    bytes::putLe16(boot + sparta::boot::kFreeSectors, free);
    boot[sparta::boot::kBitmapSectors] = static_cast<std::uint8_t>(b);
    bytes::putLe16(boot + sparta::boot::kFirstBitmap, sparta::kFirstBitmapSector);
    bytes::putLe16(boot + sparta::boot::kNextData, dataStart);
    bytes::putLe16(boot + sparta::boot::kNextDirectory, mainData + 1);
    std::string name = volumeName.substr(0, 8);
    name.resize(8, ' ');
    std::memcpy(boot + sparta::boot::kVolumeName, name.data(), 8);
    boot[sparta::boot::kDensityFlag] = sparta::boot::densityFlag(s);
}

/// DOS.SYS (and DUP.SYS) as the first files of the blank disk.
Status addSystemFiles(Disk& disk, const BootFiles& files) {
    Status status;
    std::unique_ptr<Editor> editor = Editor::open(disk, status);
    if (!editor) return status;
    const bool sparta = editor->kind() == Kind::kSparta;
    if (!files.dosSys.empty()) {
        AddOptions options;
        // treepak gives SpartaDOS's DOS.SYS a fixed date: 13-01-99 18:00.
        options.date = Date{1999, 1, 13, 18, 0, 0};
        if (Status st = editor->addFile("DOS.SYS", files.dosSys, options); !st) return st;
    }
    if (!files.dupSys.empty() && !sparta)
        if (Status st = editor->addFile("DUP.SYS", files.dupSys, {}); !st) return st;
    return {};
}

}  // namespace

Disk formatDisk(const FormatOptions& options, Status& status) {
    status = {};
    std::uint32_t n = options.sectorCount, s = options.sectorSize;
    if (options.density != 0) {
        const DensitySpec* density = findDensity(options.density);
        if (!density) {
            status = failure(ErrorKind::kInvalid,
                             std::string("no density ") + options.density + " (S M D Q 7 1 H)");
            return {};
        }
        n = density->sectorCount;
        s = density->sectorSize;
    }
    if (n < 4 || n > 65535 || !isSectorSize(s)) {
        status = failure(ErrorKind::kInvalid, "no disk of " + std::to_string(n) + " sectors of " +
                                                  std::to_string(s) + " bytes");
        return {};
    }
    const char format = options.format;
    if (!isDos2Format(format) && !isSpartaFormat(format)) {
        status = failure(ErrorKind::kInvalid, std::string("no format ") + format + " (D M S X B)");
        return {};
    }
    const bool dos25 = format == 'D';
    if (isDos2Format(format) && (s == 512 || n < dos2::kLastDirectorySector ||
                                 (dos25 && !(n == 720 || (n == 1040 && s == 128))))) {
        status = failure(ErrorKind::kNotSupported, std::string(dos25 ? "DOS 2.5" : "MYDOS") +
                                                       " cannot format " + densityName(n, s));
        return {};
    }
    // SpartaDOS: the boot sectors, the bitmap, the main directory's map and
    // data sector, and room for a file.
    if (isSpartaFormat(format) && n < 4 + sparta::bitmapSectors(n, s) + 3) {
        status = failure(ErrorKind::kNotSupported, "SpartaDOS cannot format " + densityName(n, s));
        return {};
    }
    const std::uint32_t bootBytes = 3 * 128;
    if (options.boot && options.boot->bootCode.size() > bootBytes) {
        status = failure(ErrorKind::kInvalid, "BOOTCODE longer than the 384 bytes of sectors 1-3");
        return {};
    }

    Disk disk = Disk::blank(n, s);
    const bool bootCode = options.boot && !options.boot->bootCode.empty();
    if (bootCode) {
        const std::vector<std::uint8_t>& code = options.boot->bootCode;
        for (std::uint32_t k = 0; k < code.size(); ++k)
            disk.writableSector(1 + k / 128)[k % 128] = code[k];
    }
    if (isDos2Format(format))
        formatDos2(disk, format == 'M');
    else
        formatSparta(disk, options.volumeName, bootCode);
    if (options.boot) {
        const std::uint32_t dataPointer = bytes::getLe16(&disk.sector(1)[sparta::boot::kNextData]);
        if (Status st = addSystemFiles(disk, *options.boot); !st) {
            status = st;
            return {};
        }
        if (isSpartaFormat(format) && !options.boot->dosSys.empty())
            bytes::putLe16(&disk.writableSector(1)[sparta::boot::kDosSys], dataPointer);
    }
    return disk;
}

}  // namespace atarifs
