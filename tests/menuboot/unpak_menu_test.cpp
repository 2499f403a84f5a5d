// Menu disks as unpak makes them: a blank one (-n --menu) filled later
// with -a, and the menu put on a disk that is there (--menu), run as
// processes, the images booted on the test CPU.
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

// Runs unpak as a separate process to make, fill and convert disk images in a temporary directory,
// then reads each image back to see what its menu shows and starts. One test puts the menu on an
// empty disk and adds programs afterwards; the other adds a program first and the menu second. The
// steps share nothing but the image file, so their order matters, and a failed ASSERT ends the
// test before later steps use a bad image.
TEST(UnpakMenu, ABlankMenuDiskShowsTheProgramsAddedLater) {
    TempDir dir;
    const fs::path image = dir / "party.atr";
    auto made = testsupport::run(UNPAK_PATH, {"-n", "--menu", image.string(), "D", "M"});
    ASSERT_EQ(made.exitCode, 0) << made.out << made.err;
    // With nothing to list, the menu still comes up: row 0 has the image's name without .atr, row
    // 21 the notice.
    expectRows(diskOf(image), "", {{0, "party"}, {21, "NO PROGRAMS HERE"}});
    writePrograms(dir / "SRC", 2, 400);
    // This run gets no --menu, so the menu already on the disk has to show files that arrive after
    // it.
    auto added =
        testsupport::run(UNPAK_PATH, {"-a", image.string(), (dir / "SRC" / "G00.XEX").string(),
                                      (dir / "SRC" / "G01.XEX").string()});
    ASSERT_EQ(added.exitCode, 0) << added.out << added.err;
    // B picks the second program, G01.XEX, expected at 0x2100; the first is expected at 0x2000 in
    // the test below.
    expectRuns(diskOf(image), "B", 0x2100);
    auto check = testsupport::run(UNPAK_PATH, {"-c", image.string()});
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
}

TEST(UnpakMenu, TheMenuGoesOnADiskThatBootsNoDosUnlessForced) {
    TempDir dir;
    writePrograms(dir / "SRC", 1, 100);
    fs::create_directories(dir / "DOS");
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
        // Both cases use disk.atr, so the second finds the first one's image in place and needs
        // -f.
        std::vector<std::string> args = {"-n", "-f", image.string()};
        args.insert(args.end(), c.blank.begin(), c.blank.end());
        ASSERT_EQ(testsupport::run(UNPAK_PATH, args).exitCode, 0);
        ASSERT_EQ(
            testsupport::run(UNPAK_PATH, {"-a", image.string(), (dir / "SRC" / "G00.XEX").string()})
                .exitCode,
            0);
        // Taken after -a, so the comparison below covers the added program too: a refusal must
        // leave every byte alone.
        const Bytes before = testsupport::readFile(image);
        auto menu = testsupport::run(UNPAK_PATH, {"--menu", image.string()});
        if (c.boots) {
            EXPECT_EQ(menu.exitCode, 1);
            EXPECT_NE(menu.err.find("boots a DOS now"), std::string::npos) << menu.err;
            EXPECT_EQ(testsupport::readFile(image), before);
            // Reuses `menu`, so the assertion after this block judges the forced run here and the
            // first run for a data disk.
            menu = testsupport::run(UNPAK_PATH, {"--menu", "-f", image.string()});
        }
        ASSERT_EQ(menu.exitCode, 0) << menu.out << menu.err;
        const atarifs::Disk disk = diskOf(image);
        EXPECT_EQ(menuboot::bootKind(disk), menuboot::BootKind::kMenu);
        expectRuns(disk, "A", 0x2000);
        auto check = testsupport::run(UNPAK_PATH, {"-c", image.string()});
        EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
    }

    auto sparta = testsupport::run(UNPAK_PATH, {"-n", (dir / "sp.atr").string(), "D", "S"});
    ASSERT_EQ(sparta.exitCode, 0);
    // -f overrides the refusal over a bootable DOS, but not the one over the disk's format.
    auto refused = testsupport::run(UNPAK_PATH, {"--menu", "-f", (dir / "sp.atr").string()});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("DOS 2.5 and MYDOS disks only"), std::string::npos) << refused.err;
    auto wrong = testsupport::run(UNPAK_PATH, {"-x", "--menu", (dir / "sp.atr").string()});
    EXPECT_EQ(wrong.exitCode, 1);
}

}  // namespace
