// Whether a disk whose VTOC byte names DOS 2 or MYDOS really carries that
// file system, or only happens to have such a byte (boot disks of one
// program, disks of random bytes).
//
// A real disk, damaged or not, meets limits that random bytes almost never
// do: the VTOC's counts lie within the disk and agree with its map within
// reason, MYDOS's VTOC is no larger than the disk's map needs, and the
// main directory's entries are well formed (status bytes of known values,
// start sectors and counts within the disk, names of characters a DOS
// writes, or at least mostly printable ones). One malformed entry among
// good ones is damage; a directory of malformed entries is no directory.
#include <algorithm>
#include <bit>

#include "byteorder.h"
#include "filesystems/dos2_layout.h"
#include "filesystems/readers.h"
#include "filesystems/sparta_layout.h"

namespace atarifs {

namespace {

using namespace dos2;

enum class EntryLook { kWellFormed, kOddName, kMalformed };

/// Whether a name no DOS writes is still one a program wrote: at least 8
/// of its 11 bytes are printable ASCII or zero padding (a name with an
/// escape sequence or a blank inside is; random bytes almost never are).
bool mostlyPrintable(const std::uint8_t* name) {
    int printable = 0;
    for (int i = 0; i < 11; ++i)
        if (name[i] == 0 || (name[i] >= 0x20 && name[i] <= 0x7E)) ++printable;
    return printable >= 8;
}

/// How a directory entry looks: one a DOS wrote is deleted, or in use as
/// a file or directory with a start and a count within the disk; its name
/// is one a DOS writes, or at least one a program wrote.
EntryLook entryLook(const std::uint8_t* p, std::uint32_t n) {
    const Entry e = Entry::decode(p);
    // Deleting leaves the rest of the entry as it was.
    if (!(e.flags & kFlagDeleted)) {
        if (!(e.flags & (kFlagInUse | kFlagSubdir))) return EntryLook::kMalformed;
        if (e.sectors > n || e.start < kFirstDataSector || e.start > n)
            return EntryLook::kMalformed;
    }
    if (dosCouldWrite(std::string(reinterpret_cast<const char*>(e.name), 11)))
        return EntryLook::kWellFormed;
    return mostlyPrintable(e.name) ? EntryLook::kOddName : EntryLook::kMalformed;
}

/// The free bits of the first map, from sector 0 to `last` or as far as
/// the map reaches; `mapped` gets the number of sectors it reached.
std::uint32_t freeBits(const SectorSource& source, std::uint32_t sectors, std::uint32_t per,
                       std::uint32_t last, std::uint32_t& mapped) {
    std::uint32_t bits = 0;
    mapped = 0;
    for (std::uint32_t i = 0; i < sectors; ++i) {
        const auto map = source.sector(kVtocSector - i);
        if (map.size() < per) break;
        for (std::uint32_t k = i == 0 ? kMapOffset : 0; k < per; ++k) {
            const std::uint64_t first = (static_cast<std::uint64_t>(i) * per + k - kMapOffset) * 8;
            if (first > last) return bits;
            std::uint8_t byte = map[k];
            const std::uint64_t reach = std::min<std::uint64_t>(last - first + 1, 8);
            byte &= static_cast<std::uint8_t>(0xFF00u >> reach);
            bits += static_cast<std::uint32_t>(std::popcount(byte));
            mapped += static_cast<std::uint32_t>(reach);
        }
    }
    return bits;
}

}  // namespace

bool plausibleDos2(const SectorSource& source, Kind kind) {
    const std::uint32_t n = source.sectorCount();
    const std::uint32_t size = source.sectorSize();
    const auto vtoc = source.sector(kVtocSector);
    if (vtoc.size() < 128) return false;
    const std::uint32_t total = bytes::getLe16(&vtoc[kTotalOffset]);
    const std::uint32_t counted = bytes::getLe16(&vtoc[kFreeOffset]);
    if (total == 0 || total > n || counted > n) return false;
    // MYDOS's VTOC takes the sectors its map needs; a code that stands for
    // many more belongs to no VTOC.
    const bool mydos = kind == Kind::kMydos;
    const std::uint32_t sectors = mydos ? mydosVtocSectors(vtoc[kCodeOffset], size) : 1;
    if (mydos && sectors > (kMapOffset + n / 8 + 1 + size - 1) / size + 2) return false;
    // The free map agrees with the count, within what damage explains
    // (DOS 2.5's count in sector 360 is of the sectors below 720).
    std::uint32_t mapped = 0;
    const std::uint32_t bits =
        freeBits(source, sectors, mydos ? size : 128,
                 kind == Kind::kDos25Medium ? kFirstMapLast : n, mapped);
    const std::uint32_t difference = bits > counted ? bits - counted : counted - bits;
    if (difference > mapped / 16 + 16) return false;

    std::uint32_t good = 0, bad = 0, entries = 0;
    bool ended = false;
    for (std::uint32_t i = 0; i < kDirectorySectors && !ended; ++i) {
        const auto sector = source.sector(kDirectorySector + i);
        if (sector.size() < 128) break;
        for (std::uint32_t e = 0; e < kEntriesPerSector && !ended; ++e) {
            const std::uint8_t* entry = sector.data() + e * kEntrySize;
            ended = entry[0] == 0;  // the end of the directory
            if (ended) break;
            ++entries;
            const EntryLook look = entryLook(entry, n);
            if (look == EntryLook::kWellFormed) ++good;
            if (look == EntryLook::kMalformed) ++bad;
        }
    }
    // A directory no file was ever written to belongs to a disk whose
    // sectors are nearly all free; one that holds entries has no more
    // malformed ones than ones a DOS wrote (odd names count neither way).
    if (entries == 0) return bits + mapped / 8 + 16 >= mapped;
    return good >= bad;
}

bool plausibleSpartaBoot(const SectorSource& source, std::span<const std::uint8_t> boot) {
    const std::uint32_t n = source.sectorCount();
    const std::uint32_t mainMap = bytes::getLe16(&boot[sparta::boot::kMainDirectory]);
    const std::uint32_t bitmapCount = boot[sparta::boot::kBitmapSectors];
    const std::uint32_t bitmapStart = bytes::getLe16(&boot[sparta::boot::kFirstBitmap]);
    const std::uint32_t bitsPerSector = 8 * source.sectorSize();
    if (bitmapCount * bitsPerSector <= n || bitmapCount > n / bitsPerSector + 2) return false;
    if (bitmapStart + bitmapCount - 1 > n) return false;
    return mainMap < bitmapStart || mainMap >= bitmapStart + bitmapCount;
}

namespace {

/// How many of the things a SpartaDOS disk's own structures always show
/// this disk shows: the main directory's first map with no previous map;
/// there a first data sector whose header has directory status, no parent
/// and a length of whole entries; the bitmap with sectors 0-3 in use.
int spartaStructureScore(const SectorSource& source, std::span<const std::uint8_t> boot) {
    const std::uint32_t n = source.sectorCount();
    int score = 0;
    const auto bitmap = source.sector(bytes::getLe16(&boot[sparta::boot::kFirstBitmap]));
    if (!bitmap.empty() && (bitmap[0] & 0xF0) == 0) ++score;
    const auto map = source.sector(bytes::getLe16(&boot[sparta::boot::kMainDirectory]));
    if (map.size() < 6) return score;
    if (bytes::getLe16(&map[sparta::kMapPrevious]) == 0) ++score;
    const std::uint32_t first = bytes::getLe16(&map[sparta::kMapFirstEntry]);
    const auto head =
        first >= 4 && first <= n ? source.sector(first) : std::span<const std::uint8_t>{};
    if (head.size() < 6) return score;
    if ((head[0] & sparta::kStatusDirectory) == sparta::kStatusDirectory) ++score;
    if (bytes::getLe16(&head[1]) == 0) ++score;
    const std::uint32_t length = bytes::getLe24(&head[3]);
    if (length >= sparta::kEntrySize && length % sparta::kEntrySize == 0) ++score;
    return score;
}

}  // namespace

bool plausibleMarkedSparta(const SectorSource& source, std::span<const std::uint8_t> boot) {
    // Damage may spoil one or two of the structures; random bytes show
    // three of them about once in a thousand disks.
    return plausibleSpartaBoot(source, boot) && spartaStructureScore(source, boot) >= 3;
}

}  // namespace atarifs
