// unpak run as a process on images the tests write: listing, checking,
// extraction with its rules, and hostile images.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>

#include "filesystems/volume.h"
#include "fs_fixtures.h"
#include "host_time.h"
#include "test_support.h"
#include "unpak_run.h"
#include "volume_tree.h"

namespace {

namespace fs = std::filesystem;
using fsfix::Bytes;
using fsfix::pattern;
using fsfix::SpartaWriter;
using testsupport::readFile;
using testsupport::run;
using testsupport::RunOptions;
using testsupport::TempDir;
using testsupport::writeFile;

using unpaktest::unpak;

/// A SpartaDOS disk: MAIN/READ.ME, GAMES/PAC.COM (dated), GAMES/OLD/DIG.COM.
Bytes spartaTree() {
    // The first argument of addFile and addDirectory is the parent directory: 0 is the root, other
    // values come from an earlier addDirectory, so a directory must be added before its contents.
    // The braced dates run day, month, two-digit year, hour, minute, second; {13, 1, 99, 18, 0, 0}
    // must come back as 1999-01-13 18:00.
    SpartaWriter w(720, 128);
    w.addFile(0, "READ", "ME", pattern(1000, 1), {13, 1, 99, 18, 0, 0});
    const std::size_t games = w.addDirectory(0, "GAMES", {2, 3, 24, 4, 5, 0});
    w.addFile(games, "PAC", "COM", pattern(9000, 2), {31, 12, 23, 23, 59, 30});
    const std::size_t old = w.addDirectory(games, "OLD");
    // Neither OLD nor DIG.COM is given a date, so the tests check no time for them.
    w.addFile(old, "DIG", "COM", pattern(10, 3));
    w.finish();
    // With true the image carries the 16-byte ATR header, which shifts every sector offset that
    // the check tests patch by hand. The .xfd images are written with false and have no header.
    return w.disk.image(true);
}

using hosttime::localTime;
using hosttime::mtime;

// Lists the tree without any option and looks for single lines rather than the whole output.
// Sizes, sector counts, dates and paths are pinned, while the exact number of free sectors is left
// open.
TEST(UnpakList, ShowsTheTreeWithSizesDatesAndTheFreeSectors) {
    TempDir dir;
    writeFile(dir / "tree.atr", spartaTree());
    const auto r = unpak({"tree.atr"}, dir.path());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The sector count includes the file's sector maps: 1000 bytes need 8 data sectors of 128
    // bytes plus 1 map sector, giving 9. Seconds of zero are left blank, but the column keeps its
    // width.
    EXPECT_NE(r.out.find("-rw      1000      9  1999-01-13 18:00     READ.ME\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("2024-03-02 04:05     GAMES/\n"), std::string::npos) << r.out;
    // 9000 bytes take 71 data sectors. A 128-byte map sector holds 62 entries after its two links,
    // so two maps are needed and the total is 73. The 30 seconds are not zero and therefore show.
    EXPECT_NE(r.out.find("9000     73  2023-12-31 23:59:30  GAMES/PAC.COM\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("GAMES/OLD/DIG.COM\n"), std::string::npos) << r.out;
    // A directory's own line comes before those of its contents. Both strings were looked for
    // above, so a missing one is reported there and not only as a wrong order.
    EXPECT_LT(r.out.find("GAMES/\n"), r.out.find("GAMES/PAC.COM"));
    // The leading newline makes the summary start a line of its own below the entries.
    EXPECT_NE(r.out.find("\nSpartaDOS, single density, "), std::string::npos) << r.out;
    EXPECT_EQ(r.out.back(), '\n');
    EXPECT_NE(r.out.rfind(" free sectors\n"), std::string::npos);
}

// No target is named, so the output directory comes from the image name without its extension:
// tree.atr goes to tree.
TEST(UnpakExtract, WritesTheTreeByteForByteWithDatesIntoTheImagesStem) {
    TempDir dir;
    writeFile(dir / "tree.atr", spartaTree());
    const auto r = unpak({"-x", "tree.atr"}, dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readFile(dir / "tree" / "READ.ME"), pattern(1000, 1));
    EXPECT_EQ(readFile(dir / "tree" / "GAMES" / "PAC.COM"), pattern(9000, 2));
    EXPECT_EQ(readFile(dir / "tree" / "GAMES" / "OLD" / "DIG.COM"), pattern(10, 3));
    EXPECT_EQ(mtime(dir / "tree" / "GAMES" / "PAC.COM"), localTime(2023, 12, 31, 23, 59, 30));
    EXPECT_EQ(mtime(dir / "tree" / "READ.ME"), localTime(1999, 1, 13, 18, 0, 0));
    // Creating files in a directory changes its modification time, so this date survives only if
    // it is set after GAMES has been filled.
    EXPECT_EQ(mtime(dir / "tree" / "GAMES"), localTime(2024, 3, 2, 4, 5, 0));
    EXPECT_NE(r.out.find("3 files extracted to tree"), std::string::npos) << r.out;
    // The whole tree, and nothing else, temporary files included.
    std::string error;
    const auto image = atarifs::MemoryImage::fromAtr(spartaTree(), error);
    ASSERT_TRUE(image) << error;
    const atarifs::Volume volume = atarifs::readVolume(*image);
    EXPECT_EQ(volumetree::differences(volume, dir / "tree", {true, false}),
              std::vector<std::string>{});
    // Shows that the empty result above means something: one file gets other bytes of the same
    // length and one extra file appears, and the comparison must report exactly these two.
    writeFile(dir / "tree" / "GAMES" / "OLD" / "DIG.COM", pattern(10, 4));
    writeFile(dir / "tree" / "STRAY", {});
    EXPECT_EQ(volumetree::differences(volume, dir / "tree", {}).size(), 2u);
}

// The runs share one directory and build on each other: the first leaves the old READ.ME in out,
// and the second needs it there to show what -f changes.
TEST(UnpakExtract, ExistingFilesStayUnlessForcedAndMaskAndLowerCaseApply) {
    TempDir dir;
    writeFile(dir / "tree.atr", spartaTree());
    fs::create_directories(dir / "out");
    writeFile(dir / "out" / "READ.ME", {1, 2, 3});

    // One refused file makes the exit code 1 but does not stop the run; PAC.COM is still
    // extracted.
    auto r = unpak({"-x", "tree.atr", "out"}, dir.path());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("READ.ME: exists; not replaced (use -f)"), std::string::npos) << r.err;
    // The extra parentheses keep the preprocessor from splitting the braced list into separate
    // macro arguments.
    EXPECT_EQ(readFile(dir / "out" / "READ.ME"), (Bytes{1, 2, 3}));
    EXPECT_EQ(readFile(dir / "out" / "GAMES" / "PAC.COM"), pattern(9000, 2));

    r = unpak({"-x", "-f", "tree.atr", "out"}, dir.path());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readFile(dir / "out" / "READ.ME"), pattern(1000, 1));

    // The mask is in lower case while the disk's names are in upper case, and it has no directory
    // part, yet it must match in GAMES and GAMES/OLD. READ.ME does not match and must not appear.
    r = unpak({"-x", "-l", "tree.atr", "low", "*.com"}, dir.path());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(fs::exists(dir / "low" / "games" / "pac.com"));
    EXPECT_EQ(readFile(dir / "low" / "games" / "pac.com"), pattern(9000, 2));
    EXPECT_TRUE(fs::exists(dir / "low" / "games" / "old" / "dig.com"));
    EXPECT_FALSE(fs::exists(dir / "low" / "read.me"));

    // A target below directories that do not exist yet: they are made.
    r = unpak({"-x", "tree.atr", "a/b/c"}, dir.path());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readFile(dir / "a" / "b" / "c" / "GAMES" / "PAC.COM"), pattern(9000, 2));
}

// Names on a disk are arbitrary bytes, so each is made fit for the host before use: '..' becomes
// '__', and the slash and both control characters become underscores, giving 'A_B.__'. A name
// already used in the same run gets a suffix, so the second SAME becomes SAME~2 and neither file
// is lost.
TEST(UnpakExtract, HostileNamesStayInsideTheDirectoryAndLinksAreNotFollowed) {
    TempDir dir;
    SpartaWriter w(720, 128);
    w.addFile(0, "..", "", pattern(10, 1));
    w.addFile(0, "A/B", "\x01\x7F", pattern(20, 2));
    w.addFile(0, "SAME", "", pattern(30, 3));
    w.addFile(0, "SAME", "", pattern(40, 4));
    w.addFile(0, "LINK", "", pattern(50, 5));
    w.finish();
    writeFile(dir / "evil.atr", w.disk.image(true));
    fs::create_directories(dir / "out");
    fs::create_directories(dir / "elsewhere");
    // The link's target does not exist. An existence test that follows links would see nothing
    // here, and opening the path for writing would then create the file in elsewhere. The link
    // itself has to count as existing.
    fs::create_symlink(dir / "elsewhere" / "target", dir / "out" / "LINK");

    auto r = unpak({"-x", "evil.atr", "out"}, dir.path());
    EXPECT_EQ(r.exitCode, 1) << r.err;  // LINK exists
    EXPECT_EQ(readFile(dir / "out" / "__"), pattern(10, 1));
    EXPECT_EQ(readFile(dir / "out" / "A_B.__"), pattern(20, 2));
    EXPECT_EQ(readFile(dir / "out" / "SAME"), pattern(30, 3));
    EXPECT_EQ(readFile(dir / "out" / "SAME~2"), pattern(40, 4));
    EXPECT_FALSE(fs::exists(dir / "elsewhere" / "target"));

    r = unpak({"-x", "-f", "evil.atr", "out"}, dir.path());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_FALSE(fs::exists(dir / "elsewhere" / "target"));  // the link was replaced, not followed
    EXPECT_FALSE(fs::is_symlink(dir / "out" / "LINK"));
    EXPECT_EQ(readFile(dir / "out" / "LINK"), pattern(50, 5));
    // Makes sure that the directory is not empty, as the loop below would otherwise pass without
    // checking anything.
    EXPECT_EQ(fs::directory_iterator(dir.path()) == fs::directory_iterator(), false);
    // Nothing may have been written next to out, which is where a '..' taken literally would lead.
    for (const auto& entry : fs::directory_iterator(dir.path()))
        EXPECT_TRUE(entry.path().filename() == "evil.atr" || entry.path().filename() == "out" ||
                    entry.path().filename() == "elsewhere")
            << entry.path();
}

TEST(UnpakExtract, BrokenChainIsWrittenUpToTheBreakAndFailsTheRun) {
    TempDir dir;
    fsfix::Dos2Writer w(720, 128, fsfix::Dos2Kind::kDos25);
    // The value returned is the file's first sector. A's 500 bytes fill four sectors at 125 data
    // bytes each, so a + 1 is its second.
    const std::uint32_t a = w.addFile("A", "", pattern(500, 1));
    w.addFile("B", "", pattern(100, 2));
    w.finish();
    w.disk.at(a + 1)[126] = 0xF0;  // second sector links to sector 240 + high bits
    w.disk.at(a + 1)[125] = 0x03;  // file number 0, sector 0x3F0 = 1008: off the disk
    writeFile(dir / "broken.xfd", w.disk.image(false));
    const auto r = unpak({"-x", "broken.xfd"}, dir.path());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("A: the chain breaks; 250 bytes"), std::string::npos) << r.err;
    const Bytes whole = pattern(500, 1);
    // The damaged link sits in the second sector, whose own data is still good, so two sectors
    // count: 2 * 125 = 250 bytes. B has its own chain and must come out whole.
    EXPECT_EQ(readFile(dir / "broken" / "A"), Bytes(whole.begin(), whole.begin() + 250));
    EXPECT_EQ(readFile(dir / "broken" / "B"), pattern(100, 2));
}

TEST(UnpakCheck, CleanDiskPassesAndEachProblemHasItsLine) {
    TempDir dir;
    writeFile(dir / "tree.atr", spartaTree());
    auto r = unpak({"-c", "tree.atr"}, dir.path());
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(r.out, "tree.atr: SpartaDOS, single density: no problems found\n");

    Bytes bad = spartaTree();
    // 16 skips the ATR header, so this is byte 13 of sector 1, the low byte of the stored free
    // count.
    bad[16 + 13] ^= 1;                                // free count
    // 384 is three sectors of 128 bytes, so the bitmap starts in sector 4. Sector 700 is bit 4 of
    // byte 87, mask 0x08, counted from the high bit. A set bit means free, so clearing it marks
    // the sector as used.
    bad[16 + 384 + 700 / 8] &= ~(0x80 >> (700 % 8));  // sector 700 marked in use
    writeFile(dir / "bad.atr", bad);
    r = unpak({"-c", "bad.atr"}, dir.path());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("sector 1: free count"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("sector 700: sector marked in use but used by nothing\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("problems found\n"), std::string::npos) << r.out;
}

// A DOS 2.5 enhanced-density disk keeps its map twice (sector 360 and
// sector 1024); one of them replaced by a blank disk's gives one line per
// problem and run of sectors, not one per sector, whichever it is.
TEST(UnpakCheck, AMapReplacedByABlankOneGivesRunsOfSectors) {
    struct Case {
        const char* what;
        std::size_t sector;  ///< the map sector taken from a blank disk
        const char* report;  ///< unpak -c's standard output
    };
    // Only the map is replaced, so the directory still names BIG. The map in sector 360 decides
    // what is free: blanking it gives both the marked-free line and the difference, blanking the
    // other only the difference. The difference starts at 48 because the second map does not cover
    // the sectors below that.
    const Case cases[] = {
        {"first map blank", 360,
         "sectors 4-243: BIG: sector in use by BIG but marked free\n"
         "sectors 48-243: the two VTOC maps differ\n"
         "disk.atr: DOS 2.5, medium density: 2 problems found\n"},
        {"second map blank", 1024,
         "sectors 48-243: the two VTOC maps differ\n"
         "disk.atr: DOS 2.5, medium density: 1 problem found\n"},
    };
    TempDir dir;
    // Both disks are made with the same arguments, so the sector taken from the blank one is a
    // well-formed map for the full one.
    ASSERT_EQ(unpak({"-n", "blank.atr", "M", "D"}, dir.path()).exitCode, 0);
    ASSERT_EQ(unpak({"-n", "full.atr", "M", "D"}, dir.path()).exitCode, 0);
    // 240 * 125 bytes fill exactly 240 sectors, which makes the expected range end at 243.
    writeFile(dir / "BIG", pattern(240 * 125, 1));  // sectors 4-243
    ASSERT_EQ(unpak({"-a", "full.atr", "BIG"}, dir.path()).exitCode, 0);
    const Bytes blank = readFile(dir / "blank.atr");
    // Each case starts from a fresh copy of full.atr, so the damage of one does not carry over to
    // the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes disk = readFile(dir / "full.atr");
        // Sectors count from 1 and follow the 16-byte header: sector 360 starts at 16 + 359 * 128
        // = 45968.
        const std::size_t at = 16 + (c.sector - 1) * 128;
        std::copy_n(blank.begin() + at, 128, disk.begin() + at);
        writeFile(dir / "disk.atr", disk);
        const auto r = unpak({"-c", "disk.atr"}, dir.path());
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, c.report);
    }
}

TEST(UnpakFormats, DcmScpAndDiCopiesListTheSame) {
    TempDir dir;
    fsfix::Dos2Writer w(720, 128, fsfix::Dos2Kind::kDos25);
    w.addFile("HELLO", "TXT", pattern(3000, 1));
    w.finish();
    writeFile(dir / "d.atr", w.disk.image(true));
    // The listing of the ATR is the reference for the other formats. It is checked on its own
    // first, since equal but wrong listings would otherwise pass.
    const auto base = unpak({"d.atr"}, dir.path());
    ASSERT_EQ(base.exitCode, 0) << base.err;
    EXPECT_NE(
        base.out.find("-rw      3000     24  HELLO.TXT\nDOS 2, single density, 682 free sectors\n"),
        std::string::npos)
        << base.out;
    for (const char* format : {"dcm", "scp", "di"}) {
        const std::string name = std::string("d.") + format;
        RunOptions options;
        options.cwd = dir.path();
        // The copies are made by a separate program, run in the same directory, with the format's
        // name serving as both option and file extension.
        const auto conv = run(IMORPH_PATH, {std::string("-") + format, "d.atr", name}, options);
        ASSERT_EQ(conv.exitCode, 0) << conv.out << conv.err;
        const auto r = unpak({name}, dir.path());
        EXPECT_EQ(r.exitCode, 0) << format << r.err;
        // Whole outputs are compared, so a listing must not mention the image's name or its
        // container format.
        EXPECT_EQ(r.out, base.out) << format;
        const auto x = unpak({"-x", name, std::string("out-") + format}, dir.path());
        EXPECT_EQ(x.exitCode, 0) << x.err;
        EXPECT_EQ(readFile(dir / (std::string("out-") + format) / "HELLO.TXT"), pattern(3000, 1));
    }
}

TEST(UnpakCommandLine, HelpErrorsAndInputsThatAreNoDisks) {
    TempDir dir;
    // 92160 bytes are 720 sectors of 128, a valid size for a disk without a header. The file is
    // thus accepted as an image and fails only at the search for a file system, unlike junk.bin,
    // which is refused as an image.
    writeFile(dir / "blank.xfd", Bytes(92160, 0));
    writeFile(dir / "junk.bin", Bytes(1000, 0x55));
    writeFile(dir / "cut.dcm", Bytes{0xFA, 0x81, 0x00, 0x00});  // no end block
    writeFile(dir / "tree.atr", spartaTree());
    writeFile(dir / "afile", Bytes{1});
    struct Case {
        std::vector<std::string> args;
        int exit;
        const char* text;  ///< expected in stdout (exit 0) or stderr (exit 1)
    };
    // No x.atr or a.atr exists in the directory. Cases that name them show that help and
    // command-line errors come before any attempt to open the image, as a missing file has a
    // message of its own.
    const Case cases[] = {
        {{"--help"}, 0, "Usage: unpak"},
        {{"-h"}, 0, "Usage: unpak"},
        {{"-c", "x.atr", "--help"}, 0, "Usage: unpak"},
        {{}, 1, "no image given"},
        {{"-q", "x.atr"}, 1, "unknown option '-q'"},
        {{"-x", "-c", "x.atr"}, 1, "cannot be combined"},
        {{"a.atr", "b"}, 1, "too many arguments"},
        {{"missing.atr"}, 1, "missing.atr: no such image file"},
        {{"-x", "."}, 1, "unpak: .: not a regular file\n"},
        {{"junk.bin"}, 1, "junk.bin: not a disk image"},
        {{"blank.xfd"}, 1, "no DOS 2, MYDOS or SpartaDOS file system found"},
        {{"-c", "blank.xfd"},
         1,
         "unpak: blank.xfd: no DOS 2, MYDOS or SpartaDOS file system found\n"},
        {{"-x", "cut.dcm"}, 1, "unpak: cut.dcm: damaged image: DCM: EOF before end block.\n"},
        {{"-c", "junk.bin"}, 1, "unpak: junk.bin: not a disk image of a known format\n"},
        {{"-x", "tree.atr", "afile"}, 1, "unpak: afile: exists and is not a directory\n"},
    };
    for (const Case& c : cases) {
        const auto r = unpak(c.args, dir.path());
        EXPECT_EQ(r.exitCode, c.exit) << c.text;
        // The text is looked for in one stream only, chosen by the expected exit code. Texts that
        // run from 'unpak: ' to the newline also pin the end of the message, so nothing may follow
        // it on the line.
        EXPECT_NE((c.exit == 0 ? r.out : r.err).find(c.text), std::string::npos) << c.text << "\n"
                                                                                 << r.out << r.err;
        // Help goes to standard output alone; a failed run says why once,
        // on one line of its own.
        if (c.exit == 0) {
            EXPECT_EQ(r.err, "") << c.text;
        } else {
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
            EXPECT_EQ(r.out, "") << c.text;
        }
    }
}

}  // namespace
