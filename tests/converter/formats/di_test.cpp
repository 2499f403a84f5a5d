/*
 * Checks the DI reader and writer from both sides: some tests build image bytes by hand and load
 * them, others format a disk, save it and inspect the bytes or load them back. The layout they pin
 * down is a header with a zero-terminated creator text, a map of one checksum byte per sector,
 * then the data of the non-empty sectors. Expected messages and failure codes are compared
 * exactly, so rewording an error in CDi breaks these tests. Files live in a TempDir made by each
 * test or loop pass, so no case sees another's output.
 */
#include "formats/di.h"

#include <gtest/gtest.h>

#include "format_fixtures.h"

namespace {

using fixtures::Bytes;
using fixtures::Fill;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

// Builds a DI header by hand, independent of CDi::Save, so that a mistake shared by reader and
// writer can't hide. The two 16-bit fields are stored high byte first: 128 becomes 00 80. With the
// one-letter default creator the result is 15 bytes long, which the cut-off cases in LoadFailures
// count on.
Bytes Header(std::uint8_t tracks, std::uint16_t perTrack, std::uint8_t sidesMinus1,
             std::uint16_t size, const std::string& creator = "T") {
    Bytes h{0x44, 0x49, 0x20, 0x02};
    h.insert(h.end(), creator.begin(), creator.end());
    h.push_back(0);
    h.insert(h.end(),
             {0x01, tracks, static_cast<std::uint8_t>(perTrack >> 8),
              static_cast<std::uint8_t>(perTrack), sidesMinus1, 0x00,
              static_cast<std::uint8_t>(size >> 8), static_cast<std::uint8_t>(size), 0x00});
    return h;
}

TEST(Di, Checksums) {
    struct Case {
        Bytes bytes;
        std::uint8_t sum;
    };
    // The sum adds each carry out of bit 7 back in: 80 + 80 = 100 hex, which folds to 01. A sum of
    // exactly 255 stays FF instead of folding to 0, so only all-zero data gives 0. That is what
    // lets a 0 in the map stand for an empty sector.
    const Case cases[] = {
        {Bytes(128, 0x01), 0x80}, {Bytes(128, 0xFF), 0xFF},  {Bytes{0x80, 0x80}, 0x01},
        {Bytes(128, 0x00), 0x00}, {Bytes{0xFF, 0x01}, 0x01}, {Bytes{0xFE, 0x01}, 0xFF},
        {Bytes(256, 0x02), 0x02},  // 512 = 2 * 255 + 2
    };
    for (const Case& c : cases) EXPECT_EQ(CDi::Checksum(c.bytes.data(), c.bytes.size()), c.sum);
}

TEST(Di, SingleDensityHeaderAndLayout) {
    TempDir dir;
    CDi di;
    ASSERT_TRUE(di.Format(DiskGeometry{1, 40, 18, 128, 0}));
    std::uint8_t s[128];
    std::memset(s, 0x01, sizeof s);
    di.WriteSector(2, s);
    std::memset(s, 0xFF, sizeof s);
    di.WriteSector(700, s);
    ASSERT_TRUE(di.Save((dir / "a.di").c_str(), false)) << di.Message();
    Bytes out = readFile(dir / "a.di");
    Bytes header{0x44, 0x49, 0x20, 0x02};
    const std::string creator = "Quillwork's DI class v1.00";
    header.insert(header.end(), creator.begin(), creator.end());
    header.push_back(0);
    header.insert(header.end(), {0x01, 0x28, 0x00, 0x12, 0x00, 0x00, 0x00, 0x80, 0x00});
    // 4 bytes of signature and version, 26 of creator text, its zero, and 9 of geometry.
    ASSERT_EQ(header.size(), 40u);
    // All 720 sectors get a map byte, but only the two that were written take up 128 bytes of
    // data.
    ASSERT_EQ(out.size(), 40u + 720 + 2 * 128);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 40), header);
    // Sector numbers start at 1 and the map at offset 40, hence 39 + n.
    for (int n = 1; n <= 720; ++n) EXPECT_EQ(out[39 + n], n == 2 ? 0x80 : n == 700 ? 0xFF : 0) << n;
    // Stored sectors follow the map in ascending order without gaps, so sector 700 comes directly
    // behind sector 2.
    EXPECT_EQ(out[40 + 720], 0x01);
    EXPECT_EQ(out[40 + 720 + 128], 0xFF);
}

TEST(Di, RoundTripsEveryGeometryAndFill) {
    // Besides common disk shapes these cover counts per track above 255, which need both bytes of
    // the field (3000 is 0B B8), a disk with just two sectors, and one with none at all.
    const DiskGeometry geometries[] = {
        {1, 40, 18, 128, 0}, {1, 40, 18, 256, 0},  {1, 40, 26, 128, 0},
        {2, 40, 18, 256, 0}, {2, 80, 18, 256, 0},  {1, 1, 707, 128, 0},
        {1, 1, 2, 256, 0},   {1, 1, 3000, 256, 0}, {1, 0, 0, 128, 0},
    };
    for (const DiskGeometry& g : geometries) {
        for (Fill f : {Fill::kEmpty, Fill::kRandom, Fill::kRepeated, Fill::kText, Fill::kMixed}) {
            SCOPED_TRACE(std::to_string(g.sides) + "x" + std::to_string(g.tracks) + "x" +
                         std::to_string(g.sectorsPerTrack) + "x" +
                         std::to_string(g.bytesPerSector) + " " + fixtures::FillName(f));
            TempDir dir;
            CDi di;
            ASSERT_TRUE(di.Format(g));
            fixtures::FillDisk(di, f, 31);
            ASSERT_TRUE(di.Save((dir / "r.di").c_str(), false)) << di.Message();
            CDi back;
            ASSERT_TRUE(back.Load((dir / "r.di").c_str(), false, false)) << back.Message();
            // A result of 0 means equal geometry and equal sectors; -1 would mean that the
            // geometry was not restored.
            EXPECT_EQ(fixtures::FirstDifference(back, di), 0);
        }
    }
}

TEST(Di, DoubleSidedDiskLoads1440Sectors) {
    Bytes file = Header(40, 18, 1, 256);
    Bytes map(1440, 0);
    // Index 1439 belongs to sector 1440, the last one. Its only non-zero byte is 9, so its
    // checksum is 9 too.
    map[1439] = 0x09;
    file.insert(file.end(), map.begin(), map.end());
    Bytes last(256, 0);
    last[0] = 0x09;
    file.insert(file.end(), last.begin(), last.end());
    TempDir dir;
    writeFile(dir / "ds.di", file);
    CDi di;
    ASSERT_TRUE(di.Load((dir / "ds.di").c_str(), false, false)) << di.Message();
    // The header holds no total; 1440 is worked out as 2 * 40 * 18.
    EXPECT_EQ(di.Geometry(), (DiskGeometry{2, 40, 18, 256, 1440}));
    std::uint8_t s[256];
    di.ReadSector(s, 1440);
    EXPECT_EQ(Bytes(s, s + 256), last);
}

TEST(Di, CreatorTextLimit) {
    struct Case {
        std::size_t length;
        bool ok;
    };
    // 198 characters before the zero are the most that load; 199 is the first length refused.
    for (const Case& c : {Case{0, true}, Case{198, true}, Case{199, false}, Case{300, false}}) {
        SCOPED_TRACE(c.length);
        Bytes file = Header(1, 1, 0, 128, std::string(c.length, 'c'));
        file.push_back(0);  // the one sector is empty
        TempDir dir;
        const std::string path = (dir / "c.di").string();
        writeFile(path, file);
        CDi di;
        EXPECT_EQ(di.Load(path.c_str(), false, false), c.ok);
        if (!c.ok) {
            EXPECT_EQ(std::string(di.Message()), "DI: Runaway in header ('" + path + "')");
            EXPECT_EQ(di.FailureCode(), 0x6000);
        }
    }
}

TEST(Di, CreatorTextWithoutAnyZeroIsARunaway) {
    // No zero byte anywhere behind the version, in a file long enough for
    // the whole creator field.
    Bytes file{0x44, 0x49, 0x20, 0x02};
    // The length matters: a text that hits the end of the file before the limit is reported as a
    // truncated file instead, as the noZero case in LoadFailures shows.
    file.insert(file.end(), 400, 'c');
    TempDir dir;
    const std::string path = (dir / "r.di").string();
    writeFile(path, file);
    CDi di;
    EXPECT_FALSE(di.Load(path.c_str(), false, false));
    EXPECT_EQ(std::string(di.Message()), "DI: Runaway in header ('" + path + "')");
    EXPECT_EQ(di.FailureCode(), 0x6000);
}

TEST(Di, LoadFailures) {
    // One valid image of four sectors, of which only sector 2 is stored. Several of the broken
    // files below are made from it by a single change.
    Bytes good = Header(1, 4, 0, 128);
    good.insert(good.end(), {0, 0x80, 0, 0});
    good.insert(good.end(), 128, 0x01);
    Bytes altered = good;
    // The sum becomes 127 + 2 = 129, or 81 hex, against the 80 in the map.
    altered.back() = 0x02;
    Bytes truncated(good.begin(), good.end() - 1);
    Bytes noZero{0x44, 0x49, 0x20, 0x02, 'a', 'b', 'c'};
    // The header announces 2 * 255 * 65535 sectors, over 33 million, while only 64 map bytes
    // follow. Load has to end in an ordinary read error.
    Bytes hostile = Header(255, 65535, 1, 256);
    hostile.insert(hostile.end(), 64, 0);
    // No map follows this header, so the expected message also shows that the sector size is
    // checked before the map is read.
    Bytes badSector = Header(40, 18, 0, 512);
    Bytes later = Header(1, 200, 0, 128);
    Bytes laterMap(200, 0);
    // Sector 100 is the first one stored, so the error must name its number on the disk, not its
    // place in the data. Its sum is 127 + 3 = 130, or 82 hex.
    laterMap[99] = 0x80;
    later.insert(later.end(), laterMap.begin(), laterMap.end());
    later.insert(later.end(), 127, 0x01);
    later.push_back(0x03);
    const std::string strange =
        "DI: The file '%s' has strange version!\nThis program can't work with it now.\nSend the "
        "file for the analysis.";
    struct Case {
        const char* name;
        Bytes file;
        std::string message;
        std::int32_t code;
    };
    // Order of the checks shows in the short files: a wrong first version byte is reported even
    // when the second is absent, while a correct one followed by the end of the file is a read
    // error. A bad or absent signature leaves the failure code at 0, unlike the other entries.
    const Case cases[] = {
        {"signature", {0x44, 0x48, 0x20, 0x02}, "DI: File '%s' is not an DI file!", 0},
        {"empty", {}, "DI: File '%s' is not an DI file!", 0},
        {"version 20 01",
         {0x44, 0x49, 0x20, 0x01, 0, 1, 1, 0, 1, 0, 0, 0, 0x80, 0},
         strange,
         0x6000},
        {"version 21 02", {0x44, 0x49, 0x21, 0x02}, strange, 0x6000},
        {"header ends in the version",
         {0x44, 0x49, 0x20},
         "DI: Read error. File truncated?",
         0x6000},
        {"header ends behind the signature",
         {0x44, 0x49},
         "DI: Read error. File truncated?",
         0x6000},
        {"header ends in a strange version", {0x44, 0x49, 0x21}, strange, 0x6000},
        {"header ends in the creator", noZero, "DI: Read error. File truncated?", 0x6000},
        {"header ends in the geometry", Bytes(good.begin(), good.begin() + 10),
         "DI: Read error. File truncated?", 0x6000},
        {"sector size", badSector, "DI: Invalid sector size: 0200", 0x6000},
        {"map cut short", Bytes(good.begin(), good.begin() + 16), "DI: Read error. File truncated?",
         0x6000},
        {"huge geometry, tiny file", hostile, "DI: Read error. File truncated?", 0x6000},
        {"sector cut short", truncated, "DI: Read error. File truncated?", 0x6000},
        {"altered sector", altered, "DI: Sector checksum failed: Sector 2 Given: 80 Computed: 81",
         0x6000},
        {"altered sector 100", later,
         "DI: Sector checksum failed: Sector 100 Given: 80 Computed: 82", 0x6000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = (dir / "in.di").string();
        writeFile(path, c.file);
        CDi di;
        EXPECT_FALSE(di.Load(path.c_str(), true, true));
        std::string want = c.message;
        if (auto at = want.find("%s"); at != std::string::npos) want.replace(at, 2, path);
        EXPECT_EQ(std::string(di.Message()), want);
        EXPECT_EQ(di.FailureCode(), c.code);
    }
    // The unchanged image must load, otherwise the cases derived from it could be failing for some
    // other reason.
    TempDir dir;
    writeFile(dir / "good.di", good);
    CDi di;
    ASSERT_TRUE(di.Load((dir / "good.di").c_str(), false, false)) << di.Message();
    std::uint8_t s[128];
    di.ReadSector(s, 2);
    EXPECT_EQ(Bytes(s, s + 128), Bytes(128, 0x01));

    CDi missing;
    const std::string path = (dir / "none.di").string();
    EXPECT_FALSE(missing.Load(path.c_str(), false, false));
    EXPECT_EQ(std::string(missing.Message()), "DI: Can't open '" + path + "'");
    EXPECT_EQ(missing.FailureCode(), 0x1000);
}

TEST(Di, SaveFailures) {
    // Format accepts these shapes and it is Save that refuses them, before any file appears. 256
    // tracks overflow the one-byte field and 65536 sectors per track the two-byte one.
    for (const DiskGeometry& g : {DiskGeometry{3, 1, 10, 128, 0}, DiskGeometry{1, 256, 1, 128, 0},
                                  DiskGeometry{1, 1, 65536, 128, 0},
                                  DiskGeometry{1, 40, 18, 512, 0}, DiskGeometry{1, 1, 4, 64, 0}}) {
        TempDir dir;
        CDi di;
        ASSERT_TRUE(di.Format(g));
        EXPECT_FALSE(di.Save((dir / "x.di").c_str(), false));
        EXPECT_STREQ(di.Message(), "DI: Can't create such file! Is it possible? :-)");
        EXPECT_FALSE(std::filesystem::exists(dir / "x.di"));
    }
    TempDir dir;
    CDi di;
    ASSERT_TRUE(di.Format(DiskGeometry{1, 40, 18, 128, 0}));
    writeFile(dir / "have.di", Bytes{7});
    EXPECT_FALSE(di.Save((dir / "have.di").c_str(), false));
    EXPECT_EQ(std::string(di.Message()),
              "DI: File already exists! '" + (dir / "have.di").string() + "'");
    // Without permission to overwrite, the existing file must keep its content.
    EXPECT_EQ(readFile(dir / "have.di"), Bytes{7});

    const std::string bad = (dir / "no" / "x.di").string();
    EXPECT_FALSE(di.Save(bad.c_str(), false));
    EXPECT_EQ(std::string(di.Message()), "DI: Can't create '" + bad + "' (No such file or directory)");

    std::error_code ec;
    // Writes to /dev/full fail with "No space left on device", which gives a full disk on demand.
    // The error_code overload doesn't throw, so a system without links or this device skips the
    // rest.
    std::filesystem::create_symlink("/dev/full", dir / "full.di", ec);
    if (ec || !std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    const std::string full = (dir / "full.di").string();
    // Overwriting is allowed here because the link already counts as an existing file.
    EXPECT_FALSE(di.Save(full.c_str(), true));
    EXPECT_STREQ(di.Message(), "DI: Can't write! (No space left on device)");
    EXPECT_FALSE(std::filesystem::is_regular_file(full));
    // Cleaning up after the failed save must not reach through the link and remove the device
    // itself.
    EXPECT_TRUE(std::filesystem::exists("/dev/full"));
}

}  // namespace
