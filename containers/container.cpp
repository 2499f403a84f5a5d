/*
 * Converts between a disk's sector count and size and the byte lengths of its ATR or XFD image,
 * and packs the ATR header into 16 bytes and back. packedBodyLength is the forward rule for packed
 * bodies; atrBodyShape and xfdShape work back from a length to a sector count. No function here
 * keeps state or touches a file.
 */
#include "container.h"

#include "byteorder.h"

namespace container {

AtrHeader makeAtrHeader(std::uint32_t n, std::uint32_t sectorSize, std::uint8_t flags) {
    AtrHeader h;
    // Exact for slots of 128, 256 or 512 bytes, all multiples of 16: 720 sectors of 256 bytes give
    // 183936 bytes, so 11496 paragraphs.
    h.paragraphs = static_cast<std::uint32_t>(packedBodyLength(n, sectorSize) / kParagraph);
    h.sectorSize = static_cast<std::uint16_t>(sectorSize);
    h.flags = flags;
    return h;
}

std::array<std::uint8_t, kAtrHeaderSize> encodeAtrHeader(const AtrHeader& h) {
    std::array<std::uint8_t, kAtrHeaderSize> b{};
    bytes::putLe16(&b[0], h.magic);
    bytes::putLe16(&b[2], h.paragraphs & 0xFFFF);
    bytes::putLe16(&b[4], h.sectorSize);
    // High byte of the 24-bit count, whose low 16 bits went to bytes 2-3. Anything above bit 23 is
    // lost, hence the kMaxAtrBody limit.
    b[6] = static_cast<std::uint8_t>(h.paragraphs >> 16);
    bytes::putLe32(&b[7], h.reserved1);
    bytes::putLe32(&b[11], h.reserved2);
    b[15] = h.flags;
    return b;
}

AtrHeader decodeAtrHeader(const std::uint8_t* b) {
    AtrHeader h;
    h.magic = bytes::getLe16(&b[0]);
    h.paragraphs = bytes::getLe16(&b[2]) | (static_cast<std::uint32_t>(b[6]) << 16);
    h.sectorSize = bytes::getLe16(&b[4]);
    h.reserved1 = bytes::getLe32(&b[7]);
    h.reserved2 = bytes::getLe32(&b[11]);
    h.flags = b[15];
    return h;
}

bool atrCanHold(std::uint32_t n, std::uint32_t sectorSize) {
    return packedBodyLength(n, sectorSize) <= kMaxAtrBody;
}

AtrBodyShape atrBodyShape(std::uint64_t bodyLength, std::uint32_t sectorSize) {
    AtrBodyShape shape;
    if (sectorSize == 0) return shape;
    if (sectorSize > 256) {
        shape.sectorCount = static_cast<std::uint32_t>(bodyLength / sectorSize);
        return shape;
    }
    if (sectorSize != 256 || bodyLength < kBootAreaSize) {
        // 128-byte disks, and the short bodies of tiny 256-byte disks, are
        // plain runs of 128-byte slots.
        std::uint32_t slot = sectorSize == 256 ? kBootSectorSize : sectorSize;
        shape.sectorCount = static_cast<std::uint32_t>(bodyLength / slot);
        return shape;
    }
    // A packed body of three or more sectors leaves 128 over when divided by 256, so the remainder
    // tells the layouts apart: 183936 is packed, 184320 is full size, both with 720 sectors.
    if (bodyLength % 256 == 0) {
        shape.fullSize = true;
        shape.sectorCount = static_cast<std::uint32_t>(bodyLength / 256);
    } else {
        shape.sectorCount = static_cast<std::uint32_t>((bodyLength - kBootAreaSize) / 256 + 3);
    }
    return shape;
}

std::uint64_t expectedAtrFileLength(std::uint32_t n, std::uint32_t sectorSize, bool fullSize) {
    if (fullSize) return kAtrHeaderSize + static_cast<std::uint64_t>(n) * 256;
    return kAtrHeaderSize + packedBodyLength(n, sectorSize);
}

XfdShape xfdShape(std::uint64_t length) {
    XfdShape shape;
    if (length % 128 != 0) return shape;
    shape.valid = true;
    std::uint64_t blocks = length / 128;
    if (blocks <= kXfdSingleDensityLimit) {
        shape.sectorSize = 128;
        shape.sectorCount = static_cast<std::uint32_t>(blocks);
    } else {
        shape.sectorSize = 256;
        shape.sectorCount = static_cast<std::uint32_t>((length - kBootAreaSize) / 256 + 3);
    }
    // Catches lengths that the division rounded down: 133376 bytes give 522 sectors, which pack to
    // only 133248.
    shape.consistent = packedBodyLength(shape.sectorCount, shape.sectorSize) == length;
    return shape;
}

}  // namespace container
