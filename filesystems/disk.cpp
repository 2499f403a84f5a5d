#include <algorithm>

#include "container.h"
#include "filesystems/writer.h"

namespace atarifs {

Disk Disk::blank(std::uint32_t sectorCount, std::uint32_t sectorSize) {
    Disk disk;
    if (sectorCount == 0 || sectorCount > 65535 || !isSectorSize(sectorSize)) return disk;
    disk.count_ = sectorCount;
    disk.size_ = sectorSize;
    disk.bytes_.assign(container::packedBodyLength(sectorCount, sectorSize), 0);
    return disk;
}

Disk Disk::copyOf(const SectorSource& source) {
    Disk disk = blank(source.sectorCount(), source.sectorSize());
    for (std::uint32_t s = 1; s <= disk.count_; ++s) {
        const auto from = source.sector(s);
        const auto to = disk.writableSector(s);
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
    return {bytes_.data() + container::bodyOffset(s, size_), sectorBytes(s, size_)};
}

std::span<std::uint8_t> Disk::writableSector(std::uint32_t s) {
    if (s == 0 || s > count_) return {};
    return {bytes_.data() + container::bodyOffset(s, size_), sectorBytes(s, size_)};
}

std::vector<std::uint8_t> Disk::atrBytes() const {
    // Byte 15 of the header is 1 for the disks beyond double density, as
    // the builders write it.
    const std::uint8_t flags = size_ == 128 || count_ <= 720 ? 0 : 1;
    const auto header = container::encodeAtrHeader(container::makeAtrHeader(count_, size_, flags));
    std::vector<std::uint8_t> out(header.size() + bytes_.size());
    std::copy(header.begin(), header.end(), out.begin());
    std::copy(bytes_.begin(), bytes_.end(),
              out.begin() + static_cast<std::ptrdiff_t>(header.size()));
    return out;
}

std::vector<std::uint8_t> Disk::xfdBytes() const {
    return bytes_;
}

}  // namespace atarifs
