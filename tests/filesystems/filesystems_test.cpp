// The file-system readers on disks the tests write themselves: clean disks
// of every layout read back byte for byte, and each kind of damage reported
// as its own problem.
#include <gtest/gtest.h>

#include <random>

#include "filesystems/volume.h"
#include "fs_fixtures.h"

namespace {

using atarifs::Kind;
using atarifs::Volume;
using fsfix::allProblems;
using fsfix::Bytes;
using fsfix::Dos2Kind;
using fsfix::Dos2Writer;
using fsfix::pattern;
using fsfix::SpartaWriter;

/// Index of the child of `dir` named `name`, or SIZE_MAX.
std::size_t child(const Volume& v, std::size_t dir, const std::string& name) {
    for (std::size_t i : v.node(dir).children)
        if (v.node(i).name == name) return i;
    return SIZE_MAX;
}

// Sectors are numbered from 1, which leaves 0 free to mean that the sector does not matter. The
// phrase may stand anywhere in the problem's text.
bool hasProblem(const Volume& v, const std::string& phrase, std::uint32_t sector = 0) {
    for (const auto& p : v.problems())
        if (p.what.find(phrase) != std::string::npos && (sector == 0 || p.sector == sector))
            return true;
    return false;
}

TEST(MemoryImage, AtrAndXfdPutEverySectorWhereTheContainerSays) {
    fsfix::Disk disk(720, 256);
    // Marks each sector with the low eight bits of its number, so sector 720 starts with 208. A
    // reader that computes a wrong offset then finds a foreign mark.
    for (std::uint32_t s = 1; s <= 720; ++s) disk.at(s)[0] = static_cast<std::uint8_t>(s);
    disk.at(720)[255] = 0xAB;
    for (bool atr : {true, false}) {
        std::string error;
        auto image = atarifs::MemoryImage::fromImageBytes(disk.image(atr), error);
        ASSERT_TRUE(image) << error;
        EXPECT_EQ(image->sectorCount(), 720u);
        EXPECT_EQ(image->sectorSize(), 256u);
        // The first three sectors have 128 bytes even on a disk of 256-byte sectors, so offsets
        // from sector 4 on must allow for the shorter ones.
        EXPECT_EQ(image->sector(3).size(), 128u);
        EXPECT_EQ(image->sector(3)[0], 3);
        EXPECT_EQ(image->sector(4)[0], 4);
        EXPECT_EQ(image->sector(720)[255], 0xAB);
        EXPECT_TRUE(image->sector(0).empty());
        EXPECT_TRUE(image->sector(721).empty());
    }
}

TEST(MemoryImage, ShortBodyLeavesItsLastSectorsMissingAndBadHeadersFail) {
    fsfix::Disk disk(720, 128);
    Bytes bytes = disk.image(true);
    // 200 bytes are sector 720 and the last 72 bytes of sector 719. A sector that is there only in
    // part counts as absent, so 718 is the last one readable.
    bytes.erase(bytes.end() - 200, bytes.end());
    std::string error;
    auto image = atarifs::MemoryImage::fromAtr(bytes, error);
    ASSERT_TRUE(image) << error;
    EXPECT_FALSE(image->sector(718).empty());
    EXPECT_TRUE(image->sector(719).empty());
    EXPECT_TRUE(image->sector(720).empty());

    bytes[4] = 200;  // sector size 200
    EXPECT_FALSE(atarifs::MemoryImage::fromAtr(bytes, error));
    // A headerless image must be made of whole sectors, and 1000 lies between 7 * 128 = 896 and 8
    // * 128 = 1024. The 10 bytes below are shorter than the 16-byte ATR header.
    EXPECT_FALSE(atarifs::MemoryImage::fromXfd(Bytes(1000), error));
    EXPECT_FALSE(atarifs::MemoryImage::fromAtr(Bytes(10), error));
}

// kind selects the layout the writer produces and expected is what the reader must call it. They
// can differ: a 720-sector disk written as MYDOS is expected to read as kDos2.
struct Dos2Case {
    const char* name;
    std::uint32_t n, s;
    Dos2Kind kind;
    Kind expected;
};

class Dos2Clean : public ::testing::TestWithParam<Dos2Case> {};

TEST_P(Dos2Clean, EveryFileComesBackAndTheDiskChecksClean) {
    const Dos2Case& c = GetParam();
    Dos2Writer w(c.n, c.s, c.kind);
    // Each sector ends in three bytes of link and byte count, which leaves 125 or 253 bytes for
    // data.
    const std::uint32_t d = c.s - 3;
    // The sizes sit on the edges of the chain: no data, exactly one full sector, and one byte
    // more, which needs a second sector. BIG takes half the disk but at most 300000 bytes; with
    // 253 bytes a sector that is 1186 sectors, more than the 1023 a 10-bit link can address.
    const std::vector<std::pair<std::string, Bytes>> files = {
        {"EMPTY", {}},
        {"ONE", pattern(d, 1)},
        {"ONEMORE", pattern(d + 1, 2)},
        {"BIG", pattern(std::min<std::size_t>(c.n * d / 2, 300000), 3)},
        {"TAIL", pattern(5000, 4)}};
    for (const auto& [name, data] : files) w.addFile(name, "DAT", data);
    w.finish();

    const Volume v = atarifs::readVolume(w.disk);
    EXPECT_EQ(v.kind(), c.expected);
    EXPECT_TRUE(v.problems().empty()) << allProblems(v);
    ASSERT_EQ(v.node(Volume::kRoot).children.size(), files.size());
    for (const auto& [name, data] : files) {
        const std::size_t i = child(v, Volume::kRoot, name + ".DAT");
        ASSERT_NE(i, SIZE_MAX) << name;
        const auto got = v.readFile(i);
        EXPECT_TRUE(got.complete);
        EXPECT_EQ(got.bytes, data) << name;
        EXPECT_EQ(v.node(i).size, data.size());
        // An empty file still owns one sector. Otherwise the size is divided by d and rounded up:
        // 126 bytes at d = 125 give (126 + 124) / 125 = 2.
        EXPECT_EQ(v.node(i).sectors, data.empty() ? 1 : (data.size() + d - 1) / d);
    }
    EXPECT_EQ(v.freeSectors(), v.freeBits());
}

// The lambda turns each name into part of the test's name, so names must be unique and made of
// letters, digits or underscores. The last case uses 65535 sectors, the highest number a 16-bit
// link can hold.
INSTANTIATE_TEST_SUITE_P(
    Densities, Dos2Clean,
    ::testing::Values(Dos2Case{"Dos25Single", 720, 128, Dos2Kind::kDos25, Kind::kDos2},
                      Dos2Case{"Dos25Medium", 1040, 128, Dos2Kind::kDos25, Kind::kDos25Medium},
                      Dos2Case{"Dos25Double", 720, 256, Dos2Kind::kDos25, Kind::kDos2},
                      Dos2Case{"MydosSingle", 720, 128, Dos2Kind::kMydos, Kind::kDos2},
                      Dos2Case{"MydosMedium", 1040, 128, Dos2Kind::kMydos, Kind::kMydos},
                      Dos2Case{"MydosQuad", 1440, 256, Dos2Kind::kMydos, Kind::kMydos},
                      Dos2Case{"Mydos720K", 2880, 256, Dos2Kind::kMydos, Kind::kMydos},
                      Dos2Case{"Mydos144", 5760, 256, Dos2Kind::kMydos, Kind::kMydos},
                      Dos2Case{"Mydos16M", 65535, 256, Dos2Kind::kMydos, Kind::kMydos}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Dos2, MydosSubdirectoriesFormATree) {
    Dos2Writer w(1440, 256, Dos2Kind::kMydos);
    w.addFile("TOP", "TXT", pattern(300, 1));
    // The returned value identifies the new directory to later addFile and addDirectory calls;
    // without it an entry goes into the main directory. Parents must therefore be created before
    // their contents.
    const std::uint32_t sub = w.addDirectory("GAMES");
    w.addFile("PAC", "COM", pattern(9000, 2), sub);
    const std::uint32_t inner = w.addDirectory("OLD", sub);
    w.addFile("DIG", "COM", pattern(10, 3), inner);
    w.finish();

    const Volume v = atarifs::readVolume(w.disk);
    EXPECT_TRUE(v.problems().empty()) << allProblems(v);
    const std::size_t games = child(v, Volume::kRoot, "GAMES");
    ASSERT_NE(games, SIZE_MAX);
    EXPECT_TRUE(v.node(games).directory);
    const std::size_t old = child(v, games, "OLD");
    ASSERT_NE(old, SIZE_MAX);
    const std::size_t dig = child(v, old, "DIG.COM");
    ASSERT_NE(dig, SIZE_MAX);
    // The path joins the names from below the root, so it has neither a name for the root nor a
    // leading slash.
    EXPECT_EQ(v.path(dig), "GAMES/OLD/DIG.COM");
    EXPECT_EQ(v.readFile(dig).bytes, pattern(10, 3));
    EXPECT_EQ(v.readFile(child(v, games, "PAC.COM")).bytes, pattern(9000, 2));
}

TEST(Dos2, MydosVtocBitsOfHighSectorsLieInTheSectorsBelow360) {
    Dos2Writer w(2880, 256, Dos2Kind::kMydos);
    // 2000 * 253 bytes fill exactly 2000 sectors, which leaves sector 2100 unused and its bit set,
    // since a set bit means free.
    w.addFile("FILL", "DAT", pattern(2000 * 253, 1));
    w.finish();
    // Sector 2100's bit: buffer byte 10 + 262 = 272, i.e. sector 359, byte 16.
    ASSERT_TRUE(w.disk.at(359)[16] & (0x80 >> (2100 % 8)));
    Volume v = atarifs::readVolume(w.disk);
    EXPECT_TRUE(v.problems().empty()) << allProblems(v);
    // Clearing the bit without touching the stored free count breaks two rules at once: a sector
    // is marked in use that no file owns, and the count no longer equals the number of free bits.
    w.disk.at(359)[16] &= static_cast<std::uint8_t>(~(0x80 >> (2100 % 8)));
    v = atarifs::readVolume(w.disk);
    EXPECT_TRUE(hasProblem(v, "marked in use but used by nothing", 2100)) << allProblems(v);
    EXPECT_TRUE(hasProblem(v, "free count")) << allProblems(v);
}

// On this disk the link is a full 16-bit number with no room for a file number, so a link into
// another file looks valid by itself. The crossing shows only when a second chain reaches a sector
// that already has an owner.
TEST(Dos2, SixteenBitChainThatCrossesAnotherFileEndsThere) {
    Dos2Writer w(1440, 256, Dos2Kind::kMydos);
    const std::uint32_t a = w.addFile("A", "", pattern(3 * 253, 1));
    const std::uint32_t b = w.addFile("B", "", pattern(3 * 253, 2));
    w.finish();
    // A's first sector links to B's second: A takes it, B then runs into A.
    w.disk.at(a)[253] = static_cast<std::uint8_t>((b + 1) >> 8);
    // Byte 253 holds the high half of the link and byte 254 the low half; byte 255, the byte
    // count, stays as written. A now runs a, b+1, b+2, and B keeps only its first sector of 253
    // bytes.
    w.disk.at(a)[254] = static_cast<std::uint8_t>(b + 1);
    const Volume v = atarifs::readVolume(w.disk);
    EXPECT_TRUE(hasProblem(v, "chain crosses A", b + 1)) << allProblems(v);
    const auto data = v.readFile(child(v, Volume::kRoot, "B"));
    EXPECT_FALSE(data.complete);
    EXPECT_EQ(data.bytes, pattern(253, 2));
}

TEST(Dos2, NeighbouringSectorsWithTheSameProblemMakeOneLine) {
    Dos2Writer w(720, 128, Dos2Kind::kDos25);
    w.addFile("A", "", pattern(100, 1));
    w.finish();
    // Clears the bits of 16 neighbours, which lie in VTOC bytes 85 and 86, since 10 + 600 / 8 =
    // 85. Sector 650 is not adjacent to them and so must get a line of its own.
    for (std::uint32_t s = 600; s <= 615; ++s) w.disk.at(360)[10 + s / 8] &= ~(0x80 >> (s % 8));
    w.disk.at(360)[10 + 650 / 8] &= ~(0x80 >> (650 % 8));
    const Volume v = atarifs::readVolume(w.disk);
    // At least two rather than exactly two, because the stored free count was not adjusted and no
    // longer fits the bits either.
    ASSERT_GE(v.problems().size(), 2u) << allProblems(v);
    EXPECT_EQ(atarifs::describe(v.problems()[0]),
              "sectors 600-615: sector marked in use but used by nothing");
    EXPECT_EQ(atarifs::describe(v.problems()[1]),
              "sector 650: sector marked in use but used by nothing");
}

TEST(Dos2, FreeBitsBeyondTheDiskAreOneProblemWithTheirRange) {
    // MYDOS on 1001 sectors: byte 135 maps sectors 1000 and 1001 and has
    // bits for 1002-1007 too; the VTOC's bytes after it map nothing.
    Dos2Writer w(1001, 128, Dos2Kind::kMydos);
    w.finish();
    // Sector 360 holds VTOC bytes 0 to 127 and sector 359 the next 128, so byte 135 is byte 7
    // there. Its bits start at sector (135 - 10) * 8 = 1000, which puts 1002 at 0x80 >> 2 = 0x20.
    w.disk.at(359)[135 - 128] |= 0x20;  // 1002
    w.disk.at(359)[135 - 128] |= 0x01;  // 1007
    w.disk.at(359)[136 - 128] = 0xFF;   // no map
    const Volume v = atarifs::readVolume(w.disk);
    ASSERT_EQ(v.kind(), atarifs::Kind::kMydos);
    // Exactly one problem also proves that bits beyond the disk are left out of the comparison
    // with the free count; otherwise a second one would appear. The text gives the number of set
    // bits, 2, and the lowest and highest sector, not a run of six.
    ASSERT_EQ(v.problems().size(), 1u) << allProblems(v);
    EXPECT_EQ(atarifs::describe(v.problems()[0]),
              "2 sectors beyond the disk marked free (1002 to 1007)");
}

TEST(Dos2, VtocBytesPastTheMapOfA720SectorDiskAreNoMap) {
    // DOS 2.0S maps sectors 0-719 in bytes 10-99 of the VTOC; what it
    // keeps after them is no free map, on single and double density.
    for (const std::uint32_t size : {128u, 256u}) {
        Dos2Writer w(720, size, Dos2Kind::kDos25);
        w.addFile("A", "", pattern(375, 1));
        w.finish();
        // 90 bytes of map, 10 to 99, cover 720 sectors. If the reader took the bytes from 100 on
        // as map, it would see free sectors beyond the end of the disk.
        std::fill(w.disk.at(360) + 100, w.disk.at(360) + 128, 0xFF);
        const Volume v = atarifs::readVolume(w.disk);
        EXPECT_TRUE(v.problems().empty()) << size << "\n" << allProblems(v);
    }
}

TEST(Dos2, Sector720OfAMediumDos25DiskMayBeMarkedEitherWay) {
    for (bool free720 : {false, true}) {
        Dos2Writer w(1040, 128, Dos2Kind::kDos25);
        w.addFile("A", "", pattern(1000, 1));
        w.finish();
        // The bitmap in sector 1024 starts with the bit of sector 48, so sector 720 is bit 672,
        // the top bit of byte 84. Only that bit changes between the two rounds, and neither state
        // may be reported.
        const std::uint32_t b = 720 - 48;
        if (free720) w.disk.at(1024)[b / 8] |= 0x80 >> (b % 8);
        const Volume v = atarifs::readVolume(w.disk);
        EXPECT_TRUE(v.problems().empty()) << free720 << "\n" << allProblems(v);
    }
}

// Each case damages one thing of a disk with the files A (3 sectors) and
// B (3 sectors), single density, and names the problem to expect.
struct Damage {
    const char* name;
    // Called after the disk is finished, with the first sectors of A and B. The lambdas in the
    // table capture nothing, which is what lets them convert to this plain function pointer.
    void (*apply)(fsfix::Disk&, std::uint32_t a, std::uint32_t b);
    const char* phrase;
    bool aComplete;      ///< whether A still reads whole
    std::size_t aBytes;  ///< bytes of A read up to the break
};

// Writes a 10-bit link: the file number goes into the upper six bits of byte 125, the two high
// bits of next below it, the rest into byte 126. For file 0 and next 361 the bytes are 1 and 105.
// next must stay below 1024 or it would spill into the file number. Byte 127, the byte count, is
// untouched.
void setLink(fsfix::Disk& disk, std::uint32_t sector, std::uint32_t fileNumber,
             std::uint32_t next) {
    disk.at(sector)[125] = static_cast<std::uint8_t>((fileNumber << 2) | (next >> 8));
    disk.at(sector)[126] = static_cast<std::uint8_t>(next);
}

// A holds 125 bytes in each of its three sectors, so aBytes tells where reading stops: a bad link
// in the second sector leaves 250, one in the first leaves 125, and a wrong file number in the
// first sector leaves nothing. Damage to the VTOC or the directory's sector count is reported but
// costs no data. A is file number 0, the value the link cases keep.
const Damage kDos2Damage[] = {
    {"Loop", [](fsfix::Disk& d, std::uint32_t a, std::uint32_t) { setLink(d, a + 1, 0, a); },
     "chain loops", false, 250},
    {"LeavesDisk",
     [](fsfix::Disk& d, std::uint32_t a, std::uint32_t) { setLink(d, a + 1, 0, 1000); },
     "leaves the disk", false, 250},
    {"CrossesDirectory",
     [](fsfix::Disk& d, std::uint32_t a, std::uint32_t) { setLink(d, a, 0, 361); },
     "chain crosses the main directory", false, 125},
    {"ByteCount", [](fsfix::Disk& d, std::uint32_t a, std::uint32_t) { d.at(a)[127] = 126; },
     "byte count 126 beyond", true, 375},
    {"FileNumber", [](fsfix::Disk& d, std::uint32_t a, std::uint32_t) { setLink(d, a, 5, a + 1); },
     "file number 5", false, 0},
    {"UsedButFree",
     [](fsfix::Disk& d, std::uint32_t a, std::uint32_t) {
         // A set bit means free, so this offers A's second sector for reuse while the chain still
         // holds it.
         d.at(360)[10 + (a + 1) / 8] |= 0x80 >> ((a + 1) % 8);
     },
     "but marked free", true, 375},
    {"FreeButUsed",
     [](fsfix::Disk& d, std::uint32_t, std::uint32_t) {
         // The two files take six sectors between them, so sector 600 belongs to neither, and
         // clearing its bit leaves it in use without an owner.
         d.at(360)[10 + 600 / 8] &= ~(0x80 >> (600 % 8));
     },
     "marked in use but used by nothing", true, 375},
    {"FreeCount", [](fsfix::Disk& d, std::uint32_t, std::uint32_t) { d.at(360)[3] ^= 1; },
     "free count", true, 375},
    {"SectorCount", [](fsfix::Disk& d, std::uint32_t, std::uint32_t) { d.at(361)[1] = 9; },
     "entry says 9 sectors, the chain has 3", true, 375},
};

class Dos2Damaged : public ::testing::TestWithParam<Damage> {};

TEST_P(Dos2Damaged, IsReportedAndTheFileReadsUpToTheBreak) {
    const Damage& c = GetParam();
    Dos2Writer w(720, 128, Dos2Kind::kDos25);
    const std::uint32_t a = w.addFile("A", "", pattern(375, 1));
    const std::uint32_t b = w.addFile("B", "", pattern(375, 2));
    w.finish();
    // The damage must come after finish(), so that the bitmap, counts and links it alters are the
    // final ones. The disk then goes through an ATR image, which covers the container reader as
    // well.
    c.apply(w.disk, a, b);
    std::string error;
    auto image = atarifs::MemoryImage::fromAtr(w.disk.image(true), error);
    ASSERT_TRUE(image);
    const Volume v = atarifs::readVolume(*image);
    EXPECT_TRUE(hasProblem(v, c.phrase)) << allProblems(v);
    const auto data = v.readFile(child(v, Volume::kRoot, "A"));
    EXPECT_EQ(data.complete, c.aComplete);
    // The size has to be right before the comparison below, which walks over data.bytes and would
    // run past the end of whole if more than 375 bytes came back.
    ASSERT_EQ(data.bytes.size(), c.aBytes);
    const Bytes whole = pattern(375, 1);
    EXPECT_TRUE(std::equal(data.bytes.begin(), data.bytes.end(), whole.begin()));
}

INSTANTIATE_TEST_SUITE_P(Problems, Dos2Damaged, ::testing::ValuesIn(kDos2Damage),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Sparta, TreeWithDatesAndLongChainsReadsBackWhole) {
    struct Density {
        std::uint32_t n, s;
    };
    for (const Density dens : {Density{720, 128}, Density{1040, 128}, Density{720, 256},
                               Density{5760, 256}, Density{65535, 256}}) {
        SpartaWriter w(dens.n, dens.s);
        // A map sector begins with two 2-byte links, to the next and the previous map, and the
        // rest lists data sectors at two bytes each. That gives 62 entries for 128-byte sectors
        // and 126 for 256-byte ones.
        const std::uint32_t entries = (dens.s - 4) / 2;
        // One full map covers 62 * 128 = 7936 bytes on a single density disk. A single byte more
        // forces a 63rd data sector and with it a second map, which tests the link between maps.
        const Bytes exact = pattern(entries * dens.s, 1);        // one map
        const Bytes oneMore = pattern(entries * dens.s + 1, 2);  // two maps
        // The six date values are day, month, two-digit year, hour, minute and second. The first
        // argument is the directory to add to, 0 being the main one.
        w.addFile(0, "EXACT", "BIN", exact, {13, 1, 99, 18, 0, 0});
        const std::size_t sub = w.addDirectory(0, "SUB", {2, 3, 24, 4, 5, 0});
        w.addFile(sub, "MORE", "BIN", oneMore, {31, 12, 79, 23, 59, 58});
        w.addFile(sub, "EMPTY", "", {});
        const std::size_t deep = w.addDirectory(sub, "DEEP");
        w.addFile(deep, "X", "", pattern(1, 3), {1, 1, 80, 0, 0, 0});
        w.finish();

        const Volume v = atarifs::readVolume(w.disk);
        SCOPED_TRACE(dens.n);
        EXPECT_EQ(v.kind(), Kind::kSparta);
        EXPECT_TRUE(v.problems().empty()) << allProblems(v);
        const std::size_t e = child(v, Volume::kRoot, "EXACT.BIN");
        ASSERT_NE(e, SIZE_MAX);
        EXPECT_EQ(v.readFile(e).bytes, exact);
        EXPECT_EQ(v.node(e).sectors, entries + 1);
        ASSERT_TRUE(v.node(e).date);
        EXPECT_EQ(v.node(e).date->year, 1999);
        const std::size_t s = child(v, Volume::kRoot, "SUB");
        ASSERT_NE(s, SIZE_MAX);
        ASSERT_TRUE(v.node(s).directory);
        EXPECT_EQ(v.node(s).date->year, 2024);
        const std::size_t m = child(v, s, "MORE.BIN");
        EXPECT_EQ(v.readFile(m).bytes, oneMore);
        // entries + 1 data sectors and two maps; the file that fits exactly has entries data
        // sectors and one map.
        EXPECT_EQ(v.node(m).sectors, entries + 3);
        // Years 79 and 80 lie on either side of the century change: 80 to 99 belong to the 1900s
        // and lower values to the 2000s, so 79 reads as 2079 and 80 as 1980.
        EXPECT_EQ(v.node(m).date->year, 2079);
        EXPECT_EQ(v.node(m).date->second, 58);
        EXPECT_TRUE(v.readFile(child(v, s, "EMPTY")).bytes.empty());
        const std::size_t x = child(v, child(v, s, "DEEP"), "X");
        EXPECT_EQ(v.path(x), "SUB/DEEP/X");
        EXPECT_EQ(v.readFile(x).bytes, pattern(1, 3));
        EXPECT_EQ(v.node(x).date->year, 1980);
        EXPECT_EQ(v.freeSectors(), v.freeBits());
    }
}

TEST(Sparta, EmptyFileWithAMapOfItsOwnIsCleanAndOneInAnotherChainIsNot) {
    struct Case {
        const char* name;
        bool shared;  // first map = where the next file's chain begins
    };
    for (Case c : {Case{"own map", false}, Case{"shared map", true}}) {
        SCOPED_TRACE(c.name);
        SpartaWriter w(720, 128);
        if (c.shared) {
            // nextSector() is asked before NEXT is added, so the empty entry points at the sector
            // where NEXT's chain will begin. Calling it later would give another sector and no
            // overlap.
            w.addEntryAt(0, "EMPTY", "", w.nextSector(), 0);
        } else {
            w.addFile(0, "EMPTY", "", {});
        }
        w.addFile(0, "NEXT", "", pattern(500, 1));
        w.finish();
        const Volume v = atarifs::readVolume(w.disk);
        const std::size_t empty = child(v, Volume::kRoot, "EMPTY");
        ASSERT_NE(empty, SIZE_MAX);
        EXPECT_TRUE(v.readFile(empty).bytes.empty());
        if (c.shared) {
            EXPECT_FALSE(v.problems().empty());
        } else {
            EXPECT_TRUE(v.problems().empty()) << allProblems(v);
            // The one sector is the map itself; with a length of 0 there is no data sector.
            EXPECT_EQ(v.node(empty).sectors, 1u);
            EXPECT_EQ(v.readFile(child(v, Volume::kRoot, "NEXT")).bytes, pattern(500, 1));
        }
    }
}

TEST(Sparta, DeletedEntriesAreNotShownAndLockedOnesAre) {
    SpartaWriter w(720, 128);
    // The last argument is the entry's status: 0x10 marks it deleted, while 0x09 combines in use
    // (0x08) with locked (0x01).
    w.addFile(0, "GONE", "", pattern(100, 1), {}, 0x10);
    w.addFile(0, "KEPT", "", pattern(100, 2), {}, 0x09);
    w.finish();
    const Volume v = atarifs::readVolume(w.disk);
    ASSERT_EQ(v.node(Volume::kRoot).children.size(), 1u);
    EXPECT_TRUE(v.node(child(v, Volume::kRoot, "KEPT")).locked);
}

// A disk with files A (300 bytes: map m, data m+1..m+3) and B behind it.
struct SpartaDamage {
    const char* name;
    // Takes the whole writer rather than its disk. a and b are the first map sectors of A and B,
    // not their first data sectors.
    void (*apply)(SpartaWriter&, std::uint32_t a, std::uint32_t b);
    const char* phrase;
    bool aComplete;
    std::size_t aBytes;
};

// Skips the four link bytes and stores the number low byte first, so entry 1 lies in bytes 6 and
// 7. A value of 0 stands for a hole, with no sector assigned.
void setEntry(SpartaWriter& w, std::uint32_t map, int index, std::uint32_t value) {
    bytes::putLe16(w.disk.at(map) + 4 + 2 * index, value);
}

// A's 300 bytes lie in sectors a+1 to a+3 as 128, 128 and 44. A fault in entry 1 therefore leaves
// 128 readable bytes and one in entry 2 leaves 256. "MapLoop" still reads whole because the first
// map already lists all the data, and "OtherCrossesIt" because A owns its sectors before B reaches
// them.
const SpartaDamage kSpartaDamage[] = {
    {"MapLoop",
     [](SpartaWriter& w, std::uint32_t a, std::uint32_t) { bytes::putLe16(w.disk.at(a), a); },
     "chain loops", true, 300},
    {"DataOutside",
     [](SpartaWriter& w, std::uint32_t a, std::uint32_t) { setEntry(w, a, 1, 9999); },
     "leaves the disk", false, 128},
    {"OtherCrossesIt",
     [](SpartaWriter& w, std::uint32_t a, std::uint32_t b) { setEntry(w, b, 2, a + 1); },
     "chain crosses A", true, 300},
    {"DataTwice", [](SpartaWriter& w, std::uint32_t a, std::uint32_t) { setEntry(w, a, 2, a + 1); },
     "chain loops", false, 256},
    {"Hole", [](SpartaWriter& w, std::uint32_t a, std::uint32_t) { setEntry(w, a, 1, 0); },
     "of the 3 data sectors", false, 128},
    {"UsedButFree",
     [](SpartaWriter& w, std::uint32_t a, std::uint32_t) {
         // This bitmap starts at byte 0 of sector 4 with the bit of sector 0, without the ten
         // leading bytes of a DOS 2 VTOC.
         w.disk.at(4)[(a + 2) / 8] |= 0x80 >> ((a + 2) % 8);
     },
     "but marked free", true, 300},
    {"FreeButUsed",
     [](SpartaWriter& w, std::uint32_t, std::uint32_t) {
         w.disk.at(4)[600 / 8] &= ~(0x80 >> (600 % 8));
     },
     "marked in use but used by nothing", true, 300},
    {"FreeCount", [](SpartaWriter& w, std::uint32_t, std::uint32_t) { w.disk.at(1)[13] ^= 4; },
     "free count", true, 300},
    {"BackLink",
     [](SpartaWriter& w, std::uint32_t a, std::uint32_t) { bytes::putLe16(w.disk.at(a) + 2, 77); },
     "points back to 77", true, 300},
    {"SectorCountField",
     [](SpartaWriter& w, std::uint32_t, std::uint32_t) { bytes::putLe16(w.disk.at(1) + 11, 700); },
     "boot area says 700 sectors", true, 300},
};

class SpartaDamaged : public ::testing::TestWithParam<SpartaDamage> {};

TEST_P(SpartaDamaged, IsReportedAndTheFileReadsUpToTheBreak) {
    const SpartaDamage& c = GetParam();
    SpartaWriter w(720, 128);
    w.addFile(0, "A", "", pattern(300, 1));
    w.addFile(0, "B", "", pattern(300, 2));
    w.finish();
    {
        // This first reading serves two ends: it shows that the disk has no problem before the
        // damage, so a later one comes from the damage, and it supplies the map sectors of both
        // files.
        const Volume clean = atarifs::readVolume(w.disk);
        ASSERT_TRUE(clean.problems().empty()) << allProblems(clean);
        const std::uint32_t a = clean.node(child(clean, Volume::kRoot, "A")).firstSector;
        const std::uint32_t b = clean.node(child(clean, Volume::kRoot, "B")).firstSector;
        c.apply(w, a, b);
    }
    const Volume v = atarifs::readVolume(w.disk);
    EXPECT_TRUE(hasProblem(v, c.phrase)) << allProblems(v);
    const auto data = v.readFile(child(v, Volume::kRoot, "A"));
    EXPECT_EQ(data.complete, c.aComplete) << allProblems(v);
    ASSERT_EQ(data.bytes.size(), c.aBytes);
    const Bytes whole = pattern(300, 1);
    EXPECT_TRUE(std::equal(data.bytes.begin(), data.bytes.end(), whole.begin()));
}

INSTANTIATE_TEST_SUITE_P(Problems, SpartaDamaged, ::testing::ValuesIn(kSpartaDamage),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Sparta, DirectoryLoopsAndWrongParentsEndInProblems) {
    SpartaWriter w(720, 128);
    const std::size_t sub = w.addDirectory(0, "SUB");
    w.addFile(sub, "F", "", pattern(10, 1));
    w.finish();
    const std::uint32_t subMap = w.dirMap(sub);
    // The subdirectory's first data sector holds its header and entry F; make
    // F a subdirectory entry pointing at the main directory.
    const std::uint32_t data = bytes::getLe16(w.disk.at(subMap) + 4);
    // Directory entries are 23 bytes long and the first one is the directory's own header, so F
    // starts at offset 23.
    std::uint8_t* f = w.disk.at(data) + 23;
    // 0x28 is the subdirectory flag 0x20 together with 0x08 for an entry in use. Bytes 1 and 2 of
    // an entry hold its first map sector; in the header the same two bytes name the parent's map.
    f[0] = 0x28;
    bytes::putLe16(f + 1, w.mainMap());
    bytes::putLe16(w.disk.at(data) + 1, 77);  // wrong parent
    // Following the changed entry would lead from SUB back to the main directory without end. The
    // main directory's map already has an owner by then, so the walk stops there with a problem.
    const Volume v = atarifs::readVolume(w.disk);
    EXPECT_TRUE(hasProblem(v, "chain crosses the main directory")) << allProblems(v);
    EXPECT_TRUE(hasProblem(v, "parent map 77")) << allProblems(v);
}

TEST(Detection, UnknownDisksSayNoFileSystem) {
    fsfix::Disk blank(720, 128);
    const Volume v = atarifs::readVolume(blank);
    EXPECT_EQ(v.kind(), Kind::kUnknown);
    EXPECT_TRUE(hasProblem(v, "no DOS 2, MYDOS or SpartaDOS"));
    // A familiar geometry gets a name; one without a name is spelled out from its numbers.
    EXPECT_EQ(atarifs::densityName(1040, 128), "medium density");
    EXPECT_EQ(atarifs::densityName(100, 256), "100 sectors of 256 bytes");
}

// Boot code of another origin (a stand-in BOOTCODE) leaves no 0x80 at
// offset 7: the disk is judged by its boot fields and main directory.
TEST(Detection, SpartaDiskWithoutTheBootMarkIsKnownByItsStructure) {
    // Inside this test the name hides the Damage struct used for the DOS 2 cases. kNone is the
    // control: only the boot code is replaced, and the disk must still be recognised.
    enum Damage { kNone, kCount, kSizeCode, kBitmapTooSmall, kBackLink, kHeaderLength, kParent };
    struct Case {
        std::uint32_t n, s;
        Damage damage;
        Kind expected;
    };
    // kSizeCode runs on a disk of 256-byte sectors because it writes the code for 128.
    // kBitmapTooSmall needs more than 720 sectors, since one 128-byte bitmap sector has 1024 bits
    // and would be enough for those.
    const Case cases[] = {
        {720, 128, kNone, Kind::kSparta},      {720, 256, kNone, Kind::kSparta},
        {5760, 256, kNone, Kind::kSparta},     {720, 128, kCount, Kind::kUnknown},
        {720, 256, kSizeCode, Kind::kUnknown}, {1040, 128, kBitmapTooSmall, Kind::kUnknown},
        {720, 128, kBackLink, Kind::kUnknown}, {720, 128, kHeaderLength, Kind::kUnknown},
        {720, 256, kParent, Kind::kUnknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.n) + "x" + std::to_string(c.s) + " damage " +
                     std::to_string(c.damage));
        SpartaWriter w(c.n, c.s);
        const std::size_t sub = w.addDirectory(0, "SUB");
        w.addFile(sub, "A", "", pattern(300, 1));
        w.addFile(0, "B", "", pattern(3000, 2));
        w.finish();
        std::uint8_t* boot = w.disk.at(1);
        // Overwrites only bytes 0 to 8, because the fields that detection has to rely on begin at
        // byte 9. Offset 7 becomes 0x11 * 8 = 0x88, so the mark 0x80 is gone.
        for (int i = 0; i < 9; ++i) boot[i] = static_cast<std::uint8_t>(0x11 * (i + 1));
        boot[31] = c.s == 128 ? 0x80 : 0x00;
        // The first entry of the main directory's map leads to the sector with the directory
        // header, which two of the damages below alter.
        const std::uint32_t firstData = bytes::getLe16(w.disk.at(w.mainMap()) + 4);
        switch (c.damage) {
            case kNone:
                break;
            case kCount:
                bytes::putLe16(boot + 11, c.n - 1);
                break;
            case kSizeCode:
                boot[31] = 0x80;
                break;
            case kBitmapTooSmall:
                boot[15] = 1;  // 1024 bits for 1041 sectors
                break;
            case kBackLink:
                // The first map of a chain has no predecessor, so a back link other than 0
                // contradicts its place.
                bytes::putLe16(w.disk.at(w.mainMap()) + 2, 9);
                break;
            case kHeaderLength:
                // Byte 3 is the low byte of the directory's length, which then no longer fits its
                // 23-byte entries.
                w.disk.at(firstData)[3] += 1;
                break;
            case kParent:
                // The main directory has no parent, so a header that names one, here itself,
                // cannot belong to it.
                bytes::putLe16(w.disk.at(firstData) + 1, w.mainMap());
                break;
        }
        EXPECT_EQ(atarifs::detectKind(w.disk), c.expected);
        if (c.expected == Kind::kSparta) {
            const Volume v = atarifs::readVolume(w.disk);
            EXPECT_TRUE(v.problems().empty()) << allProblems(v);
            EXPECT_EQ(v.readFile(child(v, 0, "B")).bytes, pattern(3000, 2));
        }
    }
}

// The other direction: DOS 2 disks whose boot code has plausible numbers at
// the SpartaDOS offsets, and disks of random bytes, are no SpartaDOS disks.
TEST(Detection, Dos2AndRandomDisksAreNotTakenForSparta) {
    for (const std::uint32_t s : {128u, 256u}) {
        Dos2Writer w(720, s, Dos2Kind::kDos25);
        w.addFile("A", "", pattern(500, 1));
        w.finish();
        std::uint8_t* boot = w.disk.at(1);
        // The filler covers the whole boot sector, and byte 7 becomes 7 * 7 + 3 = 52, which is not
        // the mark. The fields set after it then pass for a 720-sector SpartaDOS disk with one
        // bitmap sector at 4, so the boot fields alone cannot settle the question.
        for (int i = 0; i < 128; ++i) boot[i] = static_cast<std::uint8_t>(i * 7 + 3);
        bytes::putLe16(boot + 9, 5);     // main map in range
        bytes::putLe16(boot + 11, 720);  // the sector count
        boot[15] = 1;
        bytes::putLe16(boot + 16, 4);
        boot[31] = s == 128 ? 0x80 : 0x00;
        EXPECT_EQ(atarifs::detectKind(w.disk), Kind::kDos2) << s;
    }
    // The fixed seed makes the generator deliver the same sequence in each run, so a failing round
    // can be repeated by its number.
    std::mt19937 rng(99);
    for (int round = 0; round < 200; ++round) {
        fsfix::Disk disk(720, round % 2 ? 128 : 256);
        for (std::uint32_t x = 1; x <= 720; ++x)
            for (std::uint32_t i = 0; i < disk.sectorSize(); ++i)
                disk.at(x)[i] = static_cast<std::uint8_t>(rng());
        // Random data could hit 0x80 here, which would count as the boot mark. The correct sector
        // count below keeps the check from ending at the first field it compares.
        disk.at(1)[7] = 0x12;
        bytes::putLe16(disk.at(1) + 11, 720);
        // Asks only that the disk is not SpartaDOS, as random bytes might happen to resemble
        // another kind.
        EXPECT_NE(atarifs::detectKind(disk), Kind::kSparta) << round;
    }
}

// Random damage to every byte class of small disks: the readers end, stay
// within the disk and never report a damaged file as complete beyond its data.
TEST(Hostile, RandomDamageNeverHangsOrCrashes) {
    std::mt19937 rng(12345);
    for (int round = 0; round < 300; ++round) {
        // Even rounds start from a SpartaDOS disk and odd ones from a MYDOS disk. Each has a
        // subdirectory, so damage can also hit the links between directories.
        const bool sparta = round % 2 == 0;
        fsfix::Disk disk(720, 128);
        if (sparta) {
            SpartaWriter w(720, 128);
            const std::size_t sub = w.addDirectory(0, "S");
            w.addFile(sub, "A", "", pattern(3000, 1));
            w.addFile(0, "B", "", pattern(700, 2));
            w.finish();
            // Copies the finished disk out, because the writer ends with this block.
            disk = w.disk;
        } else {
            Dos2Writer w(720, 128, Dos2Kind::kMydos);
            const std::uint32_t sub = w.addDirectory("S");
            w.addFile("A", "", pattern(3000, 1), sub);
            w.addFile("B", "", pattern(700, 2));
            w.finish();
            disk = w.disk;
        }
        for (int k = 0; k < 40; ++k) {
            const std::uint32_t s = std::uniform_int_distribution<std::uint32_t>(1, 60)(rng);
            // Odd steps hit sectors 1 to 60, where boot area, maps and file data lie; even ones
            // hit 355 to 374, around the DOS 2 VTOC at 360 and the directory from 361. For
            // example, s = 45 gives 355 + 5 = 360.
            const std::uint32_t target = k % 2 ? s : 355 + s % 20;
            disk.at(target)[rng() % 128] = static_cast<std::uint8_t>(rng());
        }
        const Volume v = atarifs::readVolume(disk);
        // Reads every node, directories included, since damage can turn one sort of entry into the
        // other.
        for (std::size_t i = 0; i < v.nodes().size(); ++i) {
            const auto data = v.readFile(i);
            // No file can hold more than the disk's 92160 bytes. A chain that was followed round a
            // loop would exceed this, so the limit also shows that no sector is read over and
            // over.
            EXPECT_LE(data.bytes.size(), 720u * 128u);
        }
    }
}

}  // namespace
