/*
 * Checks how CXfd turns a headerless sector dump into a disk and back, using real files in a
 * temporary directory. The load tests send a byte image through one helper, which answers the
 * repair menu from a string of keys, then compare geometry, messages, failure code and sectors
 * with what the fixtures predict. The save tests format a disk, write it out and compare the
 * file's bytes, including what remains on disk after a failed save.
 */
#include "formats/xfd.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "console.h"
#include "image_fixtures.h"
#include "test_support.h"
#include "write_limit.h"

namespace {

using fixtures::Bytes;
using fixtures::FullSizeBody;
using fixtures::PackedBody;
using testsupport::TempDir;

using fixtures::kMethodMenu;

class XfdLoad : public ::testing::Test {
  protected:
    // Each key in keys is one menu answer, and an empty string means the input ends at once.
    // Several calls in one test reuse xfd_, so a later load must fully replace the earlier disk.
    bool LoadBytes(const Bytes& file, const std::string& keys = {}, bool repair = true,
                   bool autoRepair = false) {
        testsupport::writeFile(path_, file);
        StringConsole console(keys);
        xfd_.SetConsole(&console);
        bool ok = xfd_.Load(path_.c_str(), repair, autoRepair);
        out_ = console.Out();
        // The console is local while xfd_ outlives this call, so the pointer is cleared before it
        // dangles.
        xfd_.SetConsole(nullptr);
        // Loading, even with a repair, must leave the input file untouched.
        EXPECT_EQ(testsupport::readFile(path_), file);
        return ok;
    }

    TempDir dir_;
    // Built from dir_, so it has to be declared after it.
    std::filesystem::path path_ = dir_ / "in.xfd";
    CXfd xfd_;
    std::string out_;
};

TEST_F(XfdLoad, SizeAndCountFollowFromTheLength) {
    struct Case {
        std::uint32_t sectors;
        std::uint32_t size;
        std::size_t length;
        DiskGeometry geometry;
    };
    // With 256-byte sectors the first three still take 128 bytes: 720 sectors give 3 * 128 + 717 *
    // 256 = 183936. The length 133248 would also divide into 1041 sectors of 128, but is expected
    // to load as 522 of 256.
    const Case cases[] = {
        {720, 128, 92160, {1, 40, 18, 128, 720}},
        {720, 256, 183936, {1, 40, 18, 256, 720}},
        {1040, 128, 133120, {1, 40, 26, 128, 1040}},
        {522, 256, 133248, {1, 1, 522, 256, 522}},
        {1, 128, 128, {1, 1, 1, 128, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        Bytes file = PackedBody(c.sectors, c.size);
        ASSERT_EQ(file.size(), c.length);
        ASSERT_TRUE(LoadBytes(file)) << xfd_.Message();
        EXPECT_EQ(out_, "");
        EXPECT_EQ(xfd_.Geometry(), c.geometry);
        EXPECT_EQ(fixtures::FirstWrongSector(xfd_, static_cast<std::int32_t>(c.sectors)), 0);
    }
}

TEST_F(XfdLoad, FilesThatAreNotXfdImages) {
    struct Case {
        std::size_t length;
        std::string message;
    };
    // 92170 is 720 * 128 plus 10 stray bytes, and 1000 is no multiple of 128 either.
    const Case cases[] = {
        {1000, "XFD: Strange length!"},
        {92170, "XFD: Strange length!"},
        {0, "XFD: File '" + path_.string() + "' is empty!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        EXPECT_FALSE(LoadBytes(Bytes(c.length, 1)));
        EXPECT_EQ(xfd_.Message(), c.message);
        EXPECT_EQ(xfd_.FailureCode(), 0);
    }
    // Called directly because LoadBytes would create the file first.
    EXPECT_FALSE(xfd_.Load((dir_ / "none").c_str(), true, false));
    EXPECT_EQ(xfd_.Message(), "XFD: Can't open '" + (dir_ / "none").string() + "'");
    EXPECT_EQ(xfd_.FailureCode(), 0);
}

TEST_F(XfdLoad, FullSizeLayoutIsAFormatViolation) {
    Bytes file = FullSizeBody(720, 1);
    ASSERT_EQ(file.size(), 184320u);
    EXPECT_FALSE(LoadBytes(file, "", false));
    // The first number is the file's real length in hex: 720 * 256 = 184320 = 2D000.
    EXPECT_STREQ(xfd_.Message(), "XFD: Format violated: (0002D000 != 0002D100)");
    EXPECT_EQ(xfd_.FailureCode(), 0x5000);
    EXPECT_EQ(out_, "");

    // With autoRepair the layout is resolved without a menu, so no key is supplied and nothing is
    // printed.
    ASSERT_TRUE(LoadBytes(file, "", true, true)) << xfd_.Message();
    EXPECT_EQ(out_, "");
    EXPECT_EQ(xfd_.Geometry(), (DiskGeometry{1, 40, 18, 256, 720}));
    EXPECT_EQ(fixtures::FirstWrongSector(xfd_, 720), 0);
}

TEST_F(XfdLoad, MenuAnswers) {
    struct Case {
        int layout;
        const char* keys;
        const char* hint;
        bool ok;
        bool loadsRight;
    };
    // In "73" the 7 is no answer and the menu waits for the 3, without printing again. Answering 2
    // for layout 1 still loads, but with wrong sectors. Both 4 and the end of input give up with
    // the format violation's code.
    const Case cases[] = {
        {1, "1", "(Method 1 looks best)\n", true, true},
        {2, "2", "(Method 2 looks best)\n", true, true},
        {3, "73", "(Method 3 looks best)\n", true, true},
        {1, "2", "(Method 1 looks best)\n", true, false},
        {1, "4", "(Method 1 looks best)\n", false, false},
        {2, "", "(Method 2 looks best)\n", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.layout) + " " + c.keys);
        bool ok = LoadBytes(FullSizeBody(1100, c.layout), c.keys);
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(out_, std::string(kMethodMenu) + c.hint + "\n");
        if (ok) {
            EXPECT_EQ(xfd_.SectorCount(), 1100);
            EXPECT_EQ(fixtures::FirstWrongSector(xfd_, 1100) == 0, c.loadsRight);
        } else {
            EXPECT_EQ(xfd_.FailureCode(), 0x5000);
        }
    }
}

TEST_F(XfdLoad, MethodTwoReadsTheSectorsBehindTheEmptyBlocks) {
    Bytes body = FullSizeBody(1100, 1);
    ASSERT_TRUE(LoadBytes(body, "2"));
    // Method 2 takes sectors 2 and 3 from offsets 128 and 256.
    Bytes slot3 = fixtures::SlotOf(xfd_, 3);
    // Only 128 bytes are compared, as sector 3 is a short one. Sector 4 starts at 3 * 256 = 768
    // and fills its whole slot.
    EXPECT_EQ(Bytes(slot3.begin(), slot3.begin() + 128),
              Bytes(body.begin() + 256, body.begin() + 384));
    EXPECT_EQ(fixtures::SlotOf(xfd_, 4), Bytes(body.begin() + 768, body.begin() + 1024));
}

// Nothing creates path_ beforehand, so a test can tell whether a save left a file there.
class XfdSave : public ::testing::Test {
  protected:
    TempDir dir_;
    std::filesystem::path path_ = dir_ / "out.xfd";
};

TEST_F(XfdSave, BodyOnlyAndDoubleDensityOf400ReadsBackAsSingleDensity) {
    CXfd disk;
    ASSERT_TRUE(disk.Format(DefaultGeometry(400, 256)));
    for (std::int32_t s = 1; s <= 400; ++s) {
        Bytes slot = fixtures::ExpectedSlot(static_cast<std::uint32_t>(s), 256);
        ASSERT_TRUE(disk.WriteSector(s, slot.data()));
    }
    ASSERT_TRUE(disk.Save(path_.c_str(), false)) << disk.Message();
    Bytes file = testsupport::readFile(path_);
    EXPECT_EQ(file, PackedBody(400, 256));
    EXPECT_EQ(file.size(), 102016u);

    CXfd back;
    ASSERT_TRUE(back.Load(path_.c_str(), true, false));
    // The length is ambiguous: 3 * 128 + 397 * 256 = 102016 = 797 * 128, and the file has no
    // header to record the sector size.
    EXPECT_EQ(back.SectorCount(), 797);
    EXPECT_EQ(back.SectorSize(), 128);
}

TEST_F(XfdSave, Failures) {
    CXfd disk;
    EXPECT_FALSE(disk.Save(path_.c_str(), false));
    EXPECT_STREQ(disk.Message(), "XFD: Disk has no sectors!");
    EXPECT_FALSE(std::filesystem::exists(path_));

    ASSERT_TRUE(disk.Format(DefaultGeometry(10, 128)));
    testsupport::writeFile(path_, Bytes{9});
    EXPECT_FALSE(disk.Save(path_.c_str(), false));
    EXPECT_EQ(disk.Message(), "XFD: File already exists! '" + path_.string() + "'");
    EXPECT_EQ(testsupport::readFile(path_), Bytes{9});

    std::filesystem::path bad = dir_ / "missing" / "x.xfd";
    EXPECT_FALSE(disk.Save(bad.c_str(), true));
    EXPECT_EQ(disk.Message(), "XFD: Can't create '" + bad.string() + "' (No such file or directory)");

    std::filesystem::path partial = dir_ / "partial.xfd";
    {
        // The image needs 10 * 128 = 1280 bytes, so the write fails part way. The inner block
        // restores the limit before the later save.
        fixtures::FileSizeLimit limit(1000);
        EXPECT_FALSE(disk.Save(partial.c_str(), false));
    }
    EXPECT_STREQ(disk.Message(), "XFD: Can't write! (File too large)");
    EXPECT_FALSE(std::filesystem::exists(partial));

    // Overwriting replaces the one-byte file left above, and a freshly formatted disk is all
    // zeros.
    ASSERT_TRUE(disk.Save(path_.c_str(), true));
    EXPECT_EQ(testsupport::readFile(path_), Bytes(1280, 0));
}

}  // namespace
