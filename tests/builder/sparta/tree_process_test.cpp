// treepak command-line SpartaDOS builds as processes, with HOME and the
// drives in a temporary directory.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "filesystems/sector_source.h"
#include "filesystems/volume.h"
#include "treepak_home.h"

using testsupport::RunOptions;

namespace {

using testsupport::patternBytes;

// Makes the parent directories first, so a test can lay out a nested tree one file at a time. The
// file's directory may already exist.
void put(const std::filesystem::path& path, const testsupport::Bytes& bytes) {
    std::filesystem::create_directories(path.parent_path());
    testsupport::writeFile(path, bytes);
}

// One throwaway home for each program run. A test calls configure() and, when DOS files are
// wanted, spartaX(), then put() for the source tree, runs the program, and only then reads the
// image back with volume() and paths().
struct Home : testsupport::TreepakHome {
    Home() : TreepakHome(PROGRAM_PATH) {}
    /// The nine setting lines: "Write DOS Files" and "Use MAIN dir" as given.
    void configure(char writeDos, char useMain = 'N') const {
        writeSettings(writeDos, 'N', useMain);
    }
    // Supplies the DOS folder for a build with "Write DOS Files" on. BOOTCODE is 384 bytes, three
    // sectors of 128, and zero except for bytes 6 to 8. The size of DOS.SYS matters: its 6000
    // bytes enter the free-sector count in WholeTreeOnOneBootableImage.
    void spartaX() const {
        auto dos = home() / "TREEPAK" / "SPARTAX";
        std::filesystem::create_directories(dos);
        testsupport::writeFile(dos / "DOS.SYS", patternBytes(6000, 7));
        testsupport::Bytes boot(384, 0);
        boot[6] = 0x4C;
        boot[7] = 0x80;
        boot[8] = 0x30;
        testsupport::writeFile(dos / "BOOTCODE", boot);
    }
    atarifs::Volume volume(const std::string& name) {
        std::string error;
        // The image is stored in the fixture rather than in a local, so it lives as long as the
        // Home and not just until this call returns. Holding it by pointer also keeps its address
        // fixed when a later call makes the vector grow.
        sources.push_back(
            atarifs::MemoryImage::fromImageBytes(testsupport::readFile(home() / name), error));
        EXPECT_TRUE(sources.back()) << error;
        return atarifs::readVolume(*sources.back());
    }
    // Node 0 is the root directory and is skipped, so entry i of the result belongs to node i + 1.
    // Keep that shift in mind when passing a node number to readFile().
    std::vector<std::string> paths(const atarifs::Volume& v) {
        std::vector<std::string> out;
        for (std::size_t i = 1; i < v.nodes().size(); ++i) out.push_back(v.path(i));
        return out;
    }
    std::vector<std::unique_ptr<atarifs::MemoryImage>> sources;
};

}  // namespace

TEST(TreepakSpartaProcess, WholeTreeOnOneBootableImage) {
    Home h;
    h.configure('Y');
    h.spartaX();
    put(h.home() / "games" / "PAC.XEX", patternBytes(5000, 1));
    put(h.home() / "games" / "arcade" / "Zap.com", patternBytes(300, 2));
    auto result = h.treepak({"~/games", "tree.atr", "d", "a", "x", "y"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    // Bits for sectors 0 to 719, less 5 (sector 0, boot, bitmap), 4 (two
    // directories of one data sector and one map; the 2 spare stay free),
    // 25 (DOS.SYS), 21 (PAC.XEX) and 3 (ZAP.COM).
    EXPECT_EQ(result.out, "tree.atr: 3 files, 662 free sectors\n");
    auto v = h.volume("tree.atr");
    EXPECT_EQ(v.kind(), atarifs::Kind::kSparta);
    for (const auto& p : v.problems()) ADD_FAILURE() << atarifs::describe(p);
    // The order is part of the check: the root's entries come first, with the directory ahead of
    // the files, and the subdirectory's contents follow. Names are expected in upper case although
    // the host has "arcade" and "Zap.com".
    EXPECT_EQ(h.paths(v),
              (std::vector<std::string>{"ARCADE", "DOS.SYS", "PAC.XEX", "ARCADE/ZAP.COM"}));
    // Node 4 is the fourth path above, ARCADE/ZAP.COM.
    EXPECT_EQ(v.readFile(4).bytes, patternBytes(300, 2));
}

// Each file fills 300 sectors of 128 bytes, and the two free counts differ by 408 - 103 = 305, so
// one file costs 305 sectors with its maps. After two files only 103 are free, which pushes the
// third to a second image with "_002" in its name.
TEST(TreepakSpartaProcess, NumberedSingleDirectorySetWithoutADosFolder) {
    Home h;
    h.configure('N');
    for (int i = 0; i < 3; ++i)
        put(h.home() / "games" / ("G" + std::to_string(i) + ".DAT"), patternBytes(300 * 128, i));
    // A decoy: the last argument "n" turns subdirectories off, so this file must appear in neither
    // count nor listing.
    put(h.home() / "games" / "sub" / "NOT.DAT", patternBytes(5, 9));
    std::filesystem::create_directories(h.home() / "my disks");
    auto result = h.treepak({"~/games", "my disks/set.atr", "s", "a", "s", "n"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out,
              "my disks/set.atr: 2 files, 103 free sectors\n"
              "my disks/set_002.atr: 1 file, 408 free sectors\n");
    auto second = h.volume("my disks/set_002.atr");
    EXPECT_EQ(second.kind(), atarifs::Kind::kSparta);
    EXPECT_TRUE(second.problems().empty());
    EXPECT_EQ(h.paths(second), std::vector<std::string>{"G2.DAT"});
}

// A subdirectory of the source that cannot be read goes onto the image
// empty, and the build names it with the host's reason; a source directory
// that cannot be read has no file to build, so no image is written and
// that is said, with the reason. Root reads every directory, so as root
// the build runs as "nobody" (through setpriv).
TEST(TreepakSpartaProcess, ADirectoryThatCannotBeReadIsNamed) {
    // The effective user decides, since permission bits of a directory don't stop root from
    // reading it.
    const bool root = ::geteuid() == 0;
    const char* setpriv = "/usr/bin/setpriv";
    if (root && ::access(setpriv, X_OK) != 0) GTEST_SKIP() << "root, and no setpriv";
    struct Case {
        const char* name;
        std::vector<std::string> args;     // source, image, density, kind, format, subdirs
        const char* unreadable;            // below the home
        const char* said;                  // on standard error, behind "treepak: "
        std::vector<std::string> onImage;  // none: no image
    };
    const std::vector<Case> cases = {
        {"whole tree, a subdirectory",
         {"~/games", "tree.atr", "s", "a", "s", "y"},
         "games/locked",
         "left out: the files of HOME/games/locked (Permission denied)",
         {"LOCKED", "OPEN", "A.DAT", "OPEN/C.DAT"}},
        {"numbered, the source itself",
         {"~/games/locked", "one.atr", "s", "a", "x", "n"},
         "games/locked",
         "no file matches C:\\GAMES\\LOCKED\\*.*; no image written (Permission denied)",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Home h;
        h.configure('N');
        put(h.home() / "games" / "A.DAT", patternBytes(500, 1));
        put(h.home() / "games" / "locked" / "B.DAT", patternBytes(500, 2));
        put(h.home() / "games" / "open" / "C.DAT", patternBytes(500, 3));
        std::vector<std::string> args = c.args;
        std::string program = PROGRAM_PATH;
        // The ASSERT checks end the test at once, because a wrong owner would make the program
        // fail for a reason other than the one under test.
        if (root) {
            // Everything the build reads or writes belongs to nobody.
            ASSERT_EQ(::chmod(h.tmp.path().c_str(), 0755), 0);
            for (const auto& item : std::filesystem::recursive_directory_iterator(h.home()))
                ASSERT_EQ(::lchown(item.path().c_str(), 65534, 65534), 0);
            // The recursive iterator yields what lies below the home but not the home itself, so
            // that needs its own call.
            ASSERT_EQ(::chown(h.home().c_str(), 65534, 65534), 0);
            // setpriv takes its own options first, then the program to start. The build's
            // arguments stay behind PROGRAM_PATH in their old order.
            args.insert(args.begin(),
                        {"--reuid=65534", "--regid=65534", "--clear-groups", PROGRAM_PATH});
            program = setpriv;
        }
        // Rights are removed only after the files are in place and owned, and given back right
        // after the run, before any check can leave the loop body.
        std::filesystem::permissions(h.home() / c.unreadable, std::filesystem::perms::none);
        auto result = testsupport::run(program, args, h.options);
        std::filesystem::permissions(h.home() / c.unreadable, std::filesystem::perms::owner_all);
        std::string said = c.said;
        // The home's path isn't known when the table is built, so "HOME" in the expected text is a
        // placeholder filled in here. Only messages that begin with "left out: " contain it.
        if (said.rfind("left out: ", 0) == 0) said.replace(said.find("HOME"), 4, h.home().string());
        EXPECT_NE(result.err.find("treepak: " + said + "\n"), std::string::npos) << result.err;
        // Both cases expect success, even the one that writes no image.
        EXPECT_EQ(result.exitCode, 0) << result.err;
        if (c.onImage.empty()) {
            EXPECT_FALSE(std::filesystem::exists(h.home() / c.args[1]));
            continue;
        }
        auto volume = h.volume(c.args[1]);
        EXPECT_TRUE(volume.problems().empty());
        EXPECT_EQ(h.paths(volume), c.onImage);
    }
}

// The 127 files are F100 to F226, and three-digit numbers make name order equal number order. With
// SUB taking a place in the same directory, 124 files fit and the last three, F224 to F226, are
// reported.
TEST(TreepakSpartaProcess, TooManyFilesAnswersEnterAndNamesTheFilesLeftOut) {
    Home h;
    h.configure('N');
    for (int i = 0; i < 127; ++i) put(h.home() / "games" / ("F" + std::to_string(100 + i)), {1});
    std::filesystem::create_directories(h.home() / "games" / "SUB");
    auto result = h.treepak({"~/games", "many.atr", "m", "a", "s", "y"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.err.find("[Too Many Files Error]"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("Enter=Ok   Esc=Cancel disk image creation"), std::string::npos);
    for (int i = 224; i <= 226; ++i)
        EXPECT_NE(result.err.find("treepak: left out (too many files in its directory): " +
                                  (h.home() / "games" / ("F" + std::to_string(i))).string()),
                  std::string::npos)
            << result.err;
    // The root, SUB and the 124 files that were kept.
    EXPECT_EQ(h.volume("many.atr").nodes().size(), 1u + 1u + 124u);
}

// Each file of 40000 bytes needs 313 sectors of 128, so three need 939 before any maps, more than
// the 720 of the disk. Unlike the numbered set, a whole tree isn't spread over several images, so
// the build must stop.
TEST(TreepakSpartaProcess, ATreeThatDoesNotFitExitsOneWithoutAnImage) {
    Home h;
    h.configure('N');
    for (int i = 0; i < 3; ++i)
        put(h.home() / "games" / "sub" / ("F" + std::to_string(i)), patternBytes(40000, i));
    auto result = h.treepak({"~/games", "no.atr", "s", "a", "s", "y"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("[Disk Density Error]"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("Please choose another disk density."), std::string::npos);
    EXPECT_EQ(result.out, "");
    EXPECT_FALSE(std::filesystem::exists(h.home() / "no.atr"));
}

TEST(TreepakSpartaProcess, AFullDestinationDuringAWholeTreeBuildExitsOne) {
    Home h;
    h.configure('N');
    put(h.home() / "games" / "sub" / "A.DAT", patternBytes(3000, 1));
    // A file-size limit of 100 KB stands for a small, full file system.
    RunOptions limited = h.options;
    // Ignoring XFSZ matters: past the limit the signal would kill the program, whereas ignored it
    // makes the write fail with an error the program can report. Both the ignored signal and the
    // limit survive exec. PROGRAM_PATH becomes $0 and the rest "$@", whose quotes keep bash from
    // expanding "~/games".
    auto result = testsupport::run("/bin/bash",
                                   {"-c", "trap '' XFSZ; ulimit -f 100; exec \"$0\" \"$@\"",
                                    PROGRAM_PATH, "~/games", "full.atr", "q", "a", "x", "y"},
                                   limited);
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_NE(result.err.find("[I / O   E r r o r]"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("ATR disk image sector writing error!"), std::string::npos);
    EXPECT_NE(
        result.err.find("treepak: unfinished image (the build stopped): full.atr (not written)"),
        std::string::npos)
        << result.err;
    // No summary line may appear for an image that wasn't completed.
    EXPECT_EQ(result.out, "");
    // Nothing that could pass for an image is left under its name.
    EXPECT_FALSE(std::filesystem::exists(h.home() / "full.atr"));
}
