// The build options dialogs as the destination browser reaches them, with
// the real build options step kept for the whole run: presets of the first
// call, box clicks, Esc from one dialog back to the one before, the
// numbering question and the images it leads to.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "interactive_machine.h"

namespace {

using namespace interactivetest;

// Screen cells of the dialog boxes.
constexpr int kMediumBoxColumn = 44;  // MEDIUM, window column 5
constexpr int kSingleRow = 7;
constexpr int kMediumRow = 8;
constexpr int kQuadRow = 10;
constexpr int kDosBoxColumn = 42;  // DOSMASK, window column 5
constexpr int kDos25Row = 7;
constexpr int kMydosRow = 8;
constexpr int kWriteDosRow = 15;
constexpr int kDupSysRow = 17;
constexpr int kAddLetterRow = 12;  // ADDDISKS, window row 3, column 5
constexpr int kAddLetterColumn = 44;

std::string box(const Snapshot& s, int row, int column) {
    return s.textAt(row, column, 1);
}

bool shows(const Snapshot& s, const std::string& text) {
    return s.text().find(text) != std::string::npos;
}

// C: holds the source directory GAMES and the DOS folder, D: the
// destination directory ATARI; the run starts in C:\ and the images go to
// D:\ATARI\.
struct BuildMachine : Machine {
    std::filesystem::path c;
    std::filesystem::path atari;

    BuildMachine() {
        realBuilds = true;
        c = map('C');
        atari = map('D') / "ATARI";
        std::filesystem::create_directories(atari);
        std::filesystem::create_directories(c / "GAMES");
        testsupport::writeFile(c / "GAMES" / "ONE.XEX", testsupport::Bytes(300, 0x11));
        testsupport::writeFile(c / "GAMES" / "TWO.XEX", testsupport::Bytes(700, 0x22));
        state.configuration.imagesLocation.assign("D:\\ATARI\\");
        state.configuration.density = 'S';
        dosFolder("DOS25");
    }

    void dosFolder(const std::string& name) {
        std::filesystem::path folder = c / "TREEPAK" / name;
        std::filesystem::create_directories(folder);
        testsupport::writeFile(folder / "BOOTCODE", testsupport::Bytes(384, 0xB0));
        testsupport::writeFile(folder / "DOS.SYS", testsupport::Bytes(1000, 0xD0));
        testsupport::writeFile(folder / "DUP.SYS", testsupport::Bytes(1500, 0xD1));
    }

    // Into GAMES (entry 2 at the root of C:), F2: the destination browser.
    void toDestination() { script({kDown, kEnter, kF2}); }
};

TEST(DialogFlow, QuadDensityWithDos25PresetsNoDosAndRefusesTheDos25Box) {
    BuildMachine m;
    m.state.configuration.density = 'Q';
    m.state.configuration.diskFormat = 'D';
    m.toDestination();
    m.script({kF2, kShot, kEnter, kShot});
    m.terminal.pushClick(kDos25Row, kDosBoxColumn);
    m.script({kShot, kEnter, kShot});
    m.terminal.pushText("x");  // closes ERROR3
    m.script({kShot, kEsc, kEsc, kEsc, kEsc});
    EXPECT_EQ(m.run(), 0);
    ASSERT_EQ(m.terminal.snapshots().size(), 5u);
    const Snapshot& medium = m.shot(0);
    EXPECT_TRUE(shows(medium, "[Medium specification]"));
    EXPECT_EQ(box(medium, kQuadRow, kMediumBoxColumn), "X");
    EXPECT_EQ(box(medium, kMediumRow, kMediumBoxColumn), " ");
    const Snapshot& dosmask = m.shot(1);
    EXPECT_TRUE(shows(dosmask, "[Include which DOS]"));
    for (int row = kDos25Row; row < kDos25Row + 7; ++row)
        EXPECT_EQ(box(dosmask, row, kDosBoxColumn), " ") << row;
    // Write DOS Files and Include DUP.SYS from the configuration (Y, Y).
    EXPECT_EQ(box(dosmask, kWriteDosRow, kDosBoxColumn), "X");
    EXPECT_EQ(box(dosmask, kDupSysRow, kDosBoxColumn), "X");
    EXPECT_EQ(box(m.shot(2), kDos25Row, kDosBoxColumn), " ");
    EXPECT_TRUE(shows(m.shot(3), "No option selected!"));
    EXPECT_TRUE(shows(m.shot(4), "[Include which DOS]"));
    EXPECT_FALSE(shows(m.shot(4), "No option selected!"));
    EXPECT_TRUE(std::filesystem::is_empty(m.atari));
}

// Without its DOS.SYS the preset DOS is marked for data disks only ("Write
// DOS Files" off), so that Enter builds them at once.
TEST(DialogFlow, MissingDosSysOfThePresetDosMarksItForDataDisksOnly) {
    for (char writeDos : {'N', 'Y'}) {
        SCOPED_TRACE(writeDos);
        BuildMachine m;
        m.state.configuration.diskFormat = 'M';  // no MYDOS folder
        m.state.configuration.writeDosFiles = writeDos;
        m.state.configuration.updateFlags();
        m.toDestination();
        m.script({kF2, kEnter, kShot, kEsc, kEsc, kEsc, kEsc});
        m.run();
        ASSERT_EQ(m.terminal.snapshots().size(), 1u);
        for (int row = kDos25Row; row < kDos25Row + 7; ++row) {
            bool mydos = row == kDos25Row + 1 && writeDos == 'N';
            EXPECT_EQ(box(m.shot(0), row, kDosBoxColumn), mydos ? "X" : " ") << row;
        }
        EXPECT_EQ(box(m.shot(0), kWriteDosRow, kDosBoxColumn), writeDos == 'N' ? " " : "X");
    }
}

TEST(DialogFlow, IncludeDupSysClicksMarkAndClearTheirPartner) {
    BuildMachine m;
    m.state.configuration.writeDosFiles = 'N';
    m.state.configuration.updateFlags();
    m.toDestination();
    m.script({kF2, kEnter, kShot});
    m.terminal.pushClick(kDupSysRow, kDosBoxColumn);
    m.script({kShot});
    m.terminal.pushClick(kWriteDosRow, kDosBoxColumn);
    m.script({kShot});
    m.terminal.pushClick(kWriteDosRow, kDosBoxColumn);
    m.script({kShot});
    m.terminal.pushClick(kDupSysRow, kDosBoxColumn);
    m.script({kShot, kEsc, kEsc, kEsc, kEsc});
    m.run();
    ASSERT_EQ(m.terminal.snapshots().size(), 5u);
    struct Expect {
        const char* writeDos;
        const char* dupSys;
    };
    const Expect expected[] = {{" ", " "}, {"X", "X"}, {" ", " "}, {"X", " "}, {"X", " "}};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(box(m.shot(i), kWriteDosRow, kDosBoxColumn), expected[i].writeDos) << i;
        EXPECT_EQ(box(m.shot(i), kDupSysRow, kDosBoxColumn), i == 4 ? "X" : expected[i].dupSys)
            << i;
    }
}

TEST(DialogFlow, EscGoesBackThroughTheDialogsAndTheBoxesStayAsLeftForTheRun) {
    BuildMachine m;
    m.state.configuration.diskFormat = 'D';
    testsupport::writeFile(m.atari / "001.ATR", testsupport::Bytes(10, 0));
    m.toDestination();
    m.script({kF2});
    m.terminal.pushClick(kSingleRow + 2, kMediumBoxColumn);  // DOUBLE
    m.script({kShot, kEnter});
    m.terminal.pushClick(kMydosRow, kDosBoxColumn);
    m.dosFolder("MYDOS");
    m.script({kShot, kEnter, kShot, kEsc, kShot, kEsc, kShot, kEsc, kShot});
    // Out of the destination phase and in again: the destination set is
    // linked afresh, the boxes are as they were left.
    m.script({kEsc, kF2, kF2, kShot, kEnter, kShot, kEsc, kEsc, kEsc, kEsc});
    m.run();
    ASSERT_EQ(m.terminal.snapshots().size(), 8u);
    // The click marked DOUBLE and cleared SINGLE, the preset.
    EXPECT_EQ(box(m.shot(0), kSingleRow + 2, kMediumBoxColumn), "X");
    EXPECT_EQ(box(m.shot(0), kSingleRow, kMediumBoxColumn), " ");
    EXPECT_EQ(box(m.shot(1), kMydosRow, kDosBoxColumn), "X");
    EXPECT_EQ(box(m.shot(1), kDos25Row, kDosBoxColumn), " ");
    // 001.ATR is there: the numbering question.
    EXPECT_TRUE(shows(m.shot(2), "[Add from where]"));
    EXPECT_EQ(box(m.shot(2), kAddLetterRow, kAddLetterColumn), "E");
    EXPECT_TRUE(shows(m.shot(3), "[Include which DOS]"));
    EXPECT_EQ(box(m.shot(3), kMydosRow, kDosBoxColumn), "X");
    EXPECT_TRUE(shows(m.shot(4), "[Medium specification]"));
    EXPECT_EQ(box(m.shot(4), kSingleRow + 2, kMediumBoxColumn), "X");
    EXPECT_FALSE(shows(m.shot(5), "[Medium specification]"));
    EXPECT_TRUE(shows(m.shot(5), "to store the .ATR disk images."));
    EXPECT_EQ(box(m.shot(6), kSingleRow + 2, kMediumBoxColumn), "X");
    EXPECT_EQ(box(m.shot(6), kSingleRow, kMediumBoxColumn), " ");
    EXPECT_EQ(box(m.shot(7), kMydosRow, kDosBoxColumn), "X");
    EXPECT_TRUE(m.reports.empty() || !m.reports.back().failed);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m.atari), {}), 1);
}

TEST(DialogFlow, ImagesAfterTheHighestNumberWhenAddingAtTheEnd) {
    BuildMachine m;
    testsupport::writeFile(m.atari / "005.ATR", testsupport::Bytes(10, 5));
    testsupport::writeFile(m.atari / "012.ATR", testsupport::Bytes(10, 12));
    m.toDestination();
    m.script({kF2, kEnter, kEnter, kShot, kEnter, kShot, kEsc});
    EXPECT_EQ(m.run(), 0);
    ASSERT_EQ(m.terminal.snapshots().size(), 2u);
    EXPECT_EQ(box(m.shot(0), kAddLetterRow, kAddLetterColumn), "E");
    ASSERT_EQ(m.reports.size(), 1u);
    EXPECT_FALSE(m.reports[0].failed);
    // A single-density ATR: the 16-byte header and 720 sectors of 128.
    EXPECT_EQ(std::filesystem::file_size(m.atari / "013.ATR"), 16u + 720u * 128u);
    EXPECT_EQ(testsupport::readFile(m.atari / "005.ATR"), testsupport::Bytes(10, 5));
    EXPECT_EQ(testsupport::readFile(m.atari / "012.ATR"), testsupport::Bytes(10, 12));
    EXPECT_FALSE(std::filesystem::exists(m.atari / "001.ATR"));
    // Back in the source browser at GAMES.
    EXPECT_EQ(pathLine(m.shot(1)), "C:\\GAMES\\*.*");
    EXPECT_TRUE(shows(m.shot(1), "to be converted into .ATR disks."));
}

}  // namespace

// FORMAT M on a source with a folder: after DOSMASK the subdirectories
// question of the SpartaDOS builds. Esc goes back to DOSMASK; Y puts the
// tree on one MYDOS image named after the source, N the source's own
// files on numbered images.
TEST(DialogFlow, MydosAsksForTheFoldersOfASourceThatHasThem) {
    struct Case {
        const char* name;
        const char* answer;  // typed into the question, then Enter
        const char* image;   // written into D:\ATARI\ .
    };
    const Case cases[] = {
        {"Y: the tree", "y", "GAMES.ATR"},
        {"N: the source's own files", "n", "001.ATR"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BuildMachine m;
        m.state.configuration.diskFormat = 'M';
        m.dosFolder("MYDOS");
        std::filesystem::create_directories(m.c / "GAMES" / "ARCADE");
        testsupport::writeFile(m.c / "GAMES" / "ARCADE" / "PAC.COM", testsupport::Bytes(50, 0x33));
        m.toDestination();
        m.script({kF2, kEnter, kEnter, kShot, kEsc, kShot, kEnter, kShot});
        m.terminal.pushText(c.answer);
        m.script({kEnter, kShot, kEsc});
        EXPECT_EQ(m.run(), 0);
        ASSERT_EQ(m.terminal.snapshots().size(), 4u);
        EXPECT_TRUE(shows(m.shot(0), "[Subdirectories]"));
        EXPECT_TRUE(shows(m.shot(0), "MUST fit on ONE disk image!!!"));
        EXPECT_TRUE(shows(m.shot(1), "[Include which DOS]"));
        EXPECT_TRUE(shows(m.shot(2), "[Subdirectories]"));
        EXPECT_TRUE(shows(m.shot(3), "to be converted into .ATR disks."));
        ASSERT_EQ(m.reports.size(), 1u);
        EXPECT_FALSE(m.reports[0].failed);
        ASSERT_EQ(m.reports[0].images.size(), 1u);
        EXPECT_EQ(m.reports[0].images[0].path, (m.atari / c.image).string());
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m.atari), {}), 1);
    }
}

// A tree that does not fit on one MYDOS image is refused in the NOIMAGE
// window before the browser comes back; nothing is written.
TEST(DialogFlow, AMydosTreeThatDoesNotFitIsRefusedInAWindow) {
    BuildMachine m;
    m.state.configuration.diskFormat = 'M';
    m.dosFolder("MYDOS");
    std::filesystem::create_directories(m.c / "GAMES" / "ARCADE");
    testsupport::writeFile(m.c / "GAMES" / "ARCADE" / "BIG.BIN", testsupport::Bytes(100000, 1));
    m.toDestination();
    m.script({kF2, kEnter, kEnter, kEnter, kShot});
    m.terminal.pushText("y");  // closes the window
    m.script({kShot, kEsc});
    EXPECT_EQ(m.run(), 0);
    ASSERT_EQ(m.terminal.snapshots().size(), 2u);
    EXPECT_TRUE(shows(m.shot(0), "The tree does not fit on ONE disk")) << m.shot(0).text();
    EXPECT_TRUE(shows(m.shot(0), "no image written."));
    EXPECT_TRUE(shows(m.shot(1), "to be converted into .ATR disks."));
    ASSERT_EQ(m.reports.size(), 1u);
    EXPECT_TRUE(m.reports[0].failed);
    EXPECT_TRUE(m.reports[0].images.empty());
    EXPECT_TRUE(std::filesystem::is_empty(m.atari));
}
