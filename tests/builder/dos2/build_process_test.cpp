// treepak command-line builds as processes, with HOME and the drives in a
// temporary directory.
#include <gtest/gtest.h>

#include <filesystem>

#include "build_fixture.h"
#include "dos2_reader.h"
#include "treepak_home.h"

namespace {

// Runs the treepak program on small source directories and checks what a user would see: the exit
// code, the printed text and the images left behind. Each test makes its own Home, writes the
// settings with configure and the source files, and only then starts treepak with source, image,
// density, kind, format and the subdirectory choice. Finished images are read back with the disk
// reader or measured by size.
struct Home : testsupport::TreepakHome {
    Home() : TreepakHome(PROGRAM_PATH) {}
    /// The nine setting lines, with line 7 ("Write DOS Files") as given.
    void configure(char writeDos) const { writeSettings(writeDos, 'Y', 'Y'); }
};

}  // namespace

TEST(TreepakBuildProcess, DataDiskWithoutADosFolder) {
    Home h;
    h.configure('N');
    testsupport::writeFile(h.home() / "games" / "pacman.xex", dos2test::patternBytes(5000, 1));
    testsupport::writeFile(h.home() / "games" / "README", dos2test::patternBytes(10, 2));
    auto result = h.treepak({"~/games", "data.atr", "s", "a", "m", "n"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // 5000 bytes fill 40 sectors of 125 data bytes and 10 bytes take one more: 706 - 41 = 665.
    EXPECT_EQ(result.out, "data.atr: 2 files, 665 free sectors\n");
    EXPECT_EQ(result.err, "");
    auto disk = dos2test::readDisk(testsupport::readFile(h.home() / "data.atr"),
                                   dos2test::geometryOf('S'), dos2test::Kind::MyDos);
    EXPECT_TRUE(disk.problems.empty());
    ASSERT_EQ(disk.files.size(), 2u);
    EXPECT_EQ(disk.files[0].name, "PACMAN  XEX");
    EXPECT_EQ(disk.files[1].name, "README     ");
}

TEST(TreepakBuildProcess, BootableDisksNumberedAfterTheFirstWithLeftOutFiles) {
    Home h;
    h.configure('Y');
    auto dos = h.home() / "TREEPAK" / "DOS25";
    std::filesystem::create_directories(dos);
    // At 125 data bytes a sector, 4875 bytes take exactly 39 sectors, while the 5126 of DUP.SYS
    // spill one byte into a 42nd.
    testsupport::writeFile(dos / "DOS.SYS", dos2test::patternBytes(4875, 3));
    testsupport::writeFile(dos / "DUP.SYS", dos2test::patternBytes(5126, 4));
    testsupport::writeFile(dos / "BOOTCODE", dos2test::patternBytes(384, 5));
    for (int i = 0; i < 3; ++i)
        testsupport::writeFile(h.home() / "games" / ("GAME" + std::to_string(i) + ".XEX"),
                               dos2test::patternBytes(40000, i));
    // Needs 1600 sectors, more than an empty disk has, so it is reported and skipped while the run
    // still exits with 0.
    testsupport::writeFile(h.home() / "games" / "HUGE.BIN", dos2test::patternBytes(200000, 9));
    std::filesystem::create_directories(h.home() / "my disks");
    auto result = h.treepak({"~/games", "my disks/games.atr", "m", "a", "d", "n"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // 1009 - 39 - 42 = 928 sectors of room, 320 per game.
    EXPECT_EQ(result.out,
              "my disks/games.atr: 4 files, 288 free sectors\n"
              "my disks/games_002.atr: 3 files, 608 free sectors\n");
    EXPECT_EQ(result.err, "treepak: left out (fits on no disk): " +
                              (h.home() / "games" / "HUGE.BIN").string() + "\n");
    // Two games leave 928 - 640 = 288 sectors, too few for the third, which goes to the second
    // disk. Both disks carry the DOS files, which the counts include.
    for (const char* name : {"my disks/games.atr", "my disks/games_002.atr"}) {
        auto disk = dos2test::readDisk(testsupport::readFile(h.home() / name),
                                       dos2test::geometryOf('M'), dos2test::Kind::Dos25);
        // The message is evaluated only when the check fails, so front() is not called on an empty
        // list.
        EXPECT_TRUE(disk.problems.empty()) << name << ": " << disk.problems.front();
        EXPECT_EQ(disk.files.at(0).name, "DOS     SYS");
        EXPECT_EQ(disk.files.at(1).name, "DUP     SYS");
    }
}

TEST(TreepakBuildProcess, ImageDirectoryGetsNumberedImages) {
    Home h;
    h.configure('N');
    // Each file takes one sector, so the 64 directory entries run out long before the 706 sectors
    // do, and 6 files move on to 002.
    for (int i = 0; i < 70; ++i)
        testsupport::writeFile(h.home() / "games" / ("F" + std::to_string(i)), {1, 2, 3});
    std::filesystem::create_directories(h.home() / "out");
    auto result = h.treepak({"~/games", "out", "d", "x", "m", "n"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out,
              "out/001.XFD: 64 files, 642 free sectors\nout/002.XFD: 6 files, 700 free sectors\n");
    // An XFD has no header: 3 sectors of 128 bytes and 717 of 256 make 384 + 183,552.
    EXPECT_EQ(std::filesystem::file_size(h.home() / "out" / "002.XFD"), 183936u);
}

TEST(TreepakBuildProcess, RefusedOptionsExitOneWithoutAnImage) {
    Home h;
    h.configure('N');
    testsupport::writeFile(h.home() / "games" / "A.DAT", {1});
    // Format d passes with density m above, but is refused with q.
    for (auto args : std::vector<std::vector<std::string>>{
             {"~/games", "x.atr", "q", "a", "d", "n"}, {"~/games", "x.atr", "s", "a", "w", "n"}}) {
        auto result = h.treepak(args);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_NE(result.err.find("No option selected!"), std::string::npos) << result.err;
        EXPECT_EQ(result.out, "");
        EXPECT_FALSE(std::filesystem::exists(h.home() / "x.atr"));
    }
}

TEST(TreepakBuildProcess, FullDestinationExitsOne) {
    Home h;
    h.configure('N');
    testsupport::writeFile(h.home() / "games" / "A.DAT", {1});
    // On Linux, writes to /dev/full fail for lack of space, which gives a full drive without
    // mounting one.
    auto result = h.treepak({"~/games", "/dev/full", "s", "a", "m", "n"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("The destination drive is full!"), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "");
}
