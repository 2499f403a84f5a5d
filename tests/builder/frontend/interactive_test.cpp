// The interactive run through the scripted terminal: drives, browser, setup
// screen and the hand-over to the build options step, over drive maps that
// point at temporary directories.
#include "frontend/interactive.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "frontend/list_position.h"
#include "hostfile/host_file.h"
#include "interactive_machine.h"

namespace {

using namespace interactivetest;

// A position is the selected entry, its row in the 17-row window and the number of entries, so the
// first visible entry is index - row + 1. The keys move that first entry, and the row is kept
// where the list allows it.
TEST(ListPosition, MovesAsTheListKeysSay) {
    struct Case {
        const char* what;
        ListPosition from;
        std::uint8_t key;
        int index, row;
    };
    // Paging shifts the window by 17. From {23, 17} the first visible entry is 7, so PgUp stops at
    // entry 1 and row 17 then holds entry 17. From {10, 10} of 20 the next page starts at 18, row
    // 10 would be entry 27, and the selection falls back to entry 20 on row 3. From {30, 7} of 40
    // the next page would start at 41, so nothing moves.
    const Case cases[] = {
        {"Up at the top", {1, 1, 40}, kUp, 1, 1},
        {"Up on row 1 scrolls", {18, 1, 40}, kUp, 17, 1},
        {"Down on row 17 scrolls", {17, 17, 40}, kDown, 18, 17},
        {"Down at the end", {40, 17, 40}, kDown, 40, 17},
        {"End of 40", {1, 1, 40}, kEnd, 40, 17},
        {"End of 5", {1, 1, 5}, kEnd, 5, 5},
        {"PgUp from 40 on row 17", {40, 17, 40}, kPgUp, 23, 17},
        {"PgUp from 23 on row 17", {23, 17, 40}, kPgUp, 17, 17},
        {"PgUp with 17 first visible", {17, 1, 40}, kPgUp, 1, 1},
        {"PgDn past the end selects the last", {10, 10, 20}, kPgDn, 20, 3},
        {"PgDn keeps the row", {3, 3, 40}, kPgDn, 20, 3},
        {"PgDn without a next page", {30, 7, 40}, kPgDn, 30, 7},
        {"Home", {30, 7, 40}, kHome, 1, 1},
    };
    for (const Case& c : cases) {
        ListPosition p = c.from;
        // The result is true even where the position stays the same, as for Up at the top, so it
        // does not tell whether the selection moved.
        EXPECT_TRUE(moveSelection(p, c.key)) << c.what;
        EXPECT_EQ(p.index, c.index) << c.what;
        EXPECT_EQ(p.row, c.row) << c.what;
    }
}

// Pushing onto a full stack drops the entry at the bottom instead of refusing the new one, so the
// most recent places survive and still come back last in, first out.
TEST(DepthStack, AFullStackGivesUpItsOldestPlaces) {
    DepthStack stack;
    // Rows cycle through 1 to 17 and differ from the index, so a pop that mixed up the two values
    // or paired them wrongly would show. Push 250, for example, carries row 13.
    for (int i = 1; i <= 250; ++i) stack.push(i, i % 17 + 1);
    EXPECT_EQ(stack.depth(), DepthStack::kCapacity);
    int index = 0;
    int row = 0;
    // Pops 250 down to 51, which is 200 places; pushes 1 to 50 are gone, and the pop after the
    // loop has to fail.
    for (int expected = 250; expected > 50; --expected) {
        ASSERT_TRUE(stack.pop(index, row));
        EXPECT_EQ(index, expected);
        EXPECT_EQ(row, expected % 17 + 1);
    }
    EXPECT_FALSE(stack.pop(index, row));
}

TEST(Interactive, TwentyDrivesEndAndPgUpInTheDriveList) {
    Machine m;
    // Letters C to V, three more drives than the window has rows, so that End and PgUp have to
    // scroll.
    for (char letter = 'C'; letter < 'C' + 20; ++letter) m.map(letter);
    // Each kShot records the screen as it stands after the keys before it. The final Esc ends the
    // run; without it the script would run out with the browser still open.
    m.script({kF3, kEnd, kShot, kPgUp, kShot, kEnter, kShot, kEsc});
    EXPECT_EQ(m.run(), 0);
    ASSERT_EQ(m.terminal.snapshots().size(), 3u);

    // End: the twentieth (V) on row 17, the fourth (F) first visible.
    const Snapshot& end = m.shot(0);
    EXPECT_EQ(end.textAt(3, 2, 26), "╔═════[Select Drive]═════╗");
    // barRow gives screen rows, and the list starts on screen row 4, so list row 17 is screen row
    // 20.
    EXPECT_EQ(barRow(end, kDriveColumn), 20);
    EXPECT_EQ(end.textAt(20, kDriveColumn, 16), "V: [V          ]");
    EXPECT_EQ(end.textAt(4, kDriveColumn, 4), "F: [");
    // PgUp: entries 1 to 17, still row 17.
    const Snapshot& up = m.shot(1);
    EXPECT_EQ(up.textAt(4, kDriveColumn, 4), "C: [");
    EXPECT_EQ(barRow(up, kDriveColumn), 20);
    EXPECT_EQ(up.textAt(20, kDriveColumn, 4), "S: [");
    // Enter takes the seventeenth drive.
    EXPECT_EQ(pathLine(m.shot(2)), "S:\\*.*");
    EXPECT_EQ(entryOnRow(m.shot(2), 4), "..");
}

// The same paging as in the ListPosition cases, checked here on the drawn list: the first visible
// entry goes from 24 to 7 to 1 while the bar stays on the last row.
TEST(Interactive, FortyEntriesEndThenPgUpTwice) {
    Machine m;
    std::filesystem::path c = m.map('C');
    for (int i = 1; i <= 39; ++i) {
        char name[16];
        // The two-digit number makes the order by name equal to the numeric order, on which the
        // expected rows rely.
        std::snprintf(name, sizeof name, "F%02d.DAT", i);
        touch(c / name);
    }
    m.script({kEnd, kShot, kPgUp, kShot, kPgUp, kShot, kEsc});
    EXPECT_EQ(m.run(), 0);
    ASSERT_EQ(m.terminal.snapshots().size(), 3u);
    // Entry 1 is "..", entry k the file F(k-1).
    EXPECT_EQ(barRow(m.shot(0), kEntryColumn), 20);
    EXPECT_EQ(entryOnRow(m.shot(0), 20), "F39.DAT");
    EXPECT_EQ(entryOnRow(m.shot(0), 4), "F23.DAT");
    // Entry 7 is F06 and entry 23 on the bottom row is F22.
    EXPECT_EQ(entryOnRow(m.shot(1), 4), "F06.DAT");
    EXPECT_EQ(entryOnRow(m.shot(1), 20), "F22.DAT");
    EXPECT_EQ(barRow(m.shot(1), kEntryColumn), 20);
    // The window cannot go back a full 17 from entry 7, so it stops at ".." and the bottom row
    // shows entry 17, F16.
    EXPECT_EQ(entryOnRow(m.shot(2), 4), "..");
    EXPECT_EQ(entryOnRow(m.shot(2), 20), "F16.DAT");
    EXPECT_EQ(barRow(m.shot(2), kEntryColumn), 20);
}

// Going down saves the selected entry and its row, and taking ".." restores them, so the bar
// returns to the directory just left and not to the top of the list.
TEST(Interactive, DownIntoADirectoryAndBackUpSelectsItAgain) {
    Machine m;
    std::filesystem::path c = m.map('C');
    for (const char* name : {"ALPHA", "BETA", "GAMMA", "DELTA"})
        std::filesystem::create_directories(c / name);
    touch(c / "GAMMA" / "INNER.TXT");
    // "..", ALPHA, BETA, DELTA, GAMMA: GAMMA is entry 5 on row 5.
    for (int i = 0; i < 4; ++i) m.terminal.pushCommand(kDown);
    m.terminal.pushCommand(kEnter);
    m.terminal.pushSnapshot();
    // No arrow key is needed first, because a directory just entered starts with the bar on "..".
    m.terminal.pushCommand(kEnter);  // ".." of GAMMA
    m.terminal.pushSnapshot();
    m.terminal.pushCommand(kEsc);
    EXPECT_EQ(m.run(), 0);
    ASSERT_EQ(m.terminal.snapshots().size(), 2u);
    EXPECT_EQ(pathLine(m.shot(0)), "C:\\GAMMA\\*.*");
    EXPECT_EQ(entryOnRow(m.shot(0), 5), "INNER.TXT");
    EXPECT_EQ(barRow(m.shot(0), kEntryColumn), 4);
    EXPECT_EQ(pathLine(m.shot(1)), "C:\\*.*");
    // Entry 5 is on screen row 8, as 4 + 5 - 1.
    EXPECT_EQ(barRow(m.shot(1), kEntryColumn), 8);
    EXPECT_EQ(entryOnRow(m.shot(1), 8), "GAMMA");
}

// Each round saves one more place and never takes one back. The round trip at the end still has to
// find its own place on top of a stack that has overflowed.
TEST(Interactive, MoreStepsDownThanTheDepthStackHoldsDoNoHarm) {
    Machine m;
    std::filesystem::path c = m.map('C');
    std::filesystem::create_directories(c / "SUB");
    // Ctrl+C goes back to the root without emptying the depth stack.
    for (int i = 0; i < DepthStack::kCapacity + 5; ++i) {
        // The control codes follow the alphabet, so Ctrl+C is two after Ctrl+A. The root holds
        // just ".." and SUB, so Down lands on SUB wherever the bar was.
        m.script({kDown, kEnter, kCtrlA + ('C' - 'A')});
    }
    m.terminal.pushCommand(kDown);
    m.terminal.pushCommand(kEnter);
    m.terminal.pushCommand(kEnter);  // ".." of SUB
    m.terminal.pushSnapshot();
    m.terminal.pushCommand(kEsc);
    EXPECT_EQ(m.run(), 0);
    ASSERT_EQ(m.terminal.snapshots().size(), 1u);
    EXPECT_EQ(pathLine(m.shot(0)), "C:\\*.*");
    // Screen row 5 is SUB, the place saved last, although older ones were dropped to make room.
    EXPECT_EQ(barRow(m.shot(0), kEntryColumn), 5);
}

TEST(Interactive, TabIsDriveIWhenItIsActiveAndElseOpensTheDriveList) {
    {
        Machine m;
        m.map('C');
        touch(m.map('I') / "ON_I.TXT");
        m.script({kTab, kShot, kEsc});
        m.run();
        ASSERT_EQ(m.terminal.snapshots().size(), 1u);
        EXPECT_EQ(pathLine(m.shot(0)), "I:\\*.*");
        EXPECT_EQ(entryOnRow(m.shot(0), 5), "ON_I.TXT");
    }
    {
        Machine m;
        m.map('C');
        m.map('J');
        m.script({kTab, kShot, kEsc});
        m.run();
        ASSERT_EQ(m.terminal.snapshots().size(), 1u);
        EXPECT_EQ(m.shot(0).textAt(3, 2, 26), "╔═════[Select Drive]═════╗");
        // The path line is blank while the drive list is open, which tells this screen apart from
        // a browser that merely stayed on C.
        EXPECT_EQ(pathLine(m.shot(0)), "");
    }
}

// One script drives keys and clicks through a list of 22 entries. Every snapshot depends on the
// state the previous step left, so a step added or removed shifts the meaning of all later ones.
TEST(Interactive, ParentEntryAtTheRootAndFilesAndClicks) {
    Machine m;
    std::filesystem::path c = m.map('C');
    m.map('D');
    // Files sort by name, not by number: FILE1, FILE10 to FILE19, FILE2, FILE20, FILE3 and so on
    // up to FILE9. Directories come before them, which puts GAMES at entry 2 and FILE1 at entry 3.
    for (int i = 1; i <= 20; ++i) touch(c / ("FILE" + std::to_string(i) + ".BIN"));
    std::filesystem::create_directories(c / "GAMES");
    // Entry 2 is GAMES; Enter on a file does nothing.
    m.script({kDown, kDown, kEnter, kShot});
    // A click on the path line while the list runs hits nothing (it does
    // not turn into PgUp), the right frame arrow is PgDn, the left PgUp.
    m.terminal.pushClick(2, 10);
    m.terminal.pushClick(3, 26);
    m.terminal.pushSnapshot();
    m.terminal.pushClick(3, 25);
    m.terminal.pushSnapshot();
    // A click on the row of GAMES takes it; a click below the last entry
    // does nothing.
    m.terminal.pushClick(kFirstListRow + 1, 6);
    m.terminal.pushSnapshot();
    // GAMES is empty, so its list has the one entry ".." on screen row 4 and this row lies below
    // it.
    m.terminal.pushClick(kFirstListRow + 5, 6);
    m.terminal.pushSnapshot();
    // Enter=Select takes the selected "..", then ".." at the root opens the
    // drive list.
    m.terminal.pushClick(22, 4);
    // Home is needed because coming back from GAMES leaves the bar on GAMES, and Enter there would
    // go down again.
    m.script({kShot, kHome, kEnter, kShot});
    m.terminal.pushClick(kFirstListRow + 1, 8);  // drive D
    m.terminal.pushSnapshot();
    m.terminal.pushCommand(kEsc);
    EXPECT_EQ(m.run(), 0);
    ASSERT_EQ(m.terminal.snapshots().size(), 8u);
    EXPECT_EQ(entryOnRow(m.shot(0), 6), "FILE1.BIN");
    EXPECT_EQ(barRow(m.shot(0), kEntryColumn), 6);
    EXPECT_EQ(pathLine(m.shot(0)), "C:\\*.*");
    // PgDn: entries 18 to 22 shown, the row kept (entry 20).
    EXPECT_EQ(entryOnRow(m.shot(1), 4), "FILE5.BIN");
    // Entry 22, the last, is on the fifth row; the bar on the third row is at entry 20, FILE7.BIN.
    EXPECT_EQ(entryOnRow(m.shot(1), 8), "FILE9.BIN");
    EXPECT_EQ(barRow(m.shot(1), kEntryColumn), 6);
    EXPECT_EQ(entryOnRow(m.shot(2), 4), "..");
    EXPECT_EQ(pathLine(m.shot(3)), "C:\\GAMES\\*.*");
    EXPECT_EQ(pathLine(m.shot(4)), "C:\\GAMES\\*.*");
    EXPECT_EQ(pathLine(m.shot(5)), "C:\\*.*");
    // Back from GAMES the bar is on entry 2 again, the place saved when the click opened it.
    EXPECT_EQ(barRow(m.shot(5), kEntryColumn), 5);
    EXPECT_EQ(m.shot(6).textAt(3, 2, 26), "╔═════[Select Drive]═════╗");
    EXPECT_EQ(pathLine(m.shot(7)), "D:\\*.*");
}

// A click that hits no field must not leave its row behind for the next key. Both clicked rows
// hold a real entry other than the selected one, so a leftover row would lead to a different
// directory or drive.
TEST(Interactive, AKeyAfterAClickOnTheFrameActsOnTheSelectedEntry) {
    Machine m;
    std::filesystem::path c = m.map('C');
    m.map('D');
    // Seven directories put an entry, A6, beside the clicked row 10.
    for (const char* name : {"A1", "A2", "A3", "A4", "A5", "A6", "A7"})
        std::filesystem::create_directories(c / name);
    // A click on the list's left frame hits no field; the Enter typed
    // after it is the keyboard's: ".." at the root opens the drive list,
    // and there Enter takes the selected drive C, not the one beside the
    // clicked border.
    m.terminal.pushClick(kFirstListRow + 6, 2);
    m.script({kEnter, kShot});
    // This row of the drive list is drive D, while the bar is on C.
    m.terminal.pushClick(kFirstListRow + 1, 2);
    m.script({kEnter, kShot, kEsc});
    EXPECT_EQ(m.run(), 0);
    ASSERT_EQ(m.terminal.snapshots().size(), 2u);
    EXPECT_EQ(m.shot(0).textAt(3, 2, 26), "╔═════[Select Drive]═════╗");
    EXPECT_EQ(pathLine(m.shot(1)), "C:\\*.*");
}

TEST(Interactive, HelpWindowsShowAndCloseOnAnyKey) {
    Machine m;
    m.map('C');
    m.terminal.pushCommand(kF1);
    m.terminal.pushSnapshot();
    // An ordinary character closes the first help window and a click closes the second, so both
    // kinds of input count as a key here.
    m.terminal.pushText("x");
    m.script({kF3, kF1, kShot});
    m.terminal.pushClick(10, 10);
    m.terminal.pushSnapshot();
    m.terminal.pushCommand(kEsc);
    EXPECT_EQ(m.run(), 0);
    ASSERT_EQ(m.terminal.snapshots().size(), 3u);
    EXPECT_NE(m.shot(0).text().find("[Dir/Image Help]"), std::string::npos);
    EXPECT_NE(m.shot(0).text().find("F4    = Config setup"), std::string::npos);
    EXPECT_NE(m.shot(1).text().find("[Drive Help]"), std::string::npos);
    EXPECT_NE(m.shot(2).text().find("[Select Drive]"), std::string::npos);
    // The drive list must be drawn again where the help window covered it.
    EXPECT_EQ(m.shot(2).text().find("[Drive Help]"), std::string::npos);
}

// The setting works as a list of letters: its order is the order on the screen, a repeated letter
// appears twice, and a letter without a drive is left out. "*" stands for the drives present, in
// alphabetical order.
TEST(Interactive, StartupDrivesChooseAndOrderTheDriveList) {
    struct Case {
        const char* setting;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"CDE", {"C: [C          ]", "E: [E          ]"}},
        {"ECC", {"E: [E          ]", "C: [C          ]", "C: [C          ]"}},
        {"*", {"C: [C          ]", "E: [E          ]", "F: [F          ]"}},
    };
    for (const Case& c : cases) {
        // D is not mapped, so "CDE" has to give two lines and "*" has to skip from C to E.
        Machine m;
        m.map('C');
        m.map('E');
        m.map('F');
        m.state.configuration.startupDrives.assign(c.setting);
        m.script({kF3, kShot, kEsc});
        m.run();
        ASSERT_EQ(m.terminal.snapshots().size(), 1u) << c.setting;
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(m.shot(0).textAt(kFirstListRow + static_cast<int>(i), kDriveColumn, 16),
                      c.expected[i])
                << c.setting;
        }
        // The line after the last expected drive must be blank; otherwise extra drives would go
        // unnoticed.
        EXPECT_EQ(trimmed(m.shot(0).textAt(kFirstListRow + static_cast<int>(c.expected.size()),
                                           kDriveColumn, 16)),
                  "")
            << c.setting;
    }
}

TEST(Interactive, CurrentDirectoryOnADriveNotOfferedStartsAtTheFirstOffered) {
    Machine m;
    m.map('C');
    touch(m.map('E') / "HERE.TXT");
    m.state.configuration.startupDrives.assign("E");
    m.terminal.pushSnapshot();
    m.terminal.pushCommand(kEsc);
    m.run();
    ASSERT_EQ(m.terminal.snapshots().size(), 1u);
    EXPECT_EQ(pathLine(m.shot(0)), "E:\\*.*");
    EXPECT_EQ(entryOnRow(m.shot(0), 5), "HERE.TXT");
}

TEST(Interactive, NoDriveAtAllShowsError2AndEnds) {
    Machine m;
    m.map('C');
    m.state.configuration.startupDrives.assign("Q");
    m.terminal.pushSnapshot();
    m.terminal.pushText("x");
    // The run ends by itself with 1 once the message is closed, so the script needs no Esc.
    EXPECT_EQ(m.run(), 1);
    ASSERT_EQ(m.terminal.snapshots().size(), 1u);
    EXPECT_NE(m.shot(0).text().find("[Drive Not Present]"), std::string::npos);
}

// Follows one complete pass: source browser, destination browser, build step and back to the
// source. The build step here only records what it is given and answers Enter, so no image is
// written.
TEST(Interactive, DestinationOfKindXListsOnlyXfdImagesAndHandsTheListOver) {
    Machine m;
    std::filesystem::path c = m.map('C');
    std::filesystem::path d = m.map('D');
    std::filesystem::create_directories(c / "GAMES");
    touch(c / "GAMES" / "A.XEX");
    std::filesystem::create_directories(d / "ATARI" / "OLD");
    touch(d / "ATARI" / "001.ATR");
    touch(d / "ATARI" / "002.XFD");
    // The lower-case extension checks that the filter ignores case; the list shows the name in
    // capitals.
    touch(d / "ATARI" / "003.xfd");
    m.state.configuration.imageKind = 'X';
    // Given without a closing backslash, which the browser has to supply before it appends *.XFD.
    m.state.configuration.imagesLocation.assign("D:\\ATARI");
    // Source: into GAMES, select A.XEX (row 2), F2.
    m.script({kDown, kEnter, kDown, kF2, kShot});
    // Enter on an image does nothing; F2 hands over.
    m.script({kEnd, kEnter, kShot, kF2, kShot, kEsc});
    EXPECT_EQ(m.run(), 0);
    ASSERT_EQ(m.terminal.snapshots().size(), 3u);
    const Snapshot& destination = m.shot(0);
    EXPECT_EQ(pathLine(destination), "D:\\ATARI\\*.XFD");
    EXPECT_NE(destination.text().find("(and Drive) to store the .ATR disk images."),
              std::string::npos);
    EXPECT_EQ(entryOnRow(destination, 4), "..");
    EXPECT_EQ(entryOnRow(destination, 5), "OLD");
    EXPECT_EQ(entryOnRow(destination, 6), "002.XFD");
    EXPECT_EQ(entryOnRow(destination, 7), "003.XFD");
    EXPECT_EQ(entryOnRow(destination, 8), "");
    EXPECT_EQ(pathLine(m.shot(1)), "D:\\ATARI\\*.XFD");
    // End goes to the fourth entry on screen row 7, an image. Enter leaves path and bar as they
    // were.
    EXPECT_EQ(barRow(m.shot(1), kEntryColumn), 7);

    ASSERT_EQ(m.builds.size(), 1u);
    // The source covers the whole directory, although the bar was on A.XEX when F2 was pressed.
    EXPECT_EQ(m.builds[0].sourceSpec.trimmed(), "C:\\GAMES\\*.*");
    EXPECT_EQ(m.builds[0].imageTarget.trimmed(), "D:\\ATARI\\*.XFD");
    EXPECT_EQ(m.builds[0].imageKind, 'X');
    EXPECT_EQ(m.builds[0].commandLine, 0);
    EXPECT_EQ(m.builds[0].processSubdirs, ' ');
    // Names are the first 12 bytes of each 24-byte record, padded with blanks. The list holds what
    // the browser showed, including ".." and the subdirectory but not 001.ATR.
    EXPECT_EQ(m.buildLists[0], (std::vector<std::string>{"..          ", "OLD         ",
                                                         "002.XFD     ", "003.XFD     "}));
    // After the build: the source browser at the same place.
    EXPECT_EQ(pathLine(m.shot(2)), "C:\\GAMES\\*.*");
    EXPECT_EQ(barRow(m.shot(2), kEntryColumn), 5);
    EXPECT_NE(m.shot(2).text().find("(and Drive) to be converted into .ATR disks."),
              std::string::npos);
}

// Start directory, source directory and images location are all different places, so the path line
// shows which of them the destination browser really used.
TEST(Interactive, DestinationStartsWhereTheImagesLocationSays) {
    struct Case {
        const char* location;
        const char* expected;
    };
    // "*": the directory current at start, not the source browser's; a
    // drive that is not offered: the first offered drive's root.
    const Case cases[] = {
        {"*", "C:\\WORK\\*.ATR"},
        {"Q:\\IMAGES\\", "C:\\*.ATR"},
        {"D:\\OUT", "D:\\OUT\\*.ATR"},
    };
    for (const Case& c : cases) {
        Machine m;
        std::filesystem::path root = m.map('C');
        std::filesystem::create_directories(root / "WORK");
        std::filesystem::create_directories(root / "OTHER");
        std::filesystem::create_directories(m.map('D') / "OUT");
        m.state.currentPath.assign("C:\\WORK\\");
        m.state.configuration.imagesLocation.assign(c.location);
        // Up to C:\, into OTHER (entry 2), F2.
        m.script({kEnter, kHome, kDown, kEnter, kF2, kShot, kEsc, kEsc});
        m.run();
        // The two Esc at the end of the script leave first the destination browser and then the
        // source browser.
        ASSERT_EQ(m.terminal.snapshots().size(), 1u) << c.location;
        EXPECT_EQ(pathLine(m.shot(0)), c.expected) << c.location;
    }
}

TEST(Interactive, DisketteWithoutMediumShowsError1AndTheDriveList) {
    Machine m;
    m.map('C');
    // Sets the drive directly instead of through map(), which would create the directory. The
    // drive is therefore known but cannot be read, like a diskette drive without a disk.
    m.drives.set('A', (m.dir / "no-floppy").string());
    m.state.currentPath.assign("A:\\");
    m.script({kShot});
    m.terminal.pushText("x");
    m.script({kShot, kEsc});
    EXPECT_EQ(m.run(), 0);
    ASSERT_EQ(m.terminal.snapshots().size(), 2u);
    EXPECT_TRUE(m.shot(0).text().find("[Drive Not Ready]") != std::string::npos);
    EXPECT_TRUE(m.shot(0).text().find("Press any key to confirm") != std::string::npos);
    EXPECT_EQ(m.shot(1).textAt(3, 2, 26), "╔═════[Select Drive]═════╗");
    // The drive stays in the list, with blanks where its label would be.
    EXPECT_EQ(m.shot(1).textAt(kFirstListRow, kDriveColumn, 16), "A: [           ]");
}

// The first F2 opens the destination browser and the second calls the build step. An answer of Esc
// returns to the destination browser, whereas Enter would lead back to the source browser, so it
// takes two more Esc to end the run.
TEST(Interactive, CancelledBuildStepKeepsTheDestinationBrowserOpen) {
    Machine m;
    m.map('C');
    std::filesystem::path d = m.map('D');
    touch(d / "001.ATR");
    m.state.currentPath.assign("D:\\");
    m.buildAnswer = kEsc;
    m.script({kF2, kF2, kShot, kEsc, kShot, kEsc});
    EXPECT_EQ(m.run(), 0);
    ASSERT_EQ(m.terminal.snapshots().size(), 2u);
    ASSERT_EQ(m.builds.size(), 1u);
    // "*" as the images location: the directory current at start.
    EXPECT_EQ(m.builds[0].imageTarget.trimmed(), "D:\\*.ATR");
    EXPECT_NE(m.shot(0).text().find("to store the .ATR disk images."), std::string::npos);
    EXPECT_EQ(entryOnRow(m.shot(0), 5), "001.ATR");
    EXPECT_NE(m.shot(1).text().find("to be converted into .ATR disks."), std::string::npos);
}

}  // namespace

namespace {

// Returns the bytes unchanged, so comparisons also cover the CR LF line ends.
std::string fileText(const std::filesystem::path& path) {
    testsupport::Bytes bytes = testsupport::readFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// Holds the nine settings in their fixed order, mixed with lines that must survive an update:
// empty ones, ones that start with # or a blank, and EXTRA, which comes after the ninth setting.
// The first "*" is the startup drives, the second the images location, and M the density.
constexpr const char* kCommentedFile =
    "# TREEPAK settings\r\n"
    "*\r\n"
    "\r\n"
    "# where the images go\r\n"
    "*\r\n"
    "M\r\n"
    "A\r\n"
    "C:\\TREEPAK\\\r\n"
    "D\r\n"
    "  indented comment\r\n"
    "Y\r\n"
    "Y\r\n"
    "Y\r\n"
    "EXTRA\r\n"
    "# end\r\n";

// Loads the file into m.state, from which run() starts. Call it after the file is written and
// before run(); the request points at the machine's own drive map.
void readConfigurationOf(Machine& m) {
    FileRequest request;
    request.name = kConfigFileName;
    request.drives = &m.drives;
    readConfiguration(m.state.configuration, request);
}

// F4, "C" into Startup Drives, "D" into the density (two Tabs on), then
// `key`.
void editSettings(Machine& m, std::uint8_t key) {
    // The first snapshot comes before any typing and shows the settings as loaded; the second,
    // after `key` and F3, shows the drive list that results. Tests using this helper can therefore
    // expect two snapshots.
    m.terminal.pushCommand(kF4);
    m.terminal.pushSnapshot();
    m.terminal.pushText("C");
    m.terminal.pushCommand(kTab);
    m.terminal.pushCommand(kTab);
    m.terminal.pushText("d");
    m.script({key, kF3, kShot, kEsc});
}

// Setting lines are matched by position, not by content: the first takes the new startup drives
// and the third the new density, while comments, the blank line and EXTRA stay where they were.
TEST(SetupScreen, F2KeepsCommentsAndReplacesSettingLinesInOrder) {
    Machine m;
    std::filesystem::path c = m.map('C');
    m.map('D');
    testsupport::writeText(c / "TREEPAK.CFG", kCommentedFile);
    readConfigurationOf(m);
    editSettings(m, kF2);
    EXPECT_EQ(m.run(), 0);
    ASSERT_EQ(m.terminal.snapshots().size(), 2u);
    const Snapshot& screen = m.shot(0);
    EXPECT_NE(screen.rows.at(0).find("[Configuration Setup]"), std::string::npos);
    EXPECT_EQ(screen.textAt(2, 25, 26), "*                         ");
    // This row lists the drives that the startup setting yields, here C and D for "*".
    EXPECT_EQ(screen.textAt(5, 25, 3), "CD ");
    EXPECT_EQ(screen.attributeAt(5, 25), 0x2F);
    EXPECT_EQ(screen.textAt(15, 25, 11), "C:\\TREEPAK\\");
    EXPECT_EQ(screen.cursor, (CursorPosition{2, 25}));

    EXPECT_EQ(fileText(c / "TREEPAK.CFG"),
              "# TREEPAK settings\r\n"
              "C\r\n"
              "\r\n"
              "# where the images go\r\n"
              "*\r\n"
              "D\r\n"
              "A\r\n"
              "C:\\TREEPAK\\\r\n"
              "D\r\n"
              "  indented comment\r\n"
              "Y\r\n"
              "Y\r\n"
              "Y\r\n"
              "EXTRA\r\n"
              "# end\r\n");
    // The new text goes through a file with this name before it replaces the old one.
    EXPECT_FALSE(std::filesystem::exists(c / "TREEPAK.CFG.new"));
    EXPECT_EQ(m.state.configuration.startupDrives.trimmed(), "C");
    // The letter was typed as a lower-case d and is stored as a capital.
    EXPECT_EQ(m.state.configuration.density, 'D');
    // The drive list was rebuilt from the new setting.
    EXPECT_EQ(m.shot(1).textAt(kFirstListRow, kDriveColumn, 2), "C:");
    EXPECT_EQ(trimmed(m.shot(1).textAt(kFirstListRow + 1, kDriveColumn, 16)), "");
}

// Without an old file there are no comments to keep, so the result is just the nine values, one to
// a line, in the order in which they are read.
TEST(SetupScreen, F2WithoutAFileWritesTheNineSettingLines) {
    Machine m;
    std::filesystem::path c = m.map('C');
    // A lower-case n shows that the letter is written back as it stands while the flag still
    // counts it as Yes.
    m.state.configuration.writeDupSys = 'n';
    m.state.configuration.updateFlags();
    m.script({kF4, kF2, kEsc});
    EXPECT_EQ(m.run(), 0);
    EXPECT_EQ(fileText(c / "TREEPAK.CFG"),
              "*\r\n*\r\nM\r\nA\r\nC:\\TREEPAK\\\r\nD\r\nY\r\nn\r\nY\r\n");
    // Only an upper-case N means No.
    EXPECT_EQ(m.state.configuration.writeDupSysFlag, 1);
}

// The settings typed in still apply to the running program when saving fails; the file on disk
// keeps its old text in full.
TEST(SetupScreen, AnUpdateThatCannotBeWrittenLeavesTheOldFile) {
    Machine m;
    std::filesystem::path c = m.map('C');
    testsupport::writeText(c / "TREEPAK.CFG", kCommentedFile);
    // The new text is written beside the old file first; here it cannot
    // take the old file's place.
    hostfile::injectFailureForTest("rename", EACCES);
    readConfigurationOf(m);
    editSettings(m, kF2);
    m.run();
    // The injected failure belongs to the process and not to this Machine, so it has to be
    // switched off before other tests write files.
    hostfile::injectFailureForTest("rename", 0, 0);
    EXPECT_EQ(fileText(c / "TREEPAK.CFG"), kCommentedFile);
    EXPECT_EQ(m.state.configuration.density, 'D');
    // Nothing of the new text is left beside it.
    for (const auto& entry : std::filesystem::directory_iterator(c))
        EXPECT_EQ(entry.path().filename().string().find("TREEPAK.CFG."), std::string::npos)
            << entry.path();
}

// Renaming a new file over the link would replace the link itself and leave the real file with the
// old text. The new text therefore has to be written and renamed in the directory of the link's
// target.
TEST(SetupScreen, F2UpdatesTheFileALinkPointsAtAndKeepsTheLink) {
    Machine m;
    std::filesystem::path c = m.map('C');
    std::filesystem::create_directories(m.dir / "dotfiles");
    // The target is outside the mapped drive and has a lower-case name, so its path cannot come
    // from the drive map.
    std::filesystem::path real = m.dir / "dotfiles" / "treepak.cfg";
    testsupport::writeText(real,
                           "# mine\r\n*\r\n*\r\nM\r\nA\r\nC:\\TREEPAK\\\r\nD\r\nY\r\nY\r\nY\r\n");
    std::filesystem::create_symlink(real, c / "TREEPAK.CFG");
    readConfigurationOf(m);
    m.terminal.pushCommand(kF4);
    m.terminal.pushText("C");
    m.script({kF2, kEsc});
    m.run();
    EXPECT_TRUE(std::filesystem::is_symlink(c / "TREEPAK.CFG"));
    EXPECT_EQ(fileText(real),
              "# mine\r\nC\r\n*\r\nM\r\nA\r\nC:\\TREEPAK\\\r\nD\r\nY\r\nY\r\nY\r\n");
    EXPECT_FALSE(std::filesystem::exists(m.dir / "dotfiles" / "treepak.cfg.new"));
    // The new text was written beside the real file, and nothing is left.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m.dir / "dotfiles"),
                            std::filesystem::directory_iterator()),
              1);
}

// The same edits end in two ways: Esc discards them, Enter takes them into m.state and rebuilds
// the drive list. Neither writes the file, which F2 does.
TEST(SetupScreen, EscChangesNothingAndEnterOnlyTheSettings) {
    for (std::uint8_t key : {kEsc, kEnter}) {
        Machine m;
        std::filesystem::path c = m.map('C');
        m.map('D');
        testsupport::writeText(c / "TREEPAK.CFG", kCommentedFile);
        readConfigurationOf(m);
        editSettings(m, key);
        m.run();
        EXPECT_EQ(fileText(c / "TREEPAK.CFG"), kCommentedFile);
        ASSERT_EQ(m.terminal.snapshots().size(), 2u);
        if (key == kEsc) {
            EXPECT_EQ(m.state.configuration.startupDrives.trimmed(), "*");
            EXPECT_EQ(m.state.configuration.density, 'M');
            // With "*" still in force D keeps its place as the second drive; after Enter that row
            // is empty, as the new setting names C alone.
            EXPECT_EQ(m.shot(1).textAt(kFirstListRow + 1, kDriveColumn, 2), "D:");
        } else {
            EXPECT_EQ(m.state.configuration.startupDrives.trimmed(), "C");
            EXPECT_EQ(m.state.configuration.density, 'D');
            EXPECT_EQ(trimmed(m.shot(1).textAt(kFirstListRow + 1, kDriveColumn, 16)), "");
        }
    }
}

// A setting that would leave no drive is not accepted. After the message the screen returns with
// the rejected text still in the field, and the user can type over it.
TEST(SetupScreen, StartupDrivesOfAbsentDrivesBringTheScreenBackAfterError2) {
    Machine m;
    m.map('C');
    m.terminal.pushCommand(kF4);
    m.terminal.pushText("Q");
    m.terminal.pushCommand(kEnter);
    m.terminal.pushSnapshot();
    m.terminal.pushText("x");
    m.terminal.pushSnapshot();
    m.terminal.pushText("C");
    m.script({kEnter, kShot, kEsc});
    EXPECT_EQ(m.run(), 0);
    ASSERT_EQ(m.terminal.snapshots().size(), 3u);
    EXPECT_NE(m.shot(0).text().find("[Drive Not Present]"), std::string::npos);
    EXPECT_NE(m.shot(1).text().find("[Configuration Setup]"), std::string::npos);
    EXPECT_EQ(m.shot(1).textAt(2, 25, 2), "Q ");
    // Q yields no drive, so the row of resulting drives is blank even though C exists.
    EXPECT_EQ(m.shot(1).textAt(5, 25, 2), "  ");
    EXPECT_EQ(pathLine(m.shot(2)), "C:\\*.*");
    EXPECT_EQ(m.state.configuration.startupDrives.trimmed(), "C");
}

// The new setting takes away the drive the browser is on. The browser must then move to the first
// drive still offered, at its root, and not try GAMES there.
TEST(SetupScreen, StartupDrivesWithoutTheCurrentDriveMoveTheBrowserAndItsPathLine) {
    Machine m;
    m.map('C');
    std::filesystem::path d = m.map('D');
    std::filesystem::create_directories(d / "GAMES");
    // map('C') made this directory under the temporary one; the file marks the root of C so that
    // it can be recognised in the list.
    touch(m.dir / "C" / "ONC.XEX");
    m.state.currentPath.assign("D:\\GAMES\\");
    m.terminal.pushCommand(kF4);
    m.terminal.pushText("C");
    m.script({kEnter, kShot, kEsc});
    EXPECT_EQ(m.run(), 0);
    ASSERT_EQ(m.terminal.snapshots().size(), 1u);
    // The list and the PATH line above it both show the root of drive C.
    EXPECT_EQ(entryOnRow(m.shot(0), kFirstListRow + 1), "ONC.XEX");
    EXPECT_EQ(pathLine(m.shot(0)), "C:\\*.*");
}

}  // namespace
