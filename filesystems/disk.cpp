/*
 * Keeps a disk in memory and reaches its sectors by number, from 1. The bytes are either the
 * disk's own, first laid out packed as in an image file, or a caller's buffer in which sectors 1
 * to 3 fill whole slots. bootSlot_ records the length of those slots and data_ points to the bytes
 * in both cases, so offset() serves both layouts.
 */
#include <algorithm>
#include <utility>

#include "container.h"
#include "filesystems/density.h"
#include "filesystems/writer.h"

namespace atarifs {

namespace {

bool validGeometry(std::uint32_t sectorCount, std::uint32_t sectorSize) {
    return sectorCount != 0 && sectorCount <= 65535 && isSectorSize(sectorSize);
}

}  // namespace

Disk Disk::blank(std::uint32_t sectorCount, std::uint32_t sectorSize) {
    Disk disk;
    if (!validGeometry(sectorCount, sectorSize)) return disk;
    disk.count_ = sectorCount;
    disk.size_ = sectorSize;
    disk.bootSlot_ = container::storedSectorLength(1, sectorSize);
    disk.bytes_.assign(container::packedBodyLength(sectorCount, sectorSize), 0);
    disk.data_ = disk.bytes_.data();
    return disk;
}

// Works on the caller's bytes without copying, so the buffer must outlive the Disk. It needs the
// full sectorCount * sectorSize: 184,320 bytes for 720 sectors of 256, where the packed form takes
// 183,936.
Disk Disk::over(std::span<std::uint8_t> store, std::uint32_t sectorCount,
                std::uint32_t sectorSize) {
    Disk disk;
    if (!validGeometry(sectorCount, sectorSize) ||
        store.size() < static_cast<std::uint64_t>(sectorCount) * sectorSize)
        return disk;
    disk.count_ = sectorCount;
    disk.size_ = sectorSize;
    disk.bootSlot_ = sectorSize;
    disk.data_ = store.data();
    return disk;
}

Disk::Disk(const Disk& other)
    : count_(other.count_),
      size_(other.size_),
      missing_(other.missing_),
      bootSlot_(other.bootSlot_) {
    if (other.count_ == 0) return;
    // This is the end of the last sector. Up to 3 sectors are measured in boot slots, since there
    // the last slot may be shorter than size_.
    const std::uint64_t length = other.count_ <= 3
                                     ? static_cast<std::uint64_t>(other.count_) * other.bootSlot_
                                     : other.offset(other.count_) + other.size_;
    // The copy owns its bytes even when the other disk works on a caller's buffer, and it keeps
    // that disk's slot layout.
    bytes_.assign(other.data_, other.data_ + length);
    data_ = bytes_.data();
}

Disk& Disk::operator=(const Disk& other) {
    if (this != &other) *this = Disk(other);
    return *this;
}

Disk::Disk(Disk&& other) noexcept
    : count_(other.count_),
      size_(other.size_),
      missing_(other.missing_),
      bootSlot_(other.bootSlot_),
      bytes_(std::move(other.bytes_)),
      data_(other.data_) {
    // Clears the source, whose data_ would otherwise still point to the bytes now held here.
    other = Disk();
}

Disk& Disk::operator=(Disk&& other) noexcept {
    if (this == &other) return *this;
    count_ = std::exchange(other.count_, 0);
    size_ = std::exchange(other.size_, 0);
    missing_ = std::exchange(other.missing_, 0);
    bootSlot_ = std::exchange(other.bootSlot_, 128);
    // A vector's move keeps its buffer, so data_ stays good.
    bytes_ = std::move(other.bytes_);
    other.bytes_.clear();
    data_ = std::exchange(other.data_, nullptr);
    return *this;
}

// s must be at least 1, as s - 1 is unsigned; sector() and writableSector() check that first. With
// 256-byte sectors, sector 5 lies at 3 * 128 + 256 = 640 in the packed form and at 1024 in whole
// slots.
std::uint64_t Disk::offset(std::uint32_t s) const {
    if (s <= 3) return static_cast<std::uint64_t>(s - 1) * bootSlot_;
    return 3ull * bootSlot_ + static_cast<std::uint64_t>(s - 4) * size_;
}

Disk Disk::copyOf(const SectorSource& source) {
    Disk disk = blank(source.sectorCount(), source.sectorSize());
    for (std::uint32_t s = 1; s <= disk.count_; ++s) {
        const auto from = source.sector(s);
        const auto to = disk.writableSector(s);
        // A source sector shorter than the disk's stays zero here and is counted in missing_; a
        // longer one is cut to length.
        if (from.size() < to.size()) {
            ++disk.missing_;
            continue;
        }
        std::copy(from.begin(), from.begin() + static_cast<std::ptrdiff_t>(to.size()), to.begin());
    }
    return disk;
}

std::span<const std::uint8_t> Disk::sector(std::uint32_t s) const {
    if (s == 0 || s > count_) return {};
    return {data_ + offset(s), sectorBytes(s, size_)};
}

std::span<std::uint8_t> Disk::writableSector(std::uint32_t s) {
    if (s == 0 || s > count_) return {};
    return {data_ + offset(s), sectorBytes(s, size_)};
}

std::vector<std::uint8_t> Disk::atrBytes() const {
    const auto header = container::encodeAtrHeader(
        container::makeAtrHeader(count_, size_, atrFlags(count_, size_)));
    std::vector<std::uint8_t> out(header.begin(), header.end());
    const std::vector<std::uint8_t> body = xfdBytes();
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

std::vector<std::uint8_t> Disk::xfdBytes() const {
    std::vector<std::uint8_t> out;
    if (count_ == 0) return out;
    out.reserve(container::packedBodyLength(count_, size_));
    // Sectors 1-3 take 128 bytes of their slot, all 512 on 512-byte disks.
    for (std::uint32_t s = 1; s <= count_ && s <= 3; ++s) {
        const std::uint8_t* slot = data_ + offset(s);
        out.insert(out.end(), slot, slot + container::storedSectorLength(s, size_));
    }
    // From sector 4 on the sectors lie end to end in both layouts, so one insert takes them. With
    // 3 or fewer there is nothing at offset(4) to copy.
    if (count_ > 3) out.insert(out.end(), data_ + offset(4), data_ + offset(count_) + size_);
    return out;
}

}  // namespace atarifs
