/*
 * Checks the SCP reader and writer against files whose bytes are known, in both directions. For
 * writing, a CScp is formatted, filled with sectors and saved, and the file is then compared byte
 * by byte or loaded into a second CScp. For reading, files are put together by hand from a 5-byte
 * header, a map with one byte per sector and data blocks in map order. Format has to come before
 * sector access, and Message holds the reason for a refused Load or Save. Files live in a TempDir
 * made inside the test, so no test depends on another.
 */
#include "formats/scp.h"

#include <gtest/gtest.h>

#include "format_fixtures.h"

namespace {

using fixtures::Bytes;
using fixtures::Fill;
using fixtures::MemDisk;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

// Fields are sides, tracks, sectors per track, bytes per sector and total sectors: 40 * 18 = 720
// and 40 * 26 = 1040. Tests pick entries by index, so 0 must stay the 18-sector disk with 128
// bytes and 1 its 256-byte counterpart.
const DiskGeometry kScpGeometries[] = {
    {1, 40, 18, 128, 720}, {1, 40, 18, 256, 720}, {1, 40, 26, 128, 1040}, {1, 40, 26, 256, 1040}};

TEST(Scp, SingleDensityLayout) {
    TempDir dir;
    CScp scp;
    ASSERT_TRUE(scp.Format(kScpGeometries[0]));
    std::uint8_t s[128];
    // Kept in ascending order, because the data check below expects block i to belong to
    // stored[i]. 19 is sector 1 of the second track, and 720 is sector 18 of the last.
    const int stored[] = {1, 2, 19, 100, 720};
    for (int n : stored) {
        std::memset(s, n & 0xFF, sizeof s);
        // One differing byte per block shows that bytes keep their positions, which a uniform fill
        // could not.
        s[5] = 0xEE;
        scp.WriteSector(n, s);
    }
    ASSERT_TRUE(scp.Save((dir / "a.scp").c_str(), false)) << scp.Message();
    Bytes out = readFile(dir / "a.scp");
    // Empty sectors take a map byte but no data: 5 + 720 + 5 * 128 = 1365 bytes.
    ASSERT_EQ(out.size(), 5u + 720 + 5 * 128);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 5), (Bytes{0xFD, 0xFD, 0x80, 0x28, 0x12}));
    for (int n = 1; n <= 720; ++n) {
        bool isStored = std::find(std::begin(stored), std::end(stored), n) != std::end(stored);
        // The map starts at offset 5, so sector n has its entry at 4 + n. An entry holds the
        // number within the track, counted from 1: sector 100 gives 99 % 18 + 1 = 10. Zero marks a
        // sector without data.
        EXPECT_EQ(out[4 + n], isStored ? (n - 1) % 18 + 1 : 0) << n;
    }
    for (int i = 0; i < 5; ++i) {
        std::size_t at = 5 + 720 + static_cast<std::size_t>(i) * 128;
        EXPECT_EQ(out[at], stored[i] & 0xFF);
        EXPECT_EQ(out[at + 5], 0xEE);
    }
}

TEST(Scp, DoubleDensityStoresBootSectorsShort) {
    TempDir dir;
    CScp scp;
    ASSERT_TRUE(scp.Format(kScpGeometries[1]));
    std::uint8_t s[256] = {};
    // Sector 1: only its second half is set, which the format does not keep.
    std::memset(s + 128, 0x77, 128);
    scp.WriteSector(1, s);
    std::memset(s, 0x21, 256);
    scp.WriteSector(2, s);
    scp.WriteSector(4, s);
    ASSERT_TRUE(scp.Save((dir / "d.scp").c_str(), false)) << scp.Message();
    Bytes out = readFile(dir / "d.scp");
    EXPECT_EQ(out[2], 0x00);
    EXPECT_EQ(out[5], 0);  // sector 1 counts as empty
    EXPECT_EQ(out[6], 2);
    EXPECT_EQ(out[8], 4);
    // Sector 2 adds only its first 128 bytes and sector 4 all 256, which makes 1109 bytes.
    EXPECT_EQ(out.size(), 5u + 720 + 128 + 256);

    CScp back;
    ASSERT_TRUE(back.Load((dir / "d.scp").c_str(), false, false)) << back.Message();
    back.ReadSector(s, 2);
    // The half that was not stored must come back as zeros. The buffer still holds 0x21 from the
    // writes, so this also shows that ReadSector fills all 256 bytes.
    for (int i = 0; i < 256; ++i) ASSERT_EQ(s[i], i < 128 ? 0x21 : 0) << i;
    back.ReadSector(s, 4);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(s[i], 0x21) << i;
}

TEST(Scp, InterleavedMapLoadsEverySectorInPlace) {
    for (int size : {128, 256}) {
        SCOPED_TRACE(size);
        // Track 0 stored as 1, 3, 5, ..., 17, 2, 4, ..., 18; track 1 in order.
        Bytes file{0xFD, 0xFD, static_cast<std::uint8_t>(size == 128 ? 0x80 : 0x00), 2, 18};
        std::vector<int> order;
        for (int e = 1; e <= 17; e += 2) order.push_back(e);
        for (int e = 2; e <= 18; e += 2) order.push_back(e);
        for (int e : order) file.push_back(static_cast<std::uint8_t>(e));
        for (int e = 1; e <= 18; ++e) file.push_back(static_cast<std::uint8_t>(e));
        for (std::size_t i = 0; i < order.size(); ++i) {
            // The short blocks are the first three in file order, not sectors 1 to 3. With this
            // interleave they belong to sectors 1, 3 and 5, while sector 2, tenth in the map, has
            // a full-size block.
            std::size_t len = i < 3 ? 128 : static_cast<std::size_t>(size);
            file.insert(file.end(), len, static_cast<std::uint8_t>(order[i]));
        }
        for (int e = 1; e <= 18; ++e)
            file.insert(file.end(), static_cast<std::size_t>(size),
                        static_cast<std::uint8_t>(0x40 + e));
        TempDir dir;
        writeFile(dir / "i.scp", file);
        CScp scp;
        ASSERT_TRUE(scp.Load((dir / "i.scp").c_str(), false, false)) << scp.Message();
        EXPECT_EQ(scp.Geometry(), (DiskGeometry{1, 2, 18, size, 36}));
        std::uint8_t s[256];
        for (int n = 1; n <= 36; ++n) {
            scp.ReadSector(s, n);
            const bool shortEntry = n == 1 || n == 3 || n == 5;
            // Sectors 19 to 36 carry 0x41 to 0x52, distinct from the 1 to 18 of track 0, so a
            // block placed on the wrong track is noticed.
            const std::uint8_t v = static_cast<std::uint8_t>(n <= 18 ? n : 0x40 + n - 18);
            for (int i = 0; i < size; ++i)
                ASSERT_EQ(s[i], (shortEntry && i >= 128) ? 0 : v) << n << " " << i;
        }
    }
}

TEST(Scp, RoundTripsEveryGeometryAndFill) {
    for (const DiskGeometry& g : kScpGeometries) {
        for (Fill f : {Fill::kEmpty, Fill::kRandom, Fill::kRepeated, Fill::kText, Fill::kMixed}) {
            SCOPED_TRACE(std::to_string(g.sectorsPerTrack) + "x" +
                         std::to_string(g.bytesPerSector) + " " + fixtures::FillName(f));
            TempDir dir;
            CScp scp;
            ASSERT_TRUE(scp.Format(g));
            fixtures::FillDisk(scp, f, 21);
            ASSERT_TRUE(scp.Save((dir / "r.scp").c_str(), false)) << scp.Message();
            CScp back;
            ASSERT_TRUE(back.Load((dir / "r.scp").c_str(), false, false)) << back.Message();
            // Sectors are numbered from 1, which leaves 0 free to mean that no sector differs.
            EXPECT_EQ(fixtures::FirstDifference(back, scp), 0);
        }
    }
}

TEST(Scp, RefusesOtherDiskSizes) {
    // Every entry misses the accepted set in at least one field. {1, 1, 720, 128} has the sector
    // total of a valid disk but a single track, so checking the total alone would not be enough.
    const DiskGeometry refused[] = {{1, 1, 1440, 256, 0}, {2, 40, 18, 128, 0}, {1, 40, 19, 128, 0},
                                    {1, 80, 18, 256, 0},  {1, 1, 720, 128, 0}, {1, 40, 18, 512, 0},
                                    {1, 40, 26, 64, 0}};
    for (const DiskGeometry& g : refused) {
        TempDir dir;
        CScp scp;
        ASSERT_TRUE(scp.Format(g));
        EXPECT_FALSE(scp.Save((dir / "x.scp").c_str(), false));
        EXPECT_STREQ(scp.Message(), "SCP: Can't export, because of invalid disk size!");
        EXPECT_FALSE(std::filesystem::exists(dir / "x.scp"));
    }
}

TEST(Scp, ClassicGeometryMakesSmallDisksExportable) {
    struct Case {
        std::int32_t sectors, size, classic;
    };
    for (const Case& c : {Case{707, 128, 720}, Case{1000, 128, 1040}, Case{500, 256, 720}}) {
        TempDir dir;
        MemDisk disk;
        ASSERT_TRUE(disk.Format(DefaultGeometry(c.sectors, c.size)));
        fixtures::FillDisk(disk, Fill::kMixed, 8);
        CScp plain;
        // Copying without a geometry keeps a layout that SCP refuses. Passing the classic geometry
        // to Copy is what makes the same data exportable.
        ASSERT_TRUE(plain.Copy(disk));
        EXPECT_FALSE(plain.Save((dir / "p.scp").c_str(), false));
        DiskGeometry classic = ClassicGeometry(c.sectors, c.size);
        CScp scp;
        ASSERT_TRUE(scp.Copy(disk, &classic));
        ASSERT_TRUE(scp.Save((dir / "c.scp").c_str(), false)) << scp.Message();
        CScp back;
        ASSERT_TRUE(back.Load((dir / "c.scp").c_str(), false, false));
        ASSERT_EQ(back.SectorCount(), c.classic);
        std::uint8_t x[256], y[256], zero[256] = {};
        for (std::int32_t s = 1; s <= c.classic; ++s) {
            back.ReadSector(y, s);
            // Sectors past the end of the source are compared with zeros: for 707 sectors, 708 to
            // 720 are padding.
            if (s <= c.sectors) disk.ReadSector(x, s);
            ASSERT_EQ(std::memcmp(s <= c.sectors ? x : zero, y, static_cast<std::size_t>(c.size)),
                      0)
                << s;
        }
    }
}

TEST(Scp, LoadFailuresAreNeverHard) {
    // One track of four sectors with map entries 1 and 4 filled, so 2 * 128 = 256 data bytes
    // follow the map.
    Bytes good{0xFD, 0xFD, 0x80, 1, 4, 1, 0, 4, 0};
    good.insert(good.end(), 256, 0x5A);
    Bytes truncated(good.begin(), good.end() - 1);
    struct Case {
        const char* name;
        Bytes file;
        std::string message;  // %s stands for the path
    };
    // The rows also fix which check comes first: a 3-byte file with size code 0x81 reports the
    // size, not the short header. In the last row the fifth map entry opens the second track,
    // reported as track 1 because tracks count from 0.
    const Case cases[] = {
        {"signature", {0xFD, 0xFC, 0x80, 1, 1, 0}, "SCP: File '%s' is not an SCP file!"},
        {"one byte", {0xFD}, "SCP: File '%s' is not an SCP file!"},
        {"empty", {}, "SCP: File '%s' is not an SCP file!"},
        {"sector size", {0xFD, 0xFD, 0x40, 1, 1, 0}, "SCP: Invalid sector size: 40"},
        {"short header", {0xFD, 0xFD, 0x80, 1}, "SCP: Image broken!"},
        {"header of the signature only", {0xFD, 0xFD}, "SCP: Image broken!"},
        {"sector size, short header", {0xFD, 0xFD, 0x81}, "SCP: Invalid sector size: 81"},
        {"short map", {0xFD, 0xFD, 0x80, 2, 18, 1, 2, 3}, "SCP: Can't read sector table!"},
        {"huge geometry, no map", {0xFD, 0xFD, 0x00, 255, 255}, "SCP: Can't read sector table!"},
        {"truncated data", truncated, "SCP: Image broken!"},
        {"sector beyond the track",
         {0xFD, 0xFD, 0x80, 2, 4, 0, 0, 0, 0, 5, 0, 0, 0},
         "SCP: Sector table names sector 5 of track 1, which has 4 sectors!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = (dir / "in.scp").string();
        writeFile(path, c.file);
        CScp scp;
        EXPECT_FALSE(scp.Load(path.c_str(), true, true));
        std::string want = c.message;
        if (auto at = want.find("%s"); at != std::string::npos) want.replace(at, 2, path);
        EXPECT_EQ(std::string(scp.Message()), want);
        EXPECT_EQ(scp.FailureCode(), 0);
    }
    TempDir dir;
    writeFile(dir / "good.scp", good);
    CScp scp;
    // The whole file must load, which ties the truncated failure to its one missing byte. The
    // count is 1 * 4 from the header, not the two stored sectors.
    ASSERT_TRUE(scp.Load((dir / "good.scp").c_str(), false, false)) << scp.Message();
    EXPECT_EQ(scp.SectorCount(), 4);

    CScp missing;
    const std::string path = (dir / "none.scp").string();
    EXPECT_FALSE(missing.Load(path.c_str(), false, false));
    EXPECT_EQ(std::string(missing.Message()), "SCP: Can't open '" + path + "'");
    EXPECT_EQ(missing.FailureCode(), 0);
}

TEST(Scp, SaveFailures) {
    TempDir dir;
    CScp scp;
    ASSERT_TRUE(scp.Format(kScpGeometries[0]));
    std::uint8_t s[128];
    std::memset(s, 1, sizeof s);
    scp.WriteSector(9, s);
    writeFile(dir / "have.scp", Bytes{9});
    EXPECT_FALSE(scp.Save((dir / "have.scp").c_str(), false));
    EXPECT_EQ(std::string(scp.Message()),
              "SCP: File already exists! '" + (dir / "have.scp").string() + "'");
    EXPECT_EQ(readFile(dir / "have.scp"), Bytes{9});

    const std::string bad = (dir / "no" / "x.scp").string();
    EXPECT_FALSE(scp.Save(bad.c_str(), true));
    EXPECT_EQ(std::string(scp.Message()), "SCP: Can't create '" + bad + "' (No such file or directory)");

    std::error_code ec;
    // Opening /dev/full succeeds but writing to it fails, which reaches the write error after a
    // successful open.
    std::filesystem::create_symlink("/dev/full", dir / "full.scp", ec);
    if (ec || !std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    const std::string full = (dir / "full.scp").string();
    EXPECT_FALSE(scp.Save(full.c_str(), true));
    EXPECT_EQ(std::string(scp.Message()), "SCP: Error writing to '" + full + "' (No space left on device)");
    // is_regular_file follows the link, so this fails if the save put an ordinary file in its
    // place. The next check guards the target: cleanup after the failed write must not delete the
    // device.
    EXPECT_FALSE(std::filesystem::is_regular_file(full));
    EXPECT_TRUE(std::filesystem::exists("/dev/full"));
}

}  // namespace
