// Menu disks as the programs make them: treepak --menu, unpak -n --menu
// filled with -a, and unpak --menu on a disk that is there, run as
// processes, their images booted on the test CPU.
#include <gtest/gtest.h>

#include <filesystem>

#include "menu_fixtures.h"

namespace {

namespace fs = std::filesystem;
using menufixtures::Bytes;
using menufixtures::diskOf;
using menufixtures::expectRows;
using menufixtures::expectRuns;
using menufixtures::program;
using menufixtures::writePrograms;
using testsupport::TempDir;

TEST(TreepakMenu, EveryImageOfASetBootsIntoItsMenu) {
    TempDir home;
    writePrograms(home / "SRC", 70, 200);  // more than the 64 entries of one disk
    testsupport::writeText(home / "SRC" / "NOTES.TXT", "not a program\n");
    for (const auto& [density, format] :
         std::vector<std::pair<std::string, std::string>>{{"S", "D"}, {"D", "M"}, {"H", "M"}}) {
        SCOPED_TRACE("density " + density + ", format " + format);
        // The images have the same names in each round, so what an earlier density wrote must go,
        // or it could pass for this round's output.
        fs::remove_all(home / "OUT");
        fs::create_directories(home / "OUT");
        auto run =
            testsupport::run(TREEPAK_PATH,
                             {"--menu", (home / "SRC").string(),
                              (home / "OUT" / "games.atr").string(), density, "A", format, "N"},
                             testsupport::inHome(home.path()));
        ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
        for (int n : {1, 2}) {
            // The first image keeps the name asked for; the second gets _002 before its extension.
            const fs::path image = home / "OUT" / (n == 1 ? "games.atr" : "games_002.atr");
            const atarifs::Disk disk = diskOf(image);
            const atarifs::Volume volume = atarifs::readVolume(disk);
            for (const auto& p : volume.problems()) ADD_FAILURE() << atarifs::describe(p);
            bool dosSys = false;
            for (std::size_t i : volume.treeOrder()) dosSys = dosSys || volume.path(i) == "DOS.SYS";
            EXPECT_FALSE(dosSys);
            auto waiting = menufixtures::runMenu(disk, std::vector<std::uint8_t>{});
            ASSERT_EQ(waiting.boot.outcome, loaderrun::Outcome::kWaitingForKey)
                << menufixtures::shown(waiting.screen);
            // The title takes the name given for the set, without _002, and the disk number tells
            // the images apart.
            EXPECT_EQ(waiting.screen.rows[0],
                      menuboot::titleRow({"games", static_cast<unsigned>(n)}));
        }
        // The first program of each image, by its key.
        expectRuns(diskOf(home / "OUT" / "games.atr"), "A", 0x2000);
        // Which program opens the second image depends on how many fit on the first at this
        // density, so only the G that the names share is checked.
        expectRows(diskOf(home / "OUT" / "games_002.atr"), "", {{2, "A G"}});
        auto check =
            testsupport::run(UNPAK_PATH, {"-c", (home / "OUT" / "games_002.atr").string()});
        EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
    }
}

// Keys are typed one after the other: a folder's letter opens it, and the next letter picks from
// the rows shown then. Each expectRuns boots afresh, so the sequences always start at the main
// directory.
TEST(TreepakMenu, MydosFoldersBecomeMenuFolders) {
    TempDir home;
    writePrograms(home / "SRC" / "ARCADE", 5, 300);
    writePrograms(home / "SRC" / "PUZZLE", 3, 5000);
    testsupport::writeFile(home / "SRC" / "TOP.XEX", program(0x6000, 100, 9));
    auto run = testsupport::run(
        TREEPAK_PATH,
        {"--menu", (home / "SRC").string(), (home / "tree.atr").string(), "Q", "A", "M", "Y"},
        testsupport::inHome(home.path()));
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    const atarifs::Disk disk = diskOf(home / "tree.atr");
    EXPECT_TRUE(atarifs::readVolume(disk).problems().empty());
    expectRows(disk, "", {{0, "tree"}, {2, " A ARCADE/"}, {3, " B PUZZLE/"}, {4, " C TOP.XEX"}});
    // B opens PUZZLE and C is its third program, G02.XEX, which loads at $2000 + 2 * $100 = $2200.
    expectRuns(disk, "BC", 0x2200);
    // A opens ARCADE and E is its fifth program, G04.XEX, at $2400.
    expectRuns(disk, "AE", 0x2400);
    expectRuns(disk, "C", 0x6000);
}

TEST(TreepakMenu, ProgramsOverTheLoaderAreNamedAndSpartaDosIsRefused) {
    TempDir home;
    fs::create_directories(home / "SRC");
    // Sixteen bytes from $0700 end at $070F, inside the loader's $0700-$087F, while OK.XEX at
    // $3000 is clear of it.
    testsupport::writeFile(home / "SRC" / "LOW.XEX", program(0x0700, 16, 1));
    testsupport::writeFile(home / "SRC" / "OK.XEX", program(0x3000, 16, 2));
    auto run = testsupport::run(
        TREEPAK_PATH,
        {"--menu", (home / "SRC").string(), (home / "low.atr").string(), "S", "A", "D", "N"},
        testsupport::inHome(home.path()));
    // A program that cannot load earns a message, not a failure: the image is still made, with the
    // program on it.
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_NE(run.err.find("LOW.XEX: the segment $0700-$070F at offset 2 would load over the "
                           "loader ($0700-$087F); it stays on the disk"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find("OK.XEX"), std::string::npos) << run.err;
    const atarifs::Disk disk = diskOf(home / "low.atr");
    // Choosing LOW.XEX must return to a menu that waits for a key, with the message on row 21 and
    // the list still in place.
    expectRows(disk, "A", {{21, "CANNOT LOAD THE PROGRAM"}, {2, " A LOW.XEX"}});
    expectRuns(disk, "B", 0x3000);

    for (const char* format : {"S", "X", "B"}) {
        auto sparta = testsupport::run(TREEPAK_PATH,
                                       {"--menu", (home / "SRC").string(),
                                        (home / "sparta.atr").string(), "D", "A", format, "N"},
                                       testsupport::inHome(home.path()));
        EXPECT_EQ(sparta.exitCode, 1) << format;
        EXPECT_NE(sparta.err.find("--menu makes DOS 2.5 and MYDOS menu disks"), std::string::npos)
            << sparta.err;
        // The three formats share one image name, so a file left by any of them would show up
        // here.
        EXPECT_FALSE(fs::exists(home / "sparta.atr"));
    }
}

TEST(UnpakMenu, ABlankMenuDiskShowsTheProgramsAddedLater) {
    TempDir dir;
    const fs::path image = dir / "party.atr";
    auto made = testsupport::run(UNPAK_PATH, {"-n", "--menu", image.string(), "D", "M"});
    ASSERT_EQ(made.exitCode, 0) << made.out << made.err;
    expectRows(diskOf(image), "", {{0, "party"}, {21, "NO PROGRAMS HERE"}});
    writePrograms(dir / "SRC", 2, 400);
    auto added =
        testsupport::run(UNPAK_PATH, {"-a", image.string(), (dir / "SRC" / "G00.XEX").string(),
                                      (dir / "SRC" / "G01.XEX").string()});
    ASSERT_EQ(added.exitCode, 0) << added.out << added.err;
    // The programs were added by a plain -a, without --menu, so the menu has to find them on the
    // disk itself. B is the second, G01.XEX, at $2100.
    expectRuns(diskOf(image), "B", 0x2100);
    auto check = testsupport::run(UNPAK_PATH, {"-c", image.string()});
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
}

TEST(UnpakMenu, TheMenuGoesOnADiskThatBootsNoDosUnlessForced) {
    TempDir dir;
    writePrograms(dir / "SRC", 1, 100);
    fs::create_directories(dir / "DOS");
    // 384 bytes are three boot sectors of 128. The contents are filler: the DOS is never started,
    // only recognised.
    testsupport::writeText(dir / "DOS" / "BOOTCODE", std::string(384, '\x01'));
    testsupport::writeText(dir / "DOS" / "DOS.SYS", std::string(1000, 'd'));
    testsupport::writeText(dir / "DOS" / "DUP.SYS", std::string(1000, 'u'));
    struct Case {
        const char* name;
        std::vector<std::string> blank;  ///< -n arguments after IMAGE
        bool boots;                      ///< boots a DOS: refused without -f
    };
    const Case cases[] = {
        {"a data disk", {"S", "D"}, false},
        {"a disk that boots DOS", {"S", "D", "-B", (dir / "DOS").string()}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path image = dir / "disk.atr";
        // Both cases use the same path, so the second finds the first's image already there and
        // needs -f to make its own.
        std::vector<std::string> args = {"-n", "-f", image.string()};
        args.insert(args.end(), c.blank.begin(), c.blank.end());
        ASSERT_EQ(testsupport::run(UNPAK_PATH, args).exitCode, 0);
        ASSERT_EQ(
            testsupport::run(UNPAK_PATH, {"-a", image.string(), (dir / "SRC" / "G00.XEX").string()})
                .exitCode,
            0);
        // Taken after G00.XEX is added, so the comparison below covers the disk exactly as --menu
        // finds it.
        const Bytes before = testsupport::readFile(image);
        auto menu = testsupport::run(UNPAK_PATH, {"--menu", image.string()});
        if (c.boots) {
            EXPECT_EQ(menu.exitCode, 1);
            EXPECT_NE(menu.err.find("boots a DOS now"), std::string::npos) << menu.err;
            EXPECT_EQ(testsupport::readFile(image), before);
            // Stores the forced run in the same variable, so the checks after this block serve
            // both cases: the data disk without -f and the DOS disk with it.
            menu = testsupport::run(UNPAK_PATH, {"--menu", "-f", image.string()});
        }
        ASSERT_EQ(menu.exitCode, 0) << menu.out << menu.err;
        const atarifs::Disk disk = diskOf(image);
        EXPECT_EQ(menuboot::bootKind(disk), menuboot::BootKind::kMenu);
        // The filler in DOS.SYS and DUP.SYS has no binary-load header, so on the DOS disk too
        // G00.XEX is expected under A.
        expectRuns(disk, "A", 0x2000);
        auto check = testsupport::run(UNPAK_PATH, {"-c", image.string()});
        EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
    }

    auto sparta = testsupport::run(UNPAK_PATH, {"-n", (dir / "sp.atr").string(), "D", "S"});
    ASSERT_EQ(sparta.exitCode, 0);
    // The -f is given on purpose: it overrides the refusal of a disk that boots a DOS, but not
    // that of a file system the menu does not support.
    auto refused = testsupport::run(UNPAK_PATH, {"--menu", "-f", (dir / "sp.atr").string()});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("DOS 2.5 and MYDOS disks only"), std::string::npos) << refused.err;
    auto wrong = testsupport::run(UNPAK_PATH, {"-x", "--menu", (dir / "sp.atr").string()});
    EXPECT_EQ(wrong.exitCode, 1);
}

}  // namespace
