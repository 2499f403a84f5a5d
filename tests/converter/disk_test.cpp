/*
 * Exercises the in-memory disk model: formatting, one-based sector access, the two rules that turn
 * a sector count into a geometry, copying between disks, and failure reporting. Tests format a
 * PlainDisk, move bytes through it and then look at the raw store, so a misplaced byte shows up as
 * well as a wrong return value. Format comes first, since it sets the sector count and sizes the
 * store. A failure is seen as a false result plus a text in Message(), which is compared word for
 * word.
 */
#include "disk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <new>
#include <string>

#include "image_fixtures.h"

namespace {

using fixtures::Bytes;
using fixtures::PlainDisk;

TEST(DiskModel, FormatRecomputesSectorCountAndZeroFills) {
    PlainDisk disk;
    // The sector count of 5 passed in does not survive: Format works out 1 * 40 * 18 = 720 itself,
    // and the store then holds 720 * 128 = 92160 bytes.
    ASSERT_TRUE(disk.Format(DiskGeometry{1, 40, 18, 128, 5}));
    EXPECT_EQ(disk.SectorCount(), 720);
    EXPECT_EQ(disk.SectorSize(), 128);
    EXPECT_EQ(disk.StoreSize(), 92160u);
    EXPECT_EQ(disk.Geometry(), (DiskGeometry{1, 40, 18, 128, 720}));
    const std::uint8_t* store = disk.Store();
    EXPECT_TRUE(
        std::all_of(store, store + disk.StoreSize(), [](std::uint8_t b) { return b == 0; }));
}

TEST(DiskModel, FormatAgainReplacesTheStore) {
    PlainDisk disk;
    ASSERT_TRUE(disk.Format(DefaultGeometry(10, 128)));
    Bytes data(128, 0xAA);
    ASSERT_TRUE(disk.WriteSector(5, data.data()));
    ASSERT_TRUE(disk.Format(DefaultGeometry(4, 256)));
    // Four sectors of 256 bytes need 1024 bytes, where the first format had 10 * 128 = 1280.
    EXPECT_EQ(disk.StoreSize(), 1024u);
    EXPECT_EQ(fixtures::SlotOf(disk, 4), Bytes(256, 0));
}

TEST(DiskModel, SectorsOutsideTheDiskFailAndChangeNothing) {
    PlainDisk disk;
    ASSERT_TRUE(disk.Format(DefaultGeometry(720, 128)));
    Bytes data(128, 0x5A);
    Bytes buffer(128, 0x11);
    struct Case {
        std::int32_t sector;
        const char* readMessage;
        const char* writeMessage;
    };
    // Sector 0 lies just below the valid range and 721 just above it. The messages give the number
    // in hex with at least four digits: 721 is 02D1, while 70000 needs a fifth digit and must not
    // be cut.
    const Case cases[] = {
        {0, "DISK: Reading non-existent sector: 0000", "DISK: Writing non-existent sector: 0000"},
        {721, "DISK: Reading non-existent sector: 02D1", "DISK: Writing non-existent sector: 02D1"},
        {70000, "DISK: Reading non-existent sector: 11170",
         "DISK: Writing non-existent sector: 11170"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sector);
        EXPECT_FALSE(disk.ReadSector(buffer.data(), c.sector));
        EXPECT_STREQ(disk.Message(), c.readMessage);
        // A refused read leaves the caller's buffer alone, so the 0x11 fill is still there.
        EXPECT_EQ(buffer, Bytes(128, 0x11));
        EXPECT_FALSE(disk.WriteSector(c.sector, data.data()));
        EXPECT_STREQ(disk.Message(), c.writeMessage);
    }
    const std::uint8_t* store = disk.Store();
    EXPECT_TRUE(
        std::all_of(store, store + disk.StoreSize(), [](std::uint8_t b) { return b == 0; }));
}

TEST(DiskModel, SectorsAreOneBasedSlotsOfTheStore) {
    PlainDisk disk;
    ASSERT_TRUE(disk.Format(DefaultGeometry(6, 256)));
    // All sectors are written before any is read back, so a write that spilled into a neighbouring
    // slot would be noticed.
    for (std::int32_t s = 1; s <= 6; ++s) {
        Bytes data = fixtures::SectorData(static_cast<std::uint32_t>(s), 256);
        ASSERT_TRUE(disk.WriteSector(s, data.data()));
    }
    for (std::int32_t s = 1; s <= 6; ++s) {
        Bytes expected = fixtures::SectorData(static_cast<std::uint32_t>(s), 256);
        EXPECT_EQ(fixtures::SlotOf(disk, s), expected);
        // Sector s starts at byte (s - 1) * 256 of the store, so sector 6 starts at 1280.
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), disk.Store() + (s - 1) * 256));
    }
}

TEST(DiskModel, AnImpossibleFormatFailsAsOutOfMemory) {
    // The first geometry asks for 2 * 65535 * 65535 = 8589672450 sectors, which does not even fit
    // in 32 bits, so the size check must not rely on a 32-bit product.
    const DiskGeometry geometries[] = {
        {2, 65535, 65535, 256, 0},  // far beyond any store
        {1, -1, 18, 128, 0},        // negative
        {1, 40, 18, 0, 0},          // no sector size
    };
    for (const auto& g : geometries) {
        PlainDisk disk;
        EXPECT_FALSE(disk.Format(g));
        EXPECT_STREQ(disk.Message(), "DISK: Can't format - Not enough memory!");
        // A failed Format leaves the disk empty rather than half set up with the rejected
        // geometry.
        EXPECT_EQ(disk.SectorCount(), 0);
        EXPECT_EQ(disk.StoreSize(), 0u);
    }
}

struct GeometryCase {
    std::int32_t sectors;
    std::int32_t size;
    DiskGeometry expected;
};

TEST(DiskModel, DefaultGeometry) {
    // The total is kept exactly. 720 and 1040 become 40 tracks of 18 or 26 sectors, and the other
    // counts here become one track that holds all the sectors.
    const GeometryCase cases[] = {
        {720, 128, {1, 40, 18, 128, 720}},       {720, 256, {1, 40, 18, 256, 720}},
        {1040, 128, {1, 40, 26, 128, 1040}},     {1040, 256, {1, 40, 26, 256, 1040}},
        {707, 128, {1, 1, 707, 128, 707}},       {1440, 256, {1, 1, 1440, 256, 1440}},
        {70000, 128, {1, 1, 70000, 128, 70000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.sectors) + "x" + std::to_string(c.size));
        EXPECT_EQ(DefaultGeometry(c.sectors, c.size), c.expected);
    }
}

TEST(DiskModel, ClassicGeometry) {
    // Here the count may be rounded up: at 128 bytes 707 grows to 720, and 721 grows to 1040. At
    // 256 bytes 3 grows to 720, but 800 stays a single track of 800, and only past 1040 does the
    // 128-byte case fall back to one track.
    const GeometryCase cases[] = {
        {707, 128, {1, 40, 18, 128, 720}},    {720, 128, {1, 40, 18, 128, 720}},
        {721, 128, {1, 40, 26, 128, 1040}},   {800, 128, {1, 40, 26, 128, 1040}},
        {1041, 128, {1, 1, 1041, 128, 1041}}, {3, 256, {1, 40, 18, 256, 720}},
        {800, 256, {1, 1, 800, 256, 800}},    {1040, 256, {1, 40, 26, 256, 1040}},
        {1440, 256, {1, 1, 1440, 256, 1440}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.sectors) + "x" + std::to_string(c.size));
        EXPECT_EQ(ClassicGeometry(c.sectors, c.size), c.expected);
    }
}

TEST(DiskModel, CopyToAClassicGeometryPadsWithZeroSectors) {
    PlainDisk source;
    ASSERT_TRUE(source.Format(DefaultGeometry(707, 128)));
    for (std::int32_t s = 1; s <= 707; ++s) {
        Bytes data = fixtures::SectorData(static_cast<std::uint32_t>(s), 128);
        ASSERT_TRUE(source.WriteSector(s, data.data()));
    }
    PlainDisk copy;
    DiskGeometry classic = ClassicGeometry(707, 128);
    // The geometry argument overrides the source's own, so the copy gains 720 - 707 = 13 sectors,
    // which must read as zeros.
    ASSERT_TRUE(copy.Copy(source, &classic));
    EXPECT_EQ(copy.SectorCount(), 720);
    EXPECT_EQ(fixtures::FirstWrongSector(copy, 707), 0);
    for (std::int32_t s = 708; s <= 720; ++s) EXPECT_EQ(fixtures::SlotOf(copy, s), Bytes(128, 0));

    PlainDisk same;
    // Without a geometry argument the copy takes over the one of the source.
    ASSERT_TRUE(same.Copy(source));
    EXPECT_EQ(same.Geometry(), source.Geometry());
    EXPECT_EQ(fixtures::FirstWrongSector(same, 707), 0);
}

TEST(DiskModel, CopyThatCannotFormatKeepsTheMessage) {
    PlainDisk source;
    ASSERT_TRUE(source.Format(DefaultGeometry(720, 128)));
    PlainDisk copy;
    DiskGeometry huge{2, 65535, 65535, 256, 0};
    EXPECT_FALSE(copy.Copy(source, &huge));
    // This is the text that a failed Format leaves, so Copy has to pass it on unchanged.
    EXPECT_STREQ(copy.Message(), "DISK: Can't format - Not enough memory!");
}

// A format whose reader and writer run out of memory part way.
class StarvedDisk : public CDisk {
  protected:
    bool LoadFile(const char*, bool, bool) override {
        // The message is set before the throw so that the test can tell whether Load replaces a
        // text left by a half-finished read.
        SetMessage("XYZ: half read");
        throw std::bad_alloc();
    }
    bool SaveFile(const char*, bool) override { throw std::bad_alloc(); }
};

TEST(DiskModel, MemoryThatRunsOutFailsLoadAndSaveWithTheDiskMessage) {
    StarvedDisk disk;
    // The std::bad_alloc must not leave Load or Save; both turn it into a false result.
    EXPECT_FALSE(disk.Load("any", true, false));
    EXPECT_STREQ(disk.Message(), "DISK: Can't format - Not enough memory!");
    // Hard: the file is not tried as some other format afterwards.
    EXPECT_TRUE(IsHardFailure(disk.FailureCode()));
    // A second object is used so that the message can only come from Save and not from the failed
    // Load.
    StarvedDisk writer;
    EXPECT_FALSE(writer.Save("any", true));
    EXPECT_STREQ(writer.Message(), "DISK: Can't format - Not enough memory!");
}

TEST(DiskModel, MessagesAreCutAt4095Characters) {
    PlainDisk disk;
    EXPECT_STREQ(disk.Message(), "");
    EXPECT_EQ(disk.FailureCode(), 0);
    // With the five characters of the prefix the text would be 5005 long, which is over the limit.
    std::string longText(5000, 'x');
    disk.SetMessage("ATR: %s", longText.c_str());
    EXPECT_EQ(std::string(disk.Message()).size(), CObj::kMaxMessage);
    EXPECT_EQ(std::string(disk.Message()).substr(0, 6), "ATR: x");
}

TEST(DiskModel, HardFailureCodes) {
    for (std::int32_t code : {0x1000, 0x2000, 0x3000, 0x4000, 0x5000, 0x6000})
        EXPECT_TRUE(IsHardFailure(code)) << std::hex << code;
    // The neighbours 0x0FFF and 0x1001 and the next step 0x7000 show that the codes are matched
    // exactly, not by range or by a bit mask.
    for (std::int32_t code : {0, 0x0FFF, 0x1001, 0x7000, -1})
        EXPECT_FALSE(IsHardFailure(code)) << std::hex << code;
}

}  // namespace
