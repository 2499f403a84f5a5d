#include "platform/dos_path.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "test_support.h"

using namespace platform;
using testsupport::TempDir;

namespace {

// A temporary home with a long name, a name with a space and a hidden directory, mapped as C:,
// beside a second directory mapped as E:. The directories lie in tmp, so they are there only as
// long as the Tree is.
struct Tree {
    TempDir tmp;
    std::string root;
    DriveMap drives;
    Tree() {
        std::filesystem::create_directories(tmp / "home" / "Games" / "My Programs");
        std::filesystem::create_directories(tmp / "home" / ".cache" / "x");
        std::filesystem::create_directories(tmp / "other");
        testsupport::writeText(tmp / "home" / "Games" / "longfilename.xex", "x");
        root = (tmp / "home").string();
        drives = DriveMap::parse("C=" + root + ";E=" + (tmp / "other").string());
    }
};

}  // namespace

// A letter of either case, a colon and a backslash are all needed. A bare "C:" or a slash after
// the colon is not taken as a DOS path.
TEST(DosPath, RecognisesDriveColonBackslash) {
    EXPECT_TRUE(isDosPath("C:\\"));
    EXPECT_TRUE(isDosPath("c:\\games\\*.*"));
    EXPECT_FALSE(isDosPath("C:"));
    EXPECT_FALSE(isDosPath("C:/x"));
    EXPECT_FALSE(isDosPath("/home/ann"));
    EXPECT_FALSE(isDosPath("1:\\x"));
}

TEST(DosPath, ResolvesComponentsThroughTheirDosNames) {
    Tree tree;
    const std::string& r = tree.root;
    struct Case {
        const char* dos;
        std::string host;
    };
    // A ".." at the top of the drive stays there, so no path leaves the drive's directory. In
    // C:\NEW/../../X.ATR the first ".." cancels NEW, the second has nothing left to remove, and
    // X.ATR lands in the root.
    const Case cases[] = {
        {"C:\\", r},
        {"C:\\GAMES\\LONGFI~1.XEX", r + "/Games/longfilename.xex"},
        {"c:\\games\\longfi~1.xex", r + "/Games/longfilename.xex"},
        {"C:\\GAMES\\MYPROG~1\\", r + "/Games/My Programs"},
        // Names that do not exist are taken as written, and so is the rest.
        {"C:\\GAMES\\New.atr", r + "/Games/New.atr"},
        {"C:\\NEWDIR\\GAMES\\X.ATR", r + "/NEWDIR/GAMES/X.ATR"},
        {"C:\\GAMES\\..\\GAMES\\.\\", r + "/Games"},
        {"C:\\..\\..\\GAMES", r + "/Games"},
        {"C:\\GAMES\\\\LONGFI~1.XEX", r + "/Games/longfilename.xex"},
        // A slash separates components as a backslash does, so it cannot
        // smuggle a host path past the drive's directory.
        {"C:\\GAMES/LONGFI~1.XEX", r + "/Games/longfilename.xex"},
        {"C:\\GAMES/../../../..\\", r},
        {"C:\\NEW/../../X.ATR", r + "/X.ATR"},
    };
    for (const Case& c : cases) {
        auto host = dosToHostPath(tree.drives, c.dos);
        ASSERT_TRUE(host.has_value()) << c.dos;
        EXPECT_EQ(*host, c.host) << c.dos;
    }
    // No result for a drive that is not in the map, nor for text that is no DOS path.
    EXPECT_FALSE(dosToHostPath(tree.drives, "Q:\\X").has_value());
    EXPECT_FALSE(dosToHostPath(tree.drives, "games").has_value());
}

TEST(DosPath, HiddenNamesAreNotFoundButTakenAsWritten) {
    Tree tree;
    // The tree has .cache/x, but hidden names are not looked up. A match ignoring case would have
    // given .cache/x; instead the capitals are kept.
    EXPECT_EQ(*dosToHostPath(tree.drives, "C:\\.CACHE\\X"), tree.root + "/.CACHE/X");
}

TEST(HostToDos, LongestDrivePrefixAndDosNames) {
    Tree tree;
    // D: holds the whole file system and is listed first, yet C: must win inside the home because
    // its directory is the longer prefix.
    DriveMap drives = DriveMap::parse("D=/;C=" + tree.root);
    EXPECT_EQ(*hostToDosDirectory(drives, tree.root + "/Games/My Programs", "/"),
              "C:\\GAMES\\MYPROG~1\\");
    EXPECT_EQ(*hostToDosDirectory(drives, tree.root, "/"), "C:\\");
    EXPECT_EQ(*hostToDosDirectory(drives, tree.root + "/Games/", "/"), "C:\\GAMES\\");
    // The last argument is the directory that a relative path starts from; dot components are then
    // resolved before the drive is chosen.
    EXPECT_EQ(*hostToDosDirectory(drives, "Games", tree.root), "C:\\GAMES\\");
    EXPECT_EQ(*hostToDosDirectory(drives, "./Games/../Games", tree.root), "C:\\GAMES\\");
    // Outside C: the root drive holds it.
    std::string other = (tree.tmp / "other").string();
    auto onRoot = hostToDosDirectory(drives, other, "/");
    ASSERT_TRUE(onRoot.has_value());
    // The temporary directory differs between machines, so only the drive and the closing
    // backslash are compared.
    EXPECT_EQ(onRoot->substr(0, 3), "D:\\");
    EXPECT_EQ(onRoot->back(), '\\');
}

TEST(HostToDos, HiddenOrUnreachableDirectoriesHaveNoDosForm) {
    Tree tree;
    EXPECT_FALSE(hostToDosDirectory(tree.drives, tree.root + "/.cache/x", "/").has_value());
    EXPECT_FALSE(hostToDosDirectory(tree.drives, "/usr", "/").has_value());
    EXPECT_FALSE(hostToDosDirectory(DriveMap(), tree.root, "/").has_value());
}

// The path of home2 begins with the same characters as C:'s directory home but is not inside it. A
// plain comparison of text would wrongly place it on C:.
TEST(HostToDos, DrivePrefixCountsWholeComponents) {
    Tree tree;
    std::filesystem::create_directories(tree.tmp / "home2");
    auto dos = hostToDosDirectory(tree.drives, (tree.tmp / "home2").string(), "/");
    EXPECT_FALSE(dos.has_value());
}

TEST(CurrentDirectory, WorkingDirectoryOrNearestReachableParent) {
    Tree tree;
    EXPECT_EQ(currentDosDirectory(tree.drives, tree.root + "/Games", 243), "C:\\GAMES\\");
    // The directory x lies below a hidden one, so the search climbs past .cache to the home, which
    // is the root of C:.
    EXPECT_EQ(currentDosDirectory(tree.drives, tree.root + "/.cache/x", 243), "C:\\");
    EXPECT_EQ(currentDosDirectory(tree.drives, (tree.tmp / "other").string(), 243), "E:\\");
    // Not on any drive: the first drive's root.
    EXPECT_EQ(currentDosDirectory(tree.drives, "/usr", 243), "C:\\");
    // The fallback takes the first drive of the map even though /nowhere does not hold the path;
    // with no drives at all it is C:\.
    EXPECT_EQ(currentDosDirectory(DriveMap::parse("F=/nowhere"), "/usr", 243), "F:\\");
    EXPECT_EQ(currentDosDirectory(DriveMap(), "/usr", 243), "C:\\");
    // Too long for the field: the nearest parent that fits.
    EXPECT_EQ(currentDosDirectory(tree.drives, tree.root + "/Games/My Programs", 12),
              "C:\\GAMES\\");
}
