// The unboxkit program run as a process: what a user sees.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "fixtures.h"
#include "unboxkit_process.h"

namespace {

namespace fs = std::filesystem;
using fixtures::Bytes;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

using unboxkitprocess::kBanner;
using unboxkitprocess::unboxkit;
// The expected texts are whole outputs, banner included, so a single stray line fails the
// comparison. kBanner is an inline variable defined in a header included above, which is why it is
// already initialised when this constant and kError are built from it.
const std::string kUsage = kBanner +
                           "usage: unboxkit atrname.atr file\n"
                           "\n";
// What standard output holds after a failed extraction, whatever the cause; the cause itself is
// checked separately on standard error. A bad UNBOXKIT_BOOT is the exception and has its own text
// on standard output.
const std::string kError = kBanner + "Error encountered in extracting\n\n";

/// `bytes` from offset `from` on.
Bytes slice(const Bytes& bytes, std::size_t from) {
    // `from` must not exceed the size, since nothing checks it here. The cast gives the signed
    // offset that iterator arithmetic works with. Called with 16 it drops the ATR header and
    // leaves the bare sectors of an XFD.
    return Bytes(bytes.begin() + static_cast<long>(from), bytes.end());
}

/// A 256-byte XFD disk of 1100 sectors whose three boot sectors each take
/// a whole 256-byte slot: damage that imorph repairs, and unboxkit does not.
Bytes fullSizeXfd() {
    // 1100 * 256 is 281600 bytes, or 0x44C00, the first number in the message expected for this
    // image. A change of the sector count or the sector size has to be carried over to that
    // message.
    Bytes body(1100 * 256, 0x33);
    // Clears the second half of each boot slot and leaves 0x33 in the first: for s = 1 that is
    // bytes 384 to 511 of the image.
    for (std::size_t s = 0; s < 3; ++s) std::fill_n(body.begin() + s * 256 + 128, 128, 0);
    return body;
}

// Counts the direct entries of the directory without descending, so a subfolder counts as one
// whatever it holds.
std::size_t entries(const TempDir& dir) {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()));
}

TEST(UnboxkitProgram, WrongArgumentCountShowsBannerAndUsageOnly) {
    // No argument, one and three: the counts around the two that the program accepts.
    const std::vector<std::vector<std::string>> argLists = {
        {}, {"game.atr"}, {"game.atr", "game.xex", "extra"}};
    for (const auto& args : argLists) {
        // The number of arguments labels a failure, as all the passes share the same checks.
        SCOPED_TRACE(args.size());
        TempDir dir;
        writeFile(dir / "game.atr", fixtures::matchingImage(1000));
        auto r = unboxkit(dir, args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, kUsage);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(entries(dir), 1u);  // nothing written
    }
}

// The output name must appear in the message exactly as typed, neither normalised nor made
// absolute, while the file itself lands where the path leads. The folder sub has to exist, because
// the system resolves each part of the path before it follows the "..".
TEST(UnboxkitProgram, ExtractsAndNamesTheOutputAsTyped) {
    TempDir dir;
    Bytes image = fixtures::matchingImage(1000);
    writeFile(dir / "game.atr", image);
    fs::create_directory(dir / "sub");

    auto r = unboxkit(dir, {"game.atr", "./sub/../GAME.XEX"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out,
              kBanner + "No errors, ./sub/../GAME.XEX extracted successfully (1000 bytes)\n\n");
    EXPECT_EQ(r.err, "");
    // The file starts at offset 400: 16 bytes of ATR header and three boot sectors of 128 bytes.
    // With a length of 1000 it ends before offset 1400, and any padding behind it must not be
    // copied.
    EXPECT_EQ(readFile(dir / "GAME.XEX"), Bytes(image.begin() + 400, image.begin() + 1400));
}

TEST(UnboxkitProgram, ReplacesAnExistingOutput) {
    TempDir dir;
    writeFile(dir / "game.atr", fixtures::matchingImage(10));
    // The old output is longer than the new one on purpose: if it were overwritten without being
    // truncated, 2990 bytes of 0x42 would remain behind the 10 new ones.
    writeFile(dir / "out.xex", Bytes(3000, 0x42));
    auto r = unboxkit(dir, {"game.atr", "out.xex"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, kBanner + "No errors, out.xex extracted successfully (10 bytes)\n\n");
    EXPECT_EQ(readFile(dir / "out.xex"), fixtures::content(10));
}

TEST(UnboxkitProgram, FailuresPrintTheOneMessage) {
    // A boot area of zeros but for two bytes, so it differs from the built-in one. The same area
    // serves the ATR case and the XFD case below.
    unboxkit::BootArea dos{};
    dos[1] = 3;
    dos[3] = 7;
    // The cause goes to standard error, one line after the message.
    struct Case {
        const char* name;
        Bytes image;
        // Whether out.xex exists after the failure. It does where the boot area matched and only
        // the file's data fell short; the other cases fail before an output is created.
        bool outputExpected;
        // Read only when outputExpected is set; the zeros in the other cases are fillers.
        std::size_t outputSize;
        const char* cause;
    };
    // In "ends early" the image declares 1000 bytes but carries 500, and those 500 stay in the
    // output. The XFD cases are recognised without a header, so they show that the checks behind
    // the format detection apply to them too.
    const Case cases[] = {
        {"length zero", fixtures::matchingImage(0), true, 0,
         "game.atr: the boot disk carries an empty file (length 0)"},
        {"ends early",
         fixtures::makeImage(unboxkit::kBuiltInBootArea, 1000, fixtures::content(500)), true, 500,
         "game.atr: ends after 500 of the file's 1000 bytes"},
        {"other boot area", fixtures::makeImage(dos, 1000, fixtures::content(1024)), false, 0,
         "game.atr: not a single-file boot disk of this loader"},
        {"no magic", Bytes(1424, 0), false, 0, "game.atr: not a disk image of a known format"},
        {"shorter than 16", Bytes{0x96, 0x02, 0x00}, false, 0,
         "game.atr: too short for a disk image"},
        {"shorter than 400", fixtures::imagePrefix(300), false, 0,
         "game.atr: ends inside the boot sectors"},
        {"XFD of another boot area", slice(fixtures::makeImage(dos, 1000, Bytes(1024, 1)), 16),
         false, 0, "game.atr: not a single-file boot disk of this loader"},
        {"XFD whose boot sectors take 256 bytes each", fullSizeXfd(), false, 0,
         "game.atr: damaged image: XFD: Format violated: (00044C00 != 00044D00) "
         "(imorph can repair it)"},
        {"DCM with an unknown block type", Bytes{0xFA, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                0x00, 0x00, 0x00, 0x00, 0x00},
         false, 0,
         "game.atr: damaged image: DCM: 00 is an unknown block type. File may be corrupt."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        writeFile(dir / "game.atr", c.image);
        auto r = unboxkit(dir, {"game.atr", "out.xex"});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, kError);
        EXPECT_EQ(r.err, std::string("unboxkit: ") + c.cause + "\n");
        // A fatal check, because file_size() throws when the file does not exist. It leaves the
        // whole test, so the cases after a mismatch do not run.
        ASSERT_EQ(fs::exists(dir / "out.xex"), c.outputExpected);
        if (c.outputExpected) {
            EXPECT_EQ(fs::file_size(dir / "out.xex"), c.outputSize);
        }
    }
}

TEST(UnboxkitProgram, MissingImageAndSameFileOutputFail) {
    TempDir dir;
    auto missing = unboxkit(dir, {"none.atr", "out.xex"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.out, kError);
    EXPECT_EQ(missing.err, "unboxkit: none.atr: No such file or directory\n");
    EXPECT_FALSE(fs::exists(dir / "out.xex"));

    Bytes image = fixtures::matchingImage(1000);
    writeFile(dir / "game.atr", image);
    // The second name is spelled differently from the first, so comparing the two strings would
    // not reveal that they are one file. The image is then read back in full to show that it was
    // not truncated.
    auto same = unboxkit(dir, {"game.atr", "./game.atr"});
    EXPECT_EQ(same.exitCode, 1);
    EXPECT_EQ(same.out, kError);
    EXPECT_EQ(same.err, "unboxkit: ./game.atr: is the image itself, which writing would empty\n");
    EXPECT_EQ(readFile(dir / "game.atr"), image);
}

// Failures of the files around the image: the message stays the one the
// program always gives, and the next line on standard error names the file
// and the system's reason.
TEST(UnboxkitProgram, FailuresOfTheFilesSayWhy) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* cause;
    };
    // Relative names are resolved in the temporary directory, the working directory of the run.
    // The FIFO has no writer: a plain blocking open for reading would wait there for ever, so the
    // program has to find out the file type without hanging.
    const Case cases[] = {
        {"missing image", {"none.atr", "out.xex"}, "none.atr: No such file or directory"},
        {"image in a missing folder", {"no/game.atr", "out.xex"},
         "no/game.atr: No such file or directory"},
        {"image that is a folder", {"folder", "out.xex"}, "folder: Is a directory"},
        {"image that is a FIFO", {"pipe", "out.xex"}, "pipe: not a regular file"},
        {"image that is a device", {"/dev/null", "out.xex"}, "/dev/null: not a regular file"},
        {"output in a missing folder", {"game.atr", "no/out.xex"},
         "no/out.xex: No such file or directory"},
        {"output that is a folder", {"game.atr", "folder"}, "folder: Is a directory"},
        {"output that is the image", {"game.atr", "game.atr"},
         "game.atr: is the image itself, which writing would empty"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const Bytes image = fixtures::matchingImage(1000);
        writeFile(dir / "game.atr", image);
        fs::create_directory(dir / "folder");
        // All three entries are made for every case, also where the arguments do not use them, so
        // that the count at the end is the same for the whole table.
        ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
        auto r = unboxkit(dir, c.args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, kError);
        EXPECT_EQ(r.err, std::string("unboxkit: ") + c.cause + "\n");
        EXPECT_EQ(readFile(dir / "game.atr"), image);
        // game.atr, folder and pipe; an out.xex left behind by a failed run would be a fourth.
        EXPECT_EQ(entries(dir), 3u);
    }
}

TEST(UnboxkitProgram, WriteFailureIsReportedAsAnError) {
    // Linux offers this device, whose writes fail with "No space left on device"; other systems
    // may lack it, and there the test is skipped.
    if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "/dev/full is not available here";
    TempDir dir;
    writeFile(dir / "game.atr", fixtures::matchingImage(1000));
    auto r = unboxkit(dir, {"game.atr", "/dev/full"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, kError);
    EXPECT_EQ(r.err, "unboxkit: /dev/full: No space left on device\n");
}

TEST(UnboxkitProgram, OverrideTakesTheBootAreaFromAnImageOrABareFile) {
    TempDir dir;
    unboxkit::BootArea maker = unboxkit::kBuiltInBootArea;
    // XOR with a nonzero value changes every byte it touches, here 13, 16, 19 and so on, so this
    // boot area cannot equal the built-in one. The first 13 bytes stay as they are.
    for (std::size_t i = 13; i < maker.size(); i += 3) maker[i] ^= 0x5A;
    Bytes image = fixtures::makeImage(maker, 700, fixtures::content(768));
    writeFile(dir / "game.atr", image);
    // Another image of the same maker, carrying another file, as the reference.
    writeFile(dir / "sample.atr", fixtures::makeImage(maker, 5, fixtures::content(128)));
    writeFile(dir / "boot.bin", Bytes(maker.begin(), maker.end()));

    // The control run: without the override this image is refused, so the successes below can only
    // come from UNBOXKIT_BOOT.
    auto builtIn = unboxkit(dir, {"game.atr", "a.xex"});
    EXPECT_EQ(builtIn.exitCode, 1);
    EXPECT_EQ(builtIn.out, kError);

    // sample.atr was made for a file of 5 bytes, yet 700 must come out: the reference decides only
    // whether the loader matches, and the length is taken from game.atr.
    for (const char* reference : {"sample.atr", "boot.bin"}) {
        SCOPED_TRACE(reference);
        auto r = unboxkit(dir, {"game.atr", "b.xex"}, {{"UNBOXKIT_BOOT", reference}});
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out, kBanner + "No errors, b.xex extracted successfully (700 bytes)\n\n");
        EXPECT_EQ(readFile(dir / "b.xex"), fixtures::content(700));
    }

    // With that override the images of the built-in loader no longer match.
    writeFile(dir / "own.atr", fixtures::matchingImage(100));
    // The override replaces the built-in reference and is not tried in addition to it.
    auto own = unboxkit(dir, {"own.atr", "c.xex"}, {{"UNBOXKIT_BOOT", "boot.bin"}});
    EXPECT_EQ(own.exitCode, 1);
    EXPECT_EQ(own.out, kError);
    EXPECT_FALSE(fs::exists(dir / "c.xex"));
}

TEST(UnboxkitProgram, EmptyOverrideMeansTheBuiltInReference) {
    TempDir dir;
    writeFile(dir / "game.atr", fixtures::matchingImage(100));
    auto r = unboxkit(dir, {"game.atr", "out.xex"}, {{"UNBOXKIT_BOOT", ""}});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, kBanner + "No errors, out.xex extracted successfully (100 bytes)\n\n");
}

TEST(UnboxkitProgram, BadOverrideIsAnErrorNeverAFallback) {
    TempDir dir;
    writeFile(dir / "game.atr", fixtures::matchingImage(100));  // matches the built-in one
    writeFile(dir / "short.bin", Bytes(100, 0));
    writeFile(dir / "cut.atr", fixtures::imagePrefix(399));
    fs::create_directory(dir / "folder");
    struct Case {
        const char* value;
        // A part of the message that tells the causes apart; the text around it is left open.
        const char* says;
    };
    // cut.atr is 399 bytes, one short of the header and boot sectors together, and short.bin is
    // too small for a bare boot area. missing.atr is never created.
    const Case cases[] = {
        {"missing.atr", "cannot open"},
        {"folder", "cannot read"},
        {"short.bin", "neither an ATR image"},
        {"cut.atr", "neither an ATR image"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        auto r = unboxkit(dir, {"game.atr", "out.xex"}, {{"UNBOXKIT_BOOT", c.value}});
        EXPECT_EQ(r.exitCode, 1);
        // rfind() with position 0 can match only at the start, so this tests that the output
        // begins with the banner and the variable's name and value.
        EXPECT_EQ(r.out.rfind(kBanner + "UNBOXKIT_BOOT=" + c.value + ": ", 0), 0u) << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("extracted successfully"), std::string::npos);
        // Unlike the failures of the image or the output, this one is explained on standard output
        // and leaves standard error empty.
        EXPECT_EQ(r.err, "");
        EXPECT_FALSE(fs::exists(dir / "out.xex"));
    }
}

}  // namespace
