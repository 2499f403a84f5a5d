/*
 * Tests the DCM archive reader and writer. For the writer, a disk in memory is copied into a CDcm
 * and saved by SaveDcm; the bytes are compared with hand-built blocks, or Passes walks them to
 * find where passes begin and end, and the file is loaded back and compared with the source. For
 * the reader, archives are written byte by byte and the decoded sectors, or the message and
 * failure code, are checked. An archive is a series of passes: a four-byte header, blocks that
 * code one sector apiece, often in terms of the sector before, and an end byte.
 */
#include "formats/dcm.h"

#include <gtest/gtest.h>

#include <vector>

#include "format_fixtures.h"

namespace {

using fixtures::Bytes;
using fixtures::Fill;
using fixtures::MemDisk;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

// A geometry lists sides, tracks, sectors per track, bytes per sector and total sectors; 40 tracks
// of 18 make 720 and 40 of 26 make 1040. The tests expect the writer to accept these three kinds;
// RefusesOtherDiskSizes covers others.
const DiskGeometry kSingle{1, 40, 18, 128, 720};
const DiskGeometry kDouble{1, 40, 18, 256, 720};
const DiskGeometry kMedium{1, 40, 26, 128, 1040};

// Copies the source into a fresh CDcm, so a disk of another class can be archived. The checks are
// EXPECT, so after a failure the file is still read.
Bytes SaveDcm(CDisk& source, const std::filesystem::path& path) {
    CDcm dcm;
    EXPECT_TRUE(dcm.Copy(source));
    EXPECT_TRUE(dcm.Save(path.c_str(), true)) << dcm.Message();
    return readFile(path);
}

struct Pass {
    std::size_t offset;
    std::size_t length;
};

// Walks the passes of an archive written by the writer: each ends in the
// first 0x45 that stands where a type byte is expected.
std::vector<Pass> Passes(const Bytes& a, int sectorSize) {
    // The walk needs only the block lengths, not the contents. Reading through at() throws on a
    // truncated archive instead of running past its end.
    std::vector<Pass> passes;
    std::size_t i = 0;
    while (i < a.size()) {
        std::size_t start = i;
        i += 4;
        for (;;) {
            // The end byte is compared whole, before bit 7 is masked off, since it is written
            // without that bit.
            std::uint8_t t = a.at(i++);
            if (t == 0x45) break;
            switch (t & 0x7F) {
                case 0x41:
                    // The byte here is the last changed offset n, and n + 1 data bytes follow it.
                    // With n = 20 the block takes 22 bytes after its type.
                    i += a.at(i) + 2u;
                    break;
                case 0x43: {
                    // Literal and fill runs take turns, and a run is given by its end offset. The
                    // first end is taken as it is, where 0 means no literals; in later ends 0
                    // stands for 256. For the bytes 00 80 55 no literal is skipped, the fill ends
                    // at 128 and the block is done after three bytes.
                    int p = 0, e = a.at(i++);
                    for (;;) {
                        i += static_cast<std::size_t>(e - p);
                        p = e;
                        if (p >= sectorSize) break;
                        e = a.at(i) == 0 ? 256 : a.at(i);
                        i += 2;
                        p = e;
                        if (p >= sectorSize) break;
                        e = a.at(i) == 0 ? 256 : a.at(i);
                        ++i;
                    }
                    break;
                }
                case 0x44:
                    // One offset byte, then the sector from that offset to its end: offset 100 in
                    // a 128-byte sector leaves 28 bytes. Offset 0 means 256, so a 256-byte sector
                    // then has no data at all.
                    i += 1u + static_cast<std::size_t>(sectorSize - (a.at(i) == 0 ? 256 : a.at(i)));
                    break;
                case 0x46:
                    break;
                case 0x47:
                    i += static_cast<std::size_t>(sectorSize);
                    break;
                default:
                    ADD_FAILURE() << "block type " << int(t);
                    return passes;
            }
            // Bit 7 clear means that the next stored sector is not the following one, so its
            // two-byte number comes after the data.
            if (!(t & 0x80)) i += 2;
        }
        passes.push_back({start, i - start});
    }
    return passes;
}

TEST(Dcm, EmptyDiskIsFiveBytesAndLoadsBack) {
    TempDir dir;
    MemDisk disk;
    ASSERT_TRUE(disk.Format(kSingle));
    Bytes a = SaveDcm(disk, dir / "e.dcm");
    // 0x81 is the last-pass flag with pass number 1. No sector is stored, so the sector number is
    // 0 and the end byte follows at once.
    EXPECT_EQ(a, (Bytes{0xFA, 0x81, 0x00, 0x00, 0x45}));

    CDcm back;
    ASSERT_TRUE(back.Load((dir / "e.dcm").c_str(), false, false)) << back.Message();
    EXPECT_EQ(back.Geometry(), kSingle);
    EXPECT_EQ(fixtures::FirstDifference(back, disk), 0);
}

TEST(Dcm, SingleRunSectorIsOneCompressedBlock) {
    TempDir dir;
    MemDisk disk;
    ASSERT_TRUE(disk.Format(kSingle));
    std::uint8_t s[128];
    std::memset(s, 0x55, sizeof s);
    // The expected block says that the literals end at 0, so there are none, and that 0x55 then
    // fills up to 0x80 = 128. Bit 7 is set in C3 because no sector number follows, only the end of
    // the pass.
    disk.WriteSector(1, s);
    EXPECT_EQ(SaveDcm(disk, dir / "a.dcm"),
              (Bytes{0xFA, 0x81, 0x01, 0x00, 0xC3, 0x00, 0x80, 0x55, 0x45}));
}

// Sector bytes without three equal neighbours, so no block beats a whole
// sector unless it is a difference to the sector before.
void Distinct(std::uint8_t* p, int size, std::uint32_t seed) {
    std::mt19937 rng(seed);
    for (int i = 0; i < size; ++i) {
        p[i] = static_cast<std::uint8_t>(rng());
        if (i > 0 && p[i] == p[i - 1]) p[i] ^= 0x5A;
    }
}

TEST(Dcm, EqualNeighboursAndSectorNumbers) {
    TempDir dir;
    MemDisk disk;
    ASSERT_TRUE(disk.Format(kSingle));
    std::uint8_t a[128], b[128];
    Distinct(a, 128, 1);
    Distinct(b, 128, 2);
    // Sectors 10 and 11 now differ in both the first and the last byte, so neither a beginning nor
    // an end difference can be shorter than the whole sector.
    a[0] = 1, b[0] = 2, a[127] = 1, b[127] = 2;
    disk.WriteSector(4, a);
    disk.WriteSector(9, a);   // same as 4, but after a gap
    disk.WriteSector(10, a);  // same as 9, directly after it
    disk.WriteSector(11, b);
    Bytes out = SaveDcm(disk, dir / "n.dcm");

    Bytes want{0xFA, 0x81, 0x04, 0x00, 0x47};
    want.insert(want.end(), a, a + 128);
    want.insert(want.end(), {0x09, 0x00});  // gap: bit 7 clear, next sector named
    want.push_back(0xC6);                   // 9 repeats 4; 10 follows directly
    want.push_back(0xC6);                   // 10 repeats 9; 11 follows directly
    want.push_back(0xC7);                   // 11 ends the pass
    want.insert(want.end(), b, b + 128);
    want.push_back(0x45);
    EXPECT_EQ(out, want);

    CDcm back;
    ASSERT_TRUE(back.Load((dir / "n.dcm").c_str(), false, false)) << back.Message();
    EXPECT_EQ(fixtures::FirstDifference(back, disk), 0);
}

TEST(Dcm, DifferenceBlocksAndTieOrder) {
    struct Case {
        const char* name;
        std::vector<int> changed;  // offsets where sector 2 differs from sector 1
        std::uint8_t type;
    };
    // A beginning difference costs the bytes up to the last change, an end difference those from
    // the first change on. For offsets 63 and 64 both cost 65, and the beginning wins. For 0 and
    // 127 both would need 128 bytes plus an offset byte, so the whole sector is shorter.
    const Case cases[] = {
        {"first byte", {0}, 0x41},
        {"last byte", {127}, 0x44},
        {"tie between beginning and end", {63, 64}, 0x41},
        {"near the end", {100, 120}, 0x44},
        {"near the start", {3, 20}, 0x41},
        {"both ends", {0, 127}, 0x47},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        MemDisk disk;
        ASSERT_TRUE(disk.Format(kSingle));
        std::uint8_t a[128], b[128];
        Distinct(a, 128, 7);
        std::memcpy(b, a, sizeof b);
        for (int o : c.changed) b[o] ^= 0xFF;
        disk.WriteSector(1, a);
        disk.WriteSector(2, b);
        Bytes out = SaveDcm(disk, dir / "d.dcm");
        ASSERT_GT(out.size(), 4u + 129u);
        EXPECT_EQ(out[4], 0xC7);
        // The 4-byte header and sector 1, a type byte with 128 data bytes, put the second block at
        // offset 133.
        std::size_t at = 4 + 129;
        EXPECT_EQ(out[at], c.type | 0x80);
        const int lo = c.changed.front(), hi = c.changed.back();
        Bytes data(out.begin() + static_cast<long>(at) + 1, out.end() - 1);
        Bytes want;
        if (c.type == 0x41) {
            want.push_back(static_cast<std::uint8_t>(hi));
            // A changed beginning is stored backwards, from the last changed offset down to 0; the
            // changed end below is stored forwards.
            for (int i = hi; i >= 0; --i) want.push_back(b[i]);
        } else if (c.type == 0x44) {
            want.push_back(static_cast<std::uint8_t>(lo));
            want.insert(want.end(), b + lo, b + 128);
        } else {
            want.assign(b, b + 128);
        }
        EXPECT_EQ(data, want);
        CDcm back;
        ASSERT_TRUE(back.Load((dir / "d.dcm").c_str(), false, false)) << back.Message();
        EXPECT_EQ(fixtures::FirstDifference(back, disk), 0);
    }
}

// Sector 1 keeps its 256 bytes here, whereas ATR and XFD images of such disks usually hold the
// first three sectors in 128 bytes.
TEST(Dcm, DoubleDensityCodesBootSectorsWithFullSize) {
    TempDir dir;
    MemDisk disk;
    ASSERT_TRUE(disk.Format(kDouble));
    std::uint8_t s[256];
    Distinct(s, 256, 3);
    disk.WriteSector(1, s);
    Bytes out = SaveDcm(disk, dir / "dd.dcm");
    ASSERT_EQ(out.size(), 4u + 1 + 256 + 1);
    EXPECT_EQ(out[1], 0x80 | 0x20 | 1);
    EXPECT_EQ(out[4], 0xC7);
    EXPECT_TRUE(std::equal(s, s + 256, out.begin() + 5));

    CDcm back;
    ASSERT_TRUE(back.Load((dir / "dd.dcm").c_str(), false, false)) << back.Message();
    EXPECT_EQ(back.Geometry(), kDouble);
    EXPECT_EQ(fixtures::FirstDifference(back, disk), 0);  // all 256 bytes of sector 1
}

TEST(Dcm, PassesSplitPastTheLimit) {
    struct Case {
        DiskGeometry geometry;
        int step;  // every step-th sector is stored
        // Sizes of sectors stored whole, a type byte and the data. With a step above 1, a block
        // that has another after it in the pass also names the next sector in two bytes. These are
        // counted in laterBlock, so k blocks take firstBlock + (k - 1) * laterBlock.
        std::size_t firstBlock, laterBlock;
    };
    const Case cases[] = {
        {kSingle, 1, 129, 129},
        {kDouble, 1, 257, 257},
        {kDouble, 2, 257, 259},
        {kMedium, 3, 129, 131},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.geometry.bytesPerSector * 100 + c.step);
        TempDir dir;
        MemDisk disk;
        ASSERT_TRUE(disk.Format(c.geometry));
        const int size = c.geometry.bytesPerSector;
        std::uint8_t s[256];
        int stored = 0;
        for (int n = 1; n <= disk.SectorCount(); n += c.step) {
            Distinct(s, size, static_cast<std::uint32_t>(n));
            // Neighbouring stored sectors must differ at both ends, or a shorter difference block
            // would upset the expected sizes. The low byte of n and its complement both change
            // from n to n + step.
            s[0] = static_cast<std::uint8_t>(n);
            s[size - 1] = static_cast<std::uint8_t>(~n);
            if (s[size - 2] == s[size - 1]) s[size - 2] ^= 0x11;
            disk.WriteSector(n, s);
            ++stored;
        }
        Bytes out = SaveDcm(disk, dir / "p.dcm");
        auto passes = Passes(out, size);
        ASSERT_GE(passes.size(), 2u);
        // A pass takes sectors while it holds at most the limit.
        std::size_t k = 1;
        while (4 + c.firstBlock + (k - 1) * c.laterBlock <= CDcm::kPassFull) ++k;
        // The limit is tested before a sector is added, so a pass can end above kPassFull by part
        // of a block; kMaxPass is the bound that holds for the whole length. The final 1 is the
        // end byte.
        EXPECT_EQ(passes[0].length, 4 + c.firstBlock + (k - 1) * c.laterBlock + 1);
        std::size_t total = 0;
        for (std::size_t i = 0; i < passes.size(); ++i) {
            // With k sectors in a full pass, pass i starts at the stored sector i * k, counted
            // from 0, which is sector number 1 + i * k * step.
            const std::uint8_t* h = out.data() + passes[i].offset;
            EXPECT_LE(passes[i].length, CDcm::kMaxPass);
            EXPECT_EQ(h[0], 0xFA);
            const bool last = i + 1 == passes.size();
            // Bit 7 marks the last pass, 0x40 stands for 26 sectors per track and 0x20 for
            // 256-byte sectors, and the low bits hold the pass number from 1. A second and last
            // pass of a 256-byte disk would have 0xA2.
            EXPECT_EQ(h[1], (last ? 0x80 : 0) | (c.geometry.bytesPerSector == 256 ? 0x20 : 0) |
                                (c.geometry.sectorsPerTrack == 26 ? 0x40 : 0) | (i + 1));
            // Each pass begins with its own first sector number.
            EXPECT_EQ(h[2] | (h[3] << 8), static_cast<int>(1 + i * k * c.step));
            total += passes[i].length;
        }
        EXPECT_EQ(total, out.size());
        CDcm back;
        ASSERT_TRUE(back.Load((dir / "p.dcm").c_str(), false, false)) << back.Message();
        EXPECT_EQ(fixtures::FirstDifference(back, disk), 0);
        EXPECT_GT(stored, 0);
    }
}

TEST(Dcm, RoundTripsEveryKindAndFill) {
    for (const DiskGeometry& g : {kSingle, kDouble, kMedium}) {
        for (Fill f : {Fill::kEmpty, Fill::kRandom, Fill::kRepeated, Fill::kText, Fill::kMixed}) {
            SCOPED_TRACE(std::to_string(g.sectorsPerTrack) + "x" +
                         std::to_string(g.bytesPerSector) + " " + fixtures::FillName(f));
            TempDir dir;
            MemDisk disk;
            ASSERT_TRUE(disk.Format(g));
            fixtures::FillDisk(disk, f, 11, false);
            Bytes out = SaveDcm(disk, dir / "r.dcm");
            for (const Pass& p : Passes(out, g.bytesPerSector)) EXPECT_LE(p.length, CDcm::kMaxPass);
            CDcm back;
            ASSERT_TRUE(back.Load((dir / "r.dcm").c_str(), false, false)) << back.Message();
            EXPECT_EQ(fixtures::FirstDifference(back, disk), 0);
        }
    }
}

TEST(Dcm, RefusesOtherDiskSizes) {
    const DiskGeometry refused[] = {
        {1, 40, 26, 256, 0}, {1, 1, 707, 128, 0}, {1, 1, 1440, 256, 0},
        {2, 40, 18, 128, 0}, {2, 40, 18, 256, 0}, {1, 80, 18, 256, 0},
    };
    for (const DiskGeometry& g : refused) {
        TempDir dir;
        CDcm dcm;
        // Format takes these geometries, even with a sector total of 0, so it is Save that refuses
        // them, and it leaves no file behind.
        ASSERT_TRUE(dcm.Format(g));
        EXPECT_FALSE(dcm.Save((dir / "x.dcm").c_str(), false));
        EXPECT_STREQ(dcm.Message(), "DCM: Can't work with such density!");
        EXPECT_FALSE(std::filesystem::exists(dir / "x.dcm"));
    }
}

TEST(Dcm, ClassicGeometryMakesSmallDisksArchivable) {
    struct Case {
        std::int32_t sectors, size, classicSectors;
    };
    for (const Case& c : {Case{707, 128, 720}, Case{800, 128, 1040}, Case{300, 256, 720}}) {
        TempDir dir;
        MemDisk disk;
        ASSERT_TRUE(disk.Format(DefaultGeometry(c.sectors, c.size)));
        fixtures::FillDisk(disk, Fill::kMixed, 5, false);
        CDcm plain;
        ASSERT_TRUE(plain.Copy(disk));
        EXPECT_FALSE(plain.Save((dir / "p.dcm").c_str(), false));

        // Copy without a geometry keeps the size of the source, which Save refuses. With the
        // classic one the same sectors land on a disk of 720 or 1040 sectors.
        DiskGeometry classic = ClassicGeometry(c.sectors, c.size);
        CDcm dcm;
        ASSERT_TRUE(dcm.Copy(disk, &classic));
        ASSERT_TRUE(dcm.Save((dir / "c.dcm").c_str(), false)) << dcm.Message();
        CDcm back;
        ASSERT_TRUE(back.Load((dir / "c.dcm").c_str(), false, false)) << back.Message();
        ASSERT_EQ(back.SectorCount(), c.classicSectors);
        std::uint8_t x[256], y[256], zero[256] = {};
        for (std::int32_t s = 1; s <= back.SectorCount(); ++s) {
            back.ReadSector(y, s);
            if (s <= c.sectors) {
                disk.ReadSector(x, s);
                ASSERT_EQ(std::memcmp(x, y, static_cast<std::size_t>(c.size)), 0) << s;
            } else {
                // Sectors the source did not have must read as zeros; for a source of 707 these
                // are 708 to 720.
                ASSERT_EQ(std::memcmp(zero, y, static_cast<std::size_t>(c.size)), 0) << s;
            }
        }
    }
}

TEST(Dcm, SaveRefusesExistingFileAndReportsCreateFailure) {
    TempDir dir;
    CDcm dcm;
    ASSERT_TRUE(dcm.Format(kSingle));
    writeFile(dir / "have.dcm", Bytes{1, 2, 3});
    EXPECT_FALSE(dcm.Save((dir / "have.dcm").c_str(), false));
    EXPECT_EQ(std::string(dcm.Message()),
              "DCM: File already exists! '" + (dir / "have.dcm").string() + "'");
    EXPECT_EQ(readFile(dir / "have.dcm"), (Bytes{1, 2, 3}));
    // Only the second argument changes here: with true, the three old bytes give way to the five
    // of an empty disk.
    EXPECT_TRUE(dcm.Save((dir / "have.dcm").c_str(), true));
    EXPECT_EQ(readFile(dir / "have.dcm").size(), 5u);

    const std::string bad = (dir / "no" / "such.dcm").string();
    EXPECT_FALSE(dcm.Save(bad.c_str(), false));
    EXPECT_EQ(std::string(dcm.Message()), "DCM: Can't create '" + bad + "' (No such file or directory)");
}

TEST(Dcm, AFailedWriteLeavesNoImage) {
    TempDir dir;
    std::error_code ec;
    // /dev/full is a Linux device that opens normally but fails writes for lack of space, so the
    // link makes Save fail after the open has succeeded.
    std::filesystem::create_symlink("/dev/full", dir / "full.dcm", ec);
    if (ec || !std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    CDcm dcm;
    ASSERT_TRUE(dcm.Format(kSingle));
    EXPECT_FALSE(dcm.Save((dir / "full.dcm").c_str(), true));
    EXPECT_STREQ(dcm.Message(), "DCM: Can't write! (No space left on device)");
    EXPECT_FALSE(std::filesystem::is_regular_file(dir / "full.dcm"));
    // Whatever Save does about the failed output must not reach the device behind the link.
    EXPECT_TRUE(std::filesystem::exists("/dev/full"));
}

// Archives written by hand, for the reader.
struct LoadCase {
    const char* name;
    Bytes archive;
    bool ok;
    std::string message;
    // The expected FailureCode(). It is 0 after success, but also for an unknown header, an
    // unknown density and a sector the disk refuses, so 0 alone does not mean that the load
    // worked.
    std::int32_t code;
};

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes Repeat(std::uint8_t v, std::size_t n) {
    return Bytes(n, v);
}

TEST(Dcm, LoadFailures) {
    // Some rows worked out: 0xE1 has both density bits set, which gives type 3. C4 81 starts a
    // change at offset 129 of a 128-byte sector. In C3 04 1 2 3 4 02 55 the fill would end at 2
    // although the literals already reach 4. Sector bytes D1 02 are 0x02D1 = 721, one past the
    // disk. When the archive stops after a pass without the last-pass flag, a first byte of F9
    // gives the multi-part message and FA the truncation message.
    const LoadCase cases[] = {
        {"unknown header",
         {0x12, 0x81, 0x01, 0x00, 0x45},
         false,
         "DCM: 12 is an unknown header block.\n",
         0},
        {"empty file", {}, false, "DCM: 00 is an unknown header block.\n", 0},
        {"density 3", {0xFA, 0xE1, 0x01, 0x00, 0x45}, false, "DCM: Density type unknown (03)\n", 0},
        {"block 42",
         {0xFA, 0x81, 0x01, 0x00, 0x42, 0x00, 0x45},
         false,
         "DCM: Block 42 decode error!",
         0x3000},
        {"block C2",
         {0xFA, 0x81, 0x01, 0x00, 0xC2, 0x00, 0x45},
         false,
         "DCM: Block C2 decode error!",
         0x3000},
        {"compressed run ends before the literal",
         {0xFA, 0x81, 0x01, 0x00, 0xC3, 0x04, 1, 2, 3, 4, 0x02, 0x55, 0x45},
         false,
         "DCM: Block C3 decode error!",
         0x3000},
        {"change end past the sector",
         Cat({{0xFA, 0x81, 0x01, 0x00, 0xC4, 0x81}, Repeat(1, 8), {0x45}}), false,
         "DCM: Block C4 decode error!", 0x3000},
        {"change end 0 is 256 on a 128-byte disk",
         {0xFA, 0x81, 0x01, 0x00, 0xC4, 0x00, 0x45},
         false,
         "DCM: Block C4 decode error!",
         0x3000},
        {"literal run ends before the fill",
         {0xFA, 0x81, 0x01, 0x00, 0xC3, 0x02, 1, 2, 0x10, 0x55, 0x08, 0x45},
         false,
         "DCM: Block C3 decode error!",
         0x3000},
        {"unknown type",
         {0xFA, 0x81, 0x01, 0x00, 0x30, 0x00, 0x45},
         false,
         "DCM: 30 is an unknown block type. File may be corrupt.",
         0x3000},
        {"C5 is not an end",
         {0xFA, 0x81, 0x01, 0x00, 0xC5, 0x45},
         false,
         "DCM: C5 is an unknown block type. File may be corrupt.",
         0x3000},
        {"header where a block is due",
         {0xFA, 0x01, 0x01, 0x00, 0xFA, 0x81, 0x01, 0x00, 0x45},
         false,
         "DCM: Trying to start section but last section never had an end section block.",
         0x3000},
        {"F9 where a block is due",
         {0xFA, 0x01, 0x01, 0x00, 0xF9, 0x81, 0x01, 0x00, 0x45},
         false,
         "DCM: Trying to start section but last section never had an end section block.",
         0x3000},
        {"end inside a whole sector", Cat({{0xFA, 0x81, 0x01, 0x00, 0xC7}, Repeat(7, 100)}), false,
         "DCM: EOF before end block.", 0x3000},
        {"end after the type byte",
         {0xFA, 0x81, 0x01, 0x00, 0xC6},
         false,
         "DCM: EOF before end block.",
         0x3000},
        {"end before the end block", Cat({{0xFA, 0x81, 0x01, 0x00, 0xC7}, Repeat(7, 128)}), false,
         "DCM: EOF before end block.", 0x3000},
        {"end inside a sector number",
         Cat({{0xFA, 0x81, 0x01, 0x00, 0x47}, Repeat(7, 128), {0x05}}), false,
         "DCM: EOF before end block.", 0x3000},
        {"end inside the pass header",
         {0xFA, 0x81, 0x01},
         false,
         "DCM: EOF before end block.",
         0x3000},
        {"multi-part archive cut short",
         {0xF9, 0x01, 0x00, 0x00, 0x45},
         false,
         "DCM: Multi-part archive error.\nTo process these files, you must first combine the "
         "files into a single file.",
         0x3000},
        {"single-file archive cut short",
         {0xFA, 0x01, 0x00, 0x00, 0x45},
         false,
         "DCM: Archive ends after a pass that is not the last one. File may be truncated.",
         0x3000},
        {"pass of another sector size",
         {0xFA, 0x01, 0x00, 0x00, 0x45, 0xFA, 0xA2, 0x00, 0x00, 0x45},
         false,
         "DCM: Pass of 256-byte sectors in an archive of 128-byte sectors. File may be corrupt.",
         0x3000},
        {"pass of 128-byte sectors on a 256-byte disk",
         {0xFA, 0x21, 0x00, 0x00, 0x45, 0xFA, 0x82, 0x00, 0x00, 0x45},
         false,
         "DCM: Pass of 128-byte sectors in an archive of 256-byte sectors. File may be corrupt.",
         0x3000},
        {"sector 0",
         {0xFA, 0x81, 0x00, 0x00, 0xC6, 0x45},
         false,
         "DISK: Writing non-existent sector: 0000",
         0},
        {"sector past the disk",
         {0xFA, 0x81, 0xD1, 0x02, 0xC6, 0x45},
         false,
         "DISK: Writing non-existent sector: 02D1",
         0},
        {"multi-part archive complete",
         {0xF9, 0x81, 0x01, 0x00, 0xC3, 0x00, 0x80, 0x55, 0x45},
         true,
         "",
         0},
        {"bytes after the last pass", {0xFA, 0x81, 0x00, 0x00, 0x45, 0x99, 0x99}, true, "", 0},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        writeFile(dir / "in.dcm", c.archive);
        CDcm dcm;
        EXPECT_EQ(dcm.Load((dir / "in.dcm").c_str(), false, false), c.ok);
        if (!c.ok) {
            EXPECT_EQ(std::string(dcm.Message()), c.message);
        }
        EXPECT_EQ(dcm.FailureCode(), c.code);
    }
}

TEST(Dcm, CannotOpenIsHard) {
    TempDir dir;
    CDcm dcm;
    const std::string path = (dir / "missing.dcm").string();
    // Setting both flags makes no difference to a file that cannot be opened, and the code 0x1000
    // tells this case from the 0x3000 of archives that fail to decode.
    EXPECT_FALSE(dcm.Load(path.c_str(), true, true));
    EXPECT_EQ(std::string(dcm.Message()), "DCM: Can't open '" + path + "'");
    EXPECT_EQ(dcm.FailureCode(), 0x1000);
}

TEST(Dcm, DecodesEveryBlockType) {
    // Pass 1: sector 1 whole, 2 the same, 3 with a changed beginning, 4 with
    // a changed end, 5 compressed with literal and fill runs. Pass 2 starts
    // at sector 700 and names sector 702 after it.
    Bytes whole(128);
    for (int i = 0; i < 128; ++i) whole[i] = static_cast<std::uint8_t>(i + 1);
    // C1 02 A3 A2 A1 sets offsets 2, 1 and 0 in that order, and C4 7E changes the sector from
    // offset 126 on. The C3 block has literals to offset 2, 0x77 to 16, literals to 18 and zeros
    // to 128. In the second pass BC 02 is sector 700; its 43 block has bit 7 clear, so the BE 02
    // after it names sector 702.
    Bytes archive = Cat({{0xFA, 0x01, 0x01, 0x00, 0xC7},
                         whole,
                         {0xC6, 0xC1, 0x02, 0xA3, 0xA2, 0xA1, 0xC4, 0x7E, 0xB1, 0xB2, 0xC3,
                          0x02, 0x11, 0x12, 0x10, 0x77, 0x12, 0x13, 0x14, 0x80, 0x00, 0x45},
                         {0xFA, 0x82, 0xBC, 0x02, 0x43, 0x00, 0x80, 0x99, 0xBE, 0x02, 0xC4, 0x7E,
                          0x01, 0x02, 0x45}});
    TempDir dir;
    writeFile(dir / "all.dcm", archive);
    CDcm dcm;
    ASSERT_TRUE(dcm.Load((dir / "all.dcm").c_str(), false, false)) << dcm.Message();
    EXPECT_EQ(dcm.Geometry(), kSingle);

    std::uint8_t s[128];
    auto expect = [&](int n, const Bytes& want) {
        dcm.ReadSector(s, n);
        EXPECT_EQ(Bytes(s, s + 128), want) << "sector " << n;
    };
    Bytes want = whole;
    expect(1, want);
    expect(2, want);
    // The edits add up in want because a difference builds on the sector decoded before: sector 4
    // still has the three bytes changed for sector 3.
    want[0] = 0xA1, want[1] = 0xA2, want[2] = 0xA3;
    expect(3, want);
    want[126] = 0xB1, want[127] = 0xB2;
    expect(4, want);
    Bytes five(128, 0);
    five[0] = 0x11, five[1] = 0x12;
    for (int i = 2; i < 16; ++i) five[i] = 0x77;
    five[16] = 0x13, five[17] = 0x14;
    expect(5, five);
    expect(6, Bytes(128, 0));
    expect(699, Bytes(128, 0));
    expect(700, Bytes(128, 0x99));
    expect(701, Bytes(128, 0));
    // Sector 702 builds on 700, the last one decoded, and not on 701, which the archive does not
    // store.
    Bytes last(128, 0x99);
    last[126] = 0x01, last[127] = 0x02;
    expect(702, last);
}

TEST(Dcm, ChangeBeginningMayReachPastTheSector) {
    // On a 128-byte disk a change-beginning block may name offsets up to
    // 255; the sector is the first 128 bytes of what it gives.
    Bytes data(201);
    for (int i = 0; i <= 200; ++i) data[i] = static_cast<std::uint8_t>(i);
    Bytes archive = Cat({{0xFA, 0x81, 0x01, 0x00, 0xC1, 0xC8}, data, {0xC6, 0x45}});
    TempDir dir;
    writeFile(dir / "cb.dcm", archive);
    CDcm dcm;
    ASSERT_TRUE(dcm.Load((dir / "cb.dcm").c_str(), false, false)) << dcm.Message();
    Bytes want(128);
    // The block names offset 0xC8 = 200 and stores its bytes from there down to 0, so data byte i
    // lands at offset 200 - i. The sector therefore begins with 200 and ends with 73, and sector 2
    // repeats it through C6.
    for (int k = 0; k < 128; ++k) want[k] = static_cast<std::uint8_t>(200 - k);
    std::uint8_t s[128];
    for (int n : {1, 2}) {
        dcm.ReadSector(s, n);
        EXPECT_EQ(Bytes(s, s + 128), want) << "sector " << n;
    }
}

TEST(Dcm, PassesOfBothSingleDensityKindsFillOneDisk) {
    // The first pass sets the disk (720 sectors); a later pass that names
    // the 1040-sector kind has the same sector size and decodes as usual.
    Bytes archive{0xFA, 0x01, 0x05, 0x00, 0xC3, 0x00, 0x80, 0x11, 0x45,
                  0xFA, 0xC2, 0xD0, 0x02, 0xC3, 0x00, 0x80, 0x22, 0x45};
    TempDir dir;
    writeFile(dir / "mix.dcm", archive);
    CDcm dcm;
    ASSERT_TRUE(dcm.Load((dir / "mix.dcm").c_str(), false, false)) << dcm.Message();
    EXPECT_EQ(dcm.Geometry(), kSingle);
    std::uint8_t s[128];
    dcm.ReadSector(s, 5);
    EXPECT_EQ(Bytes(s, s + 128), Repeat(0x11, 128));
    dcm.ReadSector(s, 720);
    EXPECT_EQ(Bytes(s, s + 128), Repeat(0x22, 128));

    // Past the 720 sectors of the disk the disk model refuses the sector.
    archive[11] = 0xD1;
    // The first pass takes 9 bytes, so offset 11 is the low byte of the sector number in the
    // second header, which turns from 0x02D0 (720) into 0x02D1 (721).
    writeFile(dir / "mix.dcm", archive);
    CDcm past;
    EXPECT_FALSE(past.Load((dir / "mix.dcm").c_str(), false, false));
    EXPECT_STREQ(past.Message(), "DISK: Writing non-existent sector: 02D1");
    EXPECT_EQ(past.FailureCode(), 0);
}

TEST(Dcm, ChangeEndOffsetZeroIsTheWholeDoubleSector) {
    // On a 256-byte disk the offset 0 of a change-end block means 256: no
    // bytes follow and the sector repeats the one before.
    Bytes archive = Cat({{0xFA, 0xA1, 0x04, 0x00, 0xC7}, Repeat(0x3C, 256), {0xC4, 0x00, 0x45}});
    TempDir dir;
    writeFile(dir / "dd.dcm", archive);
    CDcm dcm;
    ASSERT_TRUE(dcm.Load((dir / "dd.dcm").c_str(), false, false)) << dcm.Message();
    // Header byte 0xA1 combines the last-pass flag, 256-byte sectors and pass 1. The whole sector
    // is number 4, so C4 00 codes sector 5; the same offset is a decode error on a 128-byte disk
    // in LoadFailures.
    std::uint8_t s[256];
    dcm.ReadSector(s, 5);
    EXPECT_EQ(Bytes(s, s + 256), Repeat(0x3C, 256));
}

}  // namespace
