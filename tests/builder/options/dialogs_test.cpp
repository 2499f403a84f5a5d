// The MEDIUM, DOSMASK and ADDDISKS dialogs of an interactive run, driven
// through the scripted terminal.
#include <gtest/gtest.h>

#include <sstream>

#include "../dos2/build_fixture.h"
#include "filesystems/sector_source.h"
#include "filesystems/volume.h"
#include "menu_disk.h"
#include "platform/terminal_scripted.h"

using dos2test::BuildHome;
using dos2test::patternBytes;

namespace {

// Screen cells of the boxes: MEDIUM at row 5, column 40, its density box
// n (0 = SINGLE) at row 7 + n, column 44; DOSMASK at row 5, column 38, its
// DOS box n (0 = DOS 2.5) at row 7 + n, column 42, "Write DOS Files" at 15,
// "Include DUP.SYS" at 17.
constexpr int kDensityColumn = 44;
constexpr int kDosColumn = 42;
constexpr int kWriteDosRow = 15;
constexpr int kDupRow = 17;
constexpr int kMenuRow = 19;  // "Boot into a menu, no DOS"

// Holds what one dialog run needs and keeps its results for the checks. A test first pushes its
// keys, clicks and snapshots into the terminal, then calls run(), which plays them back. Settings
// may still be changed up to that call.
struct Dialogs {
    explicit Dialogs(const BuildHome& home) : home(home), engine(terminal) {
        // The letters are density, image type and DOS format: M for MEDIUM, A for ATR, D for DOS
        // 2.5. They are the starting choices in the dialogs unless a test changes them before
        // run().
        settings = home.settings("C:\\OUT\\*.ATR", 'M', 'A', 'D');
        settings.commandLine = 0;
        // C:\OUT of the settings is this folder on the host, as the expected image paths show. It
        // has to exist, since is_empty() in the Esc test throws on a missing folder.
        std::filesystem::create_directories(home.home() / "OUT");
        // The screen records are shared between the tests, so linking anew gives each Dialogs
        // fresh buffers, with no marks or letters left from an earlier run.
        linkScreenSet(ScreenSet::Destination);
    }
    // The session lives for this call alone, so its report is stored in the struct before it goes.
    // The key returned is the one that ended the step: Enter when images were built, Esc when the
    // user backed out of MEDIUM.
    int run(std::span<const std::uint8_t> destinationList = {}) {
        BuildSession session(home.drives(), engine, out, err);
        int key = step.run(settings, session, destinationList);
        report = session.report();
        return key;
    }
    // Snapshots count from 0 in the order of the pushSnapshot() calls, and each shows the screen
    // after the steps pushed before it. A box reads "X" when marked and " " when not.
    std::string cell(std::size_t snapshot, int row, int column) const {
        return terminal.snapshots().at(snapshot).textAt(row, column, 1);
    }

    // Held by reference, so the BuildHome must outlive this struct; the tests declare it first.
    const BuildHome& home;
    // The engine is built on the terminal, and members are initialised in the order of their
    // declaration, so the terminal has to stay in front of it.
    ScriptedTerminal terminal;
    ScreenEngine engine;
    BuildSettings settings;
    BuildOptionsStep step;
    BuildReport report;
    std::ostringstream out, err;
};

}  // namespace

// The settings still ask for DOS 2.5, but with QUAD chosen its box comes up empty. Enter then
// finds nothing marked and brings the error, one key closes it, and the click on row 7 changes
// nothing.
TEST(BuildDialogs, QuadDensityOffersNoDos25) {
    BuildHome home;
    Dialogs d(home);
    d.settings.density = 'Q';
    d.terminal.pushCommand(keycode::kEnter);  // MEDIUM: QUAD is marked
    d.terminal.pushSnapshot();
    d.terminal.pushCommand(keycode::kEnter);  // DOSMASK: nothing marked
    d.terminal.pushSnapshot();
    d.terminal.pushText("a");             // ERROR3
    d.terminal.pushClick(7, kDosColumn);  // the DOS 2.5 box cannot be clicked
    d.terminal.pushSnapshot();
    d.terminal.pushCommand(keycode::kEsc);  // DOSMASK
    d.terminal.pushCommand(keycode::kEsc);  // MEDIUM
    EXPECT_EQ(d.run(), keycode::kEsc);
    EXPECT_EQ(d.cell(0, 7, kDosColumn), " ");
    EXPECT_NE(d.terminal.snapshots().at(1).text().find("No option selected!"), std::string::npos);
    EXPECT_EQ(d.cell(2, 7, kDosColumn), " ");
    EXPECT_TRUE(d.report.images.empty());
}

// A typed X marks its box and leaves the others alone, while a click marks its box and clears the
// others. SINGLE and MEDIUM marked together are refused on Enter; after the click SINGLE stands
// alone and the run goes on.
TEST(BuildDialogs, TypedSecondDensityIsTooManyAndAClickClearsTheOthers) {
    BuildHome home;
    home.sourceFile("A.DAT", patternBytes(300, 1));
    Dialogs d(home);
    d.settings.diskFormat = 'M';  // no MYDOS folder: no DOS box is marked
    d.terminal.pushText("X");     // SINGLE typed while MEDIUM is marked
    d.terminal.pushCommand(keycode::kEnter);
    d.terminal.pushSnapshot();
    d.terminal.pushText("a");                 // ERROR4
    d.terminal.pushClick(7, kDensityColumn);  // SINGLE: clears MEDIUM
    d.terminal.pushSnapshot();
    d.terminal.pushCommand(keycode::kEnter);
    d.terminal.pushClick(8, kDosColumn);  // MYDOS
    d.terminal.pushCommand(keycode::kEnter);
    EXPECT_EQ(d.run(), keycode::kEnter);
    EXPECT_NE(d.terminal.snapshots().at(0).text().find("Too many selections!"), std::string::npos);
    EXPECT_EQ(d.cell(1, 7, kDensityColumn), "X");
    EXPECT_EQ(d.cell(1, 8, kDensityColumn), " ");
    // The step writes the choice back into the settings it was given, which started with 'M'.
    EXPECT_EQ(d.settings.density, 'S');
    ASSERT_EQ(d.report.images.size(), 1u) << d.err.str();
    EXPECT_EQ(d.report.images[0].path, (home.home() / "OUT" / "001.ATR").string());
    auto disk = dos2test::readDisk(testsupport::readFile(d.report.images[0].path),
                                   dos2test::geometryOf('S'), dos2test::Kind::MyDos);
    EXPECT_TRUE(disk.problems.empty());
    EXPECT_EQ(disk.files.size(), 1u);
}

// Marking DUP.SYS marks the DOS files with it, and clearing the DOS files clears DUP.SYS, so
// DUP.SYS never stands marked alone in the two snapshots.
TEST(BuildDialogs, DupSysAndWriteDosFilesGoTogether) {
    BuildHome home;
    Dialogs d(home);
    d.settings.writeDosFiles = 0;
    d.terminal.pushCommand(keycode::kEnter);
    d.terminal.pushClick(kDupRow, kDosColumn);
    d.terminal.pushSnapshot();
    d.terminal.pushClick(kWriteDosRow, kDosColumn);
    d.terminal.pushSnapshot();
    d.terminal.pushCommand(keycode::kEsc);  // back to MEDIUM, boxes kept
    d.terminal.pushSnapshot();
    d.terminal.pushCommand(keycode::kEsc);
    EXPECT_EQ(d.run(), keycode::kEsc);
    EXPECT_EQ(d.cell(0, kWriteDosRow, kDosColumn), "X");
    EXPECT_EQ(d.cell(0, kDupRow, kDosColumn), "X");
    EXPECT_EQ(d.cell(1, kWriteDosRow, kDosColumn), " ");
    EXPECT_EQ(d.cell(1, kDupRow, kDosColumn), " ");
    EXPECT_EQ(d.cell(2, 8, kDensityColumn), "X");  // MEDIUM again, as left
}

// The names 005 and 012 give 12 as the highest number, so the new image is 013.ATR. The parent
// entry and GAMES.ATR carry no number and do not count.
TEST(BuildDialogs, AddAtTheEndNumbersAfterTheHighestImage) {
    BuildHome home;
    home.sourceFile("A.DAT", patternBytes(300, 1));
    testsupport::writeFile(home.dosFolder("DOS25") / "DOS.SYS", patternBytes(4875, 2));
    Dialogs d(home);
    // Room for five entries of which four are filled, so the list ends in an entry of zeros.
    std::vector<std::uint8_t> list(5 * kEntrySize, 0);
    // Writes a name at the start of entry i. Nothing is checked here: i must be below 5 and the
    // text no longer than kEntrySize, or it runs into the next entry.
    auto put = [&](std::size_t i, std::string_view text) {
        std::copy(text.begin(), text.end(), list.begin() + static_cast<long>(i * kEntrySize));
    };
    put(0, kParentEntry);
    put(1, "005.ATR           92,176");
    put(2, "012.ATR           92,176");
    put(3, "GAMES.ATR         92,176");
    d.terminal.pushCommand(keycode::kEnter);  // MEDIUM
    d.terminal.pushCommand(keycode::kEnter);  // DOSMASK: DOS 2.5, no DOS files
    d.terminal.pushSnapshot();
    // The letter field starts with E, so Enter alone chooses adding at the end.
    d.terminal.pushCommand(keycode::kEnter);  // ADDDISKS: E
    d.settings.writeDosFiles = 0;
    EXPECT_EQ(d.run(list), keycode::kEnter);
    EXPECT_NE(d.terminal.snapshots().at(0).text().find("E=Add at end"), std::string::npos);
    ASSERT_EQ(d.report.images.size(), 1u) << d.err.str();
    EXPECT_EQ(d.report.images[0].path, (home.home() / "OUT" / "013.ATR").string());
}

// A missing DOS.SYS takes the DOS box away only when DOS files are to be
// written: a data disk needs none, so its DOS stays marked.
TEST(BuildDialogs, MissingDosSysClearsTheDosBoxesOnlyWhenDosFilesAreWritten) {
    // Neither pass creates a DOS folder, so DOS.SYS is missing in both and writeDosFiles alone
    // makes the difference. Home and dialogs are built anew so that no mark passes from one to the
    // other.
    for (bool writeDos : {false, true}) {
        SCOPED_TRACE(writeDos);
        BuildHome home;
        Dialogs d(home);
        d.settings.writeDosFiles = writeDos ? 1 : 0;
        d.terminal.pushCommand(keycode::kEnter);
        d.terminal.pushSnapshot();
        d.terminal.pushCommand(keycode::kEsc);
        d.terminal.pushCommand(keycode::kEsc);
        EXPECT_EQ(d.run(), keycode::kEsc);
        EXPECT_EQ(d.cell(0, 7, kDosColumn), writeDos ? " " : "X");  // DOS 2.5
        // Rows 8 to 13 are the other six DOS boxes, n = 1 to 6.
        for (int row = 8; row <= 13; ++row) EXPECT_EQ(d.cell(0, row, kDosColumn), " ") << row;
    }
}

// Each Esc goes back one dialog: from ADDDISKS to DOSMASK, to MEDIUM, and out of the run. The
// numbered image in the list is needed to make ADDDISKS come up at all.
TEST(BuildDialogs, EscInAddDisksGoesBackToDosMask) {
    BuildHome home;
    home.sourceFile("A.DAT", patternBytes(300, 1));
    testsupport::writeFile(home.dosFolder("DOS25") / "DOS.SYS", patternBytes(4875, 2));
    Dialogs d(home);
    d.settings.writeDosFiles = 0;
    std::vector<std::uint8_t> list(3 * kEntrySize, 0);
    const std::string_view numbered = "004.ATR           92,176";
    std::copy(numbered.begin(), numbered.end(), list.begin());
    d.terminal.pushCommand(keycode::kEnter);  // MEDIUM
    d.terminal.pushCommand(keycode::kEnter);  // DOSMASK: DOS 2.5
    d.terminal.pushCommand(keycode::kEsc);    // ADDDISKS
    d.terminal.pushSnapshot();
    d.terminal.pushCommand(keycode::kEsc);  // DOSMASK
    d.terminal.pushSnapshot();
    d.terminal.pushCommand(keycode::kEsc);  // MEDIUM
    EXPECT_EQ(d.run(list), keycode::kEsc);
    EXPECT_NE(d.terminal.snapshots().at(0).text().find("[Include which DOS]"), std::string::npos);
    // The closed window must also be gone from the screen, not just left behind the one that is
    // active.
    EXPECT_EQ(d.terminal.snapshots().at(0).text().find("[Add from where]"), std::string::npos);
    EXPECT_NE(d.terminal.snapshots().at(1).text().find("[Medium specification]"),
              std::string::npos);
    EXPECT_TRUE(d.report.images.empty());
    EXPECT_TRUE(std::filesystem::is_empty(home.home() / "OUT"));
}

// The first file needs 707 sectors of 125 data bytes, 88,375 bytes, and is left out, so an image
// without entries results. The second takes 40 sectors. The bar must be full after both.
TEST(BuildDialogs, ProgressBarEndsFullEvenWhenNoSectorIsWritten) {
    struct Case {
        std::size_t bytes;  // of the only file; 707 sectors fit on no SINGLE disk
        std::size_t files;  // entries of the image
    };
    for (const Case& c : {Case{125 * 707, 0}, Case{125 * 40, 1}}) {
        BuildHome home;
        home.sourceFile("A.DAT", patternBytes(c.bytes, 1));
        Dialogs d(home);
        d.settings.density = 'S';
        d.settings.diskFormat = 'M';
        d.settings.writeDosFiles = 0;
        testsupport::writeFile(home.dosFolder("MYDOS") / "DOS.SYS", patternBytes(100, 2));
        d.terminal.pushCommand(keycode::kEnter);  // MEDIUM: SINGLE
        d.terminal.pushCommand(keycode::kEnter);  // DOSMASK: MYDOS
        EXPECT_EQ(d.run(), keycode::kEnter);
        ASSERT_EQ(d.report.images.size(), 1u) << d.err.str();
        EXPECT_EQ(d.report.images[0].files, c.files);
        // The record keeps its last contents after the run, so the bar can be read here until the
        // set is linked again.
        const ScreenRecord* cfiles = findScreen(ScreenSet::Destination, "CFILES");
        ASSERT_NE(cfiles, nullptr);
        const auto& bar = cfiles->fields.at(0).buffer;
        // Checked first because all_of() is true for an empty range.
        ASSERT_EQ(bar.size(), 32u);
        EXPECT_TRUE(std::all_of(bar.begin(), bar.end(), [](std::uint8_t b) { return b == 0xDB; }))
            << c.bytes;
    }
}

// With 000.ATR alone no question comes and 001.ATR is written. Otherwise B starts at 001 and E
// takes the highest number plus one: 5 and 12 give 13, and 65535 gives 65536 without wrapping
// round.
TEST(BuildDialogs, AddDisksAsksOnlyWhenNumberedImagesExistAndBStartsAt001) {
    struct Case {
        std::vector<std::string_view> entries;
        const char* typed;     // into ADDDISKS' letter field; null: no dialog expected
        const char* expected;  // the image written
    };
    const Case cases[] = {
        {{"000.ATR           92,176"}, nullptr, "001.ATR"},
        {{"005.ATR           92,176", "012.ATR           92,176"}, "B", "001.ATR"},
        {{"005.ATR           92,176", "012.ATR           92,176"}, "E", "013.ATR"},
        // Images from 1000 on keep all their digits; adding at the end goes
        // on after the highest of them and replaces none.
        {{"999.ATR           92,176", "1000.ATR          92,176", "1002.ATR          92,176"},
         "E",
         "1003.ATR"},
        {{"1000.ATR          92,176", "65535.ATR         92,176"}, "E", "65536.ATR"},
    };
    for (const Case& c : cases) {
        BuildHome home;
        home.sourceFile("A.DAT", patternBytes(300, 1));
        testsupport::writeFile(home.dosFolder("DOS25") / "DOS.SYS", patternBytes(4875, 2));
        Dialogs d(home);
        d.settings.writeDosFiles = 0;
        std::vector<std::uint8_t> list((c.entries.size() + 1) * kEntrySize, 0);
        for (std::size_t i = 0; i < c.entries.size(); ++i)
            std::copy(c.entries[i].begin(), c.entries[i].end(),
                      list.begin() + static_cast<long>(i * kEntrySize));
        d.terminal.pushCommand(keycode::kEnter);  // MEDIUM
        d.terminal.pushCommand(keycode::kEnter);  // DOSMASK: DOS 2.5
        // Where no dialog is expected the script holds no further key for one.
        if (c.typed) {
            d.terminal.pushText(c.typed);
            d.terminal.pushCommand(keycode::kEnter);
        }
        EXPECT_EQ(d.run(list), keycode::kEnter);
        // A dialog that failed to appear would leave its letter and Enter unread in the script.
        EXPECT_EQ(d.terminal.remaining(), 0u) << c.expected;
        ASSERT_EQ(d.report.images.size(), 1u) << d.err.str();
        EXPECT_EQ(d.report.images[0].path, (home.home() / "OUT" / c.expected).string());
    }
}

// The menu and the DOS files exclude each other: the click made last wins and clears the other
// side. The third snapshot shows the menu box refusing its click under SpartaDOS, the fourth
// taking it again under DOS 2.5.
TEST(BuildDialogs, TheMenuChoiceMakesMenuDisksWithoutDosFiles) {
    BuildHome home;
    home.sourceFile("GAME.XEX", {0xFF, 0xFF, 0x00, 0x30, 0x02, 0x30, 0xEA, 0xEA, 0x60});
    Dialogs d(home);
    d.settings.writeDosFiles = 0;
    d.terminal.pushCommand(keycode::kEnter);  // MEDIUM
    d.terminal.pushClick(kWriteDosRow, kDosColumn);
    d.terminal.pushClick(kMenuRow, kDosColumn);  // the menu: no DOS files
    d.terminal.pushSnapshot();
    d.terminal.pushClick(kDupRow, kDosColumn);  // DUP.SYS and the DOS files: no menu
    d.terminal.pushSnapshot();
    d.terminal.pushClick(11, kDosColumn);        // SpartaDOS 3.3a
    d.terminal.pushClick(kMenuRow, kDosColumn);  // not for the SpartaDOS family
    d.terminal.pushSnapshot();
    d.terminal.pushClick(7, kDosColumn);  // DOS 2.5
    d.terminal.pushClick(kMenuRow, kDosColumn);
    d.terminal.pushSnapshot();
    d.terminal.pushCommand(keycode::kEnter);  // DOSMASK
    EXPECT_EQ(d.run(), keycode::kEnter);
    EXPECT_EQ(d.cell(0, kMenuRow, kDosColumn), "X");
    EXPECT_EQ(d.cell(0, kWriteDosRow, kDosColumn), " ");
    EXPECT_EQ(d.cell(1, kMenuRow, kDosColumn), " ");
    EXPECT_EQ(d.cell(1, kWriteDosRow, kDosColumn), "X");
    EXPECT_EQ(d.cell(2, kMenuRow, kDosColumn), " ");
    EXPECT_EQ(d.cell(3, kMenuRow, kDosColumn), "X");
    EXPECT_EQ(d.cell(3, kDupRow, kDosColumn), " ");
    ASSERT_EQ(d.report.images.size(), 1u) << d.err.str();
    std::string error;
    auto image =
        atarifs::MemoryImage::fromImageBytes(testsupport::readFile(d.report.images[0].path), error);
    // A failed parse gives no image, and the lines below dereference it.
    ASSERT_TRUE(image) << error;
    EXPECT_EQ(menuboot::bootKind(*image), menuboot::BootKind::kMenu);
    const atarifs::Volume volume = atarifs::readVolume(*image);
    EXPECT_TRUE(volume.problems().empty());
    std::vector<std::string> names;
    for (std::size_t i : volume.treeOrder()) names.push_back(volume.path(i));
    // No DOS.SYS or DUP.SYS may appear: the disk holds the menu and the one source file, in this
    // order.
    EXPECT_EQ(names, (std::vector<std::string>{"MENU.SYS", "GAME.XEX"}));
}
