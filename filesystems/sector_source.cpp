/*
 * Serves the sectors of an ATR or XFD image straight out of the file's bytes. The factories work
 * out the sector count, the sector size, the start of the data and the size of a boot slot once,
 * and refuse an image by giving null with `error` set. After that, sector() needs only arithmetic
 * on these numbers and a check against the real length of the bytes.
 */
#include "filesystems/sector_source.h"

#include "byteorder.h"
#include "container.h"

namespace atarifs {

MemoryImage::MemoryImage(std::vector<std::uint8_t> bytes, std::uint64_t base, std::uint32_t count,
                         std::uint32_t size, std::uint32_t bootSlot)
    : bytes_(std::move(bytes)), base_(base), count_(count), size_(size), bootSlot_(bootSlot) {}

std::unique_ptr<MemoryImage> MemoryImage::fromAtr(std::vector<std::uint8_t> bytes,
                                                  std::string& error) {
    if (bytes.size() < container::kAtrHeaderSize) {
        error = "file too short for an ATR header";
        return nullptr;
    }
    const container::AtrHeader header = container::decodeAtrHeader(bytes.data());
    if (header.magic != container::kAtrMagic) {
        error = "not an ATR image (no 0x96 0x02 signature)";
        return nullptr;
    }
    if (!isSectorSize(header.sectorSize)) {
        error = "unsupported sector size " + std::to_string(header.sectorSize);
        return nullptr;
    }
    const container::AtrBodyShape shape =
        container::atrBodyShape(header.bodyLength(), header.sectorSize);
    if (shape.sectorCount == 0) {
        error = "ATR image without sectors";
        return nullptr;
    }
    // The constructor is private, so std::make_unique cannot reach it. `header` and `shape` hold
    // their own values by now, so the bytes can be moved away.
    return std::unique_ptr<MemoryImage>(new MemoryImage(
        std::move(bytes), container::kAtrHeaderSize, shape.sectorCount, header.sectorSize,
        shape.fullSize ? 256 : container::storedSectorLength(1, header.sectorSize)));
}

std::unique_ptr<MemoryImage> MemoryImage::fromXfd(std::vector<std::uint8_t> bytes,
                                                  std::string& error) {
    const container::XfdShape shape = container::xfdShape(bytes.size());
    if (!shape.valid || shape.sectorCount == 0) {
        error = "XFD image length " + std::to_string(bytes.size()) + " is not a disk size";
        return nullptr;
    }
    return std::unique_ptr<MemoryImage>(
        new MemoryImage(std::move(bytes), 0, shape.sectorCount, shape.sectorSize, 128));
}

std::unique_ptr<MemoryImage> MemoryImage::fromImageBytes(std::vector<std::uint8_t> bytes,
                                                         std::string& error) {
    // The signature alone decides: an image that has it but fails in fromAtr() is not tried as
    // XFD.
    if (bytes.size() >= 2 && bytes::getLe16(bytes.data()) == container::kAtrMagic)
        return fromAtr(std::move(bytes), error);
    return fromXfd(std::move(bytes), error);
}

std::span<const std::uint8_t> MemoryImage::sector(std::uint32_t s) const {
    if (s == 0 || s > count_) return {};
    // Counts the boot slots in front of sector s, at most 3. With base 0, 128-byte slots and S =
    // 256, sector 2 starts at 128, sector 4 at 3 * 128 = 384 and sector 5 at 640; with 256-byte
    // slots sector 4 starts at 768.
    const std::uint64_t boot = std::min<std::uint32_t>(s - 1, 3);
    const std::uint64_t offset =
        base_ + boot * bootSlot_ + (s > 4 ? static_cast<std::uint64_t>(s - 4) * size_ : 0);
    const std::uint64_t length = sectorBytes(s, size_);
    // A sector that the file ends inside of counts as missing altogether; no shortened view is
    // given.
    if (offset + length > bytes_.size()) return {};
    return {bytes_.data() + offset, static_cast<std::size_t>(length)};
}

}  // namespace atarifs
