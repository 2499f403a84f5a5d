// imorph over all five formats, run as a process: conversions that chain
// through every format, the probe order, and hard versus soft failures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image_fixtures.h"
#include "test_support.h"

namespace {

using fixtures::Bytes;
using testsupport::RunResult;
using testsupport::TempDir;

class FormatsCli : public ::testing::Test {
  protected:
    RunResult Run(const std::vector<std::string>& args) {
        testsupport::RunOptions options;
        options.cwd = dir_.path();
        return testsupport::run(PROGRAM_PATH, args, options);
    }
    void Put(const std::string& name, const Bytes& bytes) {
        testsupport::writeFile(dir_ / name, bytes);
    }
    Bytes Get(const std::string& name) { return testsupport::readFile(dir_ / name); }

    TempDir dir_;
};

// A disk with empty, repeated and distinct sectors, as ATR.
Bytes MixedAtr(std::uint32_t n, std::uint32_t size) {
    Bytes body;
    for (std::uint32_t s = 1; s <= n; ++s) {
        std::uint32_t len = s <= 3 ? 128 : size;
        if (s % 5 == 0) {
            fixtures::Append(body, Bytes(len, 0));
        } else if (s % 7 == 0) {
            fixtures::Append(body, Bytes(len, 0x20));
        } else {
            fixtures::Append(body, fixtures::SectorData(s, len));
        }
    }
    return fixtures::WithAtrHeader(body, size);
}

TEST_F(FormatsCli, ChainThroughEveryFormatGivesBackTheSameImage) {
    struct Disk {
        std::uint32_t sectors, size;
    } disks[] = {{720, 128}, {1040, 128}, {720, 256}};
    for (const auto& d : disks) {
        SCOPED_TRACE(std::to_string(d.sectors) + "x" + std::to_string(d.size));
        Bytes original = MixedAtr(d.sectors, d.size);
        Put("start.atr", original);
        // start.atr -> start.dcm -> start.scp -> start.di -> start.xfd -> start.atr
        const char* steps[][3] = {{"-dcm", "start.atr", "start.dcm"},
                                  {"-scp", "start.dcm", "start.scp"},
                                  {"-di", "start.scp", "start.di"},
                                  {"-xfd", "start.di", "start.xfd"},
                                  {"-atr", "start.xfd", "final.atr"}};
        const char* names[] = {"ATR", "DCM", "SCP", "DI", "XFD"};
        const char* outNames[] = {"DCM", "SCP", "DI", "XFD", "ATR"};
        for (int i = 0; i < 5; ++i) {
            RunResult r = Run({"-over", steps[i][0], steps[i][1], steps[i][2]});
            ASSERT_EQ(r.exitCode, 0) << r.out;
            EXPECT_EQ(r.out, std::string("Input file '") + steps[i][1] + "' (" + names[i] +
                                 ")\nOutput file '" + steps[i][2] + "' (" + outNames[i] +
                                 ")\nDone.\n");
        }
        EXPECT_EQ(Get("final.atr"), original);
    }
}

TEST_F(FormatsCli, ClassicPadsSmallDisksSoThatScpAndDcmTakeThem) {
    Put("small.atr", MixedAtr(707, 128));
    RunResult refused = Run({"-scp", "small.atr"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.out.find("Error! SCP: Can't export, because of invalid disk size!\n"),
              std::string::npos)
        << refused.out;
    EXPECT_FALSE(std::filesystem::exists(dir_ / "small.scp"));

    RunResult dcm = Run({"-dcm", "small.atr"});
    EXPECT_EQ(dcm.exitCode, 1);
    EXPECT_NE(dcm.out.find("Error! DCM: Can't work with such density!\n"), std::string::npos);

    ASSERT_EQ(Run({"-scp", "-classic", "small.atr"}).exitCode, 0);
    ASSERT_EQ(Run({"-dcm", "-classic", "small.atr"}).exitCode, 0);
    RunResult back = Run({"-v", "-over", "-atr", "small.scp", "padded.atr"});
    ASSERT_EQ(back.exitCode, 0) << back.out;
    EXPECT_NE(back.out.find("Sectors: 720\n"), std::string::npos) << back.out;
    // The first 707 sectors are the original ones; the 13 added are zero.
    Bytes padded = Get("padded.atr");
    Bytes original = Get("small.atr");
    ASSERT_EQ(padded.size(), 16u + 720 * 128);
    EXPECT_TRUE(std::equal(original.begin() + 16, original.end(), padded.begin() + 16));
    EXPECT_TRUE(std::all_of(padded.begin() + 16 + 707 * 128, padded.end(),
                            [](std::uint8_t b) { return b == 0; }));
    ASSERT_EQ(Run({"-over", "-atr", "small.dcm", "fromdcm.atr"}).exitCode, 0);
    EXPECT_EQ(Get("fromdcm.atr"), padded);
}

TEST_F(FormatsCli, HardFailuresStopTheProbeAndSoftOnesGoOn) {
    // A DI file with a strange version is recognised and broken: no other
    // format is tried.
    Bytes di = {0x44, 0x49, 0x20, 0x01};
    di.resize(128, 0);
    Put("bad.di", di);
    RunResult r = Run({"bad.di"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out,
              "Input file 'bad.di' (DI)\nLoad failed because:\n"
              "DI: The file 'bad.di' has strange version!\nThis program can't work with it "
              "now.\nSend the file for the analysis.\n");

    // A truncated SCP file is not a hard failure: the file is then taken as
    // XFD when its length allows it.
    Bytes scp = {0xFD, 0xFD, 0x80, 40, 18};
    scp.resize(5 + 720, 1);  // every position says "stored", but no data follows
    scp.resize(768, 1);      // 6 x 128 bytes in all
    Put("cut.scp", scp);
    RunResult x = Run({"-test", "cut.scp"});
    EXPECT_EQ(x.exitCode, 0) << x.out;
    EXPECT_EQ(x.out, "Input file 'cut.scp' (XFD)\nFile loaded OK.\n");

    // A DCM archive with an unknown block type is broken.
    Put("bad.dcm", Bytes{0xFA, 0x80, 0x01, 0x00, 0xC5, 0x00});
    RunResult d = Run({"bad.dcm"});
    EXPECT_EQ(d.exitCode, 1);
    EXPECT_EQ(d.out,
              "Input file 'bad.dcm' (DCM)\nLoad failed because:\n"
              "DCM: C5 is an unknown block type. File may be corrupt.\n");

    // Nothing recognises a short text file.
    testsupport::writeText(dir_ / "notes.txt", "hello");
    RunResult n = Run({"notes.txt"});
    EXPECT_EQ(n.exitCode, 1);
    EXPECT_EQ(n.out, "Unable to determine format of disk image 'notes.txt'!\n");
}

}  // namespace
