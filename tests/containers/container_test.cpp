/*
 * Checks the size arithmetic behind ATR and XFD disk images against fixed numbers, without
 * touching a file. Each density goes from a sector count to header bytes and back to a sector
 * count, so encoding and decoding must agree. The other tests cover sector offsets, bodies with
 * full-size boot sectors, tiny disks and the shape worked out from a bare XFD length. They share
 * no state that changes, so their order doesn't matter.
 */
#include "container.h"

#include <gtest/gtest.h>

#include <array>

namespace {

// bytes23 and byte6 hold the body length in 16-byte units, low byte first. For '1', 1474176 / 16 =
// 92136 = 0x167E8, which gives E8 67 and then 01.
struct DensityRow {
    char letter;
    std::uint32_t sectorSize;
    std::uint32_t sectors;
    std::uint64_t body;
    std::uint8_t bytes23[2];
    std::uint8_t byte6;
};

// The seven densities the builder writes, with the body lengths and header
// bytes their ATR headers must carry.
const DensityRow kDensities[] = {
    {'S', 128, 720, 92160, {0x80, 0x16}, 0x00},      {'M', 128, 1040, 133120, {0x80, 0x20}, 0x00},
    {'D', 256, 720, 183936, {0xE8, 0x2C}, 0x00},     {'Q', 256, 1440, 368256, {0xE8, 0x59}, 0x00},
    {'7', 256, 2880, 736896, {0xE8, 0xB3}, 0x00},    {'1', 256, 5760, 1474176, {0xE8, 0x67}, 0x01},
    {'H', 256, 65535, 16776576, {0xD8, 0xFF}, 0x0F},
};

TEST(Container, DensityTableHeadersLengthsAndShapes) {
    for (const auto& d : kDensities) {
        SCOPED_TRACE(d.letter);
        // The first three sectors take 128 bytes whatever the sector size: 720 sectors of 256 give
        // 3 * 128 + 717 * 256 = 183936.
        EXPECT_EQ(container::packedBodyLength(d.sectors, d.sectorSize), d.body);
        auto header = container::makeAtrHeader(d.sectors, d.sectorSize, 0x01);
        auto b = container::encodeAtrHeader(header);
        EXPECT_EQ(b[0], 0x96);
        EXPECT_EQ(b[1], 0x02);
        EXPECT_EQ(b[2], d.bytes23[0]);
        EXPECT_EQ(b[3], d.bytes23[1]);
        EXPECT_EQ(b[4], d.sectorSize & 0xFF);
        EXPECT_EQ(b[5], d.sectorSize >> 8);
        EXPECT_EQ(b[6], d.byte6);
        for (int i = 7; i < 15; ++i) EXPECT_EQ(b[i], 0) << i;
        EXPECT_EQ(b[15], 0x01);
        EXPECT_EQ(container::expectedAtrFileLength(d.sectors, d.sectorSize, false), 16 + d.body);

        // Reading the header back gives the same body and sector count.
        auto back = container::decodeAtrHeader(b.data());
        EXPECT_EQ(back.bodyLength(), d.body);
        auto shape = container::atrBodyShape(back.bodyLength(), back.sectorSize);
        EXPECT_EQ(shape.sectorCount, d.sectors);
        EXPECT_FALSE(shape.fullSize);

        // The last sector ends exactly at the end of the body.
        EXPECT_EQ(container::xfdSectorOffset(d.sectors, d.sectorSize) + d.sectorSize, d.body);
        EXPECT_EQ(container::atrSectorOffset(d.sectors, d.sectorSize) + d.sectorSize, 16 + d.body);
    }
}

// Sectors count from 1. Sector 4 lies behind the 16-byte header and three 128-byte slots: 16 + 384
// = 400.
TEST(Container, SectorOffsetsKeepBootSectorsAt128Bytes) {
    EXPECT_EQ(container::atrSectorOffset(1, 256), 16u);
    EXPECT_EQ(container::atrSectorOffset(3, 256), 16u + 256);
    EXPECT_EQ(container::atrSectorOffset(4, 256), 400u);
    EXPECT_EQ(container::atrSectorOffset(5, 256), 656u);
    EXPECT_EQ(container::xfdSectorOffset(10, 128), 9u * 128);
    for (std::uint32_t s = 1; s <= 5; ++s)
        EXPECT_EQ(container::storedSectorLength(s, 256), s <= 3 ? 128u : 256u);
}

TEST(Container, FullSizeBodyIsRecognised) {
    // 184320 is 720 * 256. Read as a packed body it would leave (184320 - 384) / 256 = 718.5, not
    // a whole number of sectors.
    auto shape = container::atrBodyShape(184320, 256);
    EXPECT_TRUE(shape.fullSize);
    EXPECT_EQ(shape.sectorCount, 720u);
    EXPECT_EQ(container::expectedAtrFileLength(720, 256, true), 16u + 184320);
}

TEST(Container, HeaderReservedBytesAreDecodedButNotPartOfTheShape) {
    std::array<std::uint8_t, 16> raw = {0x96, 0x02, 0x80, 0x16, 0x80, 0x00, 0x00, 1,
                                        2,    3,    4,    5,    6,    7,    8,    0x55};
    auto h = container::decodeAtrHeader(raw.data());
    EXPECT_EQ(h.magic, container::kAtrMagic);
    // 0x1680 = 5760 units of 16 bytes are 92160 bytes, or 720 sectors of 128.
    EXPECT_EQ(h.paragraphs, 5760u);
    EXPECT_EQ(h.reserved1, 0x04030201u);
    EXPECT_EQ(h.reserved2, 0x08070605u);
    EXPECT_EQ(h.flags, 0x55);
    EXPECT_EQ(container::atrBodyShape(h.bodyLength(), h.sectorSize).sectorCount, 720u);
}

TEST(Container, TinyDisksUse128ByteSlots) {
    EXPECT_EQ(container::packedBodyLength(0, 256), 0u);
    EXPECT_EQ(container::packedBodyLength(2, 256), 256u);
    EXPECT_EQ(container::packedBodyLength(3, 256), 384u);
    // A 2-sector 256-byte disk reads back as 2 sectors, not as a full-size one.
    auto shape = container::atrBodyShape(256, 256);
    EXPECT_FALSE(shape.fullSize);
    EXPECT_EQ(shape.sectorCount, 2u);
    EXPECT_TRUE(container::atrCanHold(65535, 256));
    // 0x1000000 * 256 bytes is 4 GB, while the header's three length bytes reach just under 256
    // MB.
    EXPECT_FALSE(container::atrCanHold(0x1000000, 256));
}

// 133120 and 133248 differ by one 128-byte slot, yet the second reads as 256-byte sectors: 3 +
// (133248 - 384) / 256 = 522. 184320 leaves half a sector over, so it is valid but not consistent.
// 92170 and 1000 are no multiples of 128.
TEST(Container, XfdShapeFromLength) {
    struct Case {
        std::uint64_t length;
        bool valid;
        std::uint32_t size, count;
        bool consistent;
    } cases[] = {
        {92160, true, 128, 720, true},   {133120, true, 128, 1040, true},
        {133248, true, 256, 522, true},  {183936, true, 256, 720, true},
        {184320, true, 256, 721, false}, {92170, false, 0, 0, false},
        {1000, false, 0, 0, false},      {102016, true, 128, 797, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        auto s = container::xfdShape(c.length);
        EXPECT_EQ(s.valid, c.valid);
        if (!c.valid) continue;
        EXPECT_EQ(s.sectorSize, c.size);
        EXPECT_EQ(s.sectorCount, c.count);
        EXPECT_EQ(s.consistent, c.consistent);
    }
}

}  // namespace
