// imorph run as a user runs it: a process in a temporary directory.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "image_fixtures.h"
#include "test_support.h"

namespace {

using fixtures::Bytes;
using testsupport::RunOptions;
using testsupport::RunResult;
using testsupport::TempDir;

// Compared as a prefix, so the option list after it can change without touching this constant.
const char kUsageStart[] =
    "Imorph v1.07\nConverts between XFD-SCP-ATR-DCM-DI formats.\n\n"
    "Usage:  Imorph [options] sourcefile [destfile]\n-help         -this help\n";

// Runs the program as a child process in a fresh directory per test, so relative names in
// arguments and messages refer to dir_. Tests place sources with Put, call Run, then check the
// exit code, the output streams and the files left behind.
class Cli : public ::testing::Test {
  protected:
    // With empty input the program meets end of input at its first question, which it takes as the
    // answer not to repair.
    RunResult Run(const std::vector<std::string>& args, const std::string& input = {}) {
        RunOptions options;
        options.cwd = dir_.path();
        options.input = input;
        return testsupport::run(PROGRAM_PATH, args, options);
    }
    void Put(const std::string& name, const Bytes& bytes) {
        testsupport::writeFile(dir_ / name, bytes);
    }
    bool Exists(const std::string& name) { return std::filesystem::exists(dir_ / name); }
    // Sorted because directory_iterator promises no order. Comparing the whole list also catches
    // stray files that a check for one name would miss.
    std::vector<std::string> Names() {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir_.path()))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    TempDir dir_;
    // 720 sectors of 128 bytes are 92160 bytes, which is already a complete XFD, as that format
    // has no header. The ATR adds 16 bytes and has 92176, the $00016810 of the length messages.
    Bytes sd_ = fixtures::PackedBody(720, 128);
    // Must be declared after sd_, since members are initialised in declaration order.
    Bytes sdAtr_ = fixtures::WithAtrHeader(sd_, 128);
};

TEST_F(Cli, ConvertsAnXfdToAnAtrBesideIt) {
    Put("disk.xfd", sd_);
    RunResult r = Run({"disk.xfd"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "Input file 'disk.xfd' (XFD)\nOutput file 'disk.atr' (ATR)\nDone.\n");
    // The banner goes to standard error, so standard output holds only the progress lines.
    EXPECT_EQ(r.err, "Imorph v1.07\n");
    EXPECT_EQ(testsupport::readFile(dir_ / "disk.atr"), sdAtr_);
}

TEST_F(Cli, OutputGoesToTheCurrentDirectory) {
    TempDir elsewhere;
    testsupport::writeFile(elsewhere / "game.atr", sdAtr_);
    std::string source = (elsewhere / "game.atr").string();
    // Only the file name of the source shapes the output name. Its directory is dropped and its
    // extension replaced, so the result lands in the working directory and not beside the source.
    RunResult r = Run({"-xfd", source});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(r.out, "Input file '" + source + "' (ATR)\nOutput file 'game.xfd' (XFD)\nDone.\n");
    EXPECT_EQ(testsupport::readFile(dir_ / "game.xfd"), sd_);
    EXPECT_FALSE(std::filesystem::exists(elsewhere / "game.xfd"));
}

TEST_F(Cli, ASourceNamedOnlyByItsExtensionGivesOut) {
    Put(".atr", sdAtr_);
    // Nothing is left of the name once .atr is taken off, so the stem falls back to "out".
    RunResult r = Run({"-xfd", ".atr"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "Input file '.atr' (ATR)\nOutput file 'out.xfd' (XFD)\nDone.\n");
    std::filesystem::create_directory(dir_ / "sub");
    testsupport::writeFile(dir_ / "sub" / ".atr", sdAtr_);
    RunResult second = Run({"sub/.atr"});
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_EQ(second.out, "Input file 'sub/.atr' (ATR)\nOutput file 'out.atr' (ATR)\nDone.\n");
    EXPECT_EQ(testsupport::readFile(dir_ / "out.atr"), sdAtr_);
}

TEST_F(Cli, NamedDestinationAndVerboseGeometry) {
    Put("in.atr", fixtures::WithAtrHeader(fixtures::PackedBody(1040, 128), 128));
    // Switches may stand between and after the names: the trailing -x selects XFD. The second name
    // is the destination, whose .bin extension has no say in the format, and the third is dropped
    // without an error.
    RunResult r = Run({"in.atr", "-v", "result.bin", "ignored.bin", "-x"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out,
              "Input file 'in.atr' (ATR)\nSides: 1\nTracks: 40\nSecPerTrack: 26\nBytesPerSec: 128\n"
              "Sectors: 1040\nOutput file 'result.bin' (XFD)\nDone.\n");
    EXPECT_EQ(testsupport::readFile(dir_ / "result.bin"), fixtures::PackedBody(1040, 128));
    EXPECT_FALSE(Exists("ignored.bin"));
}

TEST_F(Cli, TestOnlyWritesNothing) {
    Put("disk.atr", sdAtr_);
    // -test wins over -xfd: the image is loaded and the run ends there.
    RunResult r = Run({"-test", "-xfd", "disk.atr"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "Input file 'disk.atr' (ATR)\nFile loaded OK.\n");
    EXPECT_EQ(Names(), std::vector<std::string>{"disk.atr"});
}

TEST_F(Cli, SameNameNeedsOverwrite) {
    Put("disk.atr", sdAtr_);
    // An ATR source without a format switch gives an ATR, so source and destination are the same
    // file and only the overwrite check protects it.
    RunResult r = Run({"disk.atr"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out,
              "Input file 'disk.atr' (ATR)\nOutput file 'disk.atr' (ATR)\n"
              "Error! ATR: File already exists! 'disk.atr'\n");
    EXPECT_EQ(testsupport::readFile(dir_ / "disk.atr"), sdAtr_);

    // With -over the image is written over itself and keeps its data; a
    // header that named a wrong length is written right.
    Bytes longer = sdAtr_;
    fixtures::Append(longer, Bytes(50, 9));
    Put("disk.atr", longer);
    // The header accounts for 92176 bytes but the file has 92226, so the length repair runs and
    // drops the 50 extra bytes. The source has to be read completely before the destination is
    // opened for writing, because they are one file.
    RunResult over = Run({"-over", "-autorepair", "disk.atr"});
    EXPECT_EQ(over.exitCode, 0) << over.out;
    EXPECT_EQ(testsupport::readFile(dir_ / "disk.atr"), sdAtr_);
    EXPECT_EQ(Names(), std::vector<std::string>{"disk.atr"});
}

TEST_F(Cli, BatchWithAndWithoutErrstop) {
    // The body is 720 * 256 = 184320 bytes, as its header says, so the complaint is about the
    // arrangement alone: method 1 puts a gap after each boot sector, where a packed ATR has none.
    Put("bad.atr", fixtures::WithAtrHeader(fixtures::FullSizeBody(720, 1), 256));
    Put("good.atr", sdAtr_);
    const std::string badReport =
        "Input file 'bad.atr' (ATR)\nLoad failed because:\n"
        "ATR: Format violated. First three sectors are not $80 long!\n\n";

    RunResult stop = Run({"-batch", "-errstop", "-norepair", "-xfd", "bad.atr", "good.atr"});
    EXPECT_EQ(stop.exitCode, 1);
    EXPECT_EQ(stop.out, badReport);
    EXPECT_FALSE(Exists("good.xfd"));
    EXPECT_FALSE(Exists("bad.xfd"));

    // -b is the short form of -batch. The failure is still reported in full but no longer keeps
    // the second file from being converted.
    RunResult go = Run({"-b", "-norepair", "-xfd", "bad.atr", "good.atr"});
    EXPECT_EQ(go.exitCode, 0);
    EXPECT_EQ(go.out,
              badReport + "Input file 'good.atr' (ATR)\nOutput file 'good.xfd' (XFD)\n\nDone.\n");
    EXPECT_EQ(testsupport::readFile(dir_ / "good.xfd"), sd_);
    EXPECT_FALSE(Exists("bad.xfd"));

    // Only the last file decides the status.
    std::filesystem::remove(dir_ / "good.xfd");
    RunResult last = Run({"-batch", "-norepair", "-xfd", "good.atr", "bad.atr"});
    EXPECT_EQ(last.exitCode, 1);
    EXPECT_TRUE(Exists("good.xfd"));
    EXPECT_EQ(last.out.find("Done."), std::string::npos);
}

TEST_F(Cli, MissingAndUnknownSources) {
    // The format must come from the extension here, as there is no content to look at. That is why
    // a missing file is still announced as an ATR.
    RunResult missing = Run({"nothere.atr"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(
        missing.out,
        "Input file 'nothere.atr' (ATR)\nLoad failed because:\nATR: Can't open 'nothere.atr'\n");
    EXPECT_EQ(missing.err, "Imorph v1.07\n");

    Put("notes.txt", Bytes(1000, 'a'));
    RunResult unknown = Run({"notes.txt"});
    EXPECT_EQ(unknown.exitCode, 1);
    EXPECT_EQ(unknown.out, "Unable to determine format of disk image 'notes.txt'!\n");
    EXPECT_EQ(Names(), std::vector<std::string>{"notes.txt"});
}

TEST_F(Cli, AFifoSourceIsTurnedDownWithoutWaitingForAWriter) {
    // Opening a FIFO for reading normally blocks until something opens it for writing, and nothing
    // does here. The program has to answer as it does for a missing file.
    ASSERT_EQ(::mkfifo((dir_ / "pipe.atr").c_str(), 0600), 0);
    RunOptions options;
    options.cwd = dir_.path();
    options.timeoutSeconds = 20;  // only a safety net: the run ends at once
    RunResult r = testsupport::run(PROGRAM_PATH, {"-test", "pipe.atr"}, options);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out,
              "Input file 'pipe.atr' (ATR)\nLoad failed because:\nATR: Can't open 'pipe.atr'\n");
}

TEST_F(Cli, HelpAndInvalidSwitches) {
    std::string usage;
    // The program's own names end with status 1, the GNU names with 0.
    const struct {
        const char* option;
        int status;
    } helps[] = {{"-help", 1}, {"/help", 1}, {"-?", 1}, {"/?", 1}, {"-h", 0}, {"--help", 0}};
    for (const auto& [help, status] : helps) {
        // disk.atr does not exist, yet no load error appears: help ends the run before a source is
        // opened.
        RunResult r = Run({help, "disk.atr"});
        // The first run sets the reference, so the other spellings, and the run without a source
        // further down, must print the same text.
        if (usage.empty()) usage = r.out;
        EXPECT_EQ(r.out, usage) << help;
        EXPECT_EQ(r.exitCode, status) << help;
        EXPECT_EQ(r.out.rfind(kUsageStart, 0), 0u) << help;
        EXPECT_EQ(r.err, "") << help;
    }
    Put("disk.xfd", sd_);
    // Switches are case-sensitive. The bad one follows a valid source, so the absent disk.atr
    // shows that the command line is checked before conversion starts.
    RunResult bad = Run({"disk.xfd", "-Help"});
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_EQ(bad.out, "Invalid switch: -Help\n");
    EXPECT_EQ(bad.err, "");
    EXPECT_FALSE(Exists("disk.atr"));

    RunResult none = Run({"-v"});
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_EQ(none.out, usage);
    EXPECT_EQ(none.err, "");
}

TEST_F(Cli, VersionPrintsTheNameAndVersionAndExitsZero) {
    Put("disk.xfd", sd_);
    // As with help, the run ends before the source is converted. This line goes to standard
    // output, and the banner that conversions print to standard error is left out.
    RunResult r = Run({"--version", "disk.xfd"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "imorph 1.0\n");
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(Exists("disk.atr"));
}

TEST_F(Cli, AbsoluteSourcePaths) {
    Put("abs.xfd", sd_);
    // The path starts with a slash, as /help and /? do, so the program must tell a path from a
    // switch.
    std::string source = (dir_ / "abs.xfd").string();
    RunResult r = Run({source});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(testsupport::readFile(dir_ / "abs.atr"), sdAtr_);
}

TEST_F(Cli, RepairAnsweredThroughStandardInput) {
    // Three boot sectors and three empty blocks take 768 bytes and the other 1097 sectors 280832,
    // together 1100 * 256 = 281600. The repaired ATR lacks the 384 empty bytes.
    Bytes full = fixtures::FullSizeBody(1100, 2);
    Put("full.xfd", full);
    // A single key without a newline is enough as the answer.
    RunResult r = Run({"full.xfd"}, "2");
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(r.out,
              "Invalid DD ATR file encountered.\nChoose repair method:\n"
              "1) Sector, gap, sector, gap, sector, gap, data\n"
              "2) Three sectors, three empty sectors, data\n3) Data, three empty sectors\n"
              "4) Don't repair\n(Method 2 looks best)\n\n"
              "Input file 'full.xfd' (XFD)\nOutput file 'full.atr' (ATR)\nDone.\n");
    EXPECT_EQ(testsupport::readFile(dir_ / "full.atr"),
              fixtures::WithAtrHeader(fixtures::PackedBody(1100, 256), 256));
}

TEST_F(Cli, EndOfInputAnswersDontRepair) {
    Put("full.xfd", fixtures::FullSizeBody(1100, 1));
    // The first number in the message, 00044C00, is the file length: 1100 * 256 = 281600.
    RunResult r = Run({"full.xfd"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(
        r.out.find("(Method 1 looks best)\n\nInput file 'full.xfd' (XFD)\nLoad failed because:\n"
                   "XFD: Format violated: (00044C00 != 00044D00)\n"),
        std::string::npos)
        << r.out;
    EXPECT_FALSE(Exists("full.atr"));

    Bytes longer = sdAtr_;
    fixtures::Append(longer, Bytes(100, 5));
    Put("long.atr", longer);
    // A newline does not count as an answer, so the program reads on, meets end of input and
    // leaves the image unrepaired. The 100 extra bytes turn $16810 into $16874, and 000002D0 is
    // the 720 sectors.
    RunResult len = Run({"-xfd", "long.atr"}, "\n");
    EXPECT_EQ(len.exitCode, 1);
    EXPECT_EQ(
        len.out,
        "ATR with invalid length encountered.\nShould be: $00016810. Is: $00016874.\n"
        "Choose:\n1) Change file length (shorten/pad)\n2) Change header info\n3) Don't repair\n"
        "Input file 'long.atr' (ATR)\nLoad failed because:\n"
        "ATR: Invalid length! 00016810 <> 00016874 (000002D0)\n");
    EXPECT_FALSE(Exists("long.xfd"));

    // One key per question: a batch of two damaged images takes two answers.
    Put("long2.atr", longer);
    // The x and the space are skipped as invalid, which leaves 1 for the first image and 2 for the
    // second. Both repairs give the same XFD, as 100 surplus bytes do not make up a 128-byte
    // sector.
    RunResult both = Run({"-batch", "-xfd", "long.atr", "long2.atr"}, "x1 2");
    EXPECT_EQ(both.exitCode, 0) << both.out;
    EXPECT_EQ(testsupport::readFile(dir_ / "long.xfd"), sd_);
    EXPECT_EQ(testsupport::readFile(dir_ / "long2.xfd"), sd_);
}

TEST_F(Cli, ClassicPadsToAClassicSize) {
    Put("small.xfd", fixtures::PackedBody(707, 128));
    RunResult r = Run({"-classic", "-xfd", "small.xfd", "padded.xfd"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    Bytes expected = fixtures::PackedBody(707, 128);
    // 707 sectors are 90496 bytes, and 13 sectors of zeros bring them to 92160.
    expected.resize(720 * 128, 0);
    EXPECT_EQ(testsupport::readFile(dir_ / "padded.xfd"), expected);
}

TEST_F(Cli, AFailedSaveLeavesNoFile) {
    Put("disk.xfd", sd_);
    RunResult r = Run({"disk.xfd", "missing/dir/out.atr"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out,
              "Input file 'disk.xfd' (XFD)\nOutput file 'missing/dir/out.atr' (ATR)\n"
              "Error! ATR: Can't create 'missing/dir/out.atr' (No such file or directory)\n");
    // The full listing shows that neither a partial file nor the missing directories were created.
    EXPECT_EQ(Names(), std::vector<std::string>{"disk.xfd"});
}

constexpr std::size_t kFlagByte = 15;

Bytes FlagTestBody() {
    return fixtures::PackedBody(720, 128);
}

/// An ATR whose file is `extra` bytes longer than its header says.
Bytes LongAtr(std::uint8_t flags, std::size_t extra) {
    // The header is built before the file grows, so it keeps naming the 5760 paragraphs (92160
    // bytes) of the body while the file holds more. That mismatch is what triggers the length
    // repair.
    Bytes atr = fixtures::WithAtrHeader(FlagTestBody(), 128, flags);
    atr.resize(atr.size() + extra, 0x55);
    return atr;
}

// Byte 15 of the ATR header after every way imorph writes an ATR. Emulators
// take any value but 0 for a write-protected disk, so an image converted from
// another format is writable, and an ATR converted or repaired into an ATR
// keeps the protection it had.
TEST_F(Cli, FlagByteOfEveryWriterOfAnAtr) {
    // The other formats are made from a protected ATR, so a byte that leaked
    // through them would show.
    Put("protected.atr", fixtures::WithAtrHeader(FlagTestBody(), 128, 0x01));
    // Each run names its output after the source, giving protected.xfd, .scp, .dcm and .di for the
    // cases below. A failure here ends the test, since those cases would have nothing to read.
    for (const char* format : {"-xfd", "-scp", "-dcm", "-di"}) {
        RunResult made = Run({format, "protected.atr"});
        ASSERT_EQ(made.exitCode, 0) << format << made.out;
    }
    Put("open.atr", fixtures::WithAtrHeader(FlagTestBody(), 128, 0x00));
    // A value other than 0 and 1 shows that the byte is copied as it is and not reduced to a yes
    // or no.
    Put("odd.atr", fixtures::WithAtrHeader(FlagTestBody(), 128, 0x5A));
    Put("long1.atr", LongAtr(0x01, 100));
    Put("long0.atr", LongAtr(0x00, 100));
    Put("longff.atr", LongAtr(0xFF, 100));

    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string input;  ///< the answer to a repair menu
        const char* output;
        std::uint8_t flags;
    };
    // The cases share one directory and run in order. The batch case has to stay last: it
    // overwrites protected.atr and long1.atr, which earlier cases read. In a batch both names are
    // sources, and each output takes its name from its source, hence the -over.
    const Case cases[] = {
        {"ATR with 0", {"open.atr", "a.atr"}, "", "a.atr", 0x00},
        {"ATR with 1", {"protected.atr", "b.atr"}, "", "b.atr", 0x01},
        {"ATR with another value", {"odd.atr", "c.atr"}, "", "c.atr", 0x5A},
        {"ATR over itself", {"-over", "odd.atr"}, "", "odd.atr", 0x5A},
        {"XFD", {"protected.xfd", "x.atr"}, "", "x.atr", 0x00},
        {"SCP", {"protected.scp", "s.atr"}, "", "s.atr", 0x00},
        {"DCM", {"protected.dcm", "d.atr"}, "", "d.atr", 0x00},
        {"DI", {"protected.di", "i.atr"}, "", "i.atr", 0x00},
        {"auto repair of a protected ATR", {"-autorepair", "long1.atr", "r1.atr"}, "", "r1.atr",
         0x01},
        {"repair by changing the length", {"long0.atr", "r2.atr"}, "1", "r2.atr", 0x00},
        {"repair by changing the header", {"longff.atr", "r3.atr"}, "2", "r3.atr", 0xFF},
        {"batch", {"-batch", "-autorepair", "-over", "protected.xfd", "long1.atr"}, "",
         "long1.atr", 0x01},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunResult r = Run(c.args, c.input);
        ASSERT_EQ(r.exitCode, 0) << r.out;
        const Bytes file = testsupport::readFile(dir_ / c.output);
        // Guards the indexing and iterator ranges below, which need 16 + 92160 bytes. It is a
        // lower bound, so bytes after the last sector are not judged here.
        ASSERT_GE(file.size(), 16u + 720u * 128u);
        EXPECT_EQ(file[kFlagByte], c.flags);
        // Bytes 7 to 14 are written as zeros whatever the source had.
        EXPECT_EQ(Bytes(file.begin() + 7, file.begin() + 15), Bytes(8, 0));
        EXPECT_EQ(Bytes(file.begin() + 16, file.begin() + 16 + 720 * 128), FlagTestBody());
    }
    // The batch's first file, the XFD, replaced the protected ATR with a
    // writable one: the XFD carries no protection.
    EXPECT_EQ(testsupport::readFile(dir_ / "protected.atr")[kFlagByte], 0x00);
}

}  // namespace
