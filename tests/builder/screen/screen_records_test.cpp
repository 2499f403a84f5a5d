// The program's screen records: every definition links, and a few windows
// compared cell by cell.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "frontend/keys.h"
#include "frontend/screen.h"
#include "frontend/window.h"
#include "platform/terminal_scripted.h"
#include "screens/screen_definition.h"

namespace {

using namespace keycode;

// Tests that loop over this array cover just the sets listed here, so a new ScreenSet value has to
// be added by hand or they pass without looking at it.
const ScreenSet kSets[] = {ScreenSet::Source, ScreenSet::Destination, ScreenSet::Tree};

// Each problem comes back as a string, and an empty list means the definition is good. Calling
// front() in the message is fine because gtest evaluates the streamed part only when the
// expectation fails, and by then the list holds at least one entry.
TEST(ScreenRecords, EveryDefinitionLinksCleanly) {
    for (ScreenSet set : kSets) {
        // A new set of names for each ScreenSet: a name may return in another set, as FREEWARE
        // does in Source and Destination, but not twice within one.
        std::set<std::string> names;
        for (const auto& definition : screenDefinitions(set)) {
            auto problems = checkScreenDefinition(definition);
            EXPECT_TRUE(problems.empty()) << problems.front();
            EXPECT_TRUE(names.insert(std::string(definition.name)).second)
                << "twice: " << definition.name;
        }
    }
}

// One definition carries four faults at once, so the test also shows that the check goes on
// collecting after the first problem instead of stopping there.
TEST(ScreenRecords, CheckFindsBrokenDefinitions) {
    // Both edges count as part of the window: rows 2 to 3 make it 2 high, and columns 2 to 4 make
    // it 3 wide. The lower-case name is the first fault.
    ScreenDefinition bad{.name = "lower", .top = 2, .left = 2, .bottom = 3, .right = 4};
    // The first row fits the width of 3; the second has 4 characters, which gives the message
    // about row 2.
    bad.picture = {"abc", "abcd"};
    // Esc is a known key name and stands beside the unknown one, so the message has to pick out
    // Hyper.
    bad.exitKeys = {"Esc", "Hyper"};
    // Starting in column 2 with width 3, the field needs columns 2 to 4 of a window that has only
    // 3.
    bad.fields = {FieldDefinition{.row = 2, .column = 2, .width = 3}};
    auto problems = checkScreenDefinition(bad);
    // Joining the messages lets the expectations look for fragments, so neither the order nor the
    // full wording of the problems matters.
    std::string all;
    for (const auto& p : problems) all += p + "\n";
    EXPECT_NE(all.find("name"), std::string::npos) << all;
    EXPECT_NE(all.find("row 2 is not 3 wide"), std::string::npos) << all;
    EXPECT_NE(all.find("unknown key Hyper"), std::string::npos) << all;
    EXPECT_NE(all.find("field 1 is not inside"), std::string::npos) << all;
}

TEST(ScreenRecords, SetsHoldTheNamedWindows) {
    // Beside the windows of the tables: TOOLONG of both browsers and
    // NOIMAGE of a build that wrote nothing (both builders).
    const std::vector<std::string> source = {"BG",       "FREEWARE", "PATH",    "DRIVES",
                                             "DRIVEHLP", "LIBFILES", "LIBHELP", "CONFIG",
                                             "ERROR1",   "ERROR2",   "ERROR3",  "TOOLONG"};
    const std::vector<std::string> destination = {
        "BG2",     "FREEWARE", "PATH",   "DRIVES", "DRIVEHLP", "LIBFILES",
        "LIBHELP", "ERROR1",   "ERROR2", "ERROR3", "ERROR4",   "MEDIUM",
        "DOSMASK", "ADDDISKS", "CFILES", "FORMAT", "TOOLONG",  "NOIMAGE"};
    const std::vector<std::string> tree = {"SUBDIRS", "VOLUME", "ADDDISKS", "CFILES", "FORMAT",
                                           "ANALYZE", "VTOC",   "ERROR1",   "ERROR2", "ERROR5",
                                           "ERROR6",  "ERROR7", "NOIMAGE"};
    // Takes its argument by value because the expected lists are const. Sorting removes the order
    // of the definitions from the comparison but keeps duplicates, so a name defined twice still
    // fails.
    auto sorted = [](std::vector<std::string> v) {
        std::sort(v.begin(), v.end());
        return v;
    };
    EXPECT_EQ(sorted(screenNames(ScreenSet::Source)), sorted(source));
    EXPECT_EQ(sorted(screenNames(ScreenSet::Destination)), sorted(destination));
    EXPECT_EQ(sorted(screenNames(ScreenSet::Tree)), sorted(tree));
}

TEST(ScreenRecords, RectanglesAndColoursOfTheTables) {
    // Edges are 1-based screen cells and both ends are inside, so 1, 1, 25, 80 is the whole
    // screen. The attributes are PC text mode bytes with the background in the high half and the
    // foreground in the low half: 0x1F is white on blue, 0x4F white on red.
    struct Case {
        ScreenSet set;
        const char* name;
        int top, left, bottom, right;
        std::uint8_t window, field, bar;
        bool mouse;
    };
    // CFILES is listed for two sets on purpose: the Tree window ends on row 17, one lower than the
    // Destination window, which has no row for the directory.
    const Case cases[] = {
        {ScreenSet::Source, "BG", 1, 1, 25, 80, 0x1F, 0, 0, false},
        {ScreenSet::Source, "DRIVES", 3, 2, 24, 27, 0x1F, 0x1F, 0x2F, true},
        {ScreenSet::Source, "CONFIG", 1, 1, 25, 80, 0x3F, 0x1F, 0x1F, true},
        {ScreenSet::Source, "ERROR3", 9, 18, 17, 63, 0x4F, 0, 0, false},
        {ScreenSet::Destination, "ERROR2", 9, 32, 16, 75, 0x4F, 0, 0, false},
        {ScreenSet::Destination, "MEDIUM", 5, 40, 21, 67, 0x2F, 0x1F, 0x1F, true},
        {ScreenSet::Destination, "DOSMASK", 5, 38, 21, 70, 0x2F, 0x1F, 0x1F, true},
        {ScreenSet::Destination, "CFILES", 10, 36, 16, 71, 0x2F, 0x2F, 0, false},
        {ScreenSet::Tree, "CFILES", 10, 36, 17, 71, 0x2F, 0x2F, 0, false},
        {ScreenSet::Tree, "SUBDIRS", 8, 31, 18, 77, 0x2F, 0x1F, 0x1F, true},
        {ScreenSet::Tree, "ERROR5", 9, 32, 18, 75, 0x4F, 0x4F, 0x4F, true},
    };
    // The table mixes the sets, so all three are linked before the first lookup.
    for (ScreenSet set : kSets) linkScreenSet(set);
    for (const auto& c : cases) {
        const ScreenRecord* r = findScreen(c.set, c.name);
        ASSERT_NE(r, nullptr) << c.name;
        // The extra parentheses are needed: the preprocessor does not treat braces as grouping, so
        // the commas of the initializers would otherwise split the macro's arguments.
        EXPECT_EQ((CellRect{r->top, r->left, r->bottom, r->right}),
                  (CellRect{c.top, c.left, c.bottom, c.right}))
            << c.name;
        EXPECT_EQ(r->windowAttribute, c.window) << c.name;
        EXPECT_EQ(r->fieldAttribute, c.field) << c.name;
        EXPECT_EQ(r->selectionAttribute, c.bar) << c.name;
        EXPECT_EQ(r->mouse, c.mouse) << c.name;
    }
}

TEST(ScreenRecords, KeyListsOfListWindowsAndDialogs) {
    linkScreenSet(ScreenSet::Source);
    linkScreenSet(ScreenSet::Destination);
    const ScreenRecord* drives = findScreen(ScreenSet::Source, "DRIVES");
    ASSERT_NE(drives, nullptr);
    // Esc, Enter and "[^hpiqgo": the stored form of the drive list's keys.
    EXPECT_EQ(std::string(drives->exitKeys.begin(), drives->exitKeys.end()),
              std::string("\x1B\x0D[^hpiqgo"));
    const ScreenRecord* destDrives = findScreen(ScreenSet::Destination, "DRIVES");
    ASSERT_NE(destDrives, nullptr);
    // The Source drive list offers F4 for the configuration, while the Destination list must not
    // react to it.
    EXPECT_FALSE(keyListMatches(destDrives->exitKeys, KeyCode::command(kF4)));
    const ScreenRecord* files = findScreen(ScreenSet::Source, "LIBFILES");
    ASSERT_NE(files, nullptr);
    // Codes 1 to 26 are Ctrl+A to Ctrl+Z, and the list has to accept the whole run. The cast to
    // int makes a failure print the number instead of a control character.
    for (std::uint8_t ctrl = 1; ctrl <= 26; ++ctrl) {
        EXPECT_TRUE(keyListMatches(files->exitKeys, KeyCode::command(ctrl))) << int(ctrl);
    }
    const ScreenRecord* config = findScreen(ScreenSet::Source, "CONFIG");
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(config->commitKeys, std::vector<std::uint8_t>{kF2});
    EXPECT_TRUE(isAnyKeyList(findScreen(ScreenSet::Source, "ERROR3")->exitKeys));
}

// Lookup stays within the set asked for and compares whole names: BG is a window of Source, not of
// Tree, and VOLUM is only the beginning of VOLUME.
TEST(ScreenRecords, FindScreenNeedsALinkedSet) {
    linkScreenSet(ScreenSet::Tree);
    EXPECT_NE(findScreen(ScreenSet::Tree, "VOLUME"), nullptr);
    EXPECT_EQ(findScreen(ScreenSet::Tree, "BG"), nullptr);
    EXPECT_EQ(findScreen(ScreenSet::Tree, "VOLUM"), nullptr);
}

TEST(ScreenRecords, RelinkingGivesFreshCopies) {
    linkScreenSet(ScreenSet::Destination);
    ScreenRecord* io = findScreen(ScreenSet::Destination, "ERROR2");
    ASSERT_NE(io, nullptr);
    ASSERT_FALSE(io->fields.empty());
    // Overwrites the start text completely, so the message can only be back afterwards if linking
    // has filled the buffer anew.
    std::fill(io->fields[0].buffer.begin(), io->fields[0].buffer.end(), 'X');
    linkScreenSet(ScreenSet::Destination);
    // The record is looked up again so that the test does not depend on a pointer obtained before
    // the set was relinked.
    io = findScreen(ScreenSet::Destination, "ERROR2");
    std::string message(io->fields[0].buffer.begin(), io->fields[0].buffer.end());
    // The message is 27 characters long, and the rest of the 40 cells belongs to the field. The
    // size check makes sure that the buffer keeps the full field width rather than shrinking to
    // its text.
    EXPECT_EQ(message.substr(0, 27), "I/O ERROR - Reason Unknown!");
    EXPECT_EQ(message.size(), 40u);
}

TEST(ScreenRecords, SameNameStandsForDifferentWindowsPerSet) {
    for (ScreenSet set : kSets) linkScreenSet(set);
    const ScreenRecord* a = findScreen(ScreenSet::Source, "ERROR3");
    const ScreenRecord* b = findScreen(ScreenSet::Destination, "ERROR3");
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->top, b->top);
    EXPECT_EQ(windowTextLines(*b).front(), "[Option Selection]");
}

// Builds the whole 25 by 80 screen as text: the window is 46 cells wide, and 17 blanks on either
// side bring each of its rows to 80.
std::string expectedError3Screen() {
    const std::vector<std::string> window = {
        "╔═══════[Command Line Interface Error]═══════╗",
        "║                                            ║",
        "║ The number of specified CLI parameters is  ║",
        "║ incorrect, or the parameters themselves    ║",
        "║ are incorrectly specified. Please refer    ║",
        "║ to the documentation file TREEPAK.TXT.     ║",
        "║                                            ║",
        "║          Press any key to confirm          ║",
        "╚════════════════════════════════════════════╝",
    };
    std::string text;
    for (int r = 1; r <= 25; ++r) {
        if (r >= 9 && r <= 17) {
            text += std::string(17, ' ') + window[static_cast<std::size_t>(r - 9)] +
                    std::string(17, ' ') + "\n";
        } else {
            text += std::string(80, ' ') + "\n";
        }
    }
    return text;
}

TEST(ScreenRecords, Error3Golden) {
    linkScreenSet(ScreenSet::Source);
    ScriptedTerminal terminal;
    ScreenEngine engine(terminal);
    ScreenRecord* error3 = findScreen(ScreenSet::Source, "ERROR3");
    ASSERT_NE(error3, nullptr);
    // O comes before D so that the engine can keep what lies under the window; the C further down
    // relies on it to bring the blank screen back.
    engine.screenCommand(*error3, 'O');
    engine.screenCommand(*error3, 'D');
    EXPECT_EQ(terminal.screenText(), expectedError3Screen());
    for (int r = 1; r <= 25; ++r) {
        for (int c = 1; c <= 80; ++c) {
            // The same rectangle as in the table of colours. Cells outside it must keep 0x07,
            // which shows that drawing does not spill over the frame.
            bool inside = r >= 9 && r <= 17 && c >= 18 && c <= 63;
            ASSERT_EQ(terminal.attributeAt(r, c), inside ? 0x4F : 0x07) << r << "," << c;
        }
    }
    // Cells hold code page 437 bytes, while screenText gives UTF-8: 0xC9 is the upper left corner
    // of the double frame and 0xBC the lower right one.
    EXPECT_EQ(terminal.cell(9, 18).character, 0xC9);
    EXPECT_EQ(terminal.cell(17, 63).character, 0xBC);
    engine.screenCommand(*error3, 'C');
    std::string blank;
    for (int r = 0; r < 25; ++r) blank += std::string(80, ' ') + "\n";
    EXPECT_EQ(terminal.screenText(), blank);
}

TEST(ScreenRecords, DrivesWindowGolden) {
    linkScreenSet(ScreenSet::Source);
    ScriptedTerminal terminal;
    ScreenEngine engine(terminal);
    ScreenRecord* drives = findScreen(ScreenSet::Source, "DRIVES");
    ASSERT_NE(drives, nullptr);
    // Two entries of 16 characters, the width of the list field. The buffer holds its lines one
    // after the other without separators, so the second entry begins at byte 16 and appears on the
    // next row.
    std::string entries = "C: [HOME       ]D: [ROOT       ]";
    std::copy(entries.begin(), entries.end(), drives->fields[0].buffer.begin());
    engine.screenCommand(*drives, 'D');
    drives->selectedField = 1;
    drives->selectedLine = 2;
    engine.screenCommand(*drives, 'S');
    EXPECT_EQ(terminal.textAt(3, 2, 26), "╔═════[Select Drive]═════╗");
    EXPECT_EQ(terminal.textAt(4, 2, 26), "║    C: [HOME       ]    ║");
    EXPECT_EQ(terminal.textAt(5, 2, 26), "║    D: [ROOT       ]    ║");
    EXPECT_EQ(terminal.textAt(22, 2, 26), "║Enter=Select Esc=Cancel ║");
    EXPECT_EQ(terminal.textAt(23, 2, 26), "║F1=Help  F4=Cfg         ║");
    EXPECT_EQ(terminal.textAt(24, 2, 26), "╚════════════════════════╝");
    EXPECT_EQ(terminal.attributeAt(5, 7), 0x2F);
    EXPECT_EQ(terminal.attributeAt(4, 7), 0x1F);
}

TEST(ScreenRecords, LibfilesArrowsAndListClicks) {
    linkScreenSet(ScreenSet::Source);
    struct Case {
        int row, column;
        std::uint8_t key;
    };
    const Case cases[] = {
        {3, 25, kPgUp}, {3, 26, kPgDn}, {10, 5, kEnter},
        {22, 16, kEsc}, {23, 12, kF2},  {23, 22, kF3},
    };
    for (const auto& c : cases) {
        ScriptedTerminal terminal;
        ScreenEngine engine(terminal);
        ScreenRecord* files = findScreen(ScreenSet::Source, "LIBFILES");
        ASSERT_NE(files, nullptr);
        // Resets the row on each pass, because the read below leaves the clicked row in the record
        // and the set is linked only once for all cases.
        files->cursorRow = 0xFF;
        engine.screenCommand(*files, 'D');
        EXPECT_EQ(terminal.textAt(3, 25, 2), "↑↓");
        // The click is queued before the read starts, so that R finds its input waiting. Positions
        // are screen cells: the F3 label in window row 21, column 20 begins at screen row 23,
        // column 21.
        terminal.pushClick(c.row, c.column);
        ScreenResult result = engine.screenCommand(*files, 'R');
        EXPECT_EQ(result.code, screenresult::kClicked) << c.row << "," << c.column;
        EXPECT_EQ(result.key, KeyCode::command(c.key)) << c.row << "," << c.column;
        EXPECT_EQ(files->cursorRow, c.row);
    }
}

TEST(ScreenRecords, ConfigScreenEnterStoresEscKeeps) {
    for (std::uint8_t ending : {kEnter, kEsc}) {
        // Linking on each pass also gives the field a buffer of its own again, after the one
        // assigned below went away with the previous pass.
        linkScreenSet(ScreenSet::Source);
        ScriptedTerminal terminal;
        ScreenEngine engine(terminal);
        ScreenRecord* config = findScreen(ScreenSet::Source, "CONFIG");
        ASSERT_NE(config, nullptr);
        std::vector<std::uint8_t> drives(26, ' ');
        drives[0] = '*';
        // The final check reads the local vector, so the field has to write through to it and not
        // to a copy. The vector must therefore outlive the commands that use the record.
        config->fields[0].buffer = drives;
        // Del removes the star, then the typed cde is stored as CDE because letters are turned
        // into capitals. With Esc the edit is dropped and the star stays.
        terminal.pushCommand(kDel);
        terminal.pushText("cde");
        terminal.pushCommand(ending);
        engine.screenCommand(*config, 'O');
        ScreenResult result = engine.screenCommand(*config, 'U');
        engine.screenCommand(*config, 'C');
        EXPECT_EQ(result.key, KeyCode::command(ending));
        std::string stored(drives.begin(), drives.begin() + 4);
        EXPECT_EQ(stored, ending == kEnter ? "CDE " : "*   ");
    }
}

TEST(ScreenRecords, NestedWindowsRestoreInReverseOrder) {
    linkScreenSet(ScreenSet::Source);
    ScriptedTerminal terminal;
    ScreenEngine engine(terminal);
    ScreenRecord* bg = findScreen(ScreenSet::Source, "BG");
    ScreenRecord* drives = findScreen(ScreenSet::Source, "DRIVES");
    ScreenRecord* help = findScreen(ScreenSet::Source, "DRIVEHLP");
    ScreenRecord* error = findScreen(ScreenSet::Source, "ERROR2");
    ASSERT_TRUE(bg && drives && help && error);
    // A marked cell with a colour of its own under all the windows. Comparing screenText covers
    // characters only; this cell shows at the end that the attribute comes back too.
    terminal.setCell(12, 40, Cell{'$', 0x0E});
    std::string dos = terminal.screenText();
    engine.screenCommand(*bg, 'O');
    engine.screenCommand(*bg, 'D');
    std::string afterBg = terminal.screenText();
    engine.screenCommand(*drives, 'O');
    engine.screenCommand(*drives, 'D');
    std::string afterDrives = terminal.screenText();
    engine.screenCommand(*help, 'O');
    engine.screenCommand(*help, 'D');
    // The help window must really change the screen, or finding the earlier picture again after it
    // is closed would prove nothing.
    EXPECT_NE(terminal.screenText(), afterDrives);
    engine.screenCommand(*error, 'O');
    engine.screenCommand(*error, 'D');
    // One saved area for each O. Windows have to be closed last opened first, since each area
    // holds the screen as it was when its window opened.
    EXPECT_EQ(engine.savedWindows(), 4);
    engine.screenCommand(*error, 'C');
    engine.screenCommand(*help, 'C');
    EXPECT_EQ(terminal.screenText(), afterDrives);
    engine.screenCommand(*drives, 'C');
    EXPECT_EQ(terminal.screenText(), afterBg);
    engine.screenCommand(*bg, 'C');
    EXPECT_EQ(terminal.screenText(), dos);
    EXPECT_EQ(terminal.cell(12, 40), (Cell{'$', 0x0E}));
}

TEST(ScreenRecords, DialogBoxesTakeClicksAndTyping) {
    linkScreenSet(ScreenSet::Destination);
    ScriptedTerminal terminal;
    ScreenEngine engine(terminal);
    ScreenRecord* medium = findScreen(ScreenSet::Destination, "MEDIUM");
    ASSERT_NE(medium, nullptr);
    medium->fields[1].buffer[0] = 'X';  // MEDIUM density marked
    engine.screenCommand(*medium, 'O');
    engine.screenCommand(*medium, 'D');
    EXPECT_EQ(terminal.textAt(8, 41, 24), "  [X] MEDIUM   density  ");
    // Typing X on the first box marks SINGLE; Enter stores it.
    terminal.pushText("x");
    terminal.pushCommand(kEnter);
    ScreenResult result = engine.screenCommand(*medium, 'R');
    EXPECT_EQ(result.key, KeyCode::command(kEnter));
    // The new mark does not clear the old one: the boxes are separate fields, and both hold X
    // after Enter.
    EXPECT_EQ(medium->fields[0].buffer[0], 'X');
    EXPECT_EQ(medium->fields[1].buffer[0], 'X');
    // A click on the QUAD box gives Enter with the clicked row.
    terminal.pushClick(10, 44);
    // The click at row 10, column 44 hits the fourth box, three rows below SINGLE on row 7. The
    // key says only Enter, so cursorRow is what tells the caller which box was meant.
    result = engine.screenCommand(*medium, 'R');
    EXPECT_EQ(result.code, screenresult::kClicked);
    EXPECT_EQ(result.key, KeyCode::command(kEnter));
    EXPECT_EQ(medium->cursorRow, 10);
    engine.screenCommand(*medium, 'C');
}

TEST(ScreenRecords, VolumeFieldIsContiguousPathText) {
    linkScreenSet(ScreenSet::Tree);
    ScriptedTerminal terminal;
    ScreenEngine engine(terminal);
    ScreenRecord* volume = findScreen(ScreenSet::Tree, "VOLUME");
    ASSERT_NE(volume, nullptr);
    // Five letters and three blanks fill the 8 cells. End goes behind the last letter, not to the
    // last cell, so 2x lands directly after GAMES, is stored as 2X and leaves one blank.
    std::string games = "GAMES   ";
    std::copy(games.begin(), games.end(), volume->fields[0].buffer.begin());
    terminal.pushCommand(kEnd);
    terminal.pushText("2x");
    terminal.pushCommand(kEnter);
    engine.screenCommand(*volume, 'U');
    std::string stored(volume->fields[0].buffer.begin(), volume->fields[0].buffer.end());
    EXPECT_EQ(stored, "GAMES2X ");
}

}  // namespace
