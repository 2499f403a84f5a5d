/*
 * Checks the density table, the image sizes and sector offsets computed from it, and the
 * conversion of host file names to Atari names. Expected values are written out as literals, so a
 * slip in the tested formulas is not repeated here. The two tests share no state.
 */
#include <gtest/gtest.h>

#include <string>

#include "build/atari_name.h"
#include "build/density.h"

namespace {

// units0, units1 and byte6 are the low, middle and high byte of the image size in 16-byte units,
// without the header. For S, 92160 / 16 = 5760 = $1680, giving 0x80, 0x16, 0x00.
struct DensityCase {
    char letter;
    std::uint16_t s;
    std::uint32_t n;
    std::uint32_t capacity;
    std::uint8_t units0, units1, byte6, byte15;
    std::uint64_t atrLength;
};

TEST(Density, TableAndHeaders) {
    // The 256-byte densities still have three 128-byte sectors at the front: D is 16 + 3 * 128 +
    // 717 * 256 = 183952.
    const DensityCase cases[] = {
        {'S', 128, 720, 706, 0x80, 0x16, 0x00, 0, 16 + 92160},
        {'M', 128, 1040, 1009, 0x80, 0x20, 0x00, 0, 16 + 133120},
        {'D', 256, 720, 706, 0xE8, 0x2C, 0x00, 0, 183952},
        {'Q', 256, 1440, 1426, 0xE8, 0x59, 0x00, 0, 16 + 368256},
        {'7', 256, 2880, 2866, 0xE8, 0xB3, 0x00, 0, 16 + 736896},
        {'1', 256, 5760, 5746, 0xE8, 0x67, 0x01, 0, 16 + 1474176},
        {'H', 256, 65535, 65521, 0xD8, 0xFF, 0x0F, 0, 16 + 16776576},
    };
    for (const DensityCase& c : cases) {
        SCOPED_TRACE(std::string(1, c.letter));
        const DensitySpec* d = findDensity(c.letter);
        // An ASSERT, because the checks below dereference the pointer.
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->sectorSize, c.s);
        EXPECT_EQ(d->sectorCount, c.n);
        EXPECT_EQ(d->dataBytes, c.s - 3);
        EXPECT_EQ(d->capacity, c.capacity);
        EXPECT_EQ(d->directoryBytes, 8 * c.s);
        EXPECT_EQ(d->atrHeader[0], 0x96);
        EXPECT_EQ(d->atrHeader[1], 0x02);
        EXPECT_EQ(d->atrHeader[2], c.units0);
        EXPECT_EQ(d->atrHeader[3], c.units1);
        EXPECT_EQ(d->atrHeader[4], c.s & 0xFF);
        EXPECT_EQ(d->atrHeader[5], c.s >> 8);
        EXPECT_EQ(d->atrHeader[6], c.byte6);
        for (int i = 7; i <= 14; ++i) EXPECT_EQ(d->atrHeader[i], 0) << i;
        EXPECT_EQ(d->atrHeader[15], c.byte15);
        EXPECT_EQ(imageFileLength(*d, ContainerKind::Atr), c.atrLength);
        EXPECT_EQ(imageFileLength(*d, ContainerKind::Xfd), c.atrLength - 16);
    }
    EXPECT_EQ(findDensity('X'), nullptr);
    EXPECT_EQ(imageFileLength(*findDensity('S'), ContainerKind::Xfd), 92160u);
    // Sector 4 is the first of full size, so it starts right behind the three short ones, and
    // sector 5 another 256 bytes on.
    EXPECT_EQ(sectorOffset(*findDensity('D'), ContainerKind::Atr, 4), 16u + 384u);
    EXPECT_EQ(sectorOffset(*findDensity('D'), ContainerKind::Xfd, 5), 384u + 256u);
    EXPECT_EQ(containerKindOf('X'), ContainerKind::Xfd);
    EXPECT_EQ(containerKindOf('A'), ContainerKind::Atr);
    // The letter's case matters: a small x does not select XFD.
    EXPECT_EQ(containerKindOf('x'), ContainerKind::Atr);
}

TEST(AtariName, SplitsReplacesAndPads) {
    struct Case {
        const char* pc;
        const char* name;
        const char* ext;
    } cases[] = {
        {"README", "README  ", "   "},     {"MY-FILE.$$$", "MY_FILE ", "___"},
        {"A_B.TXT", "A_B     ", "TXT"},    {"A-B.TXT", "A_B     ", "TXT"},
        {"1990.DAT", "1990    ", "DAT"},   {"@HOME.COM", "_HOME   ", "COM"},
        {"(A)~B^'?.!#", "_A__B___", "__"}, {"ABCDEFGH.X", "ABCDEFGH", "X  "},
    };
    for (const Case& c : cases) {
        AtariName n = atariNameOf(c.pc);
        EXPECT_EQ(std::string(n.name.data(), 8), c.name) << c.pc;
        // The table may give a short extension, which is blank-filled to three here: "__" is
        // compared as "__ ".
        EXPECT_EQ(std::string(n.extension.data(), 3),
                  std::string(c.ext) + std::string(3 - std::string(c.ext).size(), ' '))
            << c.pc;
    }
    // The point (0x2E) is replaced as well, so a name has to be split at its point before its
    // characters are converted.
    for (int b : {0xB3, 0xF1, 0x60, 0xF8, 0xF7, 0x40, 0x2E}) EXPECT_EQ(atariNameCharacter(b), '_');
    EXPECT_EQ(atariNameCharacter('a'), 'a');
    // Bytes above 0x7F are not all replaced: 0xB4 stays, while its neighbour 0xB3 does not.
    EXPECT_EQ(atariNameCharacter(0xB4), 0xB4);
}

}  // namespace
