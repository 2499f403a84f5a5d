// unpak changing images, run as a process: -n, -a, -d, -r, -m and -p on
// every layout and density, on images made by -n, by treepak and by hand,
// through every container; full disks and directories, damaged images and
// a failed write leave the image as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <filesystem>
#include <sstream>

#include "filesystems/writer.h"
#include "fs_fixtures.h"
#include "host_time.h"
#include "test_support.h"
#include "treepak_home.h"
#include "unpak_run.h"

namespace {

namespace fs = std::filesystem;
using fsfix::Bytes;
using fsfix::pattern;
using hosttime::localTime;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;
using unpaktest::unpak;

/// The last line of a listing: "DOS 2, single density, 707 free sectors".
std::string lastLine(const std::string& text) {
    // The newlines at the end go first, else the text after the last one would be empty. When no
    // newline is left, rfind gives npos, and npos + 1 wraps to 0, so a text of one line comes back
    // whole and an empty text stays empty.
    std::string t = text;
    while (!t.empty() && t.back() == '\n') t.pop_back();
    return t.substr(t.rfind('\n') + 1);
}

/// One file an image must give back: its path, its bytes and, on
/// SpartaDOS, the date the listing shows.
struct Held {
    // Written as the listing shows it, directories included ("SUB/X.TXT"), because expectHolds
    // both passes it to -p and looks for it in the listing.
    std::string path;
    Bytes bytes;
    // Left empty, the date is not checked; this is the case on DOS 2 and MYDOS, and for files
    // whose host time the test never set.
    std::string date;
};

/// Runs unpak in a temporary directory and checks images the way every
/// test here wants: clean, and holding exactly the files given.
class Images : public ::testing::Test {
  protected:
    // unpak starts inside dir_, so the image and host names in args are relative, and messages can
    // be compared without the temporary directory's path in them.
    testsupport::RunResult run(const std::vector<std::string>& args) const {
        return unpak(args, dir_.path());
    }
    fs::path at(const std::string& name) const { return dir_ / name; }

    /// -c finds nothing wrong (the free count equals the map, every chain
    /// is whole) and every file reads back byte for byte.
    void expectHolds(const std::string& image, const std::vector<Held>& files) const {
        // The check runs first because a file can read back well while the map or the free count
        // is off. With an empty list nothing is looked up afterwards, and the -c run alone
        // decides.
        const auto check = run({"-c", image});
        EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
        EXPECT_NE(check.out.find(": no problems found\n"), std::string::npos) << check.out;
        const auto list = run({image});
        for (const Held& f : files) {
            const auto p = run({"-p", image, f.path});
            EXPECT_EQ(p.exitCode, 0) << f.path << p.err;
            // The output of -p is compared as raw bytes, so a stray message or an added newline on
            // standard output would show up as a difference.
            EXPECT_EQ(Bytes(p.out.begin(), p.out.end()), f.bytes) << f.path;
            // The two spaces before and the newline after tie the path to a whole listing column:
            // looking for "X.TXT" cannot stop at "SUB/X.TXT", where a slash comes before the name.
            const std::string tail = "  " + f.path + "\n";
            const auto line = list.out.find(tail);
            EXPECT_NE(line, std::string::npos) << f.path << "\n" << list.out;
            if (!f.date.empty() && line != std::string::npos) {
                // From the hit, go back to the newline before it to get the start of that listing
                // line; on the first line rfind finds none and npos + 1 gives 0. The date is then
                // looked for only in front of this file's name, not in a neighbour's line.
                const auto start = list.out.rfind('\n', line) + 1;
                EXPECT_NE(list.out.substr(start, line - start).find(f.date), std::string::npos)
                    << list.out.substr(start, line - start + tail.size());
            }
        }
    }

    // Each test gets its own fixture object and so its own directory; names such as "disk.atr" can
    // be used again in every test without meeting.
    TempDir dir_;
};

struct Layout {
    char density, format;
    // Compared with lastLine of the listing, so it has no newline at its end.
    const char* blank;  ///< the listing's last line of the blank disk, "" when not fixed here
};

// These three letters share what the tests expect of SpartaDOS: dates in the listing,
// subdirectories, and a main directory that keeps the sectors it grew by.
bool spartaFormat(char format) {
    return format == 'S' || format == 'X' || format == 'B';
}

// Each row is one run of the EveryLayout test: the density letter, then the format letter, as they
// are handed to -n. A row with "" still has its blank line read from the image and used for the
// comparison at the end.
const Layout kLayouts[] = {
    {'S', 'D', "DOS 2, single density, 707 free sectors"},
    {'D', 'D', "DOS 2, double density, 707 free sectors"},
    {'M', 'D', "DOS 2.5, medium density, 1010 free sectors"},
    {'S', 'M', ""},
    {'M', 'M', ""},
    {'D', 'M', ""},
    {'Q', 'M', ""},
    {'7', 'M', ""},
    {'1', 'M', ""},
    {'H', 'M', ""},
    {'S', 'S', ""},
    {'M', 'S', ""},
    {'D', 'S', ""},
    {'Q', 'S', ""},
    {'1', 'S', ""},
    {'H', 'S', ""},
    {'D', 'X', ""},
    {'H', 'X', ""},
    {'S', 'B', ""},
};

class EveryLayout : public Images, public ::testing::WithParamInterface<Layout> {};

// One disk goes through the whole life of an image, and each step builds on the one before: blank,
// filled, one file renamed, a directory made, everything deleted. expectHolds runs after the
// successful changes, so a failure points to the command that caused it.
TEST_P(EveryLayout, AddRenameMakeDirectoryAndDeleteKeepTheDiskClean) {
    const Layout& l = GetParam();
    const bool sparta = spartaFormat(l.format);
    // MYDOS on 720 sectors keeps the VTOC of DOS 2.0S: until it holds a
    // directory, nothing tells the two apart, and it is taken for DOS 2.
    const bool directories =
        l.format != 'D' && !(l.format == 'M' && (l.density == 'S' || l.density == 'D'));
    const std::string image = "disk.atr";
    // The letters go in as separate one-character arguments; std::string(1, c) turns a char into
    // such a string.
    auto r = run({"-n", image, std::string(1, l.density), std::string(1, l.format)});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string blank = lastLine(run({image}).out);
    if (*l.blank) {
        EXPECT_EQ(blank, l.blank);
    }
    // What -n prints must be the same summary a later listing gives, so the line is built from the
    // listing and not from the table. This checks the rows with an empty blank text too.
    EXPECT_EQ(r.out, image + ": " + blank + "\n");
    expectHolds(image, {});

    // A host tree: sizes around a sector and beyond one sector map.
    const std::uint32_t data = l.density == 'S' || l.density == 'M' ? 125 : 253;
    const fs::path src = at("src");
    fs::create_directories(src / "sub" / "deep");
    // Sizes follow data, the file bytes taken per sector. With 125, ONE.DAT is 125 bytes and fills
    // one sector, TWO.DAT is 126 and spills one byte into a second, and BIG.BIN is 130 * 125 + 17
    // = 16267 bytes, 131 such sectors. On SpartaDOS with 256-byte sectors BIG.BIN is 32907 bytes,
    // 129 sectors, more than the 126 one map holds.
    std::vector<std::pair<std::string, Bytes>> files = {
        {"EMPTY", {}},
        {"ONE.DAT", pattern(data, 1)},
        {"TWO.DAT", pattern(data + 1, 2)},
        {"BIG.BIN", pattern(130 * data + 17, 3)},
        {"MY_FILE.___", pattern(5, 4)},
    };
    // Runs in step with files: entry i here is the host name of entry i there. Lower case becomes
    // upper case, and the characters "-" and "$" become "_", so "my-file.$$$" is stored as
    // MY_FILE.___ without an alias number.
    const char* hostNames[] = {"empty", "one.dat", "TWO.DAT", "big.bin", "my-file.$$$"};
    std::vector<Held> held;
    std::time_t when = localTime(2024, 5, 6, 7, 8, 39);
    // Every file gets a time 3671 seconds (1:01:11) after the one before: 07:08:39, 08:09:50,
    // 09:11:01 and so on. As hours, minutes and seconds all differ, a date given to the wrong file
    // or cut to whole minutes is noticed.
    for (std::size_t i = 0; i < files.size(); ++i) {
        writeFile(src / hostNames[i], files[i].second);
        // Must come after writeFile, since writing the file sets its modification time to now.
        testsupport::setModified(src / hostNames[i], when + static_cast<std::time_t>(i) * 3671);
        char date[32];
        // The same instant is formatted in local time here, as the listing is expected to show it;
        // the test therefore holds in whatever time zone it runs.
        const std::time_t t = when + static_cast<std::time_t>(i) * 3671;
        std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S", std::localtime(&t));
        held.push_back({files[i].first, files[i].second, sparta ? date : ""});
    }
    std::vector<std::string> args = {"-a", image};
    for (const char* name : hostNames) args.push_back("src/" + std::string(name));
    // The subtree goes in with one argument, "src/sub". Only its last part is kept, so the files
    // land under SUB/ and not under SRC/SUB/. X.TXT keeps whatever time it was written at, so its
    // date is left unchecked, while DEEP/Y has a set time.
    if (directories) {
        writeFile(src / "sub" / "x.txt", pattern(7, 5));
        writeFile(src / "sub" / "deep" / "y", pattern(2 * data, 6));
        testsupport::setModified(src / "sub" / "deep" / "y", when);
        held.push_back({"SUB/X.TXT", pattern(7, 5), ""});
        held.push_back({"SUB/DEEP/Y", pattern(2 * data, 6), sparta ? "2024-05-06 07:08:39" : ""});
        args.push_back("src/sub");
    }
    r = run(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("added BIG.BIN\n"), std::string::npos) << r.out;
    expectHolds(image, held);

    // The old name is given in lower case and must still find ONE.DAT; the message shows both
    // names as they are stored.
    r = run({"-r", image, "one.dat", "renamed.dat"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("renamed ONE.DAT to RENAMED.DAT\n"), std::string::npos) << r.out;
    // Index 1 is ONE.DAT by the order of files, so a new entry put in front of it there would
    // break this line.
    held[1].path = "RENAMED.DAT";
    expectHolds(image, held);
    EXPECT_EQ(run({"-p", image, "ONE.DAT"}).exitCode, 1);

    r = run({"-m", image, "newdir"});
    if (directories) {
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(run({image}).out.find("  NEWDIR/\n"), std::string::npos);
        expectHolds(image, held);
        // A directory that holds something stays.
        r = run({"-d", image, "SUB"});
        // The refusal must name the directory, and SUB's files must survive it: the delete that
        // follows still names them and has to end with 0.
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find("SUB: directory not empty"), std::string::npos) << r.err;
    } else {
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err,
                  "unpak: disk.atr: this DOS has no directories (MYDOS and SpartaDOS have)\n");
    }

    // Everything goes again: the disk is as blank as it was, but for the
    // sectors SpartaDOS's main directory grew by (its 7 entries and header
    // take 184 bytes) and keeps, as SpartaDOS does.
    args = {"-d", image, "BIG.BIN", "*.*"};
    // Arguments are worked off so that a directory is empty by its turn: the file in DEEP, then
    // DEEP, then X.TXT, then SUB. Another order would meet the "directory not empty" refusal.
    // BIG.BIN is both named and matched by "*.*", and this must not make the run fail.
    if (directories) {
        for (const char* name : {"sub/deep/*", "SUB/DEEP", "SUB/X.TXT", "SUB", "NEWDIR"})
            args.push_back(name);
    }
    r = run(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto list = run({image});
    std::string expected = blank;
    const std::uint32_t size = l.density == 'S' || l.density == 'M' ? 128 : 256;
    // Sectors the directory takes, rounded up, less the one it had when blank. With 128-byte
    // sectors (184 + 127) / 128 is 2, so one sector stays taken; with 256-byte sectors (184 + 255)
    // / 256 is 1, and nothing is lost.
    const std::uint32_t grown = (directories && sparta) ? (184 + size - 1) / size - 1 : 0;
    if (grown > 0) {
        // The free count stands after the last comma, as in "DOS 2, single density, 707 free
        // sectors". The + 2 steps over the comma and the space, and stoul stops at the space after
        // the digits.
        const auto comma = blank.rfind(", ");
        const unsigned long free = std::stoul(blank.substr(comma + 2));
        expected = blank.substr(0, comma + 2) + std::to_string(free - grown) + " free sectors";
    }
    // The whole listing is compared, not just its last line: any file or directory left over would
    // add a line and fail here.
    EXPECT_EQ(list.out, expected + "\n");
    expectHolds(image, {});
}

// The name function gives each run a readable suffix, writing density '7' as K and '1' as L:
// {'7','M'} runs as KM and {'1','S'} as LS. Googletest needs these names to be unique, so a new
// row must not repeat a pair or bring in K or L as a density of its own.
INSTANTIATE_TEST_SUITE_P(Unpak, EveryLayout, ::testing::ValuesIn(kLayouts), [](const auto& info) {
    return std::string(1, info.param.density == '7'   ? 'K'
                          : info.param.density == '1' ? 'L'
                                                      : info.param.density) +
           info.param.format;
});

// Images treepak builds: each takes a change and stays clean, its own files
// untouched. The main directory's name is kept (DOS 2) or grows (SpartaDOS).
struct Built {
    char density, format;
    // Also used as the argument of -C, where an empty string has to mean the main directory.
    const char* dir;  ///< a directory of the image to add into, "" for the main one
};

class TreepakImages : public Images, public ::testing::WithParamInterface<Built> {};

// The image comes from treepak and not from unpak -n, so unpak has to cope with a layout another
// program wrote. Three files are packed: KEEP.DAT must stay untouched, GONE.DAT is deleted, and
// SUB/IN.DAT is checked in the rows that name SUB.
TEST_P(TreepakImages, TakeAnAddADeleteAndARename) {
    const Built& b = GetParam();
    testsupport::TreepakHome home(TREEPAK_PATH);
    home.writeSettings('N', 'N', 'N');
    const fs::path games = home.home() / "games";
    writeFile(games / "KEEP.DAT", pattern(3000, 1));
    writeFile(games / "GONE.DAT", pattern(400, 2));
    fs::create_directories(games / "SUB");
    writeFile(games / "SUB" / "IN.DAT", pattern(900, 3));
    const auto built =
        home.treepak({"~/games", (dir_ / "t.atr").string(), std::string(1, b.density), "A",
                      std::string(1, b.format), "Y"});
    ASSERT_EQ(built.exitCode, 0) << built.out << built.err;
    // GONE.DAT is left out on purpose, because the same list is used again after it has been
    // deleted.
    std::vector<Held> held = {{"KEEP.DAT", pattern(3000, 1), ""}};
    if (*b.dir) held.push_back({"SUB/IN.DAT", pattern(900, 3), ""});
    expectHolds("t.atr", held);

    writeFile(at("new.bin"), pattern(5000, 4));
    auto r = run({"-a", "t.atr", "new.bin", "-C", b.dir});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The slash is added only when there is a directory: "SUB" gives "SUB/NEW.BIN", and "" gives
    // "NEW.BIN", not "/NEW.BIN".
    const std::string added = std::string(b.dir) + (*b.dir ? "/" : "") + "NEW.BIN";
    r = run({"-d", "t.atr", "gone.dat"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The old name is a path, the new one a bare name, and the file stays in its directory:
    // SUB/NEW.BIN becomes SUB/NEWER.BIN. RefusedChangesLeaveTheImageAsItWas checks that a path as
    // the new name is turned down.
    r = run({"-r", "t.atr", added, "NEWER.BIN"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    held.push_back({std::string(b.dir) + (*b.dir ? "/" : "") + "NEWER.BIN", pattern(5000, 4), ""});
    expectHolds("t.atr", held);
    EXPECT_EQ(run({"-p", "t.atr", "GONE.DAT"}).exitCode, 1);
}

INSTANTIATE_TEST_SUITE_P(Unpak, TreepakImages,
                         ::testing::Values(Built{'S', 'D', ""}, Built{'M', 'D', ""},
                                           Built{'Q', 'M', ""}, Built{'S', 'S', "SUB"},
                                           Built{'D', 'X', "SUB"}, Built{'H', 'X', "SUB"}),
                         [](const auto& info) {
                             return std::string(1, info.param.density) + info.param.format;
                         });

// Disks made by hand: MYDOS with 16-bit links on 1440 sectors and with a
// subdirectory, and a SpartaDOS tree with dates.
TEST_F(Images, HandMadeDisksTakeChangesInTheirOwnManner) {
    // The writers build a disk in memory; addDirectory returns a handle that later addFile calls
    // take as their directory, and finish comes before image() is read. image(true) is saved as an
    // ATR and image(false) as a bare XFD.
    fsfix::Dos2Writer mydos(1440, 256, fsfix::Dos2Kind::kMydos);
    mydos.addFile("OLD", "TXT", pattern(2000, 1));
    const std::uint32_t sub = mydos.addDirectory("SUB");
    mydos.addFile("IN", "", pattern(300, 2), sub);
    mydos.finish();
    writeFile(at("m.atr"), mydos.disk.image(true));

    fsfix::SpartaWriter sparta(720, 256);
    sparta.addFile(0, "OLD", "TXT", pattern(2000, 1), {13, 1, 99, 18, 0, 0});
    const std::size_t dir = sparta.addDirectory(0, "SUB");
    sparta.addFile(dir, "IN", "", pattern(300, 2));
    sparta.finish();
    writeFile(at("s.xfd"), sparta.disk.image(false));

    writeFile(at("add.dat"), pattern(7000, 3));
    // The steps depend on each other: ADD.DAT goes into SUB, SUB is renamed with both files in it,
    // and from then on the paths start with GAMES. The last check therefore shows that renaming a
    // directory carries its contents along.
    for (const std::string image : {"m.atr", "s.xfd"}) {
        SCOPED_TRACE(image);
        auto r = run({"-a", image, "add.dat", "-C", "sub"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        r = run({"-r", image, "sub", "games"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        r = run({"-d", image, "old.txt"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        r = run({"-m", image, "GAMES/DEEPER"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        expectHolds(image,
                    {{"GAMES/IN", pattern(300, 2), ""}, {"GAMES/ADD.DAT", pattern(7000, 3), ""}});
        EXPECT_NE(run({image}).out.find("  GAMES/DEEPER/\n"), std::string::npos);
    }
    // The XFD stays an XFD of its size.
    EXPECT_EQ(fs::file_size(at("s.xfd")), 384u + 717u * 256u);
}

TEST_F(Images, NamesNoDosWritesAreMendedAndDeletedByTheirListedNames) {
    // The first name holds an escape byte and the second a space inside. Both writers store them
    // as given, which gives images no unpak command would make.
    fsfix::Dos2Writer dos2(720, 128, fsfix::Dos2Kind::kDos25);
    dos2.addFile("\x1b[2J", "TXT", pattern(400, 1));
    dos2.addFile("A B", "", pattern(200, 2));
    dos2.finish();
    writeFile(at("d.atr"), dos2.disk.image(true));
    fsfix::SpartaWriter sparta(720, 128);
    sparta.addFile(0, "\x1b[2J", "TXT", pattern(400, 1));
    sparta.addFile(0, "A B", "", pattern(200, 2));
    sparta.finish();
    writeFile(at("s.atr"), sparta.disk.image(true));
    for (const std::string image : {"d.atr", "s.atr"}) {
        SCOPED_TRACE(image);
        // The doubled backslash in the source is one backslash in the output: the listing spells
        // the escape byte as the four characters \x1b and does not send it to the terminal.
        EXPECT_NE(run({image}).out.find("  \\x1b[2J.TXT\n"), std::string::npos);
        // -c ends with 1 for such names, yet unlike the damage in
        // ADamagedImageIsNotWrittenIntoButStillReads they do not stop -r and -d. Otherwise the
        // names could never be put right. Once one is renamed and the other deleted, expectHolds
        // wants -c to find nothing.
        EXPECT_EQ(run({"-c", image}).exitCode, 1);
        auto r = run({"-r", image, "\\x1b[2J.TXT", "MENDED.TXT"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.out.find("renamed \\x1b[2J.TXT to MENDED.TXT\n"), std::string::npos) << r.out;
        r = run({"-d", image, "A B"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        expectHolds(image, {{"MENDED.TXT", pattern(400, 1), ""}});
    }
}

// A "/" inside a stored name is listed as "\x2f", so that it is not taken
// for a directory; such a name and the names "." and ".." are reached as
// listed by every command, and a mask matches whole entries.
TEST_F(Images, NamesHoldingASlashOrDotsAreReachedAsListed) {
    fsfix::Dos2Writer dos2(720, 128, fsfix::Dos2Kind::kDos25);
    fsfix::SpartaWriter sparta(720, 128);
    const struct {
        const char *name, *ext;
    } odd[] = {{"A/B", "TXT"}, {"..", ""}, {".", ""}, {"KEEP", "TXT"}};
    // Both disks get the same four files, told apart by size and seed: A/B.TXT is 100 bytes of
    // seed 1, ".." 101 of seed 2, "." 102 of seed 3 and KEEP.TXT 103 of seed 4. The checks below
    // use these pairs to tell which entry was really reached.
    for (std::size_t k = 0; k < std::size(odd); ++k) {
        dos2.addFile(odd[k].name, odd[k].ext, pattern(100 + k, k + 1));
        sparta.addFile(0, odd[k].name, odd[k].ext, pattern(100 + k, k + 1));
    }
    dos2.finish();
    sparta.finish();
    const Bytes disks[] = {dos2.disk.image(true), sparta.disk.image(true)};
    for (const Bytes& disk : disks) {
        SCOPED_TRACE(&disk == &disks[0] ? "DOS 2" : "SpartaDOS");
        writeFile(at("n.atr"), disk);
        const std::string list = run({"n.atr"}).out;
        for (const char* listed : {"  A\\x2fB.TXT\n", "  ..\n", "  .\n"})
            EXPECT_NE(list.find(listed), std::string::npos) << listed << "\n" << list;
        // The listed form is taken without regard to case, here in lower case, and finds the entry
        // whose stored name has a real slash.
        auto r = run({"-p", "n.atr", "a\\x2fb.txt"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(Bytes(r.out.begin(), r.out.end()), pattern(100, 1));
        r = run({"-p", "n.atr", ".."});
        EXPECT_EQ(Bytes(r.out.begin(), r.out.end()), pattern(101, 2));
        // On the host a slash cannot be part of a file name, so the file comes out as A_B.TXT. The
        // directory must hold that one name: no folder A is made.
        r = run({"-x", "n.atr", "out", "A\\x2fB.TXT"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(unpaktest::namesIn(at("out")), std::vector<std::string>{"A_B.TXT"});
        // Both disks extract into "out", so it is cleared before the SpartaDOS round.
        fs::remove_all(at("out"));

        // A mask takes the entry whole, beside the others it matches.
        r = run({"-d", "n.atr", "*.TXT"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.out.find("deleted A\\x2fB.TXT\ndeleted KEEP.TXT\n"), std::string::npos)
            << r.out;
        // The mask has just deleted two files the next steps need, so the image is put back first.
        writeFile(at("n.atr"), disk);
        const std::vector<std::vector<std::string>> steps = {
            {"-r", "n.atr", "A\\x2fB.TXT", "OK.TXT"}, {"-d", "n.atr", ".."}, {"-d", "n.atr", "."}};
        for (const std::vector<std::string>& step : steps) {
            r = run(step);
            EXPECT_EQ(r.exitCode, 0) << step[2] << ": " << r.err;
        }
        expectHolds("n.atr", {{"OK.TXT", pattern(100, 1), ""}, {"KEEP.TXT", pattern(103, 4), ""}});
        // Listing lines put two spaces before the name, so this one search covers both "." and
        // "..".
        EXPECT_EQ(run({"n.atr"}).out.find("  ."), std::string::npos);
    }
}

/// The first bytes that tell the containers apart.
std::string containerOf(const Bytes& bytes) {
    // The length is tested before the bytes are read, so an empty or one-byte file gives "?" or
    // "dcm" without reading past its end. The strings returned equal the format names in the DCM,
    // SCP and DI test, which compares them directly.
    if (bytes.size() >= 2 && bytes[0] == 0x96 && bytes[1] == 0x02) return "atr";
    if (!bytes.empty() && (bytes[0] == 0xF9 || bytes[0] == 0xFA)) return "dcm";
    if (bytes.size() >= 2 && bytes[0] == 0xFD && bytes[1] == 0xFD) return "scp";
    if (bytes.size() >= 2 && bytes[0] == 'D' && bytes[1] == 'I') return "di";
    return "?";
}

// Each format is tested three ways: an image converted by the other program and then changed, the
// changed image converted back to ATR, and a blank one made by -n. A round trip through
// IMORPH_PATH shows that the rewritten container can be read by more than unpak itself.
TEST_F(Images, DcmScpAndDiImagesAreWrittenBackInTheirOwnFormat) {
    writeFile(at("f.dat"), pattern(4000, 7));
    for (const char* format : {"dcm", "scp", "di"}) {
        SCOPED_TRACE(format);
        const std::string base = std::string("b-") + format + ".atr";
        ASSERT_EQ(run({"-n", base, "S", "D"}).exitCode, 0);
        const std::string image = std::string("img.") + format;
        testsupport::RunOptions options;
        options.cwd = dir_.path();
        const auto conv =
            testsupport::run(IMORPH_PATH, {std::string("-") + format, base, image}, options);
        ASSERT_EQ(conv.exitCode, 0) << conv.out << conv.err;
        auto r = run({"-a", image, "f.dat"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // The change must not turn the image into an ATR under its old name, so the first bytes
        // are looked at, not the extension.
        EXPECT_EQ(containerOf(readFile(at(image))), format);
        expectHolds(image, {{"F.DAT", pattern(4000, 7), ""}});
        // And back to ATR through the converter: the same file.
        const auto back = testsupport::run(
            IMORPH_PATH, {"-atr", image, std::string("back-") + format + ".atr"}, options);
        ASSERT_EQ(back.exitCode, 0) << back.out << back.err;
        expectHolds(std::string("back-") + format + ".atr", {{"F.DAT", pattern(4000, 7), ""}});
        // A blank disk made in the container straight away.
        const std::string fresh = std::string("fresh.") + format;
        r = run({"-n", fresh, "D", "D"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(containerOf(readFile(at(fresh))), format);
        expectHolds(fresh, {});
    }
}

/// Each refusal leaves the image's bytes as they were and names why.
struct Refusal {
    const char* name;
    std::vector<std::string> args;  ///< after the command letter and "disk.atr"
    const char* command;
    // Left empty when only the "unpak: disk.atr: " at the start is checked.
    const char* message;  ///< the whole of standard error after "unpak: disk.atr: "
};

TEST_F(Images, RefusedChangesLeaveTheImageAsItWas) {
    ASSERT_EQ(run({"-n", "disk.atr", "S", "D"}).exitCode, 0);
    writeFile(at("small"), pattern(100, 1));
    // One byte more than 707 sectors of 125 bytes hold, so it needs 708. With "small" already on
    // the disk 706 are free, which gives the two numbers of the first refusal.
    writeFile(at("huge"), pattern(707 * 125 + 1, 2));
    fs::create_directories(at("dir"));
    writeFile(at("x.dat"), pattern(10, 3));
    writeFile(at("dir/x.dat"), pattern(10, 4));
    // The link leads to a file that exists and could be added, so the refusal is about the link
    // itself and not about a missing target.
    fs::create_symlink("small", at("link"));
    ASSERT_EQ(run({"-a", "disk.atr", "small"}).exitCode, 0);
    // Taken after "small" was added: this is the state each case must leave behind, and since none
    // may change it the cases do not depend on their order.
    const Bytes before = readFile(at("disk.atr"));
    // Where several names are given, one bad name refuses them all: with SMALL and NONE, SMALL
    // must still be there afterwards.
    const Refusal cases[] = {
        {"full disk", {"huge"}, "-a", "no room: 708 sectors needed, 706 free\n"},
        {"existing name", {"small"}, "-a", "SMALL: exists on the image; not replaced (use -f)\n"},
        {"two sources, one name",
         {"x.dat", "dir/x.dat"},
         "-a",
         "dir/x.dat and x.dat both become X.DAT\n"},
        {"directory on DOS 2",
         {"dir"},
         "-a",
         "dir: a directory, and this DOS has no directories\n"},
        {"symbolic link", {"link"}, "-a", "link: a symbolic link; not followed\n"},
        {"missing host file", {"nothing"}, "-a", "nothing: No such file or directory\n"},
        {"missing Atari file", {"NONE.DAT"}, "-d", "NONE.DAT: no such file or directory\n"},
        {"one of several missing", {"SMALL", "NONE"}, "-d", "NONE: no such file or directory\n"},
        {"rename to a path", {"SMALL", "A/B"}, "-r", "A/B: the new name is a name, not a path\n"},
        {"rename to a bad name",
         {"SMALL", "TOOLONGNAME"},
         "-r",
         "TOOLONGNAME: a name the DOS cannot hold\n"},
        {"directory on DOS 2",
         {"GAMES"},
         "-m",
         "this DOS has no directories (MYDOS and SpartaDOS have)\n"},
        {"missing target directory", {"small", "-C", "GAMES"}, "-a", ""},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        // The command letter and the image come first, then the case's own arguments, so that -C
        // GAMES stands behind the file names.
        std::vector<std::string> args = {c.command, "disk.atr"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto r = run(args);
        EXPECT_EQ(r.exitCode, 1);
        if (*c.message) {
            EXPECT_EQ(r.err, std::string("unpak: disk.atr: ") + c.message);
        } else {
            // rfind with position 0 can match only at the very start, so this asks whether the
            // message begins with the prefix.
            EXPECT_EQ(r.err.rfind("unpak: disk.atr: ", 0), 0u) << r.err;
        }
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(readFile(at("disk.atr")) == before);
    }
    // Nothing was left beside the image.
    for (const auto& entry : fs::directory_iterator(dir_.path()))
        EXPECT_EQ(entry.path().filename().string().find("tmp"), std::string::npos) << entry.path();
}

TEST_F(Images, AFullDirectoryIsRefusedBeforeAnythingIsWritten) {
    ASSERT_EQ(run({"-n", "disk.atr", "S", "D"}).exitCode, 0);
    std::vector<std::string> args = {"-a", "disk.atr"};
    fs::create_directories(at("many"));
    for (int i = 0; i < 65; ++i) {
        const std::string name = "many/F" + std::to_string(i);
        writeFile(at(name), pattern(10, static_cast<unsigned>(i)));
        // 65 files are written, but F64 stays out of args at first. It is appended for the refused
        // run and popped again afterwards, which leaves exactly the 64 that fit.
        if (i < 64) args.push_back(name);
    }
    const Bytes blank = readFile(at("disk.atr"));
    args.push_back("many/F64");
    auto r = run(args);
    EXPECT_EQ(r.exitCode, 1);
    // The limit is met in two ways with the same message: by 65 new files on an empty disk, and
    // later by a single file when 64 entries are already there. In the first case none of the 65
    // may be written.
    EXPECT_EQ(r.err, "unpak: disk.atr: main directory: directory full: 64 entries\n");
    EXPECT_TRUE(readFile(at("disk.atr")) == blank);
    args.pop_back();
    r = run(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = run({"-a", "disk.atr", "many/F64"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "unpak: disk.atr: main directory: directory full: 64 entries\n");
    std::vector<Held> held;
    for (int i = 0; i < 64; ++i)
        held.push_back({"F" + std::to_string(i), pattern(10, static_cast<unsigned>(i)), ""});
    expectHolds("disk.atr", held);
}

TEST_F(Images, ADamagedImageIsNotWrittenIntoButStillReads) {
    ASSERT_EQ(run({"-n", "disk.atr", "S", "S"}).exitCode, 0);
    writeFile(at("a"), pattern(500, 1));
    ASSERT_EQ(run({"-a", "disk.atr", "a"}).exitCode, 0);
    Bytes bytes = readFile(at("disk.atr"));
    // The 16 skips the ATR header. Flipping one bit makes the stored count disagree with the map
    // and touches nothing else, so the message says exactly "1 problem" and the file's own chain
    // stays whole.
    bytes[16 + 13] ^= 1;  // the boot area's free count
    writeFile(at("disk.atr"), bytes);
    // Each of the four changing commands must refuse alike. The arguments themselves are good, so
    // the state of the file system is the only ground for refusal.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-a", "disk.atr", "a", "-C", ""},
          std::vector<std::string>{"-d", "disk.atr", "A"},
          std::vector<std::string>{"-r", "disk.atr", "A", "B"},
          std::vector<std::string>{"-m", "disk.atr", "D"}}) {
        const auto r = run(args);
        EXPECT_EQ(r.exitCode, 1) << args[0];
        EXPECT_EQ(r.err,
                  "unpak: disk.atr: the file system has 1 problem; not changed (see unpak -c)\n");
        EXPECT_TRUE(readFile(at("disk.atr")) == bytes);
    }
    // Reading does not depend on the free count, so a file can still be rescued from such an
    // image.
    const auto p = run({"-p", "disk.atr", "A"});
    EXPECT_EQ(p.exitCode, 0);
    EXPECT_EQ(Bytes(p.out.begin(), p.out.end()), pattern(500, 1));
}

/// A tmpfs of `kilobytes` mounted on `path` for the test's time; mounting
/// needs root, so `mounted` is false elsewhere.
class SmallFileSystem {
  public:
    SmallFileSystem(const fs::path& path, int kilobytes) : path_(path) {
        fs::create_directories(path);
        const std::string data = "size=" + std::to_string(kilobytes) + "k";
        // A failed mount is only recorded here; the caller has to look at mounted before using the
        // directory, or it would write to the ordinary file system with no size limit.
        mounted = ::mount("tmpfs", path.c_str(), "tmpfs", 0, data.c_str()) == 0;
    }
    ~SmallFileSystem() {
        // MNT_DETACH takes the mount out of the tree at once, even if something in it is still
        // open. The object is local to the test body, so this happens before the fixture's dir_ is
        // destroyed.
        if (mounted) ::umount2(path_.c_str(), MNT_DETACH);
    }
    bool mounted = false;

  private:
    fs::path path_;
};

TEST_F(Images, AWriteThatFailsKeepsTheOldImage) {
    // Room for one single-density image, not for its new copy beside it.
    SmallFileSystem small(at("small"), 120);
    if (!small.mounted) GTEST_SKIP() << "tmpfs cannot be mounted here (needs root)";
    // The image has 720 sectors of 128 bytes, 90 KB, and fits into 120 KB. The change needs a
    // second 90 KB beside it and must run out of room.
    ASSERT_EQ(run({"-n", "small/disk.atr", "S", "D"}).exitCode, 0);
    const Bytes before = readFile(at("small/disk.atr"));
    writeFile(at("f"), pattern(1000, 1));
    const auto r = run({"-a", "small/disk.atr", "f"});
    EXPECT_EQ(r.exitCode, 1);
    // Only the start is compared, because the reason behind it is left to the system's own
    // wording.
    EXPECT_EQ(r.err.rfind("unpak: small/disk.atr: not changed: ", 0), 0u) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(readFile(at("small/disk.atr")) == before);
    std::size_t entries = 0;
    // The old image must be the only entry: a half-written copy left behind would be counted here
    // and fail the name check as well.
    for (const auto& entry : fs::directory_iterator(at("small"))) {
        ++entries;
        EXPECT_EQ(entry.path().filename(), "disk.atr");
    }
    EXPECT_EQ(entries, 1u);
    // A blank disk that does not fit leaves nothing either.
    const auto n = run({"-n", "small/big.atr", "Q", "M"});
    // This layout has 1440 sectors of 256 bytes, about 360 KB, three times what the tmpfs holds.
    EXPECT_EQ(n.exitCode, 1);
    EXPECT_FALSE(fs::exists(at("small/big.atr")));
}

TEST_F(Images, BlankDisksComeInTheContainerTheirNameAsksFor) {
    struct Case {
        std::vector<std::string> args;
        int exit;
        const char* text;  ///< standard output (exit 0) or standard error
    };
    // Three bytes that are no disk image: -n refuses because the name is taken, whatever the file
    // holds.
    writeFile(at("taken.atr"), {1, 2, 3});
    // The letters are taken in either case ("s", "d"), and so is the extension (".ATR"). The DCM
    // and SCP rows ask for disks these containers cannot hold, and the last two for a density
    // letter and a pair that -n does not accept.
    const Case cases[] = {
        {{"-n", "s.xfd", "s", "d"}, 0, "s.xfd: DOS 2, single density, 707 free sectors\n"},
        {{"-n", "m.ATR", "M", "D"}, 0, "m.ATR: DOS 2.5, medium density, 1010 free sectors\n"},
        {{"-n", "q.dcm", "Q", "M"}, 1, "unpak: q.dcm: cannot be written as DCM: "},
        {{"-n", "h.scp", "H", "S"}, 1, "unpak: h.scp: cannot be written as SCP: "},
        {{"-n", "x.img", "S", "D"},
         1,
         "unpak: x.img: no image format for that extension (use .atr, .xfd, .scp, .dcm or .di)\n"},
        {{"-n", "taken.atr", "S", "D"}, 1, "unpak: taken.atr: exists; not replaced (use -f)\n"},
        {{"-n", "b.atr", "SS", "D"},
         1,
         "unpak: b.atr: DENSITY and FORMAT are one letter each (see unpak --help)\n"},
        {{"-n", "b.atr", "Z", "D"}, 1, "unpak: b.atr: "},
        {{"-n", "b.atr", "H", "D"}, 1, "unpak: b.atr: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1]);
        const auto r = run(c.args);
        EXPECT_EQ(r.exitCode, c.exit) << r.err;
        const std::string& text = c.exit == 0 ? r.out : r.err;
        // The text need only be the beginning of the output, so rows may stop where the reason
        // starts.
        EXPECT_EQ(text.rfind(c.text, 0), 0u) << text;
        if (c.exit != 0) {
            // A refused -n must leave no file. taken.atr is the exception, since it was there
            // before; its bytes are checked after the loop.
            EXPECT_FALSE(fs::exists(at(c.args[1])) && c.args[1] != "taken.atr") << c.args[1];
        }
    }
    EXPECT_TRUE(readFile(at("taken.atr")) == (Bytes{1, 2, 3}));
    const auto forced = run({"-n", "-f", "taken.atr", "D", "S"});
    EXPECT_EQ(forced.exitCode, 0) << forced.err;
    expectHolds("taken.atr", {});
    // No header and 720 sectors of 128 bytes: 92160.
    EXPECT_EQ(fs::file_size(at("s.xfd")), 92160u);
}

TEST_F(Images, ABootableBlankDiskHoldsTheSystemFiles) {
    // The host names mix upper and lower case, and "dos.sys" must be found as well as "DUP.SYS".
    const fs::path folder = at("dos");
    fs::create_directories(folder);
    writeFile(folder / "BOOTCODE", pattern(384, 1));
    writeFile(folder / "dos.sys", pattern(4875, 2));
    writeFile(folder / "DUP.SYS", pattern(5126, 3));
    auto r = run({"-n", "boot.atr", "S", "D", "-B", "dos"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    expectHolds("boot.atr", {{"DOS.SYS", pattern(4875, 2), ""}, {"DUP.SYS", pattern(5126, 3), ""}});
    const Bytes image = readFile(at("boot.atr"));
    // BOOTCODE fills three sectors of 128 bytes. Its first 16 bytes are left out of the
    // comparison; bytes 16 to 383 are expected at offsets 32 to 399 of the image file, 16 of which
    // are the ATR header.
    const Bytes boot = pattern(384, 1);
    // The boot sectors carry BOOTCODE's bytes, as treepak lays them out.
    EXPECT_TRUE(std::equal(boot.begin() + 16, boot.end(), image.begin() + 16 + 16));
    r = run({"-n", "none.atr", "S", "D", "-B", "missing"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_FALSE(fs::exists(at("none.atr")));
}

TEST_F(Images, HostTreesGoInUnderTreepaksNamesWithoutFollowingLinks) {
    ASSERT_EQ(run({"-n", "disk.atr", "D", "S"}).exitCode, 0);
    const fs::path src = at("src");
    // The tree holds one of each thing that needs a decision: names too long or with a space, a
    // dot file, links to a file and to a directory, and a fifo.
    fs::create_directories(src / "a dir");
    writeFile(src / "long name.text", pattern(10, 1));
    writeFile(src / "my-file.$$$", pattern(11, 2));
    writeFile(src / "a dir" / "x", pattern(12, 3));
    writeFile(src / ".hidden", pattern(13, 4));
    writeFile(at("outside"), pattern(14, 5));
    fs::create_symlink(at("outside"), src / "link");
    // This link leads to a directory that holds src itself, so following it would walk round in
    // circles.
    fs::create_symlink(at("."), src / "a dir" / "loop");
    ::mkfifo((src / "fifo").c_str(), 0644);
    // Links and the fifo met inside a tree are skipped with a note and the run still ends with 0.
    // A link named directly on the command line is refused, as RefusedChangesLeaveTheImageAsItWas
    // shows.
    const auto r = run({"-a", "disk.atr", "src"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("unpak: note: src/link: a symbolic link; not added\n"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("unpak: note: src/a dir/loop: a symbolic link; not added\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("unpak: note: src/fifo: not a regular file or directory; not added\n"),
              std::string::npos)
        << r.err;
    // "long name.text" loses its space, is cut to six letters and gets a number: LONGNA_1.TEX. "a
    // dir" becomes ADIR_1 in the same way, while "my-file.$$$" already has the right length and
    // only changes characters.
    expectHolds("disk.atr", {{"SRC/LONGNA_1.TEX", pattern(10, 1), ""},
                             {"SRC/MY_FILE.___", pattern(11, 2), ""},
                             {"SRC/ADIR_1/X", pattern(12, 3), ""}});
    const auto list = run({"disk.atr"});
    EXPECT_EQ(list.out.find("HIDDEN"), std::string::npos) << list.out;
    EXPECT_EQ(list.out.find("LINK"), std::string::npos) << list.out;
    // The contents of a directory, into a directory of the image.
    ASSERT_EQ(run({"-m", "disk.atr", "into"}).exitCode, 0);
    // The "/." at the end asks for what is in the directory and not the directory itself, so x
    // lands at INTO/X without an ADIR_1 between them.
    const auto into = run({"-a", "disk.atr", "src/a dir/.", "-C", "INTO"});
    ASSERT_EQ(into.exitCode, 0) << into.err;
    expectHolds("disk.atr", {{"INTO/X", pattern(12, 3), ""}});
    // -f replaces a file, whole.
    writeFile(src / "a dir" / "x", pattern(900, 9));
    EXPECT_EQ(run({"-a", "disk.atr", "src/a dir/x", "-C", "into"}).exitCode, 1);
    // The new content is 900 bytes against the old 12, so reading it back shows that the file was
    // replaced in its full length.
    const auto forced = run({"-a", "-f", "disk.atr", "src/a dir/x", "-C", "into"});
    ASSERT_EQ(forced.exitCode, 0) << forced.err;
    expectHolds("disk.atr", {{"INTO/X", pattern(900, 9), ""}});
}

// A host name that is no Atari name gets an alias no stored name has, in
// the image's directory as in a mount of it; only a host name that is the
// stored name replaces it, and only with -f.
TEST_F(Images, AliasesOfLongNamesAreNumberedPastTheNamesOnTheImage) {
    ASSERT_EQ(run({"-n", "disk.atr", "S", "S"}).exitCode, 0);
    const fs::path cl = at("cl");
    fs::create_directories(cl / "sub");
    writeFile(cl / "long name.text", pattern(10, 1));
    writeFile(cl / "long nameX.text", pattern(11, 2));
    writeFile(cl / "longna_1.tex", pattern(12, 3));
    writeFile(cl / "sub" / "long name.text", pattern(13, 4));
    struct Step {
        std::vector<std::string> args;
        int exitCode;
        const char* line;  ///< of standard output (0) or standard error (1)
    };
    // The order matters, as each step meets the names left by those before. Both long names
    // shorten to LONGNA, so the second takes number 2. "longna_1.tex" is itself a stored name and
    // is refused, not numbered. Adding cl/sub again goes into the existing SUB, where the alias
    // moves on to 2.
    const Step steps[] = {
        {{"-a", "disk.atr", "cl/long name.text"}, 0, "added LONGNA_1.TEX\n"},
        {{"-a", "disk.atr", "cl/long nameX.text"}, 0, "added LONGNA_2.TEX\n"},
        {{"-a", "disk.atr", "cl/longna_1.tex"}, 1,
         "unpak: disk.atr: LONGNA_1.TEX: exists on the image; not replaced (use -f)\n"},
        // Below a directory of the image too.
        {{"-a", "disk.atr", "cl/sub"}, 0, "added SUB/LONGNA_1.TEX\n"},
        {{"-a", "disk.atr", "cl/sub"}, 0, "added SUB/LONGNA_2.TEX\n"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.args[2]);
        const auto r = run(step.args);
        EXPECT_EQ(r.exitCode, step.exitCode) << r.err;
        EXPECT_NE((step.exitCode == 0 ? r.out : r.err).find(step.line), std::string::npos)
            << r.out << r.err;
    }
    expectHolds("disk.atr", {{"LONGNA_1.TEX", pattern(10, 1), ""},
                             {"LONGNA_2.TEX", pattern(11, 2), ""},
                             {"SUB/LONGNA_1.TEX", pattern(13, 4), ""},
                             {"SUB/LONGNA_2.TEX", pattern(13, 4), ""}});
    // Only the file whose name matches exactly is replaced: LONGNA_1.TEX now holds seed 3, not the
    // seed 1 bytes stored under that alias.
    const auto forced = run({"-a", "-f", "disk.atr", "cl/longna_1.tex"});
    ASSERT_EQ(forced.exitCode, 0) << forced.err;
    expectHolds("disk.atr", {{"LONGNA_1.TEX", pattern(12, 3), ""}});
}

TEST_F(Images, HostFilesBeyondTheDiskAreMeasuredNotReadIntoMemory) {
    ASSERT_EQ(run({"-n", "disk.atr", "H", "S"}).exitCode, 0);
    const Bytes before = readFile(at("disk.atr"));
    // 40 files of 8 MB (sparse on the host): 320 MB, twenty times the disk.
    fs::create_directories(at("big"));
    for (int i = 0; i < 40; ++i) {
        // The file is created empty and then stretched, so it has a length of 8 MB but takes
        // hardly any room on the host.
        writeFile(at("big/f" + std::to_string(i)), {});
        fs::resize_file(at("big/f" + std::to_string(i)), 8u << 20);
    }
    // Run with 200 MB of address space: the files are measured, not read.
    // (Under AddressSanitizer no limit can be set; the refusal still counts.)
    testsupport::RunOptions options;
    options.cwd = dir_.path();
    // The shell sets the limit, in kilobytes, and then replaces itself with unpak, which inherits
    // it. In "sh -c" the first argument after the script becomes $0, so PROGRAM_PATH is what exec
    // starts and the rest follow as "$@".
    const std::string limit = testsupport::kAddressSanitizer ? "" : "ulimit -v 200000 && ";
    const auto r = testsupport::run(
        "/bin/sh", {"-c", limit + "exec \"$0\" \"$@\"", PROGRAM_PATH, "-a", "disk.atr", "big"},
        options);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    // Each file: 32768 data sectors and 261 maps of 126; the directory BIG
    // of 41 entries: 4 data sectors and a map.
    EXPECT_EQ(r.err, "unpak: disk.atr: no room: " + std::to_string(40 * (32768 + 261) + 5) +
                         " sectors needed, 65498 free\n");
    EXPECT_TRUE(readFile(at("disk.atr")) == before);
}

TEST_F(Images, NoRoomCountsTheSectorsADirectoryGrowsBy) {
    // Four entries and the header fill the first sector of a SpartaDOS
    // main directory of 128-byte sectors (5 x 23 bytes); a fifth and a
    // sixth take a second one.
    ASSERT_EQ(run({"-n", "disk.atr", "S", "S"}).exitCode, 0);
    for (const char* name : {"a1", "a2", "a3", "a4", "a5"}) writeFile(at(name), pattern(20, 1));
    ASSERT_EQ(run({"-a", "disk.atr", "a1", "a2", "a3", "a4"}).exitCode, 0);
    // 694 data sectors and 12 maps: the 706 sectors still free.
    writeFile(at("big"), pattern(694 * 128, 2));
    const Bytes before = readFile(at("disk.atr"));
    // 706 for "big", 2 for a5 (a data sector and its map) and 1 for the directory make 709.
    auto r = run({"-a", "disk.atr", "big", "a5"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "unpak: disk.atr: no room: 709 sectors needed, 706 free\n");
    r = run({"-a", "disk.atr", "big"});
    // "big" alone would fit exactly into the 706, but it is the fifth entry: with the header that
    // makes 6 * 23 = 138 bytes, more than one sector. The directory's extra sector brings the need
    // to 707.
    EXPECT_EQ(r.err, "unpak: disk.atr: no room: 707 sectors needed, 706 free\n");
    EXPECT_TRUE(readFile(at("disk.atr")) == before);
}

TEST_F(Images, MakeDirectoryTakesADirectoryAsListedWithItsSlash) {
    ASSERT_EQ(run({"-n", "disk.atr", "S", "S"}).exitCode, 0);
    auto r = run({"-m", "disk.atr", "games/"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Only the first line is compared, since the disk's summary follows it.
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "made GAMES/");
    r = run({"-m", "disk.atr", "GAMES/ARCADE//"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string list = run({"disk.atr"}).out;
    EXPECT_NE(list.find("  GAMES/ARCADE/\n"), std::string::npos) << list;
    // With the slashes taken off, nothing is left to name a directory by.
    EXPECT_EQ(run({"-m", "disk.atr", "/"}).exitCode, 1);
}

TEST_F(Images, OutputThatCannotBeWrittenFailsTheRun) {
    ASSERT_EQ(run({"-n", "disk.atr", "S", "D"}).exitCode, 0);
    writeFile(at("a"), pattern(5000, 1));
    ASSERT_EQ(run({"-a", "disk.atr", "a"}).exitCode, 0);
    testsupport::RunOptions options;
    options.cwd = dir_.path();
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-p", "disk.atr", "A"}, std::vector<std::string>{"disk.atr"},
          std::vector<std::string>{"-c", "disk.atr"}}) {
        // Every write to /dev/full fails as if the disk were full. Only standard output is sent
        // there, so the error message still reaches the test. Short output may stay in a buffer
        // until the end of the run, so a failure at that late point has to count too.
        std::vector<std::string> shell = {"-c", "exec \"$0\" \"$@\" > /dev/full", PROGRAM_PATH};
        shell.insert(shell.end(), args.begin(), args.end());
        const auto r = testsupport::run("/bin/sh", shell, options);
        EXPECT_EQ(r.exitCode, 1) << args[0];
        EXPECT_EQ(r.err, "unpak: standard output: cannot be written\n") << args[0];
    }
}

TEST_F(Images, ChangesRunAtOnceOnOneImageTakeTurnsAndKeepEach) {
    ASSERT_EQ(run({"-n", "disk.atr", "H", "S"}).exitCode, 0);
    std::vector<Held> held;
    // Each directory goes to a process of its own. Of its 150 files, numbers 0, 50 and 100 are
    // kept for reading back, nine in all; -c looks at the rest of the file system.
    for (const std::string dir : {"ONE", "TWO", "THREE"}) {
        fs::create_directories(at(dir));
        for (int i = 0; i < 150; ++i) {
            const std::string name = "F" + std::to_string(i);
            const Bytes bytes = pattern(300, static_cast<unsigned>(i));
            writeFile(at(dir + "/" + name), bytes);
            if (i % 50 == 0) held.push_back({dir + "/" + name, bytes, ""});
        }
    }
    testsupport::RunOptions options;
    options.cwd = dir_.path();
    // Three changes start in the background at once. If two of them worked from the same old
    // image, the later would overwrite what the earlier added. Each process is waited for by its
    // own id, because a bare "wait" would lose the exit codes.
    const auto r = testsupport::run(
        "/bin/sh",
        {"-c",
         "\"$0\" -a disk.atr ONE > /dev/null & a=$!; \"$0\" -a disk.atr TWO > /dev/null & b=$!; "
         "\"$0\" -a disk.atr THREE > /dev/null & c=$!; "
         "s=0; wait $a || s=1; wait $b || s=1; wait $c || s=1; exit $s",
         PROGRAM_PATH},
        options);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    expectHolds("disk.atr", held);
}

TEST_F(Images, AChangeThatMustWaitForTheImageSaysSoAndThenRuns) {
    ASSERT_EQ(run({"-n", "disk.atr", "S", "D"}).exitCode, 0);
    writeFile(at("a.com"), pattern(200, 3));
    testsupport::RunOptions options;
    // The shell's flock takes the lock and only then makes the file "held"; the loop waits for
    // that file, at most 500 times 0.01 seconds, before unpak starts. Without this unpak could get
    // the lock first and have nothing to wait for.
    options.cwd = dir_.path();
    // Another holder of the image's lock (as a writable mount is) for a
    // second: the change says why it waits, then goes on.
    const auto r =
        testsupport::run("/bin/sh",
                         {"-c",
                          "flock disk.atr sh -c ': > held; sleep 1' & h=$!; n=0; "
                          "while [ ! -e held ] && [ $n -lt 500 ]; do sleep 0.01; n=$((n+1)); done; "
                          "\"$0\" -a disk.atr a.com > /dev/null; s=$?; wait $h; exit $s",
                          PROGRAM_PATH},
                         options);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The whole of standard error is compared, so the message must come exactly once however long
    // the wait lasts.
    EXPECT_EQ(r.err,
              "unpak: disk.atr: waiting for the image's other user (another change, or a writable "
              "unpakfs mount until it is unmounted)\n");
    expectHolds("disk.atr", {{"A.COM", pattern(200, 3), ""}});
}

TEST_F(Images, DeleteTakesMasksAndPrintGivesBytesOnly) {
    ASSERT_EQ(run({"-n", "disk.atr", "S", "M"}).exitCode, 0);
    for (const char* name : {"a.com", "b.com", "c.txt", "readme"})
        writeFile(at(name), pattern(20, 1));
    ASSERT_EQ(run({"-a", "disk.atr", "a.com", "b.com", "c.txt", "readme"}).exitCode, 0);
    auto r = run({"-d", "disk.atr", "*.COM"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Files are deleted in directory order. Four files of 20 bytes took one sector each; with two
    // gone, 707 - 2 = 705 are free.
    EXPECT_EQ(r.out,
              "deleted A.COM\ndeleted B.COM\ndisk.atr: DOS 2, single density, 705 free sectors\n");
    expectHolds("disk.atr", {{"C.TXT", pattern(20, 1), ""}, {"README", pattern(20, 1), ""}});
    r = run({"-p", "disk.atr", "c.txt"});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(Bytes(r.out.begin(), r.out.end()), pattern(20, 1));
    r = run({"-p", "disk.atr", "nothing"});
    EXPECT_EQ(r.exitCode, 1);
    // A name that is not there is an error with nothing on standard output, so a caller that pipes
    // -p is not handed a message as file content.
    EXPECT_EQ(r.err, "unpak: disk.atr: nothing: no such file\n");
    EXPECT_EQ(r.out, "");
}

TEST(UnpakChangeOptions, WrongCombinationsAreRefusedAndTheVersionIsTheProjects) {
    TempDir dir;
    struct Case {
        std::vector<std::string> args;
        int exit;
        const char* text;
    };
    // x.atr does not exist, yet only the last row says so: wrong options are reported before the
    // image is looked for. The texts are compared whole, so any second message would fail the row.
    const Case cases[] = {
        {{"--version"}, 0, "unpak 1.0\n"},
        {{"-a", "x.atr"}, 1, "unpak: too few arguments for -a (see unpak --help)\n"},
        {{"-r", "x.atr", "A"}, 1, "unpak: too few arguments for -r (see unpak --help)\n"},
        {{"-m", "x.atr", "A", "B"}, 1, "unpak: too many arguments (see unpak --help)\n"},
        {{"-a", "-d", "x.atr", "A"}, 1, "unpak: -a and -d cannot be combined\n"},
        {{"-C", "D", "x.atr"}, 1, "unpak: -C belongs to -a\n"},
        {{"-B", "D", "-a", "x.atr", "f"}, 1, "unpak: -B belongs to -n\n"},
        {{"-d", "-f", "x.atr", "A"}, 1, "unpak: -f belongs to -x, -a, -n and --menu, not to -d\n"},
        {{"-a", "x.atr", "f", "-C"}, 1, "unpak: -C needs a directory (see unpak --help)\n"},
        {{"-p", "x.atr", "A"}, 1, "unpak: x.atr: no such image file\n"},
    };
    for (const Case& c : cases) {
        const auto r = unpak(c.args, dir.path());
        EXPECT_EQ(r.exitCode, c.exit) << c.text;
        EXPECT_EQ(c.exit == 0 ? r.out : r.err, c.text);
    }
    const auto help = unpak({"--help"}, dir.path());
    // The two spaces before and the space after make each option a help entry of its own, not a
    // mention inside a sentence.
    for (const char* option : {"-a", "-d", "-r", "-m", "-n", "-p", "-C DIR", "-B DIR", "--version"})
        EXPECT_NE(help.out.find(std::string("  ") + option + " "), std::string::npos) << option;
}

TEST_F(Images, SpartaDosImagesOf512ByteSectorsAreChangedAndStayAtrs) {
    atarifs::Status status;
    const atarifs::Disk disk = fsfix::blankSparta512(4000, status);
    // The blank disk comes from the library because -n makes none with 512-byte sectors in these
    // tests; if it cannot be built, the rest would have nothing to work on.
    ASSERT_TRUE(status) << status.message;
    writeFile(at("big.atr"), disk.atrBytes());
    const std::string blank = lastLine(run({"big.atr"}).out);
    EXPECT_NE(blank.find("SpartaDOS, 4000 sectors of 512 bytes, "), std::string::npos) << blank;
    fs::create_directories(at("src"));
    // 300000 bytes take 586 sectors of 512 bytes, while 511 bytes stay one short of a full sector.
    writeFile(at("src/a.bin"), pattern(300000, 1));
    writeFile(at("src/b.bin"), pattern(511, 2));
    auto r = run({"-a", "big.atr", "src"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = run({"-r", "big.atr", "SRC/B.BIN", "C.BIN"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    expectHolds("big.atr",
                {{"SRC/A.BIN", pattern(300000, 1), ""}, {"SRC/C.BIN", pattern(511, 2), ""}});
    const Bytes image = readFile(at("big.atr"));
    EXPECT_EQ(containerOf(image), "atr");
    // Changes work within the disk's fixed sectors, so the file must keep its length.
    EXPECT_EQ(image.size(), disk.atrBytes().size());
    r = run({"-d", "big.atr", "SRC/*", "SRC"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Here the count comes back in full, unlike in EveryLayout with 128-byte sectors: the header
    // and the one entry SRC take 46 bytes, so the main directory never grew past its first sector.
    EXPECT_EQ(lastLine(run({"big.atr"}).out), blank);
}

}  // namespace
