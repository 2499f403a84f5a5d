// unpakfs mounted as users mount it: the daemon as a process, the mount
// used with cp, mv, rm, mkdir, chmod, stat and df, then unmounted and the
// image checked with unpak -c and read back with unpak -x. Every image
// format and every file-system layout; errors, read-only mounts, damaged
// and hostile images, and a daemon killed in the middle of a copy.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "diskimage/image_file.h"
#include "filesystems/writer.h"
#include "host_time.h"
#include "mount_harness.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using mountharness::fuseAvailable;
using mountharness::Mount;
using mountharness::quoted;
using mountharness::shell;
using testsupport::Bytes;
using testsupport::patternBytes;
using testsupport::readFile;
using testsupport::RunOptions;
using testsupport::RunResult;
using testsupport::TempDir;
using testsupport::writeFile;

#define SKIP_WITHOUT_FUSE()                                  \
    if (!fuseAvailable())                                    \
    GTEST_SKIP() << "no usable /dev/fuse: mounts cannot be " \
                    "made here, the mount tests are skipped"

/// Atari path ("DIR/NAME.EXT") -> bytes.
using Tree = std::map<std::string, Bytes>;

void writeTree(const fs::path& root, const Tree& tree) {
    for (const auto& [path, bytes] : tree) {
        fs::create_directories((root / path).parent_path());
        writeFile(root / path, bytes);
    }
}

/// A time every source file gets; SpartaDOS keeps it to the minute.
const std::time_t kSourceTime = hosttime::localTime(2024, 5, 6, 7, 8, 0);

/// Images built by treepak from a source tree, converted by imorph.
class Images {
  public:
    Images() {
        fs::create_directories(home());
        // Data disks: no DOS files (line 7 "Write DOS Files" N).
        testsupport::writeText(home() / "TREEPAK.CFG",
                               "*\r\n*\r\nM\r\nA\r\nC:\\TREEPAK\\\r\nD\r\nN\r\nN\r\nN\r\n");
    }

    fs::path home() const { return tmp_.path() / "home"; }
    fs::path operator/(const std::string& name) const { return tmp_.path() / name; }

    RunResult program(const char* path, const std::vector<std::string>& args) const {
        RunOptions options = testsupport::inHome(home());
        return testsupport::run(path, args, options);
    }

    /// Builds `name` (in home()) from `tree` with treepak's density, kind,
    /// format and subdirectory letters, then converts it to `format`
    /// ("dcm", "scp", "di") unless that is empty. Gives the image's path.
    fs::path build(const Tree& tree, const std::string& letters, const std::string& format = {}) {
        const fs::path source = home() / "src";
        fs::remove_all(source);
        fs::create_directories(source);
        writeTree(source, tree);
        for (const auto& entry : fs::recursive_directory_iterator(source)) {
            const struct timespec times[2] = {{kSourceTime, 0}, {kSourceTime, 0}};
            ::utimensat(AT_FDCWD, entry.path().c_str(), times, 0);
        }
        const std::string built = "built.atr";
        fs::remove(home() / built);
        std::vector<std::string> args = {"src", built};
        for (char c : letters) args.emplace_back(1, c);
        const RunResult r = program(TREEPAK_PATH, args);
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        if (format.empty()) return home() / built;
        const std::string converted = "disk." + format;
        fs::remove(home() / converted);
        const RunResult c = program(IMORPH_PATH, {"-" + format, built, converted});
        EXPECT_EQ(c.exitCode, 0) << c.out << c.err;
        return home() / converted;
    }

  private:
    TempDir tmp_;
};

RunResult unpak(const std::vector<std::string>& args) {
    return testsupport::run(UNPAK_PATH, args);
}

/// How often `part` stands in `text`.
std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

/// unpak -c says the image is clean.
void expectClean(const fs::path& image) {
    const RunResult r = unpak({"-c", image.string()});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("no problems found"), std::string::npos) << r.out;
}

/// What unpak -x takes off the image.
Tree extracted(const fs::path& image, const fs::path& into) {
    fs::remove_all(into);
    const RunResult r = unpak({"-x", image.string(), into.string()});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    return fs::exists(into) ? testsupport::filesBelow(into) : Tree{};
}

/// The free sectors on unpak's last listing line ("..., 658 free sectors").
long freeSectorsListed(const fs::path& image) {
    const RunResult r = unpak({image.string()});
    const std::string::size_type end = r.out.rfind(" free sectors");
    if (end == std::string::npos) return -1;
    const std::string::size_type start = r.out.rfind(' ', end - 1);
    return std::stol(r.out.substr(start + 1, end - start - 1));
}

std::string imageFormat(const fs::path& image) {
    std::string error;
    const auto loaded = diskimage::ImageFile::load(image.string(), {}, error);
    return loaded ? loaded->formatName() : error;
}

/// A blank ATR made by the formatter: a density letter, or 0 and a
/// geometry (SpartaDOS disks of 512-byte sectors).
bool writeBlank(const fs::path& image, char density, std::uint32_t sectorCount,
                std::uint32_t sectorSize, char kind) {
    atarifs::FormatOptions format;
    format.density = density;
    format.sectorCount = sectorCount;
    format.sectorSize = sectorSize;
    format.format = kind;
    atarifs::Status status;
    const atarifs::Disk disk = atarifs::formatDisk(format, status);
    EXPECT_TRUE(status) << status.message;
    if (!status) return false;
    writeFile(image, disk.atrBytes());
    return true;
}

struct Layout {
    const char* name;
    const char* letters;  ///< treepak's density, kind, format and subdirectory letters
    const char* format;   ///< imorph's conversion, "" for the ATR or XFD treepak writes
    const char* formatName;
    long sectorSize;
    bool directories;
    bool dates;
};

const Layout kLayouts[] = {
    {"Dos25SingleAtr", "SADN", "", "ATR", 128, false, false},
    {"Dos25MediumScp", "MADN", "scp", "SCP", 128, false, false},
    {"Dos25DoubleDcm", "DADN", "dcm", "DCM", 256, false, false},
    {"MydosQuadXfd", "QXMN", "", "XFD", 256, true, false},
    {"Mydos144Di", "1AMN", "di", "DI", 256, true, false},
    {"SpartaSingleDcm", "SASY", "dcm", "DCM", 128, true, true},
    {"SpartaXDoubleDi", "DAXY", "di", "DI", 256, true, true},
    {"SpartaQuadXfd", "QXSY", "", "XFD", 256, true, true},
};

class EveryLayout : public ::testing::TestWithParam<Layout> {};

TEST_P(EveryLayout, CopiesInAndOutMovesRemovesAndChecksClean) {
    SKIP_WITHOUT_FUSE();
    const Layout& layout = GetParam();
    Images images;
    Tree tree = {
        {"READ.ME", patternBytes(1000, 1)}, {"GAME.COM", patternBytes(9000, 2)}, {"EMPTY.DAT", {}}};
    if (layout.dates) tree["SUB/DEEP.BIN"] = patternBytes(300, 3);
    const fs::path image = images.build(tree, layout.letters, layout.format);
    ASSERT_TRUE(fs::exists(image));

    Mount mount(image, images / "mnt");
    ASSERT_TRUE(mount.mounted()) << mount.log();
    // The disk as it is: names in capitals, found in any case, sizes, dates.
    EXPECT_EQ(testsupport::filesBelow(mount.point()), tree);
    EXPECT_EQ(readFile(mount / "read.me"), tree["READ.ME"]);
    EXPECT_EQ(readFile(mount / "Game.Com"), tree["GAME.COM"]);
    RunResult r = shell("stat -c '%s %Y' " + quoted(mount / "game.com"));
    const std::time_t expectedTime = layout.dates ? kSourceTime : hosttime::mtime(image);
    EXPECT_EQ(r.out, "9000 " + std::to_string(expectedTime) + "\n") << r.err;

    // Copies in: new files, and a directory where the DOS has them.
    Tree in = {{"one.dat", patternBytes(5000, 4)}, {"two", {}}};
    if (layout.directories) in["sub/three.txt"] = patternBytes(700, 5);
    writeTree(images / "in", in);
    if (layout.directories) {
        r = shell("cp -r " + quoted(images / "in") + " " + quoted(mount.point()));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        tree["IN/ONE.DAT"] = in["one.dat"];
        tree["IN/TWO"] = {};
        tree["IN/SUB/THREE.TXT"] = in["sub/three.txt"];
        // Moved into another directory, under another name.
        r = shell("mv " + quoted(mount / "in/one.dat") + " " + quoted(mount / "uno.dat"));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        tree["UNO.DAT"] = tree["IN/ONE.DAT"];
        tree.erase("IN/ONE.DAT");
        r = shell("mkdir " + quoted(mount / "newdir") + " && mv " + quoted(mount / "in/sub") + " " +
                  quoted(mount / "newdir"));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        tree["NEWDIR/SUB/THREE.TXT"] = tree["IN/SUB/THREE.TXT"];
        tree.erase("IN/SUB/THREE.TXT");
    } else {
        r = shell("cp " + quoted(images / "in/one.dat") + " " + quoted(images / "in/two") + " " +
                  quoted(mount.point()));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        r = shell("mv " + quoted(mount / "one.dat") + " " + quoted(mount / "uno.dat"));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        tree["UNO.DAT"] = in["one.dat"];
        tree["TWO"] = {};
        r = shell("mkdir " + quoted(mount / "newdir"));
        EXPECT_NE(r.exitCode, 0);
        EXPECT_NE(r.err.find("Operation not permitted"), std::string::npos) << r.err;
    }
    // A file replaced over an existing one, another removed.
    r = shell("cp " + quoted(images / "in/one.dat") + " " + quoted(mount / "READ.ME") + " && rm " +
              quoted(mount / "empty.dat"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    tree["READ.ME"] = in["one.dat"];
    tree.erase("EMPTY.DAT");

    // Out again, with cp -r: the same tree.
    r = shell("cp -r " + quoted(mount.point()) + " " + quoted(images / "out"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(testsupport::filesBelow(images / "out"), tree);

    // df and stat -f: the disk's size and its free sectors.
    r = shell("df " + quoted(mount.point()));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find(image.string()), std::string::npos) << r.out;
    r = shell("stat -f -c '%S %b %f' " + quoted(mount.point()));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    long sectorSize = 0, total = 0, free = -1;
    std::istringstream(r.out) >> sectorSize >> total >> free;
    EXPECT_EQ(sectorSize, layout.sectorSize);
    EXPECT_GT(total, free);

    EXPECT_EQ(mount.unmount(), 0) << mount.log();
    EXPECT_FALSE(mount.mounted());
    expectClean(image);
    EXPECT_EQ(extracted(image, images / "x"), tree);
    EXPECT_EQ(freeSectorsListed(image), free);
    EXPECT_EQ(imageFormat(image), layout.formatName);
    // Nothing stays beside the image but the image.
    for (const auto& entry : fs::directory_iterator(image.parent_path()))
        EXPECT_EQ(entry.path().string().find(".tmp-"), std::string::npos) << entry.path();
}

INSTANTIATE_TEST_SUITE_P(Layouts, EveryLayout, ::testing::ValuesIn(kLayouts),
                         [](const auto& info) { return std::string(info.param.name); });

Bytes bytesOf(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

struct Dos {
    const char* name;
    const char* letters;  ///< treepak's density, kind, format and subdirectory letters
    bool directories;
};

const Dos kDoses[] = {
    {"Dos25", "SADN", false}, {"Mydos", "QAMN", true}, {"SpartaDos", "SASY", true}};

class EveryDos : public ::testing::TestWithParam<Dos> {};

/// The files every test of EveryDos starts from.
const Tree kSaved = {{"NOTES.TXT", bytesOf("abc\ndef\n")},
                     {"README.TXT", bytesOf("old\n")},
                     {"DATA.BIN", patternBytes(2000, 1)}};

// sed -i and the programs that save a file by writing a temporary one
// beside it and renaming that over the file: the temporary names are no
// names the DOS can hold, and the file ends up replaced, under its name.
TEST_P(EveryDos, SedAndASaveThroughATemporaryNameReplaceTheFile) {
    SKIP_WITHOUT_FUSE();
    Images images;
    const fs::path image = images.build(kSaved, GetParam().letters);
    Mount mount(image, images / "mnt");
    ASSERT_TRUE(mount.mounted()) << mount.log();
    RunResult r = shell("sed -i s/abc/xyz/ " + quoted(mount / "notes.txt"));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // An office program's save: "lu" and random letters, then a rename.
    r = shell("cd " + quoted(mount.point()) +
              " && printf new > lu1234abcd.tmp && mv lu1234abcd.tmp readme.txt && ls");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "DATA.BIN\nNOTES.TXT\nREADME.TXT\n");
    EXPECT_EQ(mount.unmount(), 0) << mount.log();
    expectClean(image);
    Tree expected = kSaved;
    expected["NOTES.TXT"] = bytesOf("xyz\ndef\n");
    expected["README.TXT"] = bytesOf("new");
    EXPECT_EQ(extracted(image, images / "x"), expected);
}

TEST_P(EveryDos, RsyncWithoutOptionsReplacesAndAddsFiles) {
    SKIP_WITHOUT_FUSE();
    if (shell("command -v rsync").exitCode != 0)
        GTEST_SKIP() << "rsync is not installed (apt-get install rsync): not tried through a mount";
    Images images;
    const fs::path image = images.build(kSaved, GetParam().letters);
    const Tree sent = {{"data.bin", patternBytes(2500, 4)}, {"new.txt", bytesOf("n\n")}};
    writeTree(images / "sync", sent);
    Mount mount(image, images / "mnt");
    ASSERT_TRUE(mount.mounted()) << mount.log();
    // rsync writes each file as ".NAME.XXXXXX", sets its owner, mode and
    // time, and renames it over NAME.
    const RunResult r =
        shell("rsync -a " + quoted(images / "sync") + "/ " + quoted(mount.point()) + "/");
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(mount.unmount(), 0) << mount.log();
    expectClean(image);
    Tree expected = kSaved;
    expected["DATA.BIN"] = sent.at("data.bin");
    expected["NEW.TXT"] = sent.at("new.txt");
    EXPECT_EQ(extracted(image, images / "x"), expected);
}

// A name the DOS cannot hold is stored under the 8.3 name unpak -a gives
// it, numbered past the aliases the directory holds; the name given goes
// on finding the file.
TEST_P(EveryDos, LongAndClashingNamesAreStoredUnderAliasesAndFoundByTheNameGiven) {
    SKIP_WITHOUT_FUSE();
    Images images;
    const fs::path image = images.build(kSaved, GetParam().letters);
    const Tree in = {{"long name one.txt", patternBytes(500, 2)},
                     {"long name two.txt", patternBytes(600, 3)},
                     {"long_name.txt", patternBytes(700, 4)},
                     {"long-name.txt", patternBytes(800, 5)},
                     {"a-b.txt", bytesOf("dash\n")}};
    writeTree(images / "in", in);
    Mount mount(image, images / "mnt");
    ASSERT_TRUE(mount.mounted()) << mount.log();
    RunResult r = shell("cd " + quoted(images / "in") + " && cp 'long name one.txt' " +
                        quoted(mount.point()) + " && cp 'long name two.txt' " +
                        quoted(mount.point()) + " && ls " + quoted(mount.point()));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "DATA.BIN\nLONGNA_1.TXT\nLONGNA_2.TXT\nNOTES.TXT\nREADME.TXT\n");
    EXPECT_EQ(readFile(mount / "long name two.txt"), in.at("long name two.txt"));
    EXPECT_EQ(readFile(mount / "LONG NAME ONE.TXT"), in.at("long name one.txt"));
    // Aliases that meet once '-' is '_' as well: LONG_N~1.TXT and LONG-N~1.TXT.
    r = shell("cd " + quoted(images / "in") + " && cp long_name.txt long-name.txt " +
              quoted(mount.point()) + " && ls " + quoted(mount.point()) + " | grep LONG_N");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "LONG_N_1.TXT\nLONG_N_2.TXT\n");
    EXPECT_EQ(readFile(mount / "long-name.txt"), in.at("long-name.txt"));
    // Renamed to a long name, and a copy in under the name given.
    r = shell("cd " + quoted(mount.point()) + " && mv NOTES.TXT 'my notes.text' && cp " +
              quoted(images / "in/long name one.txt") + " 'my notes.text' && LC_ALL=C ls");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out,
              "DATA.BIN\nLONGNA_1.TXT\nLONGNA_2.TXT\nLONG_N_1.TXT\nLONG_N_2.TXT\nMYNOTE_1.TEX\n"
              "README.TXT\n");
    // a-b.txt becomes A_B.TXT, which is there: refused, the file kept.
    r = shell("printf mine > " + quoted(mount / "A_B.TXT") + " && cp " +
              quoted(images / "in/a-b.txt") + " " + quoted(mount.point()));
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.err.find("File exists"), std::string::npos) << r.err;
    r = shell("rm " + quoted(mount / "long name two.txt"));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // A directory of a long name, and a file copied into it by that name.
    if (GetParam().directories) {
        r = shell("cd " + quoted(mount.point()) + " && mkdir 'my folder' && cp " +
                  quoted(images / "in/a-b.txt") + " 'my folder/' && ls MYFOLD_1");
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, "A_B.TXT\n");
    }
    EXPECT_EQ(mount.unmount(), 0) << mount.log();
    expectClean(image);
    Tree expected = kSaved;
    if (GetParam().directories) expected["MYFOLD_1/A_B.TXT"] = in.at("a-b.txt");
    expected.erase("NOTES.TXT");
    expected["LONGNA_1.TXT"] = in.at("long name one.txt");
    expected["LONG_N_1.TXT"] = in.at("long_name.txt");
    expected["LONG_N_2.TXT"] = in.at("long-name.txt");
    expected["MYNOTE_1.TEX"] = in.at("long name one.txt");
    expected["A_B.TXT"] = bytesOf("mine");
    EXPECT_EQ(extracted(image, images / "x"), expected);
}

INSTANTIATE_TEST_SUITE_P(Doses, EveryDos, ::testing::ValuesIn(kDoses),
                         [](const auto& info) { return std::string(info.param.name); });

// uid=, gid=, umask=, fmask= and dmask= as on a FAT mount: the owner and
// the permission bits stat shows; a locked file loses its write bits.
TEST(UnpakfsOwnership, TheOwnerAndModeOptionsAreWhatStatShows) {
    SKIP_WITHOUT_FUSE();
    Images images;
    const fs::path image =
        images.build({{"A.DAT", patternBytes(100, 1)}, {"SUB/B.DAT", {}}}, "SASY");
    const std::string self = std::to_string(::getuid()) + " " + std::to_string(::getgid());
    const struct {
        const char* options;
        std::string owner;
        const char *file, *locked, *directory;
    } cases[] = {{"", self, "644", "444", "755"},
                 {"uid=123,gid=45,umask=027", "123 45", "750", "550", "750"},
                 {"fmask=0111,dmask=0", self, "666", "444", "777"},
                 {"umask=0,fmask=0133", self, "644", "444", "777"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        std::vector<std::string> args;
        if (*c.options) args = {"-o", c.options};
        Mount mount(image, images / "mnt", args);
        ASSERT_TRUE(mount.mounted()) << mount.log();
        // The lock by chmod, and back, in the bits the mount shows.
        const RunResult r = shell("cd " + quoted(mount.point()) +
                                  " && stat -c '%u %g %a' A.DAT SUB && chmod a-w A.DAT"
                                  " && stat -c %a A.DAT && chmod u+w A.DAT && stat -c %a A.DAT");
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, c.owner + " " + c.file + "\n" + c.owner + " " + c.directory + "\n" +
                             c.locked + "\n" + c.file + "\n");
        EXPECT_EQ(mount.unmount(), 0) << mount.log();
    }
    expectClean(image);
}

// Blank disks of the layouts treepak's images above do not give: BeWe DOS,
// a 16 MB MYDOS disk and SpartaDOS of 512-byte sectors.
TEST(UnpakfsBlankDisks, BeWe16MbMydosAnd512ByteSectorsTakeATreeAndGiveItBack) {
    SKIP_WITHOUT_FUSE();
    const struct {
        char density;
        std::uint32_t sectorCount, sectorSize;
        char format;
        long statSectorSize;
    } cases[] = {{'S', 0, 0, 'B', 128}, {'H', 0, 0, 'M', 256}, {0, 4000, 512, 'X', 512}};
    const Tree in = {{"ONE.DAT", patternBytes(70000, 1)},
                     {"SUB/TWO.TXT", patternBytes(600, 2)},
                     {"SUB/EMPTY", {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(1, c.format) + " " + std::to_string(c.sectorSize));
        TempDir dir;
        const fs::path image = dir / "blank.atr";
        ASSERT_TRUE(writeBlank(image, c.density, c.sectorCount, c.sectorSize, c.format));
        writeTree(dir / "in", in);
        Mount mount(image, dir / "mnt");
        ASSERT_TRUE(mount.mounted()) << mount.log();
        RunResult r = shell("cp -r " + quoted(dir / "in") + "/. " + quoted(mount.point()) +
                            " && stat -f -c %S " + quoted(mount.point()));
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, std::to_string(c.statSectorSize) + "\n");
        r = shell("cp -r " + quoted(mount.point()) + " " + quoted(dir / "out"));
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(testsupport::filesBelow(dir / "out"), in);
        EXPECT_EQ(mount.unmount(), 0) << mount.log();
        expectClean(image);
        EXPECT_EQ(extracted(image, dir / "x"), in);
    }
}

// Hundreds of long names of one start copied into one directory: each
// gets an alias of its own and is found by the name it was copied under.
TEST(UnpakfsNames, HundredsOfLongNamesOfOneStartArriveUnderDistinctAliases) {
    SKIP_WITHOUT_FUSE();
    TempDir dir;
    const fs::path image = dir / "t.atr";
    RunResult r = unpak({"-n", image.string(), "D", "S"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    Tree in;
    for (int i = 1; i <= 300; ++i)
        in["T/long clashing file name " + std::to_string(i) + ".data"] =
            bytesOf("file " + std::to_string(i) + "\n");
    writeTree(dir / "in", in);
    Mount mount(image, dir / "mnt");
    ASSERT_TRUE(mount.mounted()) << mount.log();
    r = shell("cp -r " + quoted(dir / "in/T") + " " + quoted(mount.point()) + " && ls " +
              quoted(mount / "T") + " | sort -u | wc -l");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "300\n");
    for (const auto& [path, bytes] : in) EXPECT_EQ(readFile(mount / path), bytes) << path;
    // A number given up is taken again by the next name of that start, and
    // one of another extension leaving gives up none of these.
    const std::string before = shell("ls " + quoted(mount / "T")).out;
    r = shell("cd " + quoted(mount / "T") +
              " && : > 'other long name.text' && rm 'other long name.text'"
              " && rm 'long clashing file name 7.data' && echo new > 'long clashing new.data'");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(shell("ls " + quoted(mount / "T")).out, before);
    in.erase("T/long clashing file name 7.data");
    in["T/long clashing new.data"] = bytesOf("new\n");
    EXPECT_EQ(mount.unmount(), 0) << mount.log();
    expectClean(image);
    std::multiset<Bytes> wanted, got;
    for (const auto& [path, bytes] : in) wanted.insert(bytes);
    for (const auto& [path, bytes] : extracted(image, dir / "x")) got.insert(bytes);
    EXPECT_EQ(got, wanted);
}

/// A DOS 2.5 image of files named "<11 name bytes>"-wise: each file is
/// added under a plain name and its entry's name bytes then set.
Bytes dos2WithStoredNames(const fs::path& dir,
                          const std::vector<std::pair<std::string, Bytes>>& files) {
    const fs::path image = dir / "names.atr";
    EXPECT_EQ(unpak({"-n", image.string(), "S", "D"}).exitCode, 0);
    fs::create_directories(dir / "plain");
    std::vector<std::string> args = {"-a", image.string()};
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string plain = "F" + std::to_string(i);
        writeFile(dir / "plain" / plain, files[i].second);
        args.push_back((dir / "plain" / plain).string());
    }
    const RunResult r = unpak(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    Bytes atr = readFile(image);
    const std::size_t directory = 16 + 360 * 128;
    for (std::size_t i = 0; i < files.size(); ++i) {
        std::string plain = "F" + std::to_string(i);
        plain.resize(11, ' ');
        const auto at = std::search(atr.begin() + directory, atr.begin() + directory + 8 * 128,
                                    plain.begin(), plain.end());
        EXPECT_NE(at, atr.begin() + directory + 8 * 128) << plain;
        if (at != atr.begin() + directory + 8 * 128)
            std::copy(files[i].first.begin(), files[i].first.end(), at);
    }
    return atr;
}

// Stored names that cannot be shown as they are: each is shown under a
// name no other entry has (a real file of the replaced name keeps its
// own), and is read, renamed and removed by that name.
TEST(UnpakfsNames, NamesWithControlBytesSlashesAndDotsAreShownApartAndChangedByTheShownName) {
    SKIP_WITHOUT_FUSE();
    TempDir dir;
    struct Stored {
        std::string bytes;  // the 11 name bytes
        std::string shown;
        std::string change;  // a command in the mount; "" for none
        std::string after;   // the name unpak -x gives after the change; "" for gone
    };
    const std::vector<Stored> table = {
        {"_       TXT", "_.TXT", "", "_.TXT"},
        {"\x1b       TXT", "_~1.TXT", "mv _~1.TXT ESC.TXT", "ESC.TXT"},
        {"A/B     TXT", "A_B.TXT", "mv A_B.TXT AB.TXT", "AB.TXT"},
        {"..         ", "__", "mv __ DOTS", "DOTS"},
        {".          ", "_.", "rm _.", ""},
    };
    std::vector<std::pair<std::string, Bytes>> files;
    for (std::size_t i = 0; i < table.size(); ++i)
        files.emplace_back(table[i].bytes, bytesOf("file " + std::to_string(i) + "\n"));
    const fs::path image = dir / "odd.atr";
    writeFile(image, dos2WithStoredNames(dir.path(), files));
    Mount mount(image, dir / "mnt");
    ASSERT_TRUE(mount.mounted()) << mount.log();
    std::vector<std::string> shown;
    for (const Stored& s : table) shown.push_back(s.shown);
    std::sort(shown.begin(), shown.end());
    std::string listing;
    for (const std::string& name : shown) listing += name + "\n";
    EXPECT_EQ(shell("LC_ALL=C ls " + quoted(mount.point())).out, listing);
    Tree expected;
    for (std::size_t i = 0; i < table.size(); ++i) {
        EXPECT_EQ(readFile(mount / table[i].shown), files[i].second) << table[i].shown;
        if (!table[i].change.empty()) {
            const RunResult r = shell("cd " + quoted(mount.point()) + " && " + table[i].change);
            EXPECT_EQ(r.exitCode, 0) << table[i].change << ": " << r.err;
        }
        if (!table[i].after.empty()) expected[table[i].after] = files[i].second;
    }
    EXPECT_EQ(mount.unmount(), 0) << mount.log();
    expectClean(image);
    EXPECT_EQ(extracted(image, dir / "x"), expected);
}

TEST(UnpakfsErrors, NamesTheDosCannotHoldFullDisksAndDirectoriesOnDos2) {
    SKIP_WITHOUT_FUSE();
    Images images;
    const fs::path image = images.build({{"A.DAT", patternBytes(100, 1)}}, "SADN");
    // Strict names: a name the DOS cannot hold is refused, not stored under an 8.3 name.
    Mount mount(image, images / "mnt", {"-o", "strictnames"});
    ASSERT_TRUE(mount.mounted()) << mount.log();

    RunResult r = shell("echo x > " + quoted(mount / "much-too-long-name.text"));
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.err.find("Invalid argument"), std::string::npos) << r.err;
    r = shell("sed -i s/x/y/ " + quoted(mount / "A.DAT"));
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.err.find("Invalid argument"), std::string::npos) << r.err;
    r = shell("mkdir " + quoted(mount / "DIR"));
    EXPECT_NE(r.err.find("Operation not permitted"), std::string::npos) << r.err;
    // 92 KB do not fit on a single-density disk.
    writeFile(images / "big", patternBytes(92000, 2));
    r = shell("cp " + quoted(images / "big") + " " + quoted(mount / "BIG.DAT"));
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
    r = shell("rm -f " + quoted(mount / "BIG.DAT"));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The directory holds 64 entries: one is there, 63 more fit.
    r = shell("cd " + quoted(mount.point()) +
              " && i=0; while [ $i -lt 63 ]; do : > F$i || exit 1; i=$((i+1)); done; : > F63");
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::exists(mount / "F62"));
    EXPECT_FALSE(fs::exists(mount / "F63"));

    EXPECT_EQ(mount.unmount(), 0) << mount.log();
    expectClean(image);
    const Tree tree = extracted(image, images / "x");
    EXPECT_EQ(tree.size(), 64u);
    EXPECT_EQ(tree.at("A.DAT"), patternBytes(100, 1));
}

// The bytes of a file just written stay in memory until the write-back;
// the sectors they will take are kept for them, so a file or directory
// made meanwhile gets no room the written file was promised.
TEST(UnpakfsErrors, AFileMadeJustAfterOneThatFillsTheDiskFindsItFull) {
    SKIP_WITHOUT_FUSE();
    Images images;
    const fs::path image = images.build({{"A.DAT", patternBytes(100, 1)}}, "QAMN");
    // 253 bytes of data in each sector of a quad-density MYDOS file.
    const long sectors = freeSectorsListed(image);
    const Bytes fill = patternBytes(static_cast<std::size_t>(sectors) * 253, 2);
    writeFile(images / "fill", fill);
    Mount mount(image, images / "mnt");
    ASSERT_TRUE(mount.mounted()) << mount.log();
    // stat counts the sectors the bytes will take, before the write-back too.
    RunResult r = shell("cp " + quoted(images / "fill") + " " + quoted(mount / "FILL.DAT") +
                        " && stat -c %b " + quoted(mount / "FILL.DAT"));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, std::to_string((sectors * 256 + 511) / 512) + "\n");
    for (const std::string& command :
         {": > " + quoted(mount / "NEW.DAT"), "mkdir " + quoted(mount / "DIR")}) {
        r = shell(command);
        EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << command << r.err;
    }
    EXPECT_EQ(mount.unmount(), 0) << mount.log();
    expectClean(image);
    const Tree tree = extracted(image, images / "x");
    EXPECT_EQ(tree.at("FILL.DAT"), fill);
    EXPECT_EQ(tree.size(), 2u);
}

// A program that holds a file open (a reader, a player) goes on reading it
// when another removes it or renames a new file over it, as on any Linux
// file system.
TEST(UnpakfsOpenFiles, AFileRemovedOrReplacedWhileOpenIsStillReadThroughItsHandle) {
    SKIP_WITHOUT_FUSE();
    Images images;
    const fs::path image = images.build({{"GONE.DAT", patternBytes(3000, 1)},
                                         {"OLD.DAT", patternBytes(2000, 2)},
                                         {"NEW.DAT", patternBytes(1000, 3)}},
                                        "DAXY");
    writeFile(images / "gone", patternBytes(3000, 1));
    writeFile(images / "old", patternBytes(2000, 2));
    Mount mount(image, images / "mnt");
    ASSERT_TRUE(mount.mounted()) << mount.log();
    const RunResult r =
        shell("cd " + quoted(mount.point()) +
              " && exec 3<GONE.DAT 4<OLD.DAT && rm GONE.DAT && mv NEW.DAT OLD.DAT"
              " && cmp - " +
              quoted(images / "gone") + " <&3 && cmp - " + quoted(images / "old") + " <&4 && ls");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "OLD.DAT\n");
    // A file written through a handle after its removal takes the bytes,
    // which go nowhere: the disk keeps none of them.
    const RunResult w = shell("cd " + quoted(mount.point()) +
                              " && echo start > LOG.TXT && exec 5>>LOG.TXT 6<LOG.TXT && rm LOG.TXT"
                              " && echo more >&5 && cat <&6");
    EXPECT_EQ(w.exitCode, 0) << w.err;
    EXPECT_EQ(w.out, "start\nmore\n");
    EXPECT_EQ(mount.unmount(), 0) << mount.log();
    expectClean(image);
    EXPECT_EQ(extracted(image, images / "x"), (Tree{{"OLD.DAT", patternBytes(1000, 3)}}));
}

// Reads with O_DIRECT reach the daemon, past the kernel's cache: a file
// written and closed is read back from the disk, and files read one after
// another each give their own bytes, also after a change.
TEST(UnpakfsOpenFiles, FilesReadThroughTheDaemonGiveTheirOwnBytesAfterWritesAndCloses) {
    SKIP_WITHOUT_FUSE();
    for (const char* letters : {"SADN", "SASY"}) {
        SCOPED_TRACE(letters);
        Images images;
        const fs::path image = images.build({{"A.DAT", patternBytes(3000, 1)}}, letters);
        writeFile(images / "a", patternBytes(3000, 1));
        writeFile(images / "b", patternBytes(2000, 2));
        writeFile(images / "c", patternBytes(5000, 3));
        Mount mount(image, images / "mnt");
        ASSERT_TRUE(mount.mounted()) << mount.log();
        const std::string direct = "dd iflag=direct bs=64k status=none if=";
        const RunResult r = shell(
            "cd " + quoted(mount.point()) + " && cp " + quoted(images / "b") + " B.DAT && " +
            direct + "A.DAT | cmp - " + quoted(images / "a") + " && " + direct + "B.DAT | cmp - " +
            quoted(images / "b") + " && " + direct + "A.DAT | cmp - " + quoted(images / "a") +
            " && cp " + quoted(images / "c") + " A.DAT && " + direct + "B.DAT | cmp - " +
            quoted(images / "b") + " && " + direct + "A.DAT | cmp - " + quoted(images / "c"));
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_EQ(mount.unmount(), 0) << mount.log();
        expectClean(image);
        EXPECT_EQ(extracted(image, images / "x"),
                  (Tree{{"A.DAT", patternBytes(5000, 3)}, {"B.DAT", patternBytes(2000, 2)}}));
    }
}

// A SpartaDOS disk of 512-byte sectors can hold more than the 16 MB one
// SpartaDOS file can be long: the write that goes past it fails, not the
// write-back.
TEST(UnpakfsErrors, AFileLongerThanTheDosCanHoldFailsAsItIsWritten) {
    SKIP_WITHOUT_FUSE();
    TempDir dir;
    const fs::path image = dir / "big.atr";
    ASSERT_TRUE(writeBlank(image, 0, 40000, 512, 'X'));
    Mount mount(image, dir / "mnt");
    ASSERT_TRUE(mount.mounted()) << mount.log();
    RunResult r = shell("head -c 16777216 /dev/zero > " + quoted(mount / "BIG.DAT"));
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.err.find("File too large"), std::string::npos) << r.err;
    r = shell("rm " + quoted(mount / "BIG.DAT") + " && echo kept > " + quoted(mount / "OK.TXT"));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(mount.unmount(), 0) << mount.log();
    expectClean(image);
    EXPECT_EQ(extracted(image, dir / "x"), (Tree{{"OK.TXT", {'k', 'e', 'p', 't', '\n'}}}));
}

TEST(UnpakfsLocks, ChmodLocksAndUnlocksAndALockedFileStaysAsItIs) {
    SKIP_WITHOUT_FUSE();
    Images images;
    const fs::path image = images.build({{"KEEP.DAT", patternBytes(500, 1)}}, "SASY");
    {
        Mount mount(image, images / "mnt");
        ASSERT_TRUE(mount.mounted()) << mount.log();
        RunResult r = shell("chmod a-w " + quoted(mount / "keep.dat") + " && stat -c %a " +
                            quoted(mount / "KEEP.DAT"));
        EXPECT_EQ(r.out, "444\n") << r.err;
        // Root too: the lock holds whatever the permissions would allow.
        r = shell("echo x >> " + quoted(mount / "KEEP.DAT"));
        EXPECT_NE(r.exitCode, 0);
        r = shell("rm -f " + quoted(mount / "KEEP.DAT"));
        EXPECT_NE(r.exitCode, 0);
        EXPECT_NE(r.err.find("Operation not permitted"), std::string::npos) << r.err;
        EXPECT_EQ(mount.unmount(), 0) << mount.log();
    }
    RunResult r = unpak({image.string()});
    EXPECT_NE(r.out.find("-r-"), std::string::npos) << r.out;
    {
        Mount mount(image, images / "mnt");
        ASSERT_TRUE(mount.mounted()) << mount.log();
        EXPECT_EQ(readFile(mount / "KEEP.DAT"), patternBytes(500, 1));
        r = shell("stat -c %a " + quoted(mount / "KEEP.DAT") + " && chmod u+w " +
                  quoted(mount / "KEEP.DAT") + " && echo more >> " + quoted(mount / "KEEP.DAT"));
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, "444\n");
        EXPECT_EQ(mount.unmount(), 0) << mount.log();
    }
    expectClean(image);
    Bytes expected = patternBytes(500, 1);
    for (char c : std::string("more\n")) expected.push_back(static_cast<std::uint8_t>(c));
    EXPECT_EQ(extracted(image, images / "x").at("KEEP.DAT"), expected);
}

// cp -p of a read-only file writes the bytes and then takes the write
// permission away at once, before any write-back: the lock must not keep
// the bytes off the disk.
TEST(UnpakfsLocks, AFileLockedJustAfterItWasWrittenKeepsItsBytes) {
    SKIP_WITHOUT_FUSE();
    Images images;
    const fs::path image = images.build({{"A.DAT", patternBytes(100, 1)}}, "SADN");
    writeFile(images / "ro.dat", patternBytes(3000, 2));
    fs::permissions(images / "ro.dat",
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    Mount mount(image, images / "mnt");
    ASSERT_TRUE(mount.mounted()) << mount.log();
    const RunResult r = shell(
        "cp -p " + quoted(images / "ro.dat") + " " + quoted(mount / "RO.DAT") + " && echo hi > " +
        quoted(mount / "HI.TXT") + " && chmod a-w " + quoted(mount / "HI.TXT") +
        " && stat -c '%a %s' " + quoted(mount / "RO.DAT") + " " + quoted(mount / "HI.TXT"));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "444 3000\n444 3\n");
    EXPECT_EQ(mount.unmount(), 0) << mount.log();
    expectClean(image);
    const Tree tree = extracted(image, images / "x");
    EXPECT_EQ(tree.at("RO.DAT"), patternBytes(3000, 2));
    EXPECT_EQ(tree.at("HI.TXT"), (Bytes{'h', 'i', '\n'}));
    const RunResult listing = unpak({image.string()});
    EXPECT_NE(listing.out.find("-r-      3000"), std::string::npos) << listing.out;
}

TEST(UnpakfsReadOnly, DashOroRefusesEveryChangeAndLeavesTheImageAlone) {
    SKIP_WITHOUT_FUSE();
    Images images;
    const fs::path image = images.build({{"A.DAT", patternBytes(100, 1)}}, "SAMN");
    const Bytes before = readFile(image);
    Mount mount(image, images / "mnt", {"-o", "ro"});
    ASSERT_TRUE(mount.mounted()) << mount.log();
    EXPECT_EQ(readFile(mount / "A.DAT"), patternBytes(100, 1));
    for (const std::string& command :
         {"touch " + quoted(mount / "NEW"), "rm " + quoted(mount / "A.DAT"),
          "mkdir " + quoted(mount / "DIR"), "chmod a-w " + quoted(mount / "A.DAT")}) {
        const RunResult r = shell(command);
        EXPECT_NE(r.exitCode, 0) << command;
        EXPECT_NE(r.err.find("Read-only file system"), std::string::npos) << r.err;
    }
    EXPECT_EQ(mount.unmount(), 0) << mount.log();
    EXPECT_EQ(readFile(image), before);
}

// An image file with no write bit is read-only for root too, as editors
// treat a read-only file; a write-back gives the new file the old one's
// mode and group, and says that the image's other hard links keep the old
// disk.
TEST(UnpakfsReadOnly, AReadOnlyImageMountsReadOnlyAndAWriteBackKeepsModeGroupAndSaysOfLinks) {
    SKIP_WITHOUT_FUSE();
    Images images;
    const fs::path image = images.build({{"A.DAT", patternBytes(100, 1)}}, "SASY");
    const Bytes before = readFile(image);
    ASSERT_EQ(::chmod(image.c_str(), 0444), 0);
    {
        Mount mount(image, images / "mnt");
        ASSERT_TRUE(mount.mounted()) << mount.log();
        const RunResult r = shell("touch " + quoted(mount / "NEW"));
        EXPECT_NE(r.err.find("Read-only file system"), std::string::npos) << r.err;
        EXPECT_EQ(mount.unmount(), 0) << mount.log();
        EXPECT_NE(mount.log().find("unpakfs: " + image.string() + ": read-only image\n"),
                  std::string::npos)
            << mount.log();
        EXPECT_EQ(readFile(image), before);
    }

    // Another group than the user's own, which root may give.
    const gid_t group = ::getgid() + 4321;
    ASSERT_EQ(::chmod(image.c_str(), 0640), 0);
    ASSERT_EQ(::chown(image.c_str(), static_cast<uid_t>(-1), group), 0);
    const fs::path other = images / "other.atr";
    fs::create_hard_link(image, other);
    {
        Mount mount(image, images / "mnt");
        ASSERT_TRUE(mount.mounted()) << mount.log();
        const RunResult r =
            shell("echo new > " + quoted(mount / "NEW.TXT") + " && sync " +
                  quoted(mount / "NEW.TXT") + " && echo two > " + quoted(mount / "TWO.TXT"));
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(mount.unmount(), 0) << mount.log();
        EXPECT_EQ(occurrences(mount.log(), "unpakfs: " + image.string() +
                                               ": the image file has 1 other hard link, which "
                                               "the write-back left on the old disk\n"),
                  1u)
            << mount.log();
    }
    struct stat st {};
    ASSERT_EQ(::stat(image.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_gid, group);
    EXPECT_EQ(readFile(other), before);
    expectClean(image);
    EXPECT_EQ(unpak({"-p", image.string(), "NEW.TXT"}).out, "new\n");
}

// An image the user may not write (root's, mode 644, for another user)
// is read-only too. Where that user may not use /dev/fuse the mount then
// fails, after the message.
TEST(UnpakfsReadOnly, AnImageTheUserMayNotWriteIsMountedReadOnly) {
    SKIP_WITHOUT_FUSE();
    const RunResult setpriv = shell("command -v setpriv | tr -d '\\n'");
    if (::getuid() != 0 || setpriv.exitCode != 0)
        GTEST_SKIP() << "needs root and setpriv, to run the daemon as another user";
    Images images;
    const fs::path image = images.build({{"A.DAT", patternBytes(100, 1)}}, "SADN");
    const Bytes before = readFile(image);
    for (const fs::path& dir : {image.parent_path().parent_path(), image.parent_path()})
        ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(image.c_str(), 0644), 0);
    const fs::path point = images / "mnt";
    fs::create_directories(point);
    const uid_t nobody = 65534;
    ASSERT_EQ(::chown(point.c_str(), nobody, nobody), 0);
    Mount mount(image, point, {},
                {setpriv.out, "--reuid=65534", "--regid=65534", "--clear-groups"});
    if (mount.mounted()) {
        const RunResult r = shell("touch " + quoted(mount / "NEW"));
        EXPECT_NE(r.err.find("Read-only file system"), std::string::npos) << r.err;
        EXPECT_EQ(mount.unmount(), 0) << mount.log();
    } else {
        EXPECT_EQ(mount.wait(std::chrono::seconds(20)), 1) << mount.log();
    }
    EXPECT_NE(mount.log().find("unpakfs: " + image.string() + ": read-only image\n"),
              std::string::npos)
        << mount.log();
    EXPECT_EQ(readFile(image), before);
}

/// A DOS 2.5 image whose VTOC says every sector is free: the files' sectors
/// are marked free, which the writers refuse to write into.
Bytes withEveryBitFree(Bytes atr) {
    const std::size_t vtoc = 16 + 3 * 128 + (360 - 4) * 128;
    for (std::size_t i = 10; i < 100; ++i) atr[vtoc + i] = 0xFF;
    return atr;
}

TEST(UnpakfsDamaged, AnImageWithProblemsMountsReadOnlyWithAMessage) {
    SKIP_WITHOUT_FUSE();
    Images images;
    const fs::path built = images.build({{"A.DAT", patternBytes(4000, 1)}}, "SADN");
    const fs::path image = images / "damaged.atr";
    writeFile(image, withEveryBitFree(readFile(built)));
    const Bytes before = readFile(image);

    Mount mount(image, images / "mnt");
    ASSERT_TRUE(mount.mounted()) << mount.log();
    EXPECT_EQ(readFile(mount / "A.DAT"), patternBytes(4000, 1));
    const RunResult r = shell("touch " + quoted(mount / "NEW"));
    EXPECT_NE(r.err.find("Read-only file system"), std::string::npos) << r.err;
    EXPECT_EQ(mount.unmount(), 0);
    EXPECT_NE(mount.log().find("mounted read-only"), std::string::npos) << mount.log();
    EXPECT_EQ(readFile(image), before);
}

// An image whose damage the converter repairs only when asked (an ATR
// whose header gives another length than the file's) is refused with the
// damage named and what to do, on a terminal and without one: no question
// waits for a key.
TEST(UnpakfsDamaged, AnImageThatNeedsARepairIsRefusedWithoutAQuestionOrRepairedWhenAsked) {
    SKIP_WITHOUT_FUSE();
    Images images;
    const fs::path built = images.build({{"A.DAT", patternBytes(4000, 1)}}, "SADN");
    const fs::path image = images / "long.atr";
    Bytes bytes = readFile(built);
    bytes.resize(bytes.size() + 128, 0);
    writeFile(image, bytes);
    const std::string named = "Invalid length!";
    const std::string advice = "mount it with -o autorepair to repair it as imorph -a does";
    {
        Mount mount(image, images / "mnt");
        EXPECT_FALSE(mount.mounted());
        EXPECT_EQ(mount.wait(std::chrono::seconds(20)), 1) << mount.log();
        EXPECT_NE(mount.log().find(named), std::string::npos) << mount.log();
        EXPECT_NE(mount.log().find(advice), std::string::npos) << mount.log();
    }
    if (shell("command -v script").exitCode == 0) {
        // script gives the daemon a pseudo-terminal as its console.
        const std::string command = testsupport::shellQuote(PROGRAM_PATH) + " " + quoted(image) +
                                    " " + quoted(images / "mnt") + " -f";
        const RunResult r =
            shell("timeout 20 script -qec " + testsupport::shellQuote(command) + " /dev/null");
        EXPECT_EQ(r.exitCode, 1) << "124 is a wait for a key: " << r.out << r.err;
        EXPECT_NE(r.out.find(advice), std::string::npos) << r.out;
    }
    EXPECT_EQ(readFile(image), bytes);

    Mount mount(image, images / "mnt", {"-o", "autorepair"});
    ASSERT_TRUE(mount.mounted()) << mount.log();
    EXPECT_EQ(readFile(mount / "A.DAT"), patternBytes(4000, 1));
    const RunResult r = shell("echo new > " + quoted(mount / "NEW.TXT"));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(mount.unmount(), 0) << mount.log();
    expectClean(image);
    EXPECT_EQ(imageFormat(image), "ATR");
    EXPECT_EQ(extracted(image, images / "x"),
              (Tree{{"A.DAT", patternBytes(4000, 1)}, {"NEW.TXT", bytesOf("new\n")}}));
}

TEST(UnpakfsHostile, ImagesOfNoFormatOrNoFileSystemAreNotMounted) {
    SKIP_WITHOUT_FUSE();
    TempDir dir;
    writeFile(dir / "noise.atr", patternBytes(5000, 9));
    Bytes blank(16 + 720 * 128, 0);
    blank[0] = 0x96;
    blank[1] = 0x02;
    blank[2] = static_cast<std::uint8_t>((720 * 128 / 16) & 0xFF);
    blank[3] = static_cast<std::uint8_t>((720 * 128 / 16) >> 8);
    blank[4] = 128;
    writeFile(dir / "blank.atr", blank);
    const struct {
        const char* image;
        const char* message;
    } cases[] = {{"noise.atr", "not a disk image of a known format"},
                 {"blank.atr", "no DOS 2, MYDOS or SpartaDOS file system found"},
                 {"missing.atr", "no such image file"},
                 {".", "not a regular file"}};
    for (const auto& c : cases) {
        Mount mount(dir / c.image, dir / "mnt");
        EXPECT_FALSE(mount.mounted()) << c.image;
        EXPECT_EQ(mount.wait(std::chrono::seconds(20)), 1) << c.image;
        EXPECT_NE(mount.log().find(c.message), std::string::npos) << mount.log();
    }
}

TEST(UnpakfsHostile, ScrambledDirectoriesMountReadOnlyAndEveryWalkEnds) {
    SKIP_WITHOUT_FUSE();
    Images images;
    Tree tree;
    for (int i = 0; i < 20; ++i) tree["F" + std::to_string(i)] = patternBytes(2000, i);
    const fs::path built = images.build(tree, "SASY");
    // Noise over everything but the boot sectors: names with slashes and
    // control bytes, maps that point anywhere, chains that loop.
    for (std::uint32_t seed = 1; seed <= 3; ++seed) {
        Bytes bytes = readFile(built);
        const Bytes noise = patternBytes(bytes.size(), seed);
        for (std::size_t i = 16 + 3 * 128 + 128; i < bytes.size(); ++i)
            if (noise[i] % 3 == 0) bytes[i] = noise[i];
        const fs::path image = images / ("noise" + std::to_string(seed) + ".atr");
        writeFile(image, bytes);
        Mount mount(image, images / "mnt");
        if (!mount.mounted()) {
            EXPECT_EQ(mount.wait(std::chrono::seconds(20)), 1) << mount.log();
            continue;
        }
        const RunResult r = shell("ls -laR " + quoted(mount.point()) + " >/dev/null; cp -r " +
                                      quoted(mount.point()) + " " +
                                      quoted(images / ("out" + std::to_string(seed))) + "; touch " +
                                      quoted(mount / "NEW"),
                                  60);
        EXPECT_LT(r.exitCode, 128) << "a walk did not end";
        EXPECT_NE(r.err.find("Read-only file system"), std::string::npos) << r.err;
        EXPECT_EQ(mount.unmount(), 0) << mount.log();
        EXPECT_EQ(readFile(image), bytes);
    }
}

TEST(UnpakfsKill, AKilledDaemonLeavesACleanImageOfBeforeOrAfterAWriteBack) {
    SKIP_WITHOUT_FUSE();
    Images images;
    const Tree original = {{"OLD.DAT", patternBytes(3000, 1)}};
    const fs::path image = images.build(original, "1XSY");
    Tree in;
    for (int i = 0; i < 400; ++i) in["F" + std::to_string(i) + ".DAT"] = patternBytes(1500, i + 7);
    writeTree(images / "in", in);

    Mount mount(image, images / "mnt");
    ASSERT_TRUE(mount.mounted()) << mount.log();
    // A write-back replaces the file: a new modification time to the
    // nanosecond (inode numbers may come back).
    auto written = [&image] {
        struct stat st {};
        ::stat(image.c_str(), &st);
        return std::pair(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    };
    const auto first = written();
    // The copy runs slowly (one file at a time, with pauses), so that write-backs
    // happen while it goes on and the kill falls in the middle of it.
    pid_t copier = ::fork();
    if (copier == 0) {
        const std::string command = "for f in " + quoted(images / "in") + "/*; do cp \"$f\" " +
                                    quoted(mount.point()) + "/ || exit 1; sleep 0.01; done";
        ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Wait for a write-back (bounded), then a little more.
    for (int i = 0; i < 500 && written() == first; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_NE(written(), first) << "no write-back within 10 seconds";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The copy meets the dead mount before it is detached, and stops there.
    mount.killDaemon();
    int status = 0;
    ASSERT_EQ(::waitpid(copier, &status, 0), copier);
    mount.detach();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0)
        << "the copy ended before the kill: " << status;

    expectClean(image);
    const Tree after = extracted(image, images / "x");
    // The old file, and of the new ones a part as copied when the last
    // write-back ran: each whole, except perhaps the one being written then.
    EXPECT_EQ(after.at("OLD.DAT"), original.at("OLD.DAT"));
    std::size_t partial = 0, whole = 0;
    for (const auto& [name, bytes] : after) {
        if (name == "OLD.DAT") continue;
        ASSERT_TRUE(in.count(name)) << name;
        const Bytes& source = in.at(name);
        ASSERT_LE(bytes.size(), source.size()) << name;
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), source.begin())) << name;
        (bytes.size() == source.size() ? whole : partial) += 1;
    }
    EXPECT_LE(partial, 1u);
    EXPECT_GT(whole, 0u) << "no write-back happened before the kill";
    EXPECT_LT(whole, in.size());
}

// The daemon goes to "/" once mounted; a signal must still unmount a mount
// point that was given relative to the directory it started in.
TEST(UnpakfsSignal, ATermSignalUnmountsARelativeMountPointAndSavesTheImage) {
    SKIP_WITHOUT_FUSE();
    Images images;
    const fs::path image = images.build({{"OLD.DAT", patternBytes(3000, 1)}}, "1XSY");
    const fs::path point = images / "mnt";
    fs::create_directories(point);
    const std::string script =
        "cd " + quoted(images / "") + " && " + quoted(PROGRAM_PATH) + " " + quoted(image) +
        " mnt -f 2>/dev/null & pid=$!; for i in $(seq 500); do grep -q \" " + point.string() +
        " fuse\" /proc/self/mounts && break; sleep 0.01; done; printf hi >" + quoted(point) +
        "/NEW.TXT && kill -TERM $pid && wait $pid";
    const RunResult r = shell(script, 60);
    const bool left = mountharness::isMounted(point);
    if (left) shell("fusermount3 -uz " + quoted(point));
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_FALSE(left) << "the mount outlived its daemon";
    const RunResult p = unpak({"-p", image.string(), "NEW.TXT"});
    EXPECT_EQ(p.out, "hi");
    expectClean(image);
}

TEST(UnpakfsSharing, ASecondMountIsReadOnlyAndNoWriteBackUndoesAnotherProgramsChange) {
    SKIP_WITHOUT_FUSE();
    Images images;
    const fs::path image = images.build({{"A.DAT", patternBytes(100, 1)}}, "SASY");
    {
        Mount first(image, images / "mnt");
        ASSERT_TRUE(first.mounted()) << first.log();
        Mount second(image, images / "mnt2");
        ASSERT_TRUE(second.mounted()) << second.log();
        EXPECT_NE(second.log().find("mounted read-only: the image is in use"), std::string::npos)
            << second.log();
        RunResult r = shell("echo two > " + quoted(second / "TWO.TXT"));
        EXPECT_NE(r.err.find("Read-only file system"), std::string::npos) << r.err;
        r = shell("echo one > " + quoted(first / "ONE.TXT"));
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(second.unmount(), 0) << second.log();
        EXPECT_EQ(first.unmount(), 0) << first.log();
    }
    expectClean(image);
    EXPECT_EQ(unpak({"-p", image.string(), "ONE.TXT"}).out, "one\n");

    // Another program, which takes no lock, puts a new image in its place.
    const fs::path other = images / "other.atr";
    fs::copy_file(image, other);
    ASSERT_EQ(unpak({"-d", other.string(), "A.DAT"}).exitCode, 0);
    const Bytes replacement = readFile(other);
    Mount mount(image, images / "mnt");
    ASSERT_TRUE(mount.mounted()) << mount.log();
    RunResult r =
        shell("echo x > " + quoted(mount / "X.TXT") + " && sync " + quoted(mount / "X.TXT"));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    fs::rename(other, image);
    r = shell("echo y > " + quoted(mount / "Y.TXT") + " && sync " + quoted(mount / "Y.TXT"));
    EXPECT_NE(r.exitCode, 0) << "a write-back over another program's image was reported done";
    EXPECT_EQ(mount.unmount(), 1) << mount.log();
    EXPECT_NE(mount.log().find("changed by another program"), std::string::npos) << mount.log();
    EXPECT_EQ(readFile(image), replacement);
}

/// A small tmpfs, mounted for a test's life: a host disk that fills up.
class SmallDisk {
  public:
    SmallDisk(const fs::path& point, const std::string& size) : point_(point) {
        fs::create_directories(point_);
        mounted_ = shell("mount -t tmpfs -o size=" + size + " tmpfs " + quoted(point_) + " 2>&1")
                       .exitCode == 0;
    }
    ~SmallDisk() {
        if (mounted_) shell("umount -l " + quoted(point_));
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return mounted_; }
    fs::path operator/(const std::string& name) const { return point_ / name; }

  private:
    fs::path point_;
    bool mounted_ = false;
};

// The image on a host disk that fills up: the write-back's failure comes
// with the system's reason, fsync and close give its errno, the first
// write-back that works again says so, and one that fails at the unmount
// is named.
TEST(UnpakfsWriteBack, AFullHostDiskIsReportedWithItsReasonByFsyncCloseAndTheUnmount) {
    SKIP_WITHOUT_FUSE();
    Images images;
    const fs::path built = images.build({{"A.DAT", patternBytes(100, 1)}}, "SADN");
    // 92 KB of image: it fits, a second copy for a write-back does not.
    SmallDisk small(images / "small", "240k");
    if (!small.mounted()) GTEST_SKIP() << "a tmpfs cannot be mounted here (needs root)";
    const fs::path image = small / "disk.atr";
    fs::copy_file(built, image);
    const Bytes filler = patternBytes(120 * 1024, 2);
    writeFile(small / "filler", filler);
    writeFile(images / "two", patternBytes(3000, 3));

    Mount mount(image, images / "mnt");
    ASSERT_TRUE(mount.mounted()) << mount.log();
    RunResult r =
        shell("echo one > " + quoted(mount / "ONE.TXT") + " && sync " + quoted(mount / "ONE.TXT"));
    EXPECT_NE(r.exitCode, 0) << "fsync said a failed write-back was done";
    EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
    r = shell("cp " + quoted(images / "two") + " " + quoted(mount / "TWO.TXT"));
    EXPECT_NE(r.exitCode, 0) << "close said nothing of the failed write-back";
    EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
    const std::string reason = "cannot write back: ATR: Can't write! (No space left on device)";
    EXPECT_EQ(occurrences(mount.log(), reason), 1u) << mount.log();

    fs::remove(small / "filler");
    r = shell("sync " + quoted(mount / "ONE.TXT"));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    r = shell("echo more >> " + quoted(mount / "ONE.TXT") + " && sync " +
              quoted(mount / "ONE.TXT"));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(occurrences(mount.log(), "written back, after the failed write-back"), 1u)
        << mount.log();

    writeFile(small / "filler", filler);
    r = shell("echo three > " + quoted(mount / "THREE.TXT"));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(mount.unmount(), 1) << mount.log();
    EXPECT_NE(mount.log().find("cannot write back at the unmount: ATR: Can't write! (No space "
                               "left on device)"),
              std::string::npos)
        << mount.log();
    // The image of the last write-back that worked, and nothing beside it.
    expectClean(image);
    EXPECT_EQ(extracted(image, images / "x"), (Tree{{"A.DAT", patternBytes(100, 1)},
                                                    {"ONE.TXT", bytesOf("one\nmore\n")},
                                                    {"TWO.TXT", patternBytes(3000, 3)}}));
    std::size_t entries = 0;
    for (const auto& entry : fs::directory_iterator(image.parent_path())) {
        (void)entry;
        ++entries;
    }
    EXPECT_EQ(entries, 2u);
}

// A host directory that turns read-only under the mount: the write-back
// that cannot make its new file names the image as it was given, not the
// path the daemon reaches it through.
TEST(UnpakfsWriteBack, AFailedWriteBackNamesTheImageAsItWasGiven) {
    SKIP_WITHOUT_FUSE();
    Images images;
    const fs::path built = images.build({{"A.DAT", patternBytes(100, 1)}}, "SADN");
    SmallDisk small(images / "small", "1m");
    if (!small.mounted()) GTEST_SKIP() << "a tmpfs cannot be mounted here (needs root)";
    const fs::path image = small / "disk.atr";
    fs::copy_file(built, image);
    Mount mount(image, images / "mnt");
    ASSERT_TRUE(mount.mounted()) << mount.log();
    if (shell("mount -o remount,ro " + quoted(small / "")).exitCode != 0)
        GTEST_SKIP() << "the tmpfs cannot be made read-only here";
    const RunResult r =
        shell("echo x > " + quoted(mount / "Q.TXT") + " && sync " + quoted(mount / "Q.TXT"));
    EXPECT_NE(r.exitCode, 0) << "fsync said a failed write-back was done";
    EXPECT_NE(mount.log().find("unpakfs: " + image.string() + ": cannot write back: ATR: Can't "
                               "create '" + image.string() + "' (Read-only file system)"),
              std::string::npos)
        << mount.log();
    EXPECT_EQ(mount.log().find("/proc/"), std::string::npos) << mount.log();
    EXPECT_EQ(mount.unmount(), 1) << mount.log();
    EXPECT_EQ(readFile(image), readFile(built));
}

// Traced with strace where it is installed: once the mount stands, the
// daemon opens the image and its temporary file only. A DOS 2 disk reads
// no dates at the mount, but a write-back still turns the files' times
// into dates, and the zone file must have been read before.
TEST(UnpakfsHostPaths, TheMountedDaemonOpensOnlyTheImageAndItsTemporaryFile) {
    SKIP_WITHOUT_FUSE();
    if (shell("command -v strace").exitCode != 0) GTEST_SKIP() << "strace is not installed";
    Images images;
    const fs::path image = images.build({{"OLD.DAT", patternBytes(300, 1)}}, "SADN");
    const fs::path point = images / "mnt";
    const fs::path trace = images / "trace.log";
    fs::create_directories(point);
    const std::string script =
        // LeakSanitizer cannot work under ptrace: it would end a sanitizer
        // build's daemon at its exit.
        "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" "
        "strace -f -qq -e trace=open,openat,creat -o " +
        quoted(trace) + " " + quoted(PROGRAM_PATH) + " " + quoted(image) + " " + quoted(point) +
        " -f 2>/dev/null & pid=$!; for i in $(seq 500); do grep -q \" " + point.string() +
        " fuse\" /proc/self/mounts && break; sleep 0.01; done; printf hi >" + quoted(point) +
        "/NEW.TXT && sync " + quoted(point) + "/NEW.TXT && "
        // A busy machine may still hold the mount for a moment after the
        // last close.
        "for i in $(seq 50); do fusermount3 -u " + quoted(point) +
        " 2>/dev/null && break; sleep 0.1; done && wait $pid";
    const RunResult r = shell(script, 60);
    if (mountharness::isMounted(point)) shell("fusermount3 -uz " + quoted(point));
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(unpak({"-p", image.string(), "NEW.TXT"}).out, "hi");
    const Bytes traced = readFile(trace);
    std::istringstream lines(std::string(traced.begin(), traced.end()));
    const std::string name = image.filename().string();
    bool mounted = false;
    std::size_t opens = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.find("/dev/fuse") != std::string::npos) {
            mounted = true;
            continue;
        }
        if (!mounted || line.find("open") == std::string::npos) continue;
        ++opens;
        // The image's directory, which the daemon holds open, is reached through
        // its descriptor.
        const bool directory = line.find("\"/proc/self/fd/") != std::string::npos &&
                               line.find("/\", O_RDONLY") != std::string::npos;
        EXPECT_TRUE(line.find("\"" + name + "\"") != std::string::npos ||
                    line.find("\"" + name + ".tmp-") != std::string::npos || directory)
            << line;
    }
    EXPECT_TRUE(mounted);
    EXPECT_GT(opens, 0u) << "no write-back traced";
}

TEST(UnpakfsCommandLine, HelpVersionAndBadUsage) {
    RunResult r = testsupport::run(PROGRAM_PATH, {"--help"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.rfind("Usage: unpakfs IMAGE MOUNTPOINT [-o OPTIONS] [-f]\n", 0), 0u) << r.out;
    r = testsupport::run(PROGRAM_PATH, {"--version"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "unpakfs 1.0\n");
    EXPECT_EQ(r.err, "");
    const std::vector<std::vector<std::string>> bad = {
        {}, {"image.atr"}, {"a", "b", "c"}, {"-x", "a", "b"}, {"a", "b", "-o"}};
    for (const auto& args : bad) {
        r = testsupport::run(PROGRAM_PATH, args);
        EXPECT_EQ(r.exitCode, 1) << args.size();
        EXPECT_EQ(r.err.rfind("unpakfs: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find("(see unpakfs --help)"), std::string::npos) << r.err;
    }
    // Values the owner and mode options do not take, refused before any mount.
    const struct {
        const char* option;
        const char* message;
    } values[] = {{"uid=ann", "the option 'uid=ann' needs a number\n"},
                  {"gid=", "the option 'gid=' needs a number\n"},
                  {"umask=0800", "the option 'umask=0800' needs an octal mode of up to 0777\n"},
                  {"fmask=1777", "the option 'fmask=1777' needs an octal mode of up to 0777\n"},
                  {"dmask=-1", "the option 'dmask=-1' needs an octal mode of up to 0777\n"}};
    for (const auto& v : values) {
        r = testsupport::run(PROGRAM_PATH, {"image.atr", "mnt", "-o", v.option});
        EXPECT_EQ(r.exitCode, 1) << v.option;
        EXPECT_EQ(r.err, std::string("unpakfs: ") + v.message);
    }
}

}  // namespace
