/*
 * Lays out a disk in memory: DiskImage holds the bytes, and Dos2Layout hands out sectors in one
 * ascending order while it keeps the free map and the directories in buffers of its own.
 * beginLayout must come first, because it sets the geometry, the map and the image that the other
 * calls use. A file is a writeFileChain followed by addEntry, since the links already carry the
 * number of the entry that comes next. File data goes into the image at once; the map and the
 * directories reach it in finishLayout.
 */
#include "dos2/dos2_layout.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "byteorder.h"

namespace {

namespace dos2 = atarifs::dos2;

constexpr std::uint32_t kLastDirectorySector = dos2::kLastDirectorySector;
constexpr std::uint32_t kSkippedSector = dos2::kNeverUsed;
// DOS 2.5 never uses these on MEDIUM disks; MYDOS files there stay below
// them too (the capacity ends at 1023).
constexpr std::uint32_t kFirstUpperReserved = dos2::kSecondMapSector;
constexpr std::uint32_t kLastUpperReserved = 1040;
// The DOS 2.5 second VTOC maps sectors 48-1023 from bit 0 on and counts the
// free sectors above 719 at bytes 122-123.
constexpr std::uint32_t kSecondVtocFirstSector = dos2::kSecondMapFirst;
constexpr std::uint32_t kSecondVtocLastSector = dos2::kSecondMapLast;
constexpr std::uint32_t kSecondVtocCount = dos2::kSecondCountOffset;
constexpr std::uint32_t kDos25LowerLast = dos2::kFirstMapLast;
constexpr std::uint32_t kHalf = 128;
constexpr std::uint32_t kBitmapStart = dos2::kMapOffset;

bool isMedium(const DensitySpec& d) {
    return d.sectorSize == 128 && d.sectorCount > 720;
}

// MYDOS VTOC sectors beyond the first: how many 256-byte (or, on MEDIUM,
// 128-byte) sectors the bitmap of N sectors needs, as MYDOS lays them out.
std::uint32_t myDosVtocSectors(const DensitySpec& d) {
    if (d.sectorCount <= 720) return 1;
    if (isMedium(d)) return 2;
    // Sector N has its bit in byte 10 + N / 8, and the + 1 turns that index into a length. 65535
    // sectors need 10 + 8191 + 1 = 8202 bytes, which round up to 33 sectors of 256.
    std::uint32_t bytes = kBitmapStart + d.sectorCount / 8 + 1;
    return (bytes + d.sectorSize - 1) / d.sectorSize;
}

}  // namespace

void ImageMemoryRelease::operator()(std::uint8_t* p) const {
    if (p != nullptr) ::munmap(p, length);
}

// The image keeps a pointer to `density`, not a copy, so that object must outlive the image.
DiskImage::DiskImage(const DensitySpec& density, ContainerKind kind)
    : density_(&density), kind_(kind), length_(imageFileLength(density, kind)) {
    void* p = ::mmap(nullptr, length_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    ::madvise(p, length_, MADV_HUGEPAGE);
    // The length travels in the deleter because munmap needs it.
    data_ = std::unique_ptr<std::uint8_t, ImageMemoryRelease>(static_cast<std::uint8_t*>(p),
                                                              ImageMemoryRelease{length_});
    if (kind_ == ContainerKind::Atr)
        std::copy(density.atrHeader.begin(), density.atrHeader.end(), data_.get());
}

void DiskImage::clear() {
    std::fill(data_.get(), data_.get() + length_, std::uint8_t{0});
    // A default-constructed image has the kind Atr but neither density nor bytes; the null test
    // keeps clear() from reading a header through it.
    if (kind_ == ContainerKind::Atr && density_ != nullptr)
        std::copy(density_->atrHeader.begin(), density_->atrHeader.end(), data_.get());
}

std::span<std::uint8_t> DiskImage::sector(std::uint32_t s) {
    std::uint64_t offset = sectorOffset(*density_, kind_, s);
    std::size_t length = s <= 3 ? 128 : density_->sectorSize;
    return bytes().subspan(static_cast<std::size_t>(offset), length);
}

std::span<const std::uint8_t> DiskImage::sector(std::uint32_t s) const {
    std::uint64_t offset = sectorOffset(*density_, kind_, s);
    std::size_t length = s <= 3 ? 128 : density_->sectorSize;
    return bytes().subspan(static_cast<std::size_t>(offset), length);
}

LayoutGeometry layoutGeometry(DosKind kind, const DensitySpec& d) {
    LayoutGeometry g;
    // A link that carries the file number has ten bits left for the next sector, so 1023 is the
    // highest. MEDIUM has 1040 sectors and still qualifies, because nextSector ends at 1023 there.
    g.fileNumberLinks = d.sectorCount <= 1040;
    if (kind == DosKind::Dos25) {
        g.dosCode = 2;
        g.vtocBytes = 2 * kHalf;
        g.capacity = d.capacity;
        return g;
    }
    std::uint32_t vtocSectors = myDosVtocSectors(d);
    g.vtocBytes = vtocSectors * d.sectorSize;
    if (d.sectorCount <= 720) {
        g.dosCode = 2;  // one VTOC sector, file-number links
    } else if (isMedium(d)) {
        g.dosCode = 3;
    } else {
        g.dosCode = static_cast<std::uint8_t>(vtocSectors + 2);
    }
    // A 256-byte VTOC reaching below 359 takes the sectors down from 358.
    std::uint32_t below = isMedium(d) || vtocSectors <= 2 ? 0 : vtocSectors - 2;
    // Sectors 360 and 359 are reserved in any case, so only VTOC sectors beyond those two cost
    // capacity. With 33 of them, 31 lie below 359: the code is 35 (0x23) and the lowest sector
    // 328.
    g.lowestReserved = 359 - below;
    g.entryFlags = g.fileNumberLinks ? 0x42 : 0x46;
    g.capacity = d.capacity - below;
    return g;
}

std::uint32_t sectorsForLength(std::uint64_t length, std::uint32_t dataBytes) {
    if (length == 0) return 1;
    // With 125 data bytes per sector, 125 bytes give 249 / 125 = 1 and 126 bytes give 250 / 125 =
    // 2.
    return static_cast<std::uint32_t>((length + dataBytes - 1) / dataBytes);
}

void Dos2Layout::beginLayout(DosKind kind, DiskImage& image) {
    kind_ = kind;
    image_ = &image;
    const DensitySpec& d = image.density();
    geometry_ = layoutGeometry(kind, d);
    // A zero bit means in use, so the boot, VTOC and directory sectors count as taken because the
    // loop below does not visit them.
    map_.assign(geometry_.vtocBytes, 0);
    directories_.assign(1, Directory{});
    directories_[0].bytes.assign(d.directoryBytes, 0);
    current_directory_ = 0;
    free_ = geometry_.capacity;
    current_ = kFirstDataSector;

    // Free: every sector the allocation order can hand out.
    std::uint32_t last =
        std::min(d.sectorCount, isMedium(d) ? kFirstUpperReserved - 1 : d.sectorCount);
    for (std::uint32_t s = kFirstDataSector; s <= last;) {
        if (kind == DosKind::Dos25) {
            // Sectors 48-719 have a bit in both maps, so both are set here and markUsed clears
            // both.
            if (s <= kDos25LowerLast) dos2::setBit(map_.data() + kBitmapStart, s, true);
            if (s >= kSecondVtocFirstSector && s <= kSecondVtocLastSector)
                dos2::setBit(map_.data() + kHalf, s - kSecondVtocFirstSector, true);
        } else {
            dos2::setBit(map_.data() + kBitmapStart, s, true);
        }
        std::optional<std::uint32_t> next = nextSector(s);
        if (!next) break;
        s = *next;
    }
    map_[0] = geometry_.dosCode;
    if (kind == DosKind::Dos25) {
        // On DOUBLE the second VTOC maps sectors the disk does not have; they
        // count as free there, as DOS 2.5 formats it.
        if (!isMedium(d)) {
            for (std::uint32_t s = kSkippedSector + 1; s <= kSecondVtocLastSector; ++s)
                dos2::setBit(map_.data() + kHalf, s - kSecondVtocFirstSector, true);
        }
        // Sector 720 stays in use, so an empty disk starts with the 303 sectors 721-1023.
        bytes::putLe16(map_.data() + kHalf + kSecondVtocCount,
                       countFreeBits(kSkippedSector, kSecondVtocLastSector));
    }
}

std::optional<std::uint32_t> Dos2Layout::nextSector(std::uint32_t s) const {
    const DensitySpec& d = image_->density();
    std::uint32_t t = s + 1;
    // Each step works on the result of the one before. With `lowestReserved` at 359, sector 358 is
    // followed by 369; on a 720-sector disk 719 has no successor, as 720 becomes 721 and that is
    // past the end.
    if (t >= geometry_.lowestReserved && t <= kLastDirectorySector) t = kLastDirectorySector + 1;
    if (t == kSkippedSector) t = kSkippedSector + 1;
    if (isMedium(d) && t >= kFirstUpperReserved && t <= kLastUpperReserved)
        t = kLastUpperReserved + 1;
    if (t > d.sectorCount) return std::nullopt;
    return t;
}

bool Dos2Layout::isFree(std::uint32_t s) const {
    if (kind_ == DosKind::Dos25) {
        if (s <= kDos25LowerLast) return dos2::bitFree(map_.data() + kBitmapStart, s);
        if (s <= kSecondVtocLastSector)
            return dos2::bitFree(map_.data() + kHalf, s - kSecondVtocFirstSector);
        return false;
    }
    // Counting the bit from the start of the buffer lets one comparison catch sectors past its
    // end: sector 4 is bit 84, in byte 10.
    std::uint32_t bit = kBitmapStart * 8 + s;
    if (bit / 8 >= map_.size()) return false;
    return dos2::bitFree(map_.data(), bit);
}

std::uint32_t Dos2Layout::countFreeBits(std::uint32_t from, std::uint32_t to) const {
    std::uint32_t count = 0;
    for (std::uint32_t s = from; s <= to; ++s) count += isFree(s) ? 1 : 0;
    return count;
}

void Dos2Layout::markUsed(std::uint32_t s) {
    if (kind_ == DosKind::MyDos) {
        std::uint32_t bit = kBitmapStart * 8 + s;
        if (bit / 8 < map_.size()) dos2::setBit(map_.data(), bit, false);
        return;
    }
    if (s <= kDos25LowerLast) dos2::setBit(map_.data() + kBitmapStart, s, false);
    if (s >= kSecondVtocFirstSector && s <= kSecondVtocLastSector) {
        std::uint32_t bit = s - kSecondVtocFirstSector;
        bool wasFree = dos2::bitFree(map_.data() + kHalf, bit);
        dos2::setBit(map_.data() + kHalf, bit, false);
        // Only a change from free to used lowers the count, so marking a sector twice does not
        // subtract twice. Sectors up to 719 belong to the other count, which finishLayout takes
        // from the first map.
        if (wasFree && s > kDos25LowerLast) {
            std::uint8_t* count = map_.data() + kHalf + kSecondVtocCount;
            bytes::putLe16(count, bytes::getLe16(count) - 1u);
        }
    }
}

LayoutStatus Dos2Layout::writeFileChain(std::span<const std::uint8_t> data,
                                        std::uint32_t sectorCount, std::uint32_t& start) {
    const std::uint32_t dataBytes = image_->density().dataBytes;
    const std::uint32_t fileNumber = entriesUsed();
    start = current_;
    std::size_t offset = 0;
    for (std::uint32_t i = 0; i < sectorCount; ++i) {
        std::span<std::uint8_t> sector = image_->sector(current_);
        std::fill(sector.begin(), sector.end(), std::uint8_t{0});
        // The inner minimum keeps the unsigned subtraction from wrapping. With 125 data bytes, 300
        // bytes in 3 sectors give the counts 125, 125 and 50; an empty file in one sector gives 0.
        std::size_t count =
            std::min<std::size_t>(dataBytes, data.size() - std::min(offset, data.size()));
        if (count > 0) std::memcpy(sector.data(), data.data() + offset, count);
        offset += count;
        // The link needs its successor before it is encoded; in the last sector it stays 0 and
        // ends the chain. If no successor is found, the sectors written so far stay marked as
        // used.
        std::uint32_t next = 0;
        bool last = i + 1 == sectorCount;
        if (!last) {
            std::optional<std::uint32_t> found = nextSector(current_);
            if (!found) return LayoutStatus::AllocationError;
            next = *found;
        }
        dos2::Link link;
        link.fileNumber = fileNumber;
        link.next = next;
        link.count = static_cast<std::uint32_t>(count);
        link.encode(sector.data(), dataBytes, geometry_.fileNumberLinks);
        markUsed(current_);
        if (free_ > 0) --free_;
        if (!last) current_ = next;
    }
    // `current_` still stands on the file's last sector. Once the free count is 0 there may be no
    // successor, and looking for one would turn a file that exactly fills the disk into an
    // AllocationError.
    if (free_ != 0) {
        std::optional<std::uint32_t> found = nextSector(current_);
        if (!found) return LayoutStatus::AllocationError;
        current_ = *found;
    }
    return LayoutStatus::Ok;
}

namespace {

void putEntry(std::vector<std::uint8_t>& directory, std::uint32_t& entries,
              std::uint32_t sectorSize, std::uint8_t flags, const AtariName& name,
              std::uint32_t sectorCount, std::uint32_t startSector) {
    dos2::Entry entry;
    entry.flags = flags;
    entry.sectors = static_cast<std::uint16_t>(sectorCount);
    entry.start = static_cast<std::uint16_t>(startSector);
    std::memcpy(entry.name, name.name.data(), name.name.size());
    std::memcpy(entry.name + 8, name.extension.data(), name.extension.size());
    // Entry 9 skips 9 / 8 = 1 whole directory sector and then takes its place within the second
    // one.
    entry.encode(directory.data() + sectorSize * (entries / dos2::kEntriesPerSector) +
                 dos2::entryOffset(entries));
    ++entries;
}

}  // namespace

void Dos2Layout::addEntry(const AtariName& name, std::uint32_t sectorCount,
                          std::uint32_t startSector) {
    Directory& directory = directories_[current_directory_];
    // A 65th entry would lie outside the directory's eight sectors. The call gives no sign of it,
    // so a caller that must know compares entriesUsed() first.
    if (directory.entries >= kDirectoryEntries) return;
    putEntry(directory.bytes, directory.entries, image_->density().sectorSize, geometry_.entryFlags,
             name, sectorCount, startSector);
}

std::optional<std::size_t> Dos2Layout::addSubdirectory(const AtariName& name) {
    if (kind_ != DosKind::MyDos || entriesUsed() >= kDirectoryEntries || free_ < kDirectorySectors)
        return std::nullopt;
    // The first of 8 sectors that follow one another in the allocation order.
    std::uint32_t first = current_;
    std::uint32_t last = first;
    // Follows the allocation order and starts the run again at each gap. From 355 with
    // `lowestReserved` at 359, the run breaks after 358, and the directory takes 369-376. Nothing
    // is changed before the check on `skipped` has passed, so a return up to there leaves the
    // layout as it was.
    for (std::uint32_t run = 1; run < kDirectorySectors;) {
        std::optional<std::uint32_t> next = nextSector(last);
        if (!next) return std::nullopt;
        if (*next == last + 1) {
            ++run;
        } else {
            first = *next;
            run = 1;
        }
        last = *next;
    }
    std::uint32_t skipped = 0;
    for (std::uint32_t s = current_; s < first; ++s) skipped += isFree(s) ? 1 : 0;
    // The free count includes the sectors before the run: when 355-358 are stepped over, 4 + 8 =
    // 12 must be free.
    if (free_ < kDirectorySectors + skipped) return std::nullopt;
    for (std::uint32_t s = first; s <= last; ++s) {
        markUsed(s);
        std::span<std::uint8_t> sector = image_->sector(s);
        std::fill(sector.begin(), sector.end(), std::uint8_t{0});
    }
    free_ -= kDirectorySectors;
    // `parent` must be used before the push_back below, which can move the elements and leave the
    // reference dangling.
    Directory& parent = directories_[current_directory_];
    putEntry(parent.bytes, parent.entries, image_->density().sectorSize, dos2::kFlagSubdir, name,
             kDirectorySectors, first);
    Directory made;
    made.start = first;
    made.bytes.assign(image_->density().directoryBytes, 0);
    directories_.push_back(std::move(made));
    // The sectors stepped over stay free; the next file begins behind the
    // new directory.
    if (free_ != 0) {
        std::optional<std::uint32_t> next = nextSector(last);
        if (next) current_ = *next;
    }
    return directories_.size() - 1;
}

void Dos2Layout::enterDirectory(std::size_t directory) {
    if (directory < directories_.size()) current_directory_ = directory;
}

std::uint32_t Dos2Layout::directoryStart(std::size_t directory) const {
    return directory < directories_.size() ? directories_[directory].start : 0;
}

void Dos2Layout::finishLayout() {
    const DensitySpec& d = image_->density();
    bytes::putLe16(map_.data() + 1, geometry_.capacity);
    if (kind_ == DosKind::Dos25) {
        // DOS 2.5 adds the second VTOC's count for the sectors above 719.
        bytes::putLe16(map_.data() + 3, countFreeBits(0, kDos25LowerLast));
        std::span<std::uint8_t> vtoc = image_->sector(kVtocSector);
        // A 128-byte sector takes only the first half of the map, a 256-byte one both halves.
        // MEDIUM has 128-byte sectors and gets the second half in sector 1024.
        std::memcpy(vtoc.data(), map_.data(), d.sectorSize);
        if (isMedium(d)) {
            std::memcpy(image_->sector(kFirstUpperReserved).data(), map_.data() + kHalf, kHalf);
        }
    } else {
        bytes::putLe16(map_.data() + 3, free_);
        // The buffer runs down the disk: with 256-byte sectors, bytes 0-255 go to 360 and 256-511
        // to 359. Its length is a whole multiple of the sector size, so the last copy stays inside
        // it.
        for (std::uint32_t k = 0; k < map_.size(); k += d.sectorSize) {
            std::memcpy(image_->sector(kVtocSector - k / d.sectorSize).data(), map_.data() + k,
                        d.sectorSize);
        }
    }
    for (Directory& directory : directories_) {
        // Counts on eight sectors in a row, which is why addSubdirectory looks for an unbroken
        // run.
        for (std::uint32_t i = 0; i < kDirectorySectors; ++i) {
            std::memcpy(image_->sector(directory.start + i).data(),
                        directory.bytes.data() + i * d.sectorSize, d.sectorSize);
        }
    }
    // The counts stay for the caller's summary: entriesUsed() tells the
    // main directory's.
    current_directory_ = 0;
}
