/*
 * Checks how CAtr reads and writes ATR disk images, including what it asks the user when an image
 * breaks the format. The loading tests build an image in memory from a 16-byte header and a body,
 * write it to a temporary file, load it with scripted key presses and compare geometry, sector
 * contents, message, failure code and console text. The saving tests go the other way: they format
 * and fill a disk, save it and compare the file's bytes, some of them loading it back. Sectors are
 * numbered from 1. In images with 256-byte sectors the first three take 128 bytes each in a
 * well-formed file, and much of the arithmetic below follows from that.
 */
#include "formats/atr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "console.h"
#include "container.h"
#include "image_fixtures.h"
#include "test_support.h"
#include "write_limit.h"

namespace {

using fixtures::Append;
using fixtures::Bytes;
using fixtures::FullSizeBody;
using fixtures::PackedBody;
using fixtures::WithAtrHeader;
using testsupport::TempDir;

using fixtures::kMethodMenu;

// Both numbers are lengths of the whole file, header included, so a disk of 720 sectors of 128
// bytes is expected at 16 + 92160 = 92176 bytes, printed as $00016810. The text must match the
// console output character for character.
std::string LengthMenu(unsigned long expected, unsigned long actual) {
    char line[64];
    std::snprintf(line, sizeof line, "Should be: $%08lX. Is: $%08lX.\n", expected, actual);
    return std::string("ATR with invalid length encountered.\n") + line +
           "Choose:\n1) Change file length (shorten/pad)\n2) Change header info\n3) Don't repair\n";
}

// What one load leaves to compare besides the state of the CAtr itself: its return value, the
// console text and the number of scripted keys nobody read.
struct Loaded {
    bool ok = false;
    std::string out;
    std::size_t keysLeft = 0;
};

// Keeps one CAtr for the whole test, so in the tests that loop over cases each load runs on an
// object that still carries the result of the one before.
class AtrLoad : public ::testing::Test {
  protected:
    // The keys stand for what the user types; when they run out, a question meets the end of
    // input. With the defaults a repairable fault leads to a question, autoRepair settles it
    // without one, and repair = false makes the load fail without asking.
    Loaded LoadBytes(const Bytes& file, const std::string& keys = {}, bool repair = true,
                     bool autoRepair = false) {
        testsupport::writeFile(path_, file);
        StringConsole console(keys);
        atr_.SetConsole(&console);
        Loaded result;
        result.ok = atr_.Load(path_.c_str(), repair, autoRepair);
        result.out = console.Out();
        result.keysLeft = console.KeysLeft();
        // The console is a local object, so it has to be detached before this method returns;
        // otherwise atr_ would keep a pointer to a destroyed one. The text and the key count are
        // copied out before that.
        atr_.SetConsole(nullptr);
        // The input file is never changed by a load.
        EXPECT_EQ(testsupport::readFile(path_), file);
        return result;
    }

    TempDir dir_;
    // Built from dir_, so it must stay declared after it: members are initialised in the order of
    // their declaration.
    std::filesystem::path path_ = dir_ / "in.atr";
    CAtr atr_;
};

// Repair is allowed here but no keys are supplied, so the empty output shows that no question was
// asked. The sizes without a familiar layout, such as 5 sectors, are expected as a single track
// holding them all.
TEST_F(AtrLoad, PackedImagesLoadWithoutAQuestion) {
    struct Case {
        std::uint32_t sectors;
        std::uint32_t size;
        DiskGeometry geometry;
    };
    const Case cases[] = {
        {720, 128, {1, 40, 18, 128, 720}},
        {1040, 128, {1, 40, 26, 128, 1040}},
        {720, 256, {1, 40, 18, 256, 720}},
        {5, 256, {1, 1, 5, 256, 5}},
        {3, 256, {1, 1, 3, 256, 3}},
        {2, 256, {1, 1, 2, 256, 2}},  // a body shorter than the boot area
        {1, 128, {1, 1, 1, 128, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.sectors) + "x" + std::to_string(c.size));
        Loaded r = LoadBytes(WithAtrHeader(PackedBody(c.sectors, c.size), c.size));
        ASSERT_TRUE(r.ok) << atr_.Message();
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(atr_.Geometry(), c.geometry);
        EXPECT_EQ(fixtures::FirstWrongSector(atr_, static_cast<std::int32_t>(c.sectors)), 0);
    }
}

TEST_F(AtrLoad, DoubleDensityBootSectorsKeepZerosInTheirSecondHalf) {
    Bytes file = WithAtrHeader(PackedBody(720, 256), 256);
    // The body is 3 * 128 + 717 * 256 = 384 + 183552 = 183936 bytes, 384 fewer than 720 full
    // sectors would take.
    EXPECT_EQ(file.size(), 16u + 183936u);
    ASSERT_TRUE(LoadBytes(file).ok);
    for (std::int32_t s = 1; s <= 3; ++s) {
        // In memory a boot sector gets a 256-byte slot like its neighbours, although the file
        // holds 128 bytes for it; the rest of the slot must be zero.
        Bytes slot = fixtures::SlotOf(atr_, s);
        EXPECT_EQ(Bytes(slot.begin() + 128, slot.end()), Bytes(128, 0));
    }
    // Sector 4 starts at file offset 400.
    Bytes slot4 = fixtures::SlotOf(atr_, 4);
    EXPECT_EQ(slot4, Bytes(file.begin() + 400, file.begin() + 656));
}

// SpartaDOS hard-disk images: every sector, the boot sectors too, in a
// 512-byte slot; loaded as they are and saved back byte for byte.
TEST_F(AtrLoad, DisksOf512ByteSectorsLoadAndSaveUnchanged) {
    Bytes body;
    // Here the boot sectors are not shortened, so sector s simply starts at body offset (s - 1) *
    // 512.
    for (std::uint32_t s = 1; s <= 100; ++s) Append(body, fixtures::SectorData(s, 512));
    const Bytes file = WithAtrHeader(body, 512);
    ASSERT_TRUE(LoadBytes(file).ok) << atr_.Message();
    EXPECT_EQ(atr_.SectorCount(), 100);
    EXPECT_EQ(atr_.SectorSize(), 512);
    EXPECT_EQ(fixtures::SlotOf(atr_, 1), Bytes(body.begin(), body.begin() + 512));
    EXPECT_EQ(fixtures::SlotOf(atr_, 100), Bytes(body.end() - 512, body.end()));
    const std::filesystem::path saved = dir_ / "out.atr";
    ASSERT_TRUE(atr_.Save(saved.c_str(), false)) << atr_.Message();
    EXPECT_EQ(testsupport::readFile(saved), file);
}

TEST_F(AtrLoad, HeaderBytesSevenToFifteenChangeNothing) {
    Bytes file = WithAtrHeader(PackedBody(720, 128), 128);
    // The fields that matter to a load end at byte 6: magic, length, sector size and the high part
    // of the length. The bytes behind them may hold anything.
    for (int i = 7; i < 16; ++i) file[static_cast<std::size_t>(i)] = 0xFF;
    ASSERT_TRUE(LoadBytes(file).ok);
    EXPECT_EQ(atr_.SectorCount(), 720);
    EXPECT_EQ(fixtures::FirstWrongSector(atr_, 720), 0);
}

TEST_F(AtrLoad, FilesThatAreNotAtrImages) {
    struct Case {
        const char* name;
        Bytes file;
        std::string message;
    };
    Bytes badMagic = WithAtrHeader(PackedBody(720, 128), 128);
    badMagic[1] = 0x03;
    // 512-byte sectors are SpartaDOS hard-disk images; 768 is no size.
    Bytes size768 = WithAtrHeader(PackedBody(4, 128), 128);
    // Bytes 4 and 5 hold the sector size with the low byte first, so 00 03 reads as 0x0300 = 768,
    // the value the message shows.
    size768[4] = 0x00;
    size768[5] = 0x03;
    const Case cases[] = {
        {"magic", badMagic, "ATR: File '" + path_.string() + "' is not an ATR file!"},
        {"short", Bytes{0x96, 0x02, 0x08},
         "ATR: File '" + path_.string() + "' is not an ATR file!"},
        {"empty", Bytes{}, "ATR: File '" + path_.string() + "' is not an ATR file!"},
        {"size", size768, "ATR: Invalid sector size: 0300"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(LoadBytes(c.file).ok);
        EXPECT_EQ(atr_.Message(), c.message);
        // Code 0 sets these files apart from one that can't be opened (0x1000) and from an ATR
        // file whose length or layout is refused (0x2000).
        EXPECT_EQ(atr_.FailureCode(), 0);
    }
}

// Calls Load directly because LoadBytes would create the file first.
TEST_F(AtrLoad, MissingFileIsAHardFailure) {
    EXPECT_FALSE(atr_.Load((dir_ / "none.atr").c_str(), true, false));
    EXPECT_EQ(atr_.Message(), "ATR: Can't open '" + (dir_ / "none.atr").string() + "'");
    EXPECT_EQ(atr_.FailureCode(), 0x1000);
}

TEST_F(AtrLoad, AHeaderWithoutSectorsIsRefused) {
    // The first argument is the length of the body in units of 16 bytes, so this file is a bare
    // header that claims an empty disk. Its length is consistent; it is the missing sectors that
    // make the load fail.
    Loaded r = LoadBytes(fixtures::AtrHeader(0, 128));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(atr_.Message(), "ATR: File '" + path_.string() + "' holds no sectors!");
    EXPECT_EQ(atr_.FailureCode(), 0x2000);
    EXPECT_EQ(atr_.SectorCount(), 0);
}

// An image in which the first three sectors take 256 bytes each like the rest, so the body is n *
// 256 bytes. The method says where the 128 bytes of data of each boot sector lie within the first
// 768 bytes.
Bytes FullSizeAtr(std::uint32_t n, int method) {
    return WithAtrHeader(FullSizeBody(n, method), 256);
}

TEST_F(AtrLoad, FullSizeWithGapsAutoRepairsSilentlyByMethodOne) {
    Loaded r = LoadBytes(FullSizeAtr(720, 1), "", true, true);
    ASSERT_TRUE(r.ok) << atr_.Message();
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(atr_.Geometry(), (DiskGeometry{1, 40, 18, 256, 720}));
    EXPECT_EQ(fixtures::FirstWrongSector(atr_, 720), 0);
}

TEST_F(AtrLoad, FullSizeMenuProposesTheBestMethodAndTakesTheKey) {
    struct Case {
        int layout;        // arrangement of the image
        const char* keys;  // the answer, after keys that are ignored
        const char* hint;  // the "looks best" line
        bool loadsRight;   // the chosen method matches the image
    };
    const Case cases[] = {
        {1, "1", "(Method 1 looks best)\n", true},
        {2, "x9\n2", "(Method 2 looks best)\n", true},
        {3, "3", "(Method 3 looks best)\n", true},
        {1, "2", "(Method 1 looks best)\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        Loaded r = LoadBytes(FullSizeAtr(40, c.layout), c.keys);
        ASSERT_TRUE(r.ok) << atr_.Message();
        EXPECT_EQ(r.out, std::string(kMethodMenu) + c.hint + "\n");
        // With "x9\n2" the first three keys are no valid answers and are skipped; none may be left
        // once the 2 is taken.
        EXPECT_EQ(r.keysLeft, 0u);
        EXPECT_EQ(atr_.SectorCount(), 40);
        // A method that doesn't fit the image still loads without an error, but sector data comes
        // from the wrong offsets. The last case, layout 1 read by method 2, must therefore show a
        // wrong sector.
        EXPECT_EQ(fixtures::FirstWrongSector(atr_, 40) == 0, c.loadsRight);
    }
}

TEST_F(AtrLoad, PressingTwoUsesMethodTwoEvenWhenOneLooksBest) {
    // Method 1 layout: sector 4 at body offset 768. Read as method 2, sector 4
    // comes from the same place, but sectors 2 and 3 from offsets 128 and 256.
    Bytes body = FullSizeBody(10, 1);
    // Slot 2 is thus filled from the unused second half of the first 256-byte block, not from the
    // data of sector 2, which shows that the key overrides the hint.
    ASSERT_TRUE(LoadBytes(WithAtrHeader(body, 256), "2").ok);
    Bytes slot2 = fixtures::SlotOf(atr_, 2);
    EXPECT_EQ(Bytes(slot2.begin(), slot2.begin() + 128),
              Bytes(body.begin() + 128, body.begin() + 256));
    EXPECT_EQ(fixtures::SlotOf(atr_, 4), fixtures::ExpectedSlot(4, 256));
}

TEST_F(AtrLoad, WhenMethodOneAndTwoBlocksAreZeroMethodOneIsProposed) {
    // Sectors 2 and 3 left out (zero) make both arrangements' blocks empty.
    Bytes body = FullSizeBody(12, 1);
    // Method 1 leaves gaps at 128-255, 384-511 and 640-767, method 2 one gap at 384-767. Clearing
    // 256-767 makes the gaps of both empty, so the tie must go to method 1. Key 4 then declines
    // the repair, as just the hint is of interest.
    std::fill(body.begin() + 256, body.begin() + 768, 0);
    Loaded r = LoadBytes(WithAtrHeader(body, 256), "4");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.out, std::string(kMethodMenu) + "(Method 1 looks best)\n\n");
}

TEST_F(AtrLoad, NoMethodScoringZeroMeansNoHintAndMethodOneOnAutoRepair) {
    Bytes body(12 * 256);
    // The values run from 1 to 251 and are never zero, so no arrangement finds an empty gap. As
    // the pattern repeats after 251 bytes, blocks at different offsets differ: offset 128 starts
    // with 129, offset 256 with 6. The comparisons below can therefore tell where a sector was
    // read from.
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<std::uint8_t>(i % 251 + 1);
    Loaded asked = LoadBytes(WithAtrHeader(body, 256), "4");
    EXPECT_FALSE(asked.ok);
    EXPECT_EQ(asked.out, std::string(kMethodMenu) + "\n");

    Loaded automatic = LoadBytes(WithAtrHeader(body, 256), "", true, true);
    ASSERT_TRUE(automatic.ok);
    EXPECT_EQ(automatic.out, "");
    // Method 1: sector 2 from body offset 256, sector 4 from 768.
    Bytes slot2 = fixtures::SlotOf(atr_, 2);
    EXPECT_EQ(Bytes(slot2.begin(), slot2.begin() + 128),
              Bytes(body.begin() + 256, body.begin() + 384));
    // The body has no zeros in this place, so they show that the second half of the block is
    // dropped and not copied.
    EXPECT_EQ(Bytes(slot2.begin() + 128, slot2.end()), Bytes(128, 0));
    EXPECT_EQ(fixtures::SlotOf(atr_, 4), Bytes(body.begin() + 768, body.begin() + 1024));
}

// Three ways to the same failure: declining with key 4, running out of input after keys that are
// no answers, and a load with repair switched off, which must not print the menu.
TEST_F(AtrLoad, FullSizeNotRepaired) {
    struct Case {
        const char* name;
        const char* keys;
        bool repair;
        bool menu;
    };
    const Case cases[] = {
        {"key 4", "4", true, true},
        {"end of input", "abc", true, true},
        {"norepair", "", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Loaded r = LoadBytes(FullSizeAtr(720, 1), c.keys, c.repair);
        EXPECT_FALSE(r.ok);
        EXPECT_STREQ(atr_.Message(), "ATR: Format violated. First three sectors are not $80 long!");
        EXPECT_EQ(atr_.FailureCode(), 0x2000);
        EXPECT_EQ(!r.out.empty(), c.menu);
    }
}

// Two faults at once: the question about the method comes first, and the wrong length then fails
// the load without a length menu, although repair is allowed. The message gives 16 + 720 * 256 =
// 184336 = 2D010 as the expected length, 1000 bytes less = 2CC28 as the real one, and 2D0 = 720
// sectors.
TEST_F(AtrLoad, FullSizeAndTruncatedFailsAfterTheMethodIsChosen) {
    Bytes file = FullSizeAtr(720, 1);
    file.resize(file.size() - 1000);
    Loaded r = LoadBytes(file, "1");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.out, std::string(kMethodMenu) + "(Method 1 looks best)\n\n");
    EXPECT_STREQ(atr_.Message(), "ATR: Invalid length! 0002D010 <> 0002CC28 (000002D0)");
    EXPECT_EQ(atr_.FailureCode(), 0x2000);
}

// The header keeps claiming 720 sectors while the file grows or shrinks behind it. Added bytes
// carry the pattern of sector 999, a number the disk doesn't have, so they can be recognised if
// they end up in a sector.
Bytes SingleDensityWithExtra(long extra) {
    Bytes file = WithAtrHeader(PackedBody(720, 128), 128);
    if (extra >= 0) {
        Append(file, fixtures::SectorData(999, static_cast<std::uint32_t>(extra)));
    } else {
        file.resize(file.size() - static_cast<std::size_t>(-extra));
    }
    return file;
}

// Key 1 and automatic repair keep the header's 720 sectors and cut or pad the data; key 2 keeps
// the data and recounts the sectors. With 1000 bytes missing, 91160 bytes of body remain, which is
// 712 whole sectors and 24 bytes over. Key 1 thus gives 720 sectors with 712 intact, key 2 gives
// 712 and drops the rest.
TEST_F(AtrLoad, LengthRepairs) {
    struct Case {
        const char* name;
        long extra;  // bytes more (or fewer) than the header says
        const char* keys;
        bool autoRepair;
        std::int32_t sectors;  // sector count after the repair
        std::int32_t intact;   // sectors that must hold their data
        bool menu;
    };
    const Case cases[] = {
        {"long, auto", 100, "", true, 720, 720, false},
        {"long, key 1", 100, "1", false, 720, 720, true},
        {"long, key 2", 100, "2", false, 720, 720, true},
        // 120 extra bytes: with the 16 header bytes they would pass for a
        // sector, but only whole sectors behind the header count.
        {"long by 120, key 2", 120, "2", false, 720, 720, true},
        {"short, key 1", -1000, "1", false, 720, 712, true},
        {"short, auto", -1000, "", true, 720, 712, false},
        {"short, key 2", -1000, "q2", false, 712, 712, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file = SingleDensityWithExtra(c.extra);
        Loaded r = LoadBytes(file, c.keys, true, c.autoRepair);
        ASSERT_TRUE(r.ok) << atr_.Message();
        EXPECT_EQ(atr_.SectorCount(), c.sectors);
        EXPECT_EQ(atr_.Geometry(), DefaultGeometry(c.sectors, 128));
        EXPECT_EQ(fixtures::FirstWrongSector(atr_, c.intact), 0);
        EXPECT_EQ(r.out.empty(), !c.menu);
        if (c.menu) {
            EXPECT_EQ(r.out, LengthMenu(92176, file.size()));
        }
        // True just for the padded cases, where 720 sectors are reported but 712 are intact.
        if (c.sectors > c.intact) {
            // The part of sector 713 the file still holds, then zeros.
            Bytes slot = fixtures::SlotOf(atr_, 713);
            // These are the 24 bytes from file offset 91152 to the end at 91176; the other 104
            // bytes of the slot must be padding.
            Bytes kept(file.begin() + 16 + 712 * 128, file.end());
            EXPECT_EQ(Bytes(slot.begin(), slot.begin() + static_cast<long>(kept.size())), kept);
            EXPECT_EQ(Bytes(slot.begin() + static_cast<long>(kept.size()), slot.end()),
                      Bytes(128 - kept.size(), 0));
            for (std::int32_t s = 714; s <= 720; ++s)
                EXPECT_EQ(fixtures::SlotOf(atr_, s), Bytes(128, 0));
        }
    }
}

// A short file whose header claims a disk of many megabytes (an ATR header
// can claim up to 256 MB): changing the file length pads the whole disk with
// zeros behind what the file holds.
TEST_F(AtrLoad, LengthRepairPadsAHeaderThatClaimsMegabytes) {
    constexpr std::uint32_t kClaimedSectors = 65535;  // 8 MB of 128-byte sectors
    // 65535 * 128 / 16 = 524280 = 0x7FFF8 units of 16 bytes, more than the 16-bit length field
    // holds, so the high byte of the length is needed too.
    Bytes file = fixtures::AtrHeader(kClaimedSectors * 128 / 16, 128);
    fixtures::Append(file, fixtures::PackedBody(10, 128));
    Loaded r = LoadBytes(file, "", true, true);
    ASSERT_TRUE(r.ok) << atr_.Message();
    EXPECT_EQ(atr_.SectorCount(), static_cast<std::int32_t>(kClaimedSectors));
    EXPECT_EQ(fixtures::FirstWrongSector(atr_, 10), 0);
    const std::uint8_t* store = atr_.Store();
    // The store holds the sectors back to back, so with 128-byte sectors offset 10 * 128 is the
    // start of sector 11, the first one the file has no data for.
    EXPECT_TRUE(std::all_of(store + 10 * 128, store + atr_.StoreSize(),
                            [](std::uint8_t b) { return b == 0; }));
}

// The 200 extra bytes make one whole sector of 128, and the remaining 72 are dropped. The last
// check relies on SectorData giving the same leading bytes for a length of 128 as for 200.
TEST_F(AtrLoad, ChangingTheHeaderInfoKeepsAWholeExtraSector) {
    Bytes file = SingleDensityWithExtra(200);
    ASSERT_TRUE(LoadBytes(file, "2").ok);
    EXPECT_EQ(atr_.SectorCount(), 721);
    EXPECT_EQ(fixtures::FirstWrongSector(atr_, 720), 0);
    EXPECT_EQ(fixtures::SlotOf(atr_, 721), fixtures::SectorData(999, 128));
}

// The recount has to allow for the short boot sectors. The body is 384 + 17 * 256 + 256 + 100 =
// 5092 bytes; without the first 384 that is 18 whole sectors and 100 bytes over, so 18 + 3 = 21.
// Dividing 5092 by 256 would give 19.
TEST_F(AtrLoad, DoubleDensityLengthRepairByKeyTwo) {
    Bytes file = WithAtrHeader(PackedBody(20, 256), 256);
    Append(file, fixtures::SectorData(21, 256));
    Append(file, Bytes(100, 7));
    ASSERT_TRUE(LoadBytes(file, "2").ok);
    EXPECT_EQ(atr_.SectorCount(), 21);
    EXPECT_EQ(fixtures::FirstWrongSector(atr_, 21), 0);
}

// Declining and running out of input both count as no repair, and the message gives the same two
// lengths as the menu, followed by the sector count.
TEST_F(AtrLoad, LengthNotRepaired) {
    struct Case {
        const char* name;
        const char* keys;
        bool repair;
        bool menu;
    };
    const Case cases[] = {
        {"key 3", "3", true, true},
        {"end of input", "", true, true},
        {"norepair", "", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Loaded r = LoadBytes(SingleDensityWithExtra(100), c.keys, c.repair);
        EXPECT_FALSE(r.ok);
        EXPECT_STREQ(atr_.Message(), "ATR: Invalid length! 00016810 <> 00016874 (000002D0)");
        EXPECT_EQ(atr_.FailureCode(), 0x2000);
        EXPECT_EQ(r.out, c.menu ? LengthMenu(0x16810, 0x16874) : "");
    }
}

class AtrSave : public ::testing::Test {
  protected:
    // An ASSERT that fails in here ends this helper but not the test that called it, so the test
    // would go on with an incomplete disk.
    void MakeDisk(std::int32_t sectors, std::int32_t size) {
        ASSERT_TRUE(disk_.Format(DefaultGeometry(sectors, size)));
        for (std::int32_t s = 1; s <= sectors; ++s) {
            // Boot sectors of 256 bytes are filled completely as well, so that the saving tests
            // can see their second halves being left out.
            Bytes slot = fixtures::SectorData(static_cast<std::uint32_t>(s),
                                              static_cast<std::uint32_t>(size));
            ASSERT_TRUE(disk_.WriteSector(s, slot.data()));
        }
    }

    TempDir dir_;
    std::filesystem::path path_ = dir_ / "out.atr";
    CAtr disk_;
};

// The smallest disk with a full boot area: the body is 384 bytes, so the header's length is 384 /
// 16 = 24, and each sector is stored with its first 128 bytes.
TEST_F(AtrSave, ThreeSectorDoubleDensityDisk) {
    MakeDisk(3, 256);
    ASSERT_TRUE(disk_.Save(path_.c_str(), false)) << disk_.Message();
    Bytes file = testsupport::readFile(path_);
    ASSERT_EQ(file.size(), 16u + 384u);
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 16),
              (Bytes{0x96, 0x02, 24, 0, 0x00, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00}));
    for (std::uint32_t s = 1; s <= 3; ++s)
        EXPECT_EQ(Bytes(file.begin() + 16 + (s - 1) * 128, file.begin() + 16 + s * 128),
                  fixtures::SectorData(s, 128));
}

// The length in the header counts units of 16 bytes, its low 16 bits in bytes 2 and 3 and the rest
// in byte 6. For 720 sectors of 256 bytes it is 183936 / 16 = 11496 = 0x2CE8, stored as E8 2C.
// 70000 sectors of 128 bytes give 560000 = 0x88B80, which is stored as 80 8B with 08 in byte 6.
TEST_F(AtrSave, HeadersAndRoundTrips) {
    struct Case {
        std::int32_t sectors;
        std::int32_t size;
        Bytes header;
    };
    const Case cases[] = {
        {720, 128, {0x96, 0x02, 0x80, 0x16, 0x80, 0x00, 0x00}},
        {1040, 128, {0x96, 0x02, 0x80, 0x20, 0x80, 0x00, 0x00}},
        {720, 256, {0x96, 0x02, 0xE8, 0x2C, 0x00, 0x01, 0x00}},
        {70000, 128, {0x96, 0x02, 0x80, 0x8B, 0x80, 0x00, 0x08}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sectors);
        MakeDisk(c.sectors, c.size);
        // Overwriting must be allowed, as the cases share one path and the file of the previous
        // case is still there.
        ASSERT_TRUE(disk_.Save(path_.c_str(), true)) << disk_.Message();
        Bytes file = testsupport::readFile(path_);
        EXPECT_EQ(Bytes(file.begin(), file.begin() + 7), c.header);
        // A new disk is writable: byte 15 is 0.
        EXPECT_EQ(Bytes(file.begin() + 7, file.begin() + 16), (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0}));
        EXPECT_EQ(file.size(),
                  16 + container::packedBodyLength(static_cast<std::uint32_t>(c.sectors),
                                                   static_cast<std::uint32_t>(c.size)));
        CAtr back;
        // With repair off, a header that disagrees with the length of the file fails the load
        // instead of being mended unnoticed.
        ASSERT_TRUE(back.Load(path_.c_str(), false, false)) << back.Message();
        EXPECT_EQ(back.Geometry(), DefaultGeometry(c.sectors, c.size));
        for (std::int32_t s = 1; s <= c.sectors; ++s) {
            Bytes want = fixtures::SectorData(static_cast<std::uint32_t>(s),
                                              static_cast<std::uint32_t>(c.size));
            // The second half of a 256-byte boot sector is lost by saving and comes back as zeros.
            // For 128-byte sectors the range is empty and nothing changes.
            if (s <= 3) std::fill(want.begin() + 128, want.end(), 0);
            ASSERT_EQ(fixtures::SlotOf(back, s), want) << s;
        }
    }
}

TEST_F(AtrSave, ExistingFileNeedsOverwrite) {
    MakeDisk(10, 128);
    testsupport::writeFile(path_, Bytes{1, 2, 3});
    EXPECT_FALSE(disk_.Save(path_.c_str(), false));
    EXPECT_EQ(disk_.Message(), "ATR: File already exists! '" + path_.string() + "'");
    EXPECT_EQ(testsupport::readFile(path_), (Bytes{1, 2, 3}));
    ASSERT_TRUE(disk_.Save(path_.c_str(), true));
    EXPECT_EQ(testsupport::readFile(path_).size(), 16u + 1280u);
}

// The directory "no" doesn't exist, and Save must report that and not create it.
TEST_F(AtrSave, CannotCreate) {
    MakeDisk(10, 128);
    std::filesystem::path bad = dir_ / "no" / "x.atr";
    EXPECT_FALSE(disk_.Save(bad.c_str(), false));
    EXPECT_EQ(disk_.Message(), "ATR: Can't create '" + bad.string() + "' (No such file or directory)");
}

// The file being replaced is also the source of the data, so the sectors must be held in memory by
// the time it is overwritten.
TEST_F(AtrSave, SavingOverTheLoadedFileKeepsItsData) {
    MakeDisk(720, 128);
    ASSERT_TRUE(disk_.Save(path_.c_str(), false));
    Bytes first = testsupport::readFile(path_);
    CAtr again;
    ASSERT_TRUE(again.Load(path_.c_str(), false, false));
    ASSERT_TRUE(again.Save(path_.c_str(), true));
    EXPECT_EQ(testsupport::readFile(path_), first);
}

TEST_F(AtrSave, AFailedWriteDeletesThePartialFile) {
    MakeDisk(720, 128);
    {
        // The image needs 92176 bytes, so the write fails partway. The limit is confined to the
        // block, because the checks and the writeFile after it must run without it.
        fixtures::FileSizeLimit limit(5000);
        EXPECT_FALSE(disk_.Save(path_.c_str(), false));
    }
    EXPECT_STREQ(disk_.Message(), "ATR: Can't write! (File too large)");
    EXPECT_FALSE(std::filesystem::exists(path_));

    // An existing file that was to be overwritten stays as it was.
    testsupport::writeFile(path_, Bytes{4, 5, 6});
    {
        fixtures::FileSizeLimit limit(5000);
        EXPECT_FALSE(disk_.Save(path_.c_str(), true));
    }
    EXPECT_STREQ(disk_.Message(), "ATR: Can't write! (File too large)");
    EXPECT_EQ(testsupport::readFile(path_), (Bytes{4, 5, 6}));
    // One entry in the directory, the old file itself, means that the failed save left no other
    // file beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()),
                            std::filesystem::directory_iterator()),
              1);
}

// The disk was never formatted. The refusal has to come before the file is created, or an empty
// file would stay behind.
TEST_F(AtrSave, AnEmptyDiskIsNotWritten) {
    EXPECT_FALSE(disk_.Save(path_.c_str(), false));
    EXPECT_STREQ(disk_.Message(), "ATR: Disk has no sectors!");
    EXPECT_FALSE(std::filesystem::exists(path_));
}

}  // namespace
