/*
 * Tests the command line, the format tables and the file conversion behind the imorph program. The
 * option tests go through Parse, which runs ParseOptions on a made-up argument list and returns
 * the settings with the captured output. The file tests share a fixture with a temporary directory
 * and a console; they write a small disk image there and compare the printed text, the verdict or
 * the resulting file. The expected help text comes from PrintUsage itself, so its wording is
 * pinned in one test and reused in the others.
 */
#include "driver.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "console.h"
#include "image_fixtures.h"
#include "test_support.h"

namespace {

using fixtures::Bytes;
using testsupport::TempDir;

struct Parsed {
    bool proceed = false;
    ConverterSettings settings;
    std::string out;
    std::string err;
};

// Returns what the parser left behind even when it stopped, so a test can check the settings
// gathered up to that point. The argument list has exactly argc entries and no null pointer after
// them, so ParseOptions must go by the count.
Parsed Parse(std::vector<std::string> args) {
    // The program name goes in before the pointers are collected: a later insert could move the
    // strings and leave argv dangling.
    args.insert(args.begin(), "imorph");
    std::vector<const char*> argv;
    for (const auto& a : args) argv.push_back(a.c_str());
    Parsed p;
    StringConsole console;
    p.proceed = ParseOptions(static_cast<int>(argv.size()), argv.data(), p.settings, console);
    p.out = console.Out();
    p.err = console.Err();
    return p;
}

std::string Usage() {
    StringConsole console;
    PrintUsage(console);
    return console.Out();
}

TEST(Driver, UsageTextHasTheBannerAndFourteenOptionLines) {
    std::istringstream lines(Usage());
    std::vector<std::string> all;
    for (std::string line; std::getline(lines, line);) all.push_back(line);
    ASSERT_EQ(all.size(), 4u + 14u);
    EXPECT_EQ(all[0], "Imorph v1.07");
    EXPECT_EQ(all[1], "Converts between XFD-SCP-ATR-DCM-DI formats.");
    EXPECT_EQ(all[2], "");
    EXPECT_EQ(all[3], "Usage:  Imorph [options] sourcefile [destfile]");
    EXPECT_EQ(all[4], "-help         -this help");
    EXPECT_EQ(all[17], "-classic      -force to create 'classic' disk formats");
    // Every option the help names is one the parser takes.
    for (std::size_t i = 5; i < all.size(); ++i) {
        // The option name ends at the first space. The loop starts at 5 because entry 4 is -help,
        // which ends the parse with proceed false.
        std::string option = all[i].substr(0, all[i].find(' '));
        SCOPED_TRACE(option);
        Parsed p = Parse({option});
        EXPECT_TRUE(p.proceed);
        EXPECT_EQ(p.out, "");
    }
}

TEST(Driver, HelpPrintsTheUsageAndStops) {
    for (const char* help : {"-help", "/help", "-?", "/?", "-h", "--help"}) {
        SCOPED_TRACE(help);
        // The parse ends at the help switch: -v before it is accepted, while -bogus and file.atr
        // after it leave no error text and no file name.
        Parsed p = Parse({"-v", help, "-bogus", "file.atr"});
        EXPECT_FALSE(p.proceed);
        EXPECT_EQ(p.out, Usage());
        EXPECT_TRUE(p.settings.files.empty());
        EXPECT_EQ(p.err, "");
    }
}

TEST(Driver, VersionPrintsTheNameAndVersionAndStops) {
    Parsed p = Parse({"a.atr", "--version", "-bogus", "b.atr"});
    EXPECT_FALSE(p.proceed);
    EXPECT_TRUE(p.settings.versionShown);
    EXPECT_EQ(p.out, "imorph 1.0\n");
    EXPECT_EQ(p.err, "");
    EXPECT_EQ(p.settings.files, std::vector<std::string>{"a.atr"});
    // Help and invalid switches are not --version; only the GNU names of the
    // help count as answered with status 0.
    EXPECT_FALSE(Parse({"-h"}).settings.versionShown);
    EXPECT_FALSE(Parse({"-bogus"}).settings.versionShown);
    EXPECT_TRUE(Parse({"-h"}).settings.gnuHelpShown);
    EXPECT_TRUE(Parse({"--help"}).settings.gnuHelpShown);
    EXPECT_FALSE(Parse({"-help"}).settings.gnuHelpShown);
    EXPECT_FALSE(Parse({"-?"}).settings.gnuHelpShown);
    EXPECT_FALSE(Parse({"-bogus"}).settings.gnuHelpShown);
}

// A leading slash does not settle what an argument is: /x.atr is refused here as a switch, while
// /tmp/two.xfd, with its second slash, passes as a file name in
// FileNamesKeepTheirOrderAmongOptions.
TEST(Driver, InvalidSwitchesStopTheParse) {
    // -h and --help are help; other spellings of them are not.
    for (const char* bad : {"-Help", "-XFD", "/Atr", "-", "-verbose", "/x.atr", "--HELP", "-H",
                            "--h", "/-help", "--Version", "-version"}) {
        SCOPED_TRACE(bad);
        // The trailing -help would add the usage text if the parse went on, so the exact match
        // below shows that it stops at the bad switch.
        Parsed p = Parse({"a.atr", bad, "b.atr", "-help"});
        EXPECT_FALSE(p.proceed);
        EXPECT_EQ(p.out, std::string("Invalid switch: ") + bad + "\n");
        EXPECT_EQ(p.settings.files, std::vector<std::string>{"a.atr"});
    }
}

TEST(Driver, OptionsFillTheSettings) {
    Parsed defaults = Parse({"in.atr"});
    ASSERT_TRUE(defaults.proceed);
    const ConverterSettings& d = defaults.settings;
    EXPECT_EQ(d.outputFormat, kFormatAtr);
    EXPECT_FALSE(d.verbose || d.batch || d.stopOnError || d.overwrite || d.autoRepair ||
                 d.testOnly || d.classic);
    EXPECT_TRUE(d.repair);

    struct Case {
        std::vector<std::string> args;
        // Points to the member a switch changes, so one loop can check different flags. The
        // expected value differs from the default in each row, so a switch that is accepted but
        // ignored fails.
        bool ConverterSettings::*flag;
        bool value;
    };
    const Case cases[] = {
        {{"-v"}, &ConverterSettings::verbose, true},
        {{"-batch"}, &ConverterSettings::batch, true},
        {{"/batchmode"}, &ConverterSettings::batch, true},
        {{"-b"}, &ConverterSettings::batch, true},
        {{"-errstop"}, &ConverterSettings::stopOnError, true},
        {{"-over"}, &ConverterSettings::overwrite, true},
        {{"/overwrite"}, &ConverterSettings::overwrite, true},
        {{"-autorepair"}, &ConverterSettings::autoRepair, true},
        {{"-norepair"}, &ConverterSettings::repair, false},
        {{"-test"}, &ConverterSettings::testOnly, true},
        {{"-classic"}, &ConverterSettings::classic, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        Parsed p = Parse(c.args);
        ASSERT_TRUE(p.proceed);
        EXPECT_EQ(p.settings.*c.flag, c.value);
    }
}

TEST(Driver, TheLastFormatOptionWins) {
    struct Case {
        std::vector<std::string> args;
        int format;
    };
    const Case cases[] = {
        {{"-xfd", "-scp"}, kFormatScp}, {{"-scp", "-xfd"}, kFormatXfd},
        {{"-x", "-a"}, kFormatAtr},     {{"/d"}, kFormatDcm},
        {{"-di"}, kFormatDi},           {{"-s", "-dcm", "-x"}, kFormatXfd},
    };
    for (const auto& c : cases) {
        Parsed p = Parse(c.args);
        ASSERT_TRUE(p.proceed);
        EXPECT_EQ(p.settings.outputFormat, c.format) << c.args[0];
    }
}

TEST(Driver, FileNamesKeepTheirOrderAmongOptions) {
    Parsed p = Parse({"one.atr", "-v", "/tmp/two.xfd", "-batch", "three", "./four"});
    ASSERT_TRUE(p.proceed);
    EXPECT_EQ(p.settings.files,
              (std::vector<std::string>{"one.atr", "/tmp/two.xfd", "three", "./four"}));
}

// The result has no directory: the part after the last slash loses what follows its last dot and
// takes the new extension. So a.b.c becomes a.b.scp, the dot in dir.d/file is not taken for an
// extension, and a name with nothing before its dot or nothing after the slash becomes "out".
TEST(Driver, OutputNames) {
    struct Case {
        const char* source;
        const char* extension;
        const char* expected;
    };
    const Case cases[] = {
        {"disk.xfd", "atr", "disk.atr"},     {"c:/images/game.dcm", "atr", "game.atr"},
        {".atr", "atr", "out.atr"},          {"images/.atr", "xfd", "out.xfd"},
        {"noext", "di", "noext.di"},         {"a.b.c", "scp", "a.b.scp"},
        {"dir.d/file", "dcm", "file.dcm"},   {"dir/", "atr", "out.atr"},
        {"/abs/path/x.ATR", "xfd", "x.xfd"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MakeOutputName(c.source, c.extension), c.expected) << c.source;
}

// Codes 2 and 4 have a name and an extension but no image class, so a caller must check CreateDisk
// for null even when FormatName knows the code.
TEST(Driver, FormatTable) {
    struct Case {
        int code;
        const char* name;
        const char* extension;
    };
    const Case cases[] = {
        {1, "ATR", "atr"},  {2, "ATRb", "atr"},  {3, "XFD", "xfd"}, {4, "XFDb", "xfd"},
        {5, "SCP", "scp"},  {6, "DCM", "dcm"},   {7, "DI", "di"},   {0, "None", "xxx"},
        {8, "None", "xxx"}, {-1, "None", "xxx"},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(FormatName(c.code), c.name) << c.code;
        EXPECT_STREQ(FormatExtension(c.code), c.extension) << c.code;
    }
    for (int code : {kFormatAtr, kFormatXfd}) EXPECT_NE(CreateDisk(code), nullptr) << code;
    for (int code : {0, int{kFormatAtrB}, int{kFormatXfdB}, 8})
        EXPECT_EQ(CreateDisk(code), nullptr) << code;
    // XFD comes last: it is bare sector data without a signature, so formats that can be told by
    // their header get the first look.
    auto order = ProbeOrder();
    EXPECT_EQ(std::vector<int>(order.begin(), order.end()),
              (std::vector<int>{kFormatAtr, kFormatDi, kFormatDcm, kFormatScp, kFormatXfd}));
}

class DriverFiles : public ::testing::Test {
  protected:
    std::string Write(const std::string& name, const Bytes& bytes) {
        testsupport::writeFile(dir_ / name, bytes);
        return (dir_ / name).string();
    }

    TempDir dir_;
    StringConsole console_;
};

// The input is loaded and reported before the missing output class matters, so the input line
// stands on Out and the failure on Err, and the destination is not created.
TEST_F(DriverFiles, OutputFormatWithoutImageClass) {
    std::string source = Write("d.xfd", fixtures::PackedBody(720, 128));
    ConverterSettings settings;
    settings.outputFormat = kFormatAtrB;
    std::string destination = (dir_ / "d.atr").string();
    EXPECT_FALSE(ConvertFile(source, destination, settings, console_));
    EXPECT_EQ(console_.Out(), "Input file '" + source + "' (XFD)\n");
    EXPECT_EQ(console_.Err(), "Can't create such image!\n");
    EXPECT_FALSE(std::filesystem::exists(destination));
}

// The verbose lines describe the 707 sectors as read; the padding to 720 shows only in the output
// file.
TEST_F(DriverFiles, ClassicPadsTheOutputAndVerboseShowsTheInput) {
    std::string source = Write("small.xfd", fixtures::PackedBody(707, 128));
    ConverterSettings settings;
    settings.classic = true;
    settings.verbose = true;
    std::string destination = (dir_ / "small.atr").string();
    ASSERT_TRUE(ConvertFile(source, destination, settings, console_));
    EXPECT_EQ(console_.Out(), "Input file '" + source +
                                  "' (XFD)\nSides: 1\nTracks: 1\nSecPerTrack: 707\n"
                                  "BytesPerSec: 128\nSectors: 707\nOutput file '" +
                                  destination + "' (ATR)\n");
    Bytes file = testsupport::readFile(destination);
    ASSERT_EQ(file.size(), 16u + 720u * 128u);
    Bytes expected = fixtures::WithAtrHeader(fixtures::PackedBody(707, 128), 128);
    expected.resize(16 + 720 * 128, 0);
    // 5760 is 0x1680, stored low byte first at offsets 2 and 3.
    expected[2] = 0x80;  // 720 sectors: 5760 paragraphs
    expected[3] = 0x16;
    EXPECT_EQ(file, expected);
}

// The verdict separates a file that no format recognises from one that a format recognises but
// cannot load as it stands.
TEST_F(DriverFiles, LoadAnyFormatVerdicts) {
    ConverterSettings settings;
    LoadedInput unknown = LoadAnyFormat(Write("zeros.bin", Bytes(1000, 0)), settings, console_);
    EXPECT_EQ(unknown.verdict, LoadedInput::kUnknownFormat);
    EXPECT_EQ(unknown.disk, nullptr);
    EXPECT_EQ(console_.Out(), "Unable to determine format of disk image '" +
                                  (dir_ / "zeros.bin").string() + "'!\n");

    StringConsole other;
    std::string full =
        Write("full.atr", fixtures::WithAtrHeader(fixtures::FullSizeBody(720, 1), 256));
    // With repair off, the recognised ATR counts as broken and the reason is printed. The same
    // file loads further down with automatic repair, where the empty output shows that no question
    // was asked.
    settings.repair = false;
    LoadedInput broken = LoadAnyFormat(full, settings, other);
    EXPECT_EQ(broken.verdict, LoadedInput::kBroken);
    EXPECT_EQ(other.Out(), "Input file '" + full +
                               "' (ATR)\nLoad failed because:\n"
                               "ATR: Format violated. First three sectors are not $80 long!\n");

    StringConsole third;
    settings.repair = true;
    settings.autoRepair = true;
    LoadedInput repaired = LoadAnyFormat(full, settings, third);
    ASSERT_EQ(repaired.verdict, LoadedInput::kLoaded);
    EXPECT_EQ(repaired.format, kFormatAtr);
    EXPECT_EQ(repaired.disk->SectorCount(), 720);
    EXPECT_EQ(third.Out(), "");
}

TEST_F(DriverFiles, RepairQuestionsUseTheRunsConsole) {
    std::string full = Write("full.xfd", fixtures::FullSizeBody(1100, 2));
    // By default repair is on and autoRepair off, so the load asks how to repair, and this one key
    // is the answer. No key left over means the question was read from the console passed to
    // ConvertFile.
    StringConsole console("2");
    ConverterSettings settings;
    settings.testOnly = true;
    ASSERT_TRUE(ConvertFile(full, "unused", settings, console));
    EXPECT_NE(console.Out().find("(Method 2 looks best)\n\n"), std::string::npos);
    EXPECT_EQ(console.KeysLeft(), 0u);
    EXPECT_NE(console.Out().find("File loaded OK.\n"), std::string::npos);
}

// The probe without questions refuses what it would have asked about, reads
// no key and prints nothing; what needs no answer loads as before.
TEST_F(DriverFiles, ProbeWithoutQuestions) {
    // The 16 header bytes and 720 * 128 = 92160 data bytes make a sound length of 92176, or
    // 0x16810. The 100 bytes added next make it 0x16874; the expected message names both, and
    // 0x2D0 is the 720 sectors.
    Bytes longAtr = fixtures::WithAtrHeader(fixtures::PackedBody(720, 128), 128);
    longAtr.resize(longAtr.size() + 100, 0x55);
    struct Case {
        const char* name;
        Bytes image;
        bool autoRepair;
        LoadedInput::Verdict verdict;
        // Tells a load that stopped at a repair question from one that is broken outright, as the
        // DCM cut short is.
        bool declined;
        const char* message;
    };
    const Case cases[] = {
        {"full-size XFD", fixtures::FullSizeBody(1100, 2), false, LoadedInput::kBroken, true,
         "XFD: Format violated: (00044C00 != 00044D00)"},
        {"full-size ATR", fixtures::WithAtrHeader(fixtures::FullSizeBody(720, 1), 256), false,
         LoadedInput::kBroken, true,
         "ATR: Format violated. First three sectors are not $80 long!"},
        {"ATR of the wrong length", longAtr, false, LoadedInput::kBroken, true,
         "ATR: Invalid length! 00016810 <> 00016874 (000002D0)"},
        {"ATR of the wrong length, auto repair", longAtr, true, LoadedInput::kLoaded, false, ""},
        {"DCM cut short", Bytes{0xFA, 0x01, 0x00}, false, LoadedInput::kBroken, false,
         "DCM: EOF before end block."},
        {"sound XFD", fixtures::PackedBody(720, 128), false, LoadedInput::kLoaded, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Write("image", c.image);
        // Two keys are ready so that a stray read shows up as a lower count.
        StringConsole console("12");
        LoadedInput input = ProbeFormatsWithoutQuestions(path, c.autoRepair, console);
        EXPECT_EQ(input.verdict, c.verdict);
        EXPECT_EQ(input.repairDeclined, c.declined);
        EXPECT_EQ(input.message, c.message);
        EXPECT_EQ(console.Out(), "");
        EXPECT_EQ(console.KeysLeft(), 2u);
    }
}

// ParseOptions accepts these switches on their own, so the usage text and the status 1 come from
// RunImorph finding no file name.
TEST(DriverRun, NoFileNamePrintsTheUsage) {
    StringConsole console;
    const char* argv[] = {"imorph", "-v", "-xfd"};
    EXPECT_EQ(RunImorph(3, argv, console), 1);
    EXPECT_EQ(console.Out(), Usage());
    EXPECT_EQ(console.Err(), "");
}

}  // namespace
