// Images unpak will not write, and writes the system refuses: a failed
// write-back says the system's reason, and an image that needs a repair is
// refused, without a question, on a terminal and without one.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "hostfile/host_file.h"
#include "test_support.h"
#include "tmux_session.h"
#include "unpak.h"
#include "unpak_run.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Bytes;
using testsupport::patternBytes;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;
using unpaktest::namesIn;
using unpaktest::unpak;

class WriteRefusals : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(unpak({"-n", "disk.atr", "S", "D"}, dir_.path()).exitCode, 0);
        writeFile(dir_ / "f", patternBytes(2000, 1));
        image_ = readFile(dir_ / "disk.atr");
    }
    void TearDown() override { hostfile::injectFailureForTest("write", 0, 0); }

    TempDir dir_;
    Bytes image_;
};

TEST_F(WriteRefusals, AWriteBackThatFailsSaysTheSystemsReason) {
    // In the process: the host-file library's write fails as on a full disk.
    struct Case {
        int error;
        const char* reason;
    };
    for (const Case c : {Case{ENOSPC, "No space left on device"}, Case{EIO, "Input/output error"}}) {
        SCOPED_TRACE(c.reason);
        const std::string image = (dir_ / "disk.atr").string();
        hostfile::injectFailureForTest("write", c.error, 1);
        std::ostringstream out, err;
        EXPECT_EQ(unpak::runUnpak({"-a", image, (dir_ / "f").string()}, out, err), 1);
        EXPECT_EQ(err.str(),
                  "unpak: " + image + ": not changed: ATR: Can't write! (" + c.reason + ")\n");
        EXPECT_EQ(out.str(), "");
        EXPECT_EQ(readFile(dir_ / "disk.atr"), image_);
        EXPECT_EQ(namesIn(dir_.path()), (std::vector<std::string>{"disk.atr", "f"}));
    }
}

TEST_F(WriteRefusals, AFileSizeLimitRefusesTheWriteAsAProcess) {
    // prlimit's file-size limit with SIGXFSZ ignored: the write fails with
    // EFBIG instead of ending the process.
    if (!fs::exists("/usr/bin/prlimit")) GTEST_SKIP() << "prlimit is not installed";
    testsupport::RunOptions options;
    options.cwd = dir_.path();
    const auto r = testsupport::run(
        "/bin/sh",
        {"-c", "trap '' XFSZ; exec /usr/bin/prlimit --fsize=40000 " +
                   testsupport::shellQuote(PROGRAM_PATH) + " -a disk.atr f"},
        options);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "unpak: disk.atr: not changed: ATR: Can't write! (File too large)\n");
    EXPECT_EQ(readFile(dir_ / "disk.atr"), image_);
    EXPECT_EQ(namesIn(dir_.path()), (std::vector<std::string>{"disk.atr", "f"}));
}

TEST_F(WriteRefusals, AnImageThatNeedsARepairIsRefusedWithoutAQuestion) {
    // The header's length says one thing, the file's size another.
    Bytes bad = image_;
    bad.insert(bad.end(), 50, 0);
    writeFile(dir_ / "bad.atr", bad);
    const std::string refusal =
        "unpak: bad.atr: use unpak -autorepair to repair it as imorph -a does, or repair it "
        "with imorph\n";
    struct Case {
        std::vector<std::string> args;
        std::string input;  ///< an answer a question would take
    };
    const Case cases[] = {
        {{"-c", "bad.atr"}, ""},
        {{"bad.atr"}, "y\n"},
        {{"-a", "bad.atr", "f"}, "y\ny\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        const auto r = unpak(c.args, dir_.path(), c.input);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind("unpak: bad.atr: damaged image: ATR: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(refusal), std::string::npos) << r.err;
        EXPECT_EQ(readFile(dir_ / "bad.atr"), bad);
    }

    // On a terminal the same, at once.
    if (fs::exists("/usr/bin/script")) {
        testsupport::RunOptions options;
        options.cwd = dir_.path();
        options.timeoutSeconds = 30;
        const auto r = testsupport::run(
            "/usr/bin/script",
            {"-qec", "timeout 20 " + testsupport::shellQuote(PROGRAM_PATH) + " -c bad.atr",
             "/dev/null"},
            options);
        EXPECT_EQ(r.exitCode, 1) << r.out;
        EXPECT_NE(r.out.find("unpak: bad.atr: damaged image: ATR: "), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("use unpak -autorepair"), std::string::npos) << r.out;
        EXPECT_EQ(readFile(dir_ / "bad.atr"), bad);
    }

    // -autorepair repairs it as the image is read, and a change writes the
    // repaired image.
    const auto checked = unpak({"-c", "-autorepair", "bad.atr"}, dir_.path());
    EXPECT_EQ(checked.exitCode, 0) << checked.err;
    const auto added = unpak({"-a", "-autorepair", "bad.atr", "f"}, dir_.path());
    EXPECT_EQ(added.exitCode, 0) << added.err;
    EXPECT_EQ(unpak({"-c", "bad.atr"}, dir_.path()).exitCode, 0);
    EXPECT_EQ(fs::file_size(dir_ / "bad.atr"), image_.size());
}

}  // namespace
