// Byte-level checks of the SpartaDOS images the tree build writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "byteorder.h"
#include "host_time.h"
#include "sparta_reader.h"
#include "tree_fixture.h"

using bytes::getLe16;
using spartatest::SpartaReader;
using spartatest::TreeFixture;
using testsupport::readFile;

TEST(SpartaLayout, SingleDensityOneFile) {
    TreeFixture f;
    f.addFile("GAME.COM", 1000);
    auto image = f.home() / "OUT" / "one.atr";
    auto run = f.build(f.settings(image, 'S', 'N'));
    ASSERT_EQ(run.result, TreeBuildResult::Done);
    ASSERT_FALSE(run.report.failed) << run.err;
    auto bytes = readFile(image);
    // The ATR header of 16 bytes and 720 sectors of 128 bytes.
    ASSERT_EQ(bytes.size(), 16u + 92160u);
    SpartaReader r(bytes);

    EXPECT_EQ(r.bootWord(9), 5);  // main directory map
    EXPECT_EQ(r.bootWord(11), 720);
    // Of 720 sectors, 1 to 6 and 17 to 25 are in use, which leaves 705; sector 720 has no bit and
    // is not counted, hence 704.
    EXPECT_EQ(r.bootWord(13), 704);  // free sectors
    EXPECT_EQ(r.bootByte(15), 1);
    EXPECT_EQ(r.bootWord(16), 4);
    // One past the file's last sector, 25. The next directory sector is likewise one past the main
    // directory's data sector, 6.
    EXPECT_EQ(r.bootWord(18), 26);  // next data sector
    EXPECT_EQ(r.bootWord(20), 7);   // next directory sector
    // The volume name takes eight characters padded with spaces. Without subdirectories it is the
    // image's number here, while NestedTreeLinksBothWays finds SRC.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.sector(1)) + 22, 8), "001     ");
    EXPECT_EQ(r.bootByte(31), 0x80);

    // Main directory: map at 5, data at 6; the file's entry points to 17.
    const std::uint8_t* mainMap = r.sector(5);
    // A map begins with the number of the next map, 0 for the last one, then that of the previous
    // map; its data sectors are listed from offset 4.
    EXPECT_EQ(getLe16(mainMap), 0);
    EXPECT_EQ(getLe16(mainMap + 4), 6);
    const std::uint8_t* dir = r.sector(6);
    EXPECT_EQ(dir[0], 0x28);
    // Entries are 23 bytes long and the directory's own header counts as the first, so one file
    // makes 2 x 23 = 46.
    EXPECT_EQ(dir[3], 46);  // two entries
    // The first real entry follows the header at offset 23. Its status is 0x08 for a file, where a
    // directory has 0x28.
    EXPECT_EQ(dir[23], 0x08);
    EXPECT_EQ(getLe16(dir + 24), 17);
    EXPECT_EQ(dir[26] | (dir[27] << 8), 1000);
    // The name starts 6 bytes into the entry, 23 + 6 = 29, as eight and three characters without a
    // dot.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(dir) + 29, 11), "GAME    COM");

    // The file: map at 17, data 18 to 25, the last holding 104 bytes.
    const std::uint8_t* map = r.sector(17);
    // 1000 bytes need 8 sectors: seven full ones hold 896 bytes and the last holds the remaining
    // 104.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(getLe16(map + 4 + 2 * i), 18 + i);
    // A zero in the ninth place ends the list of data sectors.
    EXPECT_EQ(getLe16(map + 4 + 16), 0);
    auto source = readFile(f.source() / "GAME.COM");
    const std::uint8_t* last = r.sector(25);
    EXPECT_TRUE(std::equal(last, last + 104, source.begin() + 7 * 128));
    EXPECT_TRUE(std::all_of(last + 104, last + 128, [](std::uint8_t b) { return b == 0; }));

    for (std::uint32_t s = 0; s <= 30; ++s) {
        // Sector 0 does not exist on the disk but has a bit, which must read as used. Sectors 7 to
        // 16, between the directory and the data, stay free.
        bool used = s <= 6 || (s >= 17 && s <= 25);
        EXPECT_EQ(r.bitFree(s), !used) << "sector " << s;
    }
    EXPECT_FALSE(r.bitFree(720));  // sector 720 has no bit of its own
    // The highest sector with a bit of its own: 719 is the lowest bit of byte 89.
    EXPECT_TRUE(r.bitFree(719));
    r.checkBitmap();
    EXPECT_TRUE(r.problems().empty()) << r.problems().front();
}

// A map of a 128-byte sector has (128 - 4) / 2 = 62 places. The cases stand on both sides of the
// steps from one map to two and from two to three.
TEST(SpartaLayout, ChainsTakeASecondMapAfterMapEntriesSectors) {
    struct Case {
        std::size_t sectors;
        std::size_t maps;
    };
    for (Case c : {Case{62, 1}, Case{63, 2}, Case{124, 2}, Case{125, 3}}) {
        TreeFixture f;
        f.addFile("BIG.DAT", c.sectors * 128);
        auto image = f.home() / "OUT" / "big.atr";
        auto run = f.build(f.settings(image, 'S', 'N'));
        ASSERT_FALSE(run.report.failed) << run.err;
        SpartaReader r(readFile(image));
        // The only file of a disk without subdirectories starts at sector 17, as in the first
        // test.
        auto data = r.dataSectors(17);
        // The chain counts maps and data together, so taking away the data sectors leaves the
        // maps.
        EXPECT_EQ(r.chainSectors(17) - data.size(), c.maps) << c.sectors;
        EXPECT_EQ(data.size(), c.sectors);
        // The next free data sector lies directly behind the whole chain: for 63 data sectors and
        // 2 maps it is 17 + 65 = 82.
        EXPECT_EQ(r.bootWord(18), 17 + c.sectors + c.maps);
        if (c.sectors == 63) {
            // map at p, data p+1..p+62, second map at p+63, last data p+64
            EXPECT_EQ(data[61], 17u + 62);
            EXPECT_EQ(data.back(), 17u + 64);
            // The links run both ways: the first map names the second at offset 0, and the second
            // names the first at offset 2.
            EXPECT_EQ(getLe16(r.sector(17)), 17 + 63);
            EXPECT_EQ(getLe16(r.sector(17 + 63) + 2), 17);
        }
        r.checkBitmap();
        EXPECT_TRUE(r.problems().empty()) << r.problems().front();
    }
}

TEST(SpartaLayout, AnEmptyFileHasASectorMapOfItsOwn) {
    TreeFixture f;
    f.addFile("A.DAT", 0);
    f.addFile("B.DAT", 10);
    auto image = f.home() / "OUT" / "e.atr";
    ASSERT_FALSE(f.build(f.settings(image, 'S', 'N')).report.failed);
    SpartaReader r(readFile(image));
    auto tree = r.tree();
    ASSERT_EQ(tree.size(), 1u);
    ASSERT_EQ(tree[0].entries.size(), 2u);
    EXPECT_EQ(tree[0].entries[0].length, 0u);
    EXPECT_EQ(tree[0].entries[0].firstMap, 17);  // a map without data sectors
    const std::uint8_t* emptyMap = r.sector(17);
    // All zero means no next map, no previous map and no data sector.
    EXPECT_TRUE(std::all_of(emptyMap, emptyMap + 128, [](std::uint8_t b) { return b == 0; }));
    // The empty file takes exactly one sector, so the next file has its map at 18, its data at 19,
    // and the next free sector is 20.
    EXPECT_EQ(tree[0].entries[1].firstMap, 18);
    EXPECT_EQ(getLe16(r.sector(18) + 4), 19);
    EXPECT_EQ(r.bootWord(18), 20);
    EXPECT_FALSE(r.bitFree(17));
    r.checkBitmap();
    EXPECT_TRUE(r.problems().empty()) << r.problems().front();
}

// An empty file's map is counted like any sector: a file that fills the
// data area to its last sector sends the empty file after it to the next
// image, never to a sector beyond the disk.
TEST(SpartaLayout, AnEmptyFileAfterAFullDataAreaBeginsTheNextImage) {
    TreeFixture f;
    // 690 data sectors at 62 per map need 12 maps, since 11 maps reach only 682.
    f.addFile("A.DAT", 690 * 128);  // 702 sectors: 17 to 718
    f.addFile("B.DAT", 100);        // 719 and 720
    f.addFile("C.DAT", 0);
    auto out = f.home() / "OUT";
    // The output is a folder here, not a single image file, so the build can go on to further
    // numbered images.
    auto run = f.build(f.settings(out, 'S', 'N'));
    ASSERT_FALSE(run.report.failed) << run.err;
    SpartaReader first(readFile(out / "001.ATR"));
    EXPECT_EQ(first.tree().at(0).entries.size(), 2u);
    // One beyond the last sector, 720: the data area is full.
    EXPECT_EQ(first.bootWord(18), 721);
    // The one test of this file in which the last sector, the one without a bit, is in use, so the
    // count of sectors comes to 721 instead of 720.
    first.checkBitmap();
    EXPECT_TRUE(first.problems().empty()) << first.problems().front();
    SpartaReader second(readFile(out / "002.ATR"));
    auto entries = second.tree().at(0).entries;
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].atariName(), "C.DAT");
    // The second image starts its data area afresh at sector 17.
    EXPECT_EQ(entries[0].firstMap, 17);
    second.checkBitmap();
    EXPECT_TRUE(second.problems().empty()) << second.problems().front();
}

TEST(SpartaLayout, XfdDoubleDensityHasNoHeader) {
    TreeFixture f;
    f.addFile("A.DAT", 300);
    auto image = f.home() / "OUT" / "d.xfd";
    auto run = f.build(f.settings(image, 'D', 'N', 'X'));
    ASSERT_FALSE(run.report.failed) << run.err;
    auto bytes = readFile(image);
    // The three boot sectors hold 128 bytes each even at double density, so 384 bytes come before
    // the 717 sectors of 256.
    EXPECT_EQ(bytes.size(), 384u + 717u * 256u);
    // The reader is told the sector size to expect, because an XFD has no header to name it;
    // another size would be recorded as a problem.
    SpartaReader r(bytes, 256);
    EXPECT_EQ(getLe16(bytes.data() + 9), 5);  // boot area at offset 0
    EXPECT_EQ(getLe16(bytes.data() + 11), 720);
    EXPECT_EQ(bytes[31], 0x00);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()) + 22, 8), "001     ");
    EXPECT_EQ(r.files().at("A.DAT"), readFile(f.source() / "A.DAT"));
}

TEST(SpartaLayout, NestedTreeLinksBothWays) {
    TreeFixture f;
    f.addFile("SUB/FILE.TXT", 100);
    auto image = f.home() / "OUT" / "tree.atr";
    auto run = f.build(f.settings(image, 'S', 'Y'));
    ASSERT_FALSE(run.report.failed) << run.err;
    SpartaReader r(readFile(image));
    // Main directory 5-6, the subdirectory 7-8, data from 11 (reserve 4 + 2).
    EXPECT_EQ(r.bootWord(9), 5);
    const std::uint8_t* mainDir = r.sector(6);
    // Status 0x28 marks the entry as a subdirectory, and its sector number is that of the
    // subdirectory's first map.
    EXPECT_EQ(mainDir[23], 0x28);
    EXPECT_EQ(getLe16(mainDir + 24), 7);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(mainDir) + 6, 8), "SRC     ");
    const std::uint8_t* subDir = r.sector(8);
    // In a directory header the sector field holds the parent's first map instead of its own: 5
    // here, and 0 in the main directory, which has no parent.
    EXPECT_EQ(getLe16(subDir + 1), 5);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(subDir) + 6, 8), "SUB     ");
    EXPECT_EQ(getLe16(subDir + 24), 11);
    EXPECT_EQ(getLe16(mainDir + 1), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.sector(1)) + 22, 8), "SRC     ");
    EXPECT_TRUE(std::filesystem::exists(image));
    r.checkBitmap();
    EXPECT_TRUE(r.problems().empty()) << r.problems().front();
}

TEST(SpartaLayout, UseMainNamesTheMainDirectoryMain) {
    TreeFixture f;
    f.addFile("SUB/FILE.TXT", 100);
    auto image = f.home() / "OUT" / "tree.atr";
    auto s = f.settings(image, 'S', 'Y');
    // The same tree without this switch gives the main directory the name SRC, as the test above
    // shows.
    s.useSpartaMain = 1;
    ASSERT_FALSE(f.build(s).report.failed);
    SpartaReader r(readFile(image));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.sector(6)) + 6, 11), "MAIN       ");
}

// Both host names become A_B and neither is changed to tell them apart, so the two entries differ
// only in their maps and what these lead to.
TEST(SpartaLayout, TwoSubdirectoriesWithTheSameAtariName) {
    TreeFixture f;
    f.addFile("A-B/ONE.TXT", 10, 1);
    f.addFile("A_B/TWO.TXT", 20, 2);
    auto image = f.home() / "OUT" / "ab.atr";
    ASSERT_FALSE(f.build(f.settings(image, 'S', 'Y')).report.failed);
    SpartaReader r(readFile(image));
    auto tree = r.tree();
    ASSERT_EQ(tree.size(), 3u);
    ASSERT_EQ(tree[0].entries.size(), 2u);
    EXPECT_EQ(tree[0].entries[0].atariName(), "A_B");
    EXPECT_EQ(tree[0].entries[1].atariName(), "A_B");
    EXPECT_NE(tree[0].entries[0].firstMap, tree[0].entries[1].firstMap);
    // Listing order: "A-B" sorts before "A_B"; each keeps its own file.
    EXPECT_EQ(tree[1].entries.at(0).atariName(), "ONE.TXT");
    EXPECT_EQ(tree[2].entries.at(0).atariName(), "TWO.TXT");
    EXPECT_TRUE(r.problems().empty()) << r.problems().front();
}

TEST(SpartaLayout, DatesKeepTwoYearDigits) {
    TreeFixture f;
    f.addFile("NEW.TXT", 5, 1, hosttime::localTime(2024, 7, 15, 14, 35, 20));
    f.addFile("OLD.TXT", 5, 2, hosttime::localTime(1995, 7, 15, 14, 35, 20));
    auto image = f.home() / "OUT" / "dates.atr";
    auto s = f.settings(image, 'S', 'N');
    s.writeDosFiles = 1;
    // The build below is given no format letter and takes its DOS files from the SPARTA folder.
    f.addDosFile("SPARTA", "DOS.SYS", testsupport::Bytes(700, 0x55));
    f.addDosFile("SPARTA", "BOOTCODE", testsupport::Bytes(384, 0x11));
    auto run = f.build(s);
    ASSERT_FALSE(run.report.failed) << run.err;
    SpartaReader r(readFile(image));
    auto entries = r.tree().at(0).entries;
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].atariName(), "DOS.SYS");
    // DOS.SYS carries a fixed date, 13 January 99 at 18:00, whatever the host file says.
    EXPECT_EQ(std::vector<int>({entries[0].day, entries[0].month, entries[0].year, entries[0].hour,
                                entries[0].minute}),
              std::vector<int>({13, 1, 99, 18, 0}));
    EXPECT_EQ(entries[1].atariName(), "NEW.TXT");
    // The host time has 20 seconds, the disk gets 0.
    EXPECT_EQ(std::vector<int>({entries[1].day, entries[1].month, entries[1].year, entries[1].hour,
                                entries[1].minute, entries[1].second}),
              std::vector<int>({15, 7, 24, 14, 35, 0}));
    EXPECT_EQ(entries[2].year, 95);
    // The boot area names the first map of DOS.SYS at offset 40. The boot code alone would read as
    // 0x1111 there, so 17 shows that the word was written over it.
    EXPECT_EQ(r.bootWord(40), entries[0].firstMap);
    EXPECT_EQ(r.bootWord(40), 17);
}

// Two year digits hold 1980 to 2079: a host time outside is clamped to the
// first or the last moment, so that dates keep their order and no year is
// read back a century off. Files and subdirectories alike.
TEST(SpartaLayout, DatesOutsideTheTwoDigitYearsAreClamped) {
    struct Case {
        const char* name;
        std::time_t modified;
        // Seconds are part of the comparison because the upper limit is 23:59:59, while times
        // within the range are stored with 0 seconds.
        std::vector<int> stored;  // day, month, year, hour, minute, second
    };
    const std::vector<Case> cases = {
        {"A1979.TXT", hosttime::localTime(1979, 12, 31, 23, 59, 0), {1, 1, 80, 0, 0, 0}},
        {"A1970.TXT", hosttime::localTime(1970, 6, 1, 12, 0, 0), {1, 1, 80, 0, 0, 0}},
        {"B1980.TXT", hosttime::localTime(1980, 1, 1, 0, 0, 0), {1, 1, 80, 0, 0, 0}},
        {"C2079.TXT", hosttime::localTime(2079, 12, 31, 23, 58, 0), {31, 12, 79, 23, 58, 0}},
        {"D2080.TXT", hosttime::localTime(2080, 1, 1, 0, 0, 0), {31, 12, 79, 23, 59, 59}},
        {"D2150.TXT", hosttime::localTime(2150, 6, 1, 12, 0, 0), {31, 12, 79, 23, 59, 59}},
        {"OLDDIR", hosttime::localTime(1975, 3, 3, 3, 3, 0), {1, 1, 80, 0, 0, 0}},
        {"NEWDIR", hosttime::localTime(2200, 3, 3, 3, 3, 0), {31, 12, 79, 23, 59, 59}},
    };
    TreeFixture f;
    for (const Case& c : cases) {
        std::string name = c.name;
        // A case name without a dot stands for a subdirectory.
        if (name.find('.') == std::string::npos) {
            f.addFile(name + "/IN.TXT", 5);
            // The time is set after the file is created, since adding a file to a folder changes
            // the folder's own modification time.
            TreeFixture::setTime(f.source() / name, c.modified);
        } else {
            f.addFile(name, 5, 1, c.modified);
        }
    }
    auto image = f.home() / "OUT" / "dates.atr";
    auto run = f.build(f.settings(image, 'S', 'Y'));
    ASSERT_FALSE(run.report.failed) << run.err;
    SpartaReader r(readFile(image));
    auto entries = r.tree().at(0).entries;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Entries are looked up by name, so the test does not depend on the order in which the
        // build lists files and subdirectories.
        auto entry = std::find_if(entries.begin(), entries.end(),
                                  [&](const auto& e) { return e.atariName() == c.name; });
        // This must end the test when the name is missing, because the entry is dereferenced
        // below.
        ASSERT_NE(entry, entries.end());
        EXPECT_EQ(std::vector<int>({entry->day, entry->month, entry->year, entry->hour,
                                    entry->minute, entry->second}),
                  c.stored);
    }
    EXPECT_TRUE(r.problems().empty()) << r.problems().front();
}

TEST(SpartaLayout, BootCodeIsKeptApartFromTheFieldsItCarries) {
    TreeFixture f;
    f.addFile("A.TXT", 5);
    testsupport::Bytes boot(384);
    // Neighbouring bytes differ, so boot code copied to a shifted position would be noticed.
    // Values wrap at 256: offset 37 holds 259 - 256 = 3.
    for (std::size_t i = 0; i < boot.size(); ++i) boot[i] = static_cast<std::uint8_t>(i * 7);
    f.addDosFile("SPARTAX", "BOOTCODE", boot);
    auto image = f.home() / "OUT" / "boot.atr";
    ASSERT_FALSE(f.build(f.settings(image, 'S', 'N'), 'X').report.failed);
    auto bytes = readFile(image);
    // Offsets the build fills in itself. Offset 30 is not among them and must keep the boot code's
    // byte; so must 40 and 41, as no DOS.SYS is written here.
    const std::set<std::size_t> fields = {9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19,
                                          20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 31};
    for (std::size_t i = 0; i < 384; ++i)
        if (!fields.count(i)) {
            EXPECT_EQ(bytes[16 + i], boot[i]) << "offset " << i;
        }
}

TEST(SpartaLayout, WithoutBootCodeTheBootAreaStillMarksASpartaDisk) {
    TreeFixture f;
    f.addFile("A.TXT", 5);
    auto image = f.home() / "OUT" / "data.atr";
    auto run = f.build(f.settings(image, 'S', 'N'));
    ASSERT_FALSE(run.report.failed) << run.err;
    auto bytes = readFile(image);
    // With no BOOTCODE provided, the build supplies these bytes itself. Offset 16 skips the ATR
    // header; the jump's address is stored low byte first, so 0x80 0x30 means 0x3080.
    EXPECT_EQ(bytes[16 + 6], 0x4C);
    EXPECT_EQ(bytes[16 + 7], 0x80);
    EXPECT_EQ(bytes[16 + 8], 0x30);
    EXPECT_EQ(bytes[16 + 32], 0x20);
    EXPECT_EQ(bytes[16 + 0], 0x00);
}

TEST(SpartaLayout, BitmapSectorsCoverEveryDensity) {
    struct Case {
        char density;
        unsigned bitmapSectors;
    };
    // The bitmap has one bit per sector, so a 128-byte bitmap sector covers 1024 sectors and a
    // 256-byte one 2048. The 720 sectors of 'S' take 90 bytes and fit into one.
    for (Case c : {Case{'S', 1}, Case{'M', 2}, Case{'D', 1}, Case{'Q', 1}, Case{'7', 2},
                   Case{'1', 3}, Case{'H', 32}}) {
        TreeFixture f;
        f.addFile("A.TXT", 5);
        auto image = f.home() / "OUT" / "bm.atr";
        auto run = f.build(f.settings(image, c.density, 'N'));
        ASSERT_FALSE(run.report.failed) << run.err;
        SpartaReader r(readFile(image));
        EXPECT_EQ(r.bootByte(15), c.bitmapSectors) << c.density;
        // The bitmap starts at sector 4 and the main directory's map follows it directly: sector 5
        // for 'S', sector 36 for 'H'.
        EXPECT_EQ(r.bootWord(9), 4 + c.bitmapSectors) << c.density;
        // The last sector but one still has its bit, and it is free.
        EXPECT_TRUE(r.bitFree(r.sectorCount() - 1)) << c.density;
        r.checkBitmap();
        EXPECT_TRUE(r.problems().empty()) << c.density << ": " << r.problems().front();
    }
}

// The read-back checks themselves: each damage to a sound image is seen.
TEST(SpartaLayout, TheReadBackSeesEachDamage) {
    struct Case {
        const char* name;
        std::uint32_t sector;
        std::size_t offset;
        std::uint8_t value;
        // Zero leaves the count alone. The two bitmap cases change it to fit their bits, so
        // comparing count and bits finds nothing and only the sum of used and free sectors can:
        // 704 less sector 100 is 703; setting byte 2, for sectors 16 to 23, frees seven used ones,
        // 704 + 7 = 711.
        std::uint16_t freeCount = 0;  // also the boot area's free count (non-zero)
    };
    // One file of 1000 bytes: main directory 5 (map) and 6, the file's map
    // at 17, data 18 to 25 (104 bytes in 25); bitmap in sector 4.
    const Case cases[] = {
        {"byte behind the file's end", 25, 110, 0x01},
        {"byte behind the directory's end", 6, 100, 0x01},
        {"header length", 6, 3, 69},
        {"header status", 6, 0, 0x29},
        {"entry points elsewhere", 6, 24, 18},
        {"lost sector (bit and count)", 4, 100 / 8, 0xFF & ~(0x80 >> (100 % 8)), 703},
        {"used sectors marked free (bits and count)", 4, 2, 0xFF, 711},
    };
    TreeFixture f;
    f.addFile("GAME.COM", 1000);
    auto image = f.home() / "OUT" / "one.atr";
    ASSERT_FALSE(f.build(f.settings(image, 'S', 'N')).report.failed);
    const auto sound = readFile(image);
    {
        // The undamaged image must pass first; otherwise a problem found later would prove nothing
        // about the damage.
        SpartaReader r(sound);
        r.files();
        r.checkBitmap();
        ASSERT_TRUE(r.problems().empty()) << r.problems().front();
    }
    for (const Case& c : cases) {
        // Each case starts from a fresh copy, so damages do not add up and each has to be found by
        // itself.
        auto bytes = sound;
        // Sectors from 4 on lie behind the ATR header and the three boot sectors. Sector 25,
        // offset 110, is at 16 + 384 + 21 x 128 + 110 = 3198.
        bytes.at(16 + 384 + (c.sector - 4) * 128 + c.offset) = c.value;
        if (c.freeCount) {
            // Low byte first: 703 is 0x02BF, stored as 0xBF 0x02.
            bytes.at(16 + 13) = static_cast<std::uint8_t>(c.freeCount);
            bytes.at(16 + 14) = static_cast<std::uint8_t>(c.freeCount >> 8);
        }
        SpartaReader r(bytes);
        // Both calls are needed: files reports broken chains, checkBitmap the free count, the
        // sector total and the padding of files. Either one also checks the directories.
        r.files();
        r.checkBitmap();
        EXPECT_FALSE(r.problems().empty()) << c.name;
    }
}
