// unpak --fix run as a process: damaged allocations on each layout mended
// with every file kept byte for byte, refused when chains cross, and left
// alone when there is nothing to mend.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <functional>
#include <string>
#include <vector>

#include "test_support.h"
#include "unpak_run.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Bytes;
using testsupport::filesBelow;
using testsupport::patternBytes;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;
using unpaktest::unpak;

constexpr std::size_t kAtrHeader = 16;

// Where sector `s` (1-based) starts in an ATR whose first three sectors
// take 128 bytes whatever the sector size.
std::size_t offsetOf(std::uint32_t s, std::uint32_t size) {
    return s <= 3 ? kAtrHeader + (s - 1) * 128 : kAtrHeader + 3 * 128 + (s - 4) * size;
}

unsigned le16(const Bytes& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8);
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (std::size_t nl; (nl = text.find('\n', from)) != std::string::npos; from = nl + 1)
        lines.push_back(text.substr(from, nl - from));
    return lines;
}

class Fix : public ::testing::Test {
  protected:
    testsupport::RunResult run(const std::vector<std::string>& args) const {
        return unpak(args, dir_.path());
    }

    // A blank disk of `density` and `format` with the files a, b and c.
    void make(const std::string& density, const std::string& format) {
        ASSERT_EQ(run({"-n", "disk.atr", density, format}).exitCode, 0);
        writeFile(dir_ / "a", patternBytes(3000, 1));
        writeFile(dir_ / "b", patternBytes(100000, 2));
        writeFile(dir_ / "c", patternBytes(10, 3));
        const auto added = run({"-a", "disk.atr", "a", "b", "c"});
        ASSERT_EQ(added.exitCode, 0) << added.err;
    }

    // The files of the image as -x gives them.
    std::map<std::string, Bytes> extracted(const std::string& into) const {
        const auto x = run({"-x", "disk.atr", into});
        EXPECT_EQ(x.exitCode, 0) << x.err;
        return filesBelow(dir_ / into);
    }

    TempDir dir_;
};

TEST_F(Fix, DamagedAllocationsAreMendedAndTheFilesStay) {
    struct Case {
        const char* what;
        const char* density;
        const char* format;
        std::uint32_t sectorSize;
        std::function<void(Bytes&)> damage;
    };
    const Case cases[] = {
        {"DOS 2.5 enhanced, a stale second map", "M", "D", 128,
         [](Bytes& image) {
             // Sector 1000 is free: the second map (sector 1024) says it
             // is in use, and its free count is one too low.
             const std::size_t map = offsetOf(1024, 128);
             image[map + (1000 - 48) / 8] &= static_cast<std::uint8_t>(~(0x80 >> ((1000 - 48) % 8)));
             image[map + 122] -= 1;
         }},
        {"MYDOS, a wrong free count", "D", "M", 256,
         [](Bytes& image) { image[offsetOf(360, 256) + 3] += 5; }},
        {"SpartaDOS, a free sector's bitmap bit cleared", "D", "S", 256,
         [](Bytes& image) {
             const unsigned total = le16(image, offsetOf(1, 128) + 11);
             const unsigned bitmap = le16(image, offsetOf(1, 128) + 16);
             const unsigned x = total - 10;
             image[offsetOf(bitmap, 256) + x / 8] &= static_cast<std::uint8_t>(~(0x80 >> (x % 8)));
         }},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir_.path());
        fs::create_directory(dir_.path());
        make(c.density, c.format);
        const auto files = extracted("before" + std::to_string(n));
        ASSERT_EQ(files.size(), 3u);
        Bytes image = readFile(dir_ / "disk.atr");
        c.damage(image);
        writeFile(dir_ / "disk.atr", image);
        ASSERT_EQ(run({"-c", "disk.atr"}).exitCode, 1) << "the damage is seen";

        const auto fixed = run({"--fix", "disk.atr"});
        EXPECT_EQ(fixed.exitCode, 0) << fixed.err;
        EXPECT_EQ(fixed.err, "");
        // One line per change, then the summary of the disk.
        const std::vector<std::string> lines = linesOf(fixed.out);
        ASSERT_GE(lines.size(), 2u) << fixed.out;
        EXPECT_EQ(lines.back().rfind("disk.atr: ", 0), 0u) << fixed.out;
        const auto check = run({"-c", "disk.atr"});
        EXPECT_EQ(check.exitCode, 0) << check.out;
        EXPECT_EQ(extracted("after" + std::to_string(n)), files);

        // The mended disk takes a change, and stays clean.
        writeFile(dir_ / "d", patternBytes(5000, 4));
        const auto added = run({"-a", "disk.atr", "d"});
        EXPECT_EQ(added.exitCode, 0) << added.err;
        EXPECT_EQ(run({"-c", "disk.atr"}).exitCode, 0);
        auto expected = files;
        expected["D"] = patternBytes(5000, 4);
        EXPECT_EQ(extracted("changed" + std::to_string(n)), expected);
        ++n;
    }
}

TEST_F(Fix, CrossingChainsAreRefusedNamingTheFilesAndNothingIsWritten) {
    make("D", "M");
    Bytes image = readFile(dir_ / "disk.atr");
    // The third entry (C) starts where the first (A) does: both chains
    // hold the same sectors.
    const std::size_t directory = offsetOf(361, 256);
    image[directory + 2 * 16 + 3] = image[directory + 3];
    image[directory + 2 * 16 + 4] = image[directory + 4];
    writeFile(dir_ / "disk.atr", image);

    const auto r = run({"--fix", "disk.atr"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    const std::vector<std::string> lines = linesOf(r.err);
    ASSERT_GE(lines.size(), 2u) << r.err;
    EXPECT_EQ(lines.back(), "unpak: disk.atr: not changed; delete or extract those files first");
    for (const std::string& line : lines) EXPECT_EQ(line.rfind("unpak: disk.atr: ", 0), 0u) << line;
    // The files are named, the one whose chain runs into the other first.
    EXPECT_NE(r.err.find("unpak: disk.atr: C: chain crosses A"), std::string::npos) << r.err;
    EXPECT_EQ(readFile(dir_ / "disk.atr"), image);
}

// DOS 2's link in the last three bytes of a data sector: the file number
// and the next sector's high bits, the next sector's low byte.
void setDos2Link(Bytes& image, std::uint32_t s, unsigned fileNumber, unsigned next) {
    const std::size_t at = offsetOf(s, 256) + 256 - 3;
    image[at] = static_cast<std::uint8_t>((fileNumber << 2) | (next >> 8));
    image[at + 1] = static_cast<std::uint8_t>(next & 0xFF);
}

// The start sector of the n-th entry of a DOS 2 main directory.
unsigned dos2Start(const Bytes& image, unsigned entry) {
    return le16(image, offsetOf(361, 256) + entry * 16 + 3);
}

// The first data sector of the n-th file of a SpartaDOS main directory
// (entry 0 is the directory's header), through its sector map.
std::size_t spartaFirstData(const Bytes& image, unsigned entry) {
    const unsigned mainMap = le16(image, offsetOf(1, 128) + 9);
    const unsigned mainData = le16(image, offsetOf(mainMap, 256) + 4);
    const unsigned map = le16(image, offsetOf(mainData, 256) + entry * 23 + 1);
    return offsetOf(map, 256) + 4;
}

// A file whose chain is damaged is deleted by its entry alone; --fix then
// mends the allocation from the files that remain, which stay byte for
// byte. A healthy file of the damaged disk is still refused.
TEST_F(Fix, AFileWithADamagedChainIsDeletedThenTheFixMendsTheRest) {
    struct Case {
        const char* what;
        const char* format;
        std::function<void(Bytes&)> damage;  ///< of the file C
    };
    const Case cases[] = {
        {"DOS 2, C starts inside A's chain", "D",
         [](Bytes& image) {
             const std::size_t entry = offsetOf(361, 256) + 2 * 16;
             const unsigned into = dos2Start(image, 0) + 1;
             image[entry + 3] = static_cast<std::uint8_t>(into & 0xFF);
             image[entry + 4] = static_cast<std::uint8_t>(into >> 8);
         }},
        {"DOS 2, C's chain loops", "D",
         [](Bytes& image) {
             const unsigned c = dos2Start(image, 2);
             setDos2Link(image, c, 2, c);
         }},
        {"DOS 2, C's chain leaves the disk", "D",
         [](Bytes& image) { setDos2Link(image, dos2Start(image, 2), 2, 1000); }},
        {"SpartaDOS, C's sector map crosses A's", "S",
         [](Bytes& image) {
             const std::size_t a = spartaFirstData(image, 1);
             const std::size_t c = spartaFirstData(image, 3);
             image[c] = image[a];
             image[c + 1] = image[a + 1];
         }},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir_.path());
        fs::create_directory(dir_.path());
        make("D", c.format);
        auto files = extracted("before" + std::to_string(n));
        ASSERT_EQ(files.size(), 3u);
        Bytes image = readFile(dir_ / "disk.atr");
        c.damage(image);
        writeFile(dir_ / "disk.atr", image);
        ASSERT_EQ(run({"-c", "disk.atr"}).exitCode, 1) << "the damage is seen";
        ASSERT_EQ(run({"--fix", "disk.atr"}).exitCode, 1) << "the fix refuses while C is there";

        auto r = run({"-d", "disk.atr", "b"});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find("; not changed (see unpak -c)\n"), std::string::npos) << r.err;
        EXPECT_EQ(readFile(dir_ / "disk.atr"), image);

        r = run({"-d", "disk.atr", "c"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, "C: deleted; its sectors are left to unpak --fix\n");
        r = run({"--fix", "disk.atr"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        const auto check = run({"-c", "disk.atr"});
        EXPECT_EQ(check.exitCode, 0) << check.out;
        files.erase("C");
        EXPECT_EQ(extracted("after" + std::to_string(n)), files);
        ++n;
    }
}

TEST_F(Fix, ACleanDiskIsLeftAsItWas) {
    make("M", "D");
    const Bytes image = readFile(dir_ / "disk.atr");
    const auto r = run({"--fix", "disk.atr"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "disk.atr: nothing to mend in the allocation\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(readFile(dir_ / "disk.atr"), image);
    EXPECT_EQ(unpaktest::namesIn(dir_.path()), (std::vector<std::string>{"a", "b", "c", "disk.atr"}));
}

TEST_F(Fix, TheCommandLineOfFix) {
    make("M", "D");
    struct Case {
        std::vector<std::string> args;
        const char* err;
    };
    const Case cases[] = {
        {{"--fix"}, "unpak: no image given (see unpak --help)\n"},
        {{"--fix", "disk.atr", "more"}, "unpak: too many arguments (see unpak --help)\n"},
        {{"--fix", "-c", "disk.atr"}, "unpak: --fix and -c cannot be combined\n"},
        {{"--fix", "none.atr"}, "unpak: none.atr: no such image file\n"},
    };
    for (const Case& c : cases) {
        const auto r = run(c.args);
        EXPECT_EQ(r.exitCode, 1) << c.err;
        EXPECT_EQ(r.err, c.err);
    }
    const auto help = run({"--help"});
    EXPECT_NE(help.out.find("unpak --fix [options] IMAGE"), std::string::npos);
}

}  // namespace
