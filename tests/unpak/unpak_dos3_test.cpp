// unpak run as a process on DOS 3, DOS 1 and the disks of DOSes it only
// names: a blank DOS 3 disk from -n, changes to it read back, a DOS 1 disk
// read and every change of it refused, and the named ones refused whole.
#include <gtest/gtest.h>

#include "dos3_fixtures.h"
#include "fs_fixtures.h"
#include "test_support.h"
#include "unpak_run.h"

namespace {

using fsfix::Bytes;
using fsfix::pattern;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;
using unpaktest::unpak;

// -n IMAGE DENSITY 3, then additions over 64 KB, a rename and a delete: each
// step checks clean and the files come back byte for byte.
TEST(UnpakDos3, BlankDiskTakesChangesThatReadBack) {
    TempDir dir;
    auto r = unpak({"-n", "d3.atr", "M", "3"}, dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "d3.atr: DOS 3, medium density, 1016 free sectors\n");
    EXPECT_EQ(readFile(dir / "d3.atr").size(), 16u + 1040u * 128u);
    writeFile(dir / "big.bin", pattern(70000, 1));
    writeFile(dir / "small.txt", pattern(300, 2));
    r = unpak({"-a", "d3.atr", "big.bin", "small.txt"}, dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = unpak({"d3.atr"}, dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out,
              "-rw     70000    552  BIG.BIN\n"
              "-rw       300      8  SMALL.TXT\n"
              "DOS 3, medium density, 456 free sectors\n");
    EXPECT_EQ(unpak({"-c", "d3.atr"}, dir.path()).out,
              "d3.atr: DOS 3, medium density: no problems found\n");
    const auto printed = unpak({"-p", "d3.atr", "BIG.BIN"}, dir.path());
    EXPECT_EQ(Bytes(printed.out.begin(), printed.out.end()), pattern(70000, 1));
    ASSERT_EQ(unpak({"-r", "d3.atr", "SMALL.TXT", "READ.ME"}, dir.path()).exitCode, 0);
    ASSERT_EQ(unpak({"-d", "d3.atr", "BIG.BIN"}, dir.path()).exitCode, 0);
    r = unpak({"d3.atr"}, dir.path());
    EXPECT_EQ(r.out, "-rw       300      8  READ.ME\nDOS 3, medium density, 1008 free sectors\n");
    r = unpak({"-x", "d3.atr", "out"}, dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readFile(dir / "out" / "READ.ME"), pattern(300, 2));
    EXPECT_EQ(unpak({"-c", "d3.atr"}, dir.path()).exitCode, 0);
}

// What DOS 3 cannot do is refused, the image left as it was.
TEST(UnpakDos3, RefusalsLeaveTheImage) {
    TempDir dir;
    ASSERT_EQ(unpak({"-n", "d3.atr", "S", "3"}, dir.path()).exitCode, 0);
    const Bytes before = readFile(dir / "d3.atr");
    struct Case {
        std::vector<std::string> args;
        const char* error;
    };
    const Case cases[] = {
        {{"-m", "d3.atr", "GAMES"}, "no directories"},
        {{"-n", "dd.atr", "D", "3"}, "unpak: dd.atr: DOS 3 cannot format double density\n"},
        {{"-n", "-f", "d3.atr", "S", "3", "-B", "."}, "DOS 3"},
    };
    for (const Case& c : cases) {
        const auto r = unpak(c.args, dir.path());
        EXPECT_EQ(r.exitCode, 1) << c.args[0];
        EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
        EXPECT_EQ(readFile(dir / "d3.atr"), before) << c.args[0];
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "dd.atr"));
}

// A DOS 1 disk lists, checks and extracts; a change is refused with words
// that name DOS 1 and leaves the image as it was.
TEST(UnpakDos1, ReadButNotChanged) {
    TempDir dir;
    fsfix::Dos1Image image;
    image.add(0, "README", pattern(1000, 3));
    image.finish();
    writeFile(dir / "d1.atr", image.disk.image(true));
    auto r = unpak({"d1.atr"}, dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "-rw      1000      8  README\nDOS 1, single density, 701 free sectors\n");
    EXPECT_EQ(unpak({"-c", "d1.atr"}, dir.path()).exitCode, 0);
    r = unpak({"-p", "d1.atr", "README"}, dir.path());
    EXPECT_EQ(Bytes(r.out.begin(), r.out.end()), pattern(1000, 3));
    const Bytes before = readFile(dir / "d1.atr");
    writeFile(dir / "new.txt", pattern(10, 4));
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-a", "d1.atr", "new.txt"},
          std::vector<std::string>{"-d", "d1.atr", "README"},
          std::vector<std::string>{"-r", "d1.atr", "README", "OTHER"}}) {
        r = unpak(args, dir.path());
        EXPECT_EQ(r.exitCode, 1) << args[0];
        EXPECT_NE(r.err.find("unpak: d1.atr: DOS 1 disks are read only here"), std::string::npos)
            << r.err;
        EXPECT_EQ(readFile(dir / "d1.atr"), before) << args[0];
    }
}

// Disks of DOSes only named: every mode says which DOS and that it is not
// supported, and fails.
TEST(UnpakOtherKinds, NamedAndRefused) {
    TempDir dir;
    struct Case {
        const char* file;
        fsfix::Disk disk;
        const char* kind;
    };
    const Case cases[] = {
        {"xe.atr", fsfix::dosXeBlank(720, 128), "DOS XE"},
        {"lite.atr", fsfix::liteDosBlank(720, 128, 0x0128, 0x40, 716), "LiteDOS"},
        {"dos4.atr", fsfix::dos4Blank(720, 128, 360, 66, 127), "DOS 4"},
    };
    writeFile(dir / "new.txt", pattern(10, 4));
    for (const Case& c : cases) {
        writeFile(dir / c.file, c.disk.image(true));
        const std::string error =
            std::string("unpak: ") + c.file + ": " + c.kind + " disk: not supported\n";
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{c.file}, std::vector<std::string>{"-c", c.file},
              std::vector<std::string>{"-x", c.file, "out"},
              std::vector<std::string>{"-a", c.file, "new.txt"}}) {
            const auto r = unpak(args, dir.path());
            EXPECT_EQ(r.exitCode, 1) << c.file << " " << args[0];
            EXPECT_EQ(r.err, error) << args[0];
            EXPECT_EQ(r.out, "") << args[0];
        }
    }
}

}  // namespace
