// The screen engine driven through the scripted terminal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/screen.h"
#include "platform/terminal_scripted.h"
#include "platform/termination.h"

namespace {

using namespace keycode;

// A small window with editable fields, made for these tests.
struct Form {
    // The fields refer to these two vectors rather than hold copies, which is how a commit shows
    // up in them. Tests therefore write into them in place; resizing one, or copying a Form, would
    // leave the fields pointing at the wrong storage.
    std::vector<std::uint8_t> first = std::vector<std::uint8_t>(5, ' ');
    std::vector<std::uint8_t> second = std::vector<std::uint8_t>(5, ' ');
    ScreenRecord record;

    // The window covers rows 5 to 9 and columns 10 to 29, both ends included. Field rows and
    // columns count from 1 inside it, so field 1 lies on row 6, columns 12 to 16, and field 2 on
    // row 8, columns 17 to 21.
    explicit Form(EditMode mode = EditMode::Free, std::uint8_t characterClass = 1) {
        record.name = "FORM";
        record.top = 5;
        record.left = 10;
        record.bottom = 9;
        record.right = 29;
        record.windowAttribute = 0x3F;
        record.fieldAttribute = 0x1F;
        // Enter ends a run but is missing from the commit keys, which lets a test show that it
        // commits all the same.
        record.exitKeys = {kEsc, kEnter, kF2};
        record.commitKeys = {kF2};
        // Dots tell the window's own text from the blank cells of an empty field.
        record.text.assign(static_cast<std::size_t>(record.height() * record.width()), '.');
        FieldEntry a;
        a.row = 2;
        a.column = 3;
        a.width = 5;
        a.height = 1;
        a.editable = true;
        a.characterClass = characterClass;
        a.editMode = mode;
        a.buffer = first;
        // Starting from a copy gives the second field the same width, mode and character class;
        // only its place and buffer differ.
        FieldEntry b = a;
        b.row = 4;
        b.column = 8;
        b.buffer = second;
        // The record takes copies of a and b, so later changes to a field have to go through
        // record.fields.
        record.fields = {a, b};
    }
    // Screen position of a field cell (field 1 or 2, column within it).
    CursorPosition at(int field, int column) const {
        // Fields are numbered from 1, as in the record's selectedField, and the number must name
        // an existing field.
        const FieldEntry& f = record.fields[static_cast<std::size_t>(field - 1)];
        // Each 1-based offset loses one: at(2, 2) is row 5 + 4 - 1 = 8 and column 10 + 8 - 1 + 2 -
        // 1 = 18.
        return {record.top + f.row - 1, record.left + f.column - 1 + column - 1};
    }
    // Fixes where the next run starts. A Form that skips this call keeps the record's default, for
    // which the engine computes a start cell itself.
    void placeCursor(CursorPosition p) {
        record.cursorRow = static_cast<std::uint8_t>(p.row);
        record.cursorColumn = static_cast<std::uint8_t>(p.column);
    }
    std::string text(const std::vector<std::uint8_t>& buffer) const {
        return std::string(buffer.begin(), buffer.end());
    }
    /// A one-row clickable field that gives `key`, added after the two.
    void addButton(std::uint8_t row, std::uint8_t column, std::uint8_t width, std::uint8_t key) {
        FieldEntry button;
        button.row = row;
        button.column = column;
        button.width = width;
        button.height = 1;
        button.clickKey = key;
        record.fields.push_back(button);
    }
};

// Reads what is displayed, which can differ from the field's buffer until a commit. The length 5
// is the width of Form's two fields.
std::string fieldOnScreen(const ScriptedTerminal& t, const Form& form, int field) {
    CursorPosition p = form.at(field, 1);
    return t.textAt(p.row, p.column, 5);
}

TEST(ScreenEngine, AnyKeyListEndsOnPrintableKey) {
    ScriptedTerminal terminal;
    ScreenEngine engine(terminal);
    Form form;
    form.record.exitKeys = {kAnyKey};
    terminal.pushText("q");
    // This second key must stay in the script; one event remaining proves that the run ended on
    // the "q".
    terminal.pushCommand(kEsc);
    ScreenResult result = engine.screenCommand(form.record, 'U');
    EXPECT_EQ(result.code, screenresult::kDone);
    // A typed character and a command key are different kinds of KeyCode, so the result keeps
    // which of them ended the run.
    EXPECT_EQ(result.key, KeyCode::printable('q'));
    EXPECT_EQ(terminal.remaining(), 1u);
}

TEST(ScreenEngine, AnyKeyListEndsOnClickAnywhere) {
    ScriptedTerminal terminal;
    ScreenEngine engine(terminal);
    Form form;
    form.record.exitKeys = {kAnyKey};
    form.record.mouse = true;
    // Column 11 is inside the window but just left of field 1, so the click hits plain text. It
    // ends the run as done, not as clicked, and leaves its cell in the record's cursor.
    terminal.pushClick(6, 11);
    ScreenResult result = engine.screenCommand(form.record, 'U');
    EXPECT_EQ(result.code, screenresult::kDone);
    EXPECT_EQ(terminal.remaining(), 0u);
    EXPECT_EQ(form.record.cursorRow, 6);
    EXPECT_EQ(form.record.cursorColumn, 11);
}

TEST(ScreenEngine, WindowWithoutEditableFieldsOnlyHonoursExitKeys) {
    ScriptedTerminal terminal;
    ScreenEngine engine(terminal);
    Form form;
    for (auto& f : form.record.fields) f.editable = false;
    form.record.exitKeys = {kEsc, kF1};
    // "[" is the character of F1's code but typed, so it is no F1.
    terminal.pushText("[");
    terminal.pushCommand(kDel);
    terminal.pushCommand(kRight);
    terminal.pushText("X");
    terminal.pushCommand(kF1);
    // Drawn beforehand so that the snapshot already holds the finished window; any difference
    // after the run then comes from the keys.
    engine.screenCommand(form.record, 'D');
    std::string before = terminal.screenText();
    ScreenResult result = engine.screenCommand(form.record, 'R');
    EXPECT_EQ(result.key, KeyCode::command(kF1));
    // One wait for each scripted key: the first four were read and ignored, and only F1 ended the
    // run.
    EXPECT_EQ(terminal.waits(), 5);
    EXPECT_EQ(terminal.screenText(), before);
}

TEST(ScreenEngine, EnterCommitsThoughNotInCommitList) {
    ScriptedTerminal terminal;
    ScreenEngine engine(terminal);
    Form form;
    terminal.pushText("ab");
    terminal.pushCommand(kEnter);
    ScreenResult result = engine.screenCommand(form.record, 'U');
    EXPECT_EQ(result.key, KeyCode::command(kEnter));
    // Typed letters are stored as capitals, and the commit writes the whole field with its blanks.
    EXPECT_EQ(form.text(form.first), "AB   ");
    EXPECT_TRUE(form.record.changed);
    EXPECT_TRUE(form.record.fields[0].changed);
    // The flags are kept per field, so an edit in one must not mark the other.
    EXPECT_FALSE(form.record.fields[1].changed);
}

TEST(ScreenEngine, CommitKeyCommitsAndEscLeavesBuffers) {
    // Both keys end the run, but only F2 is also a commit key.
    for (std::uint8_t ending : {kF2, kEsc}) {
        // Terminal, engine and form are made anew for each key, so no text or cursor carries over
        // from the round before.
        ScriptedTerminal terminal;
        ScreenEngine engine(terminal);
        Form form;
        terminal.pushText("xy");
        terminal.pushCommand(ending);
        engine.screenCommand(form.record, 'U');
        // The screen shows the edit either way; only a commit stores it.
        EXPECT_EQ(fieldOnScreen(terminal, form, 1), "XY   ");
        EXPECT_EQ(form.text(form.first), ending == kF2 ? "XY   " : "     ");
        EXPECT_EQ(form.record.changed, ending == kF2);
    }
}

TEST(ScreenEngine, CommitWithoutChangeLeavesChangedFlagClear) {
    ScriptedTerminal terminal;
    ScreenEngine engine(terminal);
    Form form;
    // Set by hand to show that a run clears a flag left from earlier, since a commit that changes
    // nothing doesn't set it again.
    form.record.changed = true;
    terminal.pushCommand(kEnter);
    engine.screenCommand(form.record, 'U');
    EXPECT_FALSE(form.record.changed);
}

TEST(ScreenEngine, CommitGoesToAlternateBufferWhenPresent) {
    ScriptedTerminal terminal;
    ScreenEngine engine(terminal);
    Form form;
    // Filled with dashes so that a cell the commit missed would show; all five cells are written,
    // the blanks included.
    std::vector<std::uint8_t> alternate(5, '-');
    form.record.fields[0].commitBuffer = alternate;
    terminal.pushText("Q");
    terminal.pushCommand(kEnter);
    engine.screenCommand(form.record, 'U');
    EXPECT_EQ(std::string(alternate.begin(), alternate.end()), "Q    ");
    // The field's normal buffer keeps its old text, and the record still counts as changed.
    EXPECT_EQ(form.text(form.first), "     ");
    EXPECT_TRUE(form.record.changed);
}

TEST(ScreenEngine, ContiguousFieldRefusesGapAndAcceptsFirstCell) {
    {
        ScriptedTerminal terminal;
        ScreenEngine engine(terminal);
        Form form(EditMode::Contiguous);
        // Columns 1 and 2 are blank, so a letter in column 3 would leave a gap in front of it. It
        // is refused, and the cursor stays where it was.
        form.placeCursor(form.at(1, 3));
        terminal.pushText("C");
        terminal.pushCommand(kEsc);
        engine.screenCommand(form.record, 'U');
        // Esc stores nothing, so the check has to read the screen and not the buffer.
        EXPECT_EQ(fieldOnScreen(terminal, form, 1), "     ");
        EXPECT_EQ(form.record.cursorColumn, form.at(1, 3).column);
    }
    {
        ScriptedTerminal terminal;
        ScreenEngine engine(terminal);
        Form form(EditMode::Contiguous);
        form.placeCursor(form.at(1, 1));
        terminal.pushText("C");
        terminal.pushCommand(kEsc);
        engine.screenCommand(form.record, 'U');
        EXPECT_EQ(fieldOnScreen(terminal, form, 1), "C    ");
        // An accepted character moves the cursor one cell on, from column 1 of the field to column
        // 2.
        EXPECT_EQ(form.record.cursorRow, form.at(1, 2).row);
        EXPECT_EQ(form.record.cursorColumn, form.at(1, 2).column);
    }
}

TEST(ScreenEngine, ContiguousAndFixedBlankRules) {
    struct Case {
        EditMode mode;
        std::string start;  // field text before
        int column;         // cursor column in the field
        std::string typed;
        std::string expected;
    };
    // A contiguous field refuses a blank that would leave text behind it: in "ABC" column 2 would
    // become "A C", while column 3 gives "AB". A fixed field takes letters but no blank, and a
    // free field takes text anywhere.
    const Case cases[] = {
        {EditMode::Contiguous, "AB   ", 3, " ", "AB   "},  // blank behind the text: allowed
        {EditMode::Contiguous, "AB D ", 3, " ", "AB D "},  // blank before text: refused
        {EditMode::Contiguous, "ABC  ", 2, " ", "ABC  "},  // would open a gap
        {EditMode::Contiguous, "ABC  ", 3, " ", "AB   "},  // the last character may go
        {EditMode::Fixed, "ABC  ", 3, " ", "ABC  "},       // never a blank
        {EditMode::Fixed, "ABC  ", 4, "D", "ABCD "},
        {EditMode::Free, "     ", 4, "D", "   D "},
    };
    for (const auto& c : cases) {
        ScriptedTerminal terminal;
        ScreenEngine engine(terminal);
        Form form(c.mode);
        // Written over the existing cells, because the field refers to this storage.
        std::copy(c.start.begin(), c.start.end(), form.first.begin());
        form.placeCursor(form.at(1, c.column));
        terminal.pushText(c.typed);
        terminal.pushCommand(kEnter);
        engine.screenCommand(form.record, 'U');
        EXPECT_EQ(form.text(form.first), c.expected) << c.start << " at " << c.column;
    }
}

TEST(ScreenEngine, EditingKeysByMode) {
    struct Case {
        EditMode mode;
        std::uint8_t key;
        std::string start;
        int column;
        std::string expected;
        int cursorAfter;
    };
    // In a free field Del pulls the rest left and fills the end with a blank, Backspace does the
    // same one cell earlier, and Ins pushes right so that the last character is lost: "ABCDE" at
    // column 2 becomes "A BCD". A contiguous field allows Del, which closes up, but not Ins, which
    // would open a gap. A fixed field refuses all three.
    const Case cases[] = {
        {EditMode::Free, kDel, "ABCDE", 2, "ACDE ", 2},
        {EditMode::Free, kBackspace, "ABCDE", 3, "ACDE ", 2},
        {EditMode::Free, kBackspace, "ABCDE", 1, "ABCDE", 1},
        {EditMode::Free, kIns, "ABCDE", 2, "A BCD", 2},
        {EditMode::Free, kIns, "ABCDE", 5, "ABCD ", 5},
        {EditMode::Contiguous, kIns, "ABCDE", 2, "ABCDE", 2},
        {EditMode::Contiguous, kIns, "AB   ", 3, "AB   ", 3},
        {EditMode::Contiguous, kDel, "ABCDE", 1, "BCDE ", 1},
        {EditMode::Fixed, kDel, "ABCDE", 2, "ABCDE", 2},
        {EditMode::Fixed, kBackspace, "ABCDE", 3, "ABCDE", 3},
        {EditMode::Fixed, kIns, "ABCDE", 2, "ABCDE", 2},
    };
    for (const auto& c : cases) {
        ScriptedTerminal terminal;
        ScreenEngine engine(terminal);
        Form form(c.mode);
        std::copy(c.start.begin(), c.start.end(), form.first.begin());
        form.placeCursor(form.at(1, c.column));
        terminal.pushCommand(c.key);
        terminal.pushCommand(kEnter);
        engine.screenCommand(form.record, 'U');
        // The cast prints the key as a number; a std::uint8_t would come out as a raw character.
        EXPECT_EQ(form.text(form.first), c.expected) << int(c.key) << " on " << c.start;
        // Backspace in column 3 ends in column 2, and a refused or useless key leaves the cursor
        // in place.
        EXPECT_EQ(form.record.cursorColumn, form.at(1, c.cursorAfter).column) << int(c.key);
    }
}

TEST(ScreenEngine, CharacterClassesAndLowerCase) {
    struct Case {
        std::uint8_t characterClass;
        std::string allowed;
        bool keepLowerCase;
        std::string typed;
        std::string expected;
    };
    // A refused character doesn't move the cursor, so the accepted ones close up: "1a.-x" in class
    // 2 gives "1.-". Letters are made capitals before the allowed list is tested, which is why
    // "yn" passes "YN". Class 0 with an empty list takes even "#".
    const Case cases[] = {
        {2, "", false, "1a.-x", "1.-  "}, {3, "", false, "a1b", "AB   "},
        {7, "", false, "fgA0", "FA0  "},  {8, "", false, "abc", "     "},
        {0, "YN", false, "ynx", "YN   "}, {0, "", false, "a#", "A#   "},
        {1, "", true, "aB", "aB   "},     {6, "", false, "c:\\*", "C:\\* "},
    };
    for (const auto& c : cases) {
        ScriptedTerminal terminal;
        ScreenEngine engine(terminal);
        Form form(EditMode::Free, c.characterClass);
        form.record.fields[0].allowedCharacters = c.allowed;
        form.record.fields[0].keepLowerCase = c.keepLowerCase;
        terminal.pushText(c.typed);
        terminal.pushCommand(kEnter);
        engine.screenCommand(form.record, 'U');
        EXPECT_EQ(form.text(form.first), c.expected) << "class " << int(c.characterClass);
    }
}

TEST(ScreenEngine, SpecialCharacterNeedsItsFlag) {
    for (bool allowed : {false, true}) {
        ScriptedTerminal terminal;
        ScreenEngine engine(terminal);
        Form form;
        // The field's own class refuses "!", as the round without the flag shows. Naming the
        // character isn't enough; the flag has to be set as well.
        form.record.fields[0].specialCharacter = '!';
        form.record.fields[0].specialAllowed = allowed;
        terminal.pushText("!");
        terminal.pushCommand(kEnter);
        engine.screenCommand(form.record, 'U');
        EXPECT_EQ(form.text(form.first), allowed ? "!    " : "     ");
    }
}

TEST(ScreenEngine, TypingOutsideAFieldGoesToTheNextFieldLine) {
    ScriptedTerminal terminal;
    ScreenEngine engine(terminal);
    Form form;
    form.placeCursor({form.record.top, form.record.left});  // on the text, before field 1
    // The cursor stands on row 5, outside both fields. The key first takes it to the start of
    // field 1 on row 6 and is then entered there, so it isn't lost.
    terminal.pushText("Z");
    terminal.pushCommand(kEnter);
    engine.screenCommand(form.record, 'U');
    EXPECT_EQ(form.text(form.first), "Z    ");
}

TEST(ScreenEngine, CursorMovesOnTheWindowRectangle) {
    // Used only to work out positions. Each case runs on a fresh Form with the same geometry, so
    // the cells computed here fit it.
    Form probe;
    const ScreenRecord& r = probe.record;
    struct Case {
        std::uint8_t key;
        CursorPosition from;
        CursorPosition to;
    };
    // Left and Right treat the window as one long line that closes on itself: from row 9, column
    // 29 Right goes to row 5, column 10. Up and Down wrap within their column. PgUp and PgDn go to
    // the first and last field, Tab and Shift-Tab go round the fields, and Home moves only inside
    // a field.
    const Case cases[] = {
        {kRight, {r.bottom, r.right}, {r.top, r.left}},
        {kRight, {r.top, r.right}, {r.top + 1, r.left}},
        {kLeft, {r.top, r.left}, {r.bottom, r.right}},
        {kLeft, {r.top + 1, r.left}, {r.top, r.right}},
        {kUp, {r.top, r.left + 3}, {r.bottom, r.left + 3}},
        {kDown, {r.bottom, r.left + 3}, {r.top, r.left + 3}},
        {kDown, {r.top, r.left}, {r.top + 1, r.left}},
        {kPgUp, {r.bottom, r.right}, probe.at(1, 1)},
        {kPgDn, {r.top, r.left}, probe.at(2, 1)},
        {kTab, probe.at(1, 3), probe.at(2, 1)},
        {kTab, probe.at(2, 2), probe.at(1, 1)},
        {kShiftTab, probe.at(2, 1), probe.at(1, 1)},
        {kShiftTab, probe.at(1, 1), probe.at(2, 1)},
        {kHome, probe.at(1, 4), probe.at(1, 1)},
        {kHome, {r.top, r.left + 3}, {r.top, r.left + 3}},  // not in a field
    };
    for (const auto& c : cases) {
        ScriptedTerminal terminal;
        ScreenEngine engine(terminal);
        Form form;
        form.placeCursor(c.from);
        terminal.pushCommand(c.key);
        // Esc ends the run without a commit, and the last cursor position is still written back to
        // the record, where the checks read it.
        terminal.pushCommand(kEsc);
        engine.screenCommand(form.record, 'U');
        EXPECT_EQ(form.record.cursorRow, c.to.row) << "key " << int(c.key);
        EXPECT_EQ(form.record.cursorColumn, c.to.column) << "key " << int(c.key);
    }
}

TEST(ScreenEngine, EndGoesBehindTheText) {
    struct Case {
        std::string text;
        int expectedColumn;
    };
    // The target is the cell after the last character that isn't blank, so "AB" gives 3 and a
    // leading blank in " B" still counts. A full field has no cell behind it and gives 5, its last
    // one; an empty field gives 1.
    const Case cases[] = {{"AB   ", 3}, {"ABCDE", 5}, {"     ", 1}, {" B   ", 3}};
    for (const auto& c : cases) {
        ScriptedTerminal terminal;
        ScreenEngine engine(terminal);
        Form form;
        std::copy(c.text.begin(), c.text.end(), form.first.begin());
        form.placeCursor(form.at(1, 1));
        terminal.pushCommand(kEnd);
        terminal.pushCommand(kEsc);
        engine.screenCommand(form.record, 'U');
        EXPECT_EQ(form.record.cursorColumn, form.at(1, c.expectedColumn).column) << c.text;
    }
}

TEST(ScreenEngine, ComputedCursorStartsInFirstEditableOrSelectedField) {
    ScriptedTerminal terminal;
    ScreenEngine engine(terminal);
    Form form;
    // With field 1 closed to editing, the computed start has to pass over it to field 2.
    form.record.fields[0].editable = false;
    terminal.pushCommand(kEsc);
    engine.screenCommand(form.record, 'U');
    EXPECT_EQ(form.record.cursorRow, form.at(2, 1).row);
    EXPECT_EQ(form.record.cursorColumn, form.at(2, 1).column);

    Form chosen;
    // Field, line and column of the selection all count from 1, so the cursor starts in the third
    // cell of field 1, on screen column 14.
    chosen.record.selectedField = 1;
    chosen.record.selectedLine = 1;
    chosen.record.selectedColumn = 3;
    terminal.pushCommand(kEsc);
    engine.screenCommand(chosen.record, 'U');
    EXPECT_EQ(chosen.record.cursorColumn, chosen.at(1, 3).column);

    Form beyond;
    beyond.record.selectedField = 7;  // the table ends first: top-left cell
    terminal.pushCommand(kEsc);
    engine.screenCommand(beyond.record, 'U');
    EXPECT_EQ(beyond.record.cursorRow, beyond.record.top);
    EXPECT_EQ(beyond.record.cursorColumn, beyond.record.left);
}

TEST(ScreenEngine, NoCursorWindowIgnoresEditingAndReportsNoCursor) {
    ScriptedTerminal terminal;
    ScreenEngine engine(terminal);
    Form form;
    // A row of 0xFF means the window has no cursor. Typed letters then have nowhere to go, Enter
    // still ends the run, and the value has to stay in the record afterwards.
    form.record.cursorRow = 0xFF;
    terminal.pushText("AB");
    terminal.pushCommand(kEnter);
    engine.screenCommand(form.record, 'U');
    EXPECT_EQ(form.text(form.first), "     ");
    EXPECT_EQ(form.record.cursorRow, 0xFF);
    EXPECT_FALSE(terminal.cursor().visible());
}

TEST(ScreenEngine, ClickOnClickableFieldGivesItsKey) {
    ScriptedTerminal terminal;
    ScreenEngine engine(terminal);
    Form form;
    form.record.mouse = true;
    form.record.cursorRow = 0xFF;
    // Row 5 and column 2 of the window are screen row 9 and column 11, so the button covers
    // columns 11 to 16 and the click at column 13 lands on it.
    form.addButton(5, 2, 6, kF2);
    terminal.pushClick(9, 13);
    ScreenResult result = engine.screenCommand(form.record, 'U');
    EXPECT_EQ(result.code, screenresult::kClicked);
    EXPECT_EQ(result.key, KeyCode::command(kF2));
    // The click's cell replaces the 0xFF set above, so even a window without a cursor tells where
    // it was clicked.
    EXPECT_EQ(form.record.cursorRow, 9);
    EXPECT_EQ(form.record.cursorColumn, 13);
}

TEST(ScreenEngine, ClickElsewhereOnlyMovesTheCursor) {
    ScriptedTerminal terminal;
    ScreenEngine engine(terminal);
    Form form;
    form.record.mouse = true;
    // Row 8, column 18: the second cell of field 2, which has no key to give. The click therefore
    // only places the cursor, and the K lands there behind one blank.
    CursorPosition target = form.at(2, 2);
    terminal.pushClick(target.row, target.column);
    terminal.pushText("K");
    terminal.pushCommand(kEnter);
    ScreenResult result = engine.screenCommand(form.record, 'U');
    // Enter ended the run and the click gave no key, so the run doesn't count as clicked.
    EXPECT_EQ(result.code, screenresult::kDone);
    EXPECT_EQ(form.text(form.second), " K   ");
}

TEST(ScreenEngine, ClicksOutsideTheWindowAreIgnored) {
    ScriptedTerminal terminal;
    ScreenEngine engine(terminal);
    Form form;
    form.record.mouse = true;
    form.record.exitKeys = {kAnyKey};
    // The button fills the whole top row, columns 10 to 29, so a bounds check that is off by one
    // above or to the right would hit it.
    form.addButton(1, 1, 20, kPgUp);
    // Above the window, beside it and below it: none reaches the edge
    // button or ends the any-key run.
    terminal.pushClick(4, 10);
    terminal.pushClick(5, 30);
    terminal.pushClick(10, 12);
    terminal.pushText("k");
    ScreenResult result = engine.screenCommand(form.record, 'U');
    EXPECT_EQ(result.key, KeyCode::printable('k'));
    EXPECT_EQ(result.code, screenresult::kDone);
    // All four events were read, so the clicks were taken and dropped and didn't merely stay in
    // the script.
    EXPECT_EQ(terminal.remaining(), 0u);
}

TEST(ScreenEngine, ClickWhoseKeyIsNoExitKeyStillMarksTheRunAsClicked) {
    ScriptedTerminal terminal;
    ScreenEngine engine(terminal);
    Form form;
    form.record.mouse = true;
    form.addButton(5, 2, 6, kTab);  // not an exit key: it moves the cursor on
    // The click first puts the cursor on the button, below both fields. Its Tab then wraps round
    // to field 1, which is why the Q ends up there and not in field 2.
    terminal.pushClick(9, 13);
    terminal.pushText("Q");
    terminal.pushCommand(kEnter);
    ScreenResult result = engine.screenCommand(form.record, 'U');
    EXPECT_EQ(result.key, KeyCode::command(kEnter));
    // Enter ended the run, yet the code reports the earlier click: once a field's key was given by
    // the mouse, the whole run stays marked.
    EXPECT_EQ(result.code, screenresult::kClicked);
    EXPECT_EQ(form.text(form.first), "Q    ");
}

TEST(ScreenEngine, TerminationRequestEndsTheRunAsEndedInput) {
    ScriptedTerminal terminal;
    ScreenEngine engine(terminal);
    Form form;
    terminal.pushText("AB");
    // Raised before the run starts, so the engine has to look for it before it reads a key; both
    // letters are still in the script afterwards.
    platform::requestTermination();
    ScreenResult result = engine.screenCommand(form.record, 'U');
    // The request is held outside the terminal and the engine. Left standing, it would end the
    // runs of later tests in this process too.
    platform::clearTerminationRequest();
    EXPECT_EQ(result.code, screenresult::kInputClosed);
    EXPECT_EQ(result.key, KeyCode::command(kEsc));
    EXPECT_EQ(terminal.remaining(), 2u);
}

TEST(ScreenEngine, ClicksAreIgnoredWhereTheMouseIsOff) {
    ScriptedTerminal terminal;
    ScreenEngine engine(terminal);
    Form form;
    // With any key accepted, a click that got through would end the run before the "k" does. The
    // mouse setting is left at its default, which is off.
    form.record.exitKeys = {kAnyKey};
    terminal.pushClick(6, 12);
    terminal.pushText("k");
    ScreenResult result = engine.screenCommand(form.record, 'U');
    EXPECT_EQ(result.key, KeyCode::printable('k'));
}

TEST(ScreenEngine, EndedInputEndsTheRunAsEscWithoutCommit) {
    ScriptedTerminal terminal;
    ScreenEngine engine(terminal);
    Form form;
    // No exit key follows, so the script runs dry after the B. The engine then answers as if Esc
    // had been pressed, and a separate code tells this from a real Esc.
    terminal.pushText("AB");
    ScreenResult result = engine.screenCommand(form.record, 'U');
    EXPECT_EQ(result.code, screenresult::kInputClosed);
    EXPECT_EQ(result.key, KeyCode::command(kEsc));
    EXPECT_EQ(form.text(form.first), "     ");
}

TEST(ScreenEngine, OpenFailsForSameNameAndEleventhWindow) {
    ScriptedTerminal terminal;
    ScreenEngine engine(terminal);
    // The eleven windows share one rectangle and differ only in name, so it is the name that tells
    // saved windows apart.
    std::vector<ScreenRecord> records(11);
    for (int i = 0; i < 11; ++i) {
        records[i].name = "WIN" + std::to_string(i);
        records[i].top = records[i].left = 1;
        records[i].bottom = records[i].right = 3;
    }
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(engine.screenCommand(records[i], 'O').code, screenresult::kDone) << i;
    }
    // All ten slots are full here, yet the answer is already saved: the name is looked up before a
    // free slot is.
    EXPECT_EQ(engine.screenCommand(records[0], 'O').code, screenresult::kAlreadySaved);
    EXPECT_EQ(engine.screenCommand(records[10], 'O').code, screenresult::kNoFreeSlot);
    EXPECT_EQ(engine.savedWindows(), 10);
    EXPECT_EQ(engine.screenCommand(records[10], 'C').code, screenresult::kNotSaved);
    // Closing the window opened last frees its slot, and the eleventh then fits.
    EXPECT_EQ(engine.screenCommand(records[9], 'C').code, screenresult::kDone);
    EXPECT_EQ(engine.screenCommand(records[10], 'O').code, screenresult::kDone);
}

TEST(ScreenEngine, UnknownLetterDoesNothing) {
    ScriptedTerminal terminal;
    ScreenEngine engine(terminal);
    Form form;
    std::string before = terminal.screenText();
    // A letter without a command isn't an error: it reports done, draws nothing and saves nothing.
    EXPECT_EQ(engine.screenCommand(form.record, 'Z').code, screenresult::kDone);
    EXPECT_EQ(terminal.screenText(), before);
    EXPECT_EQ(engine.savedWindows(), 0);
}

TEST(ScreenEngine, CloseRestoresCellsAndCursor) {
    ScriptedTerminal terminal;
    ScreenEngine engine(terminal);
    // This marks the first cell of field 1 and puts the cursor outside the window, so that the
    // restore at the end can be told from a plain clearing.
    terminal.setCell(6, 12, Cell{'#', 0x07});
    terminal.setCursor({20, 5});
    Form form;
    // Opening has to save the covered cells and the cursor before anything is drawn or moved,
    // because closing puts back exactly these.
    engine.screenCommand(form.record, 'O');
    EXPECT_EQ(terminal.cursor(), form.at(1, 1));  // moved to the computed cursor
    engine.screenCommand(form.record, 'D');
    EXPECT_EQ(terminal.cell(6, 12).character, ' ');  // the field's blank buffer
    EXPECT_EQ(terminal.attributeAt(6, 12), 0x1F);    // an editable field cell
    EXPECT_EQ(terminal.attributeAt(5, 10), 0x3F);
    engine.screenCommand(form.record, 'C');
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments;
    // the empty Cell{} below has none and needs no such help.
    EXPECT_EQ(terminal.cell(6, 12), (Cell{'#', 0x07}));
    EXPECT_EQ(terminal.cell(5, 10), Cell{});
    EXPECT_EQ(terminal.cursor(), (CursorPosition{20, 5}));
}

TEST(ScreenEngine, TextCommandLeavesFieldsAndFieldsCommandLeavesText) {
    ScriptedTerminal terminal;
    ScreenEngine engine(terminal);
    Form form;
    std::string value = "HELLO";
    std::copy(value.begin(), value.end(), form.first.begin());
    // The text command paints the whole rectangle, fields included, with dots in the window
    // attribute, and doesn't look at the buffers.
    engine.screenCommand(form.record, 'T');
    EXPECT_EQ(fieldOnScreen(terminal, form, 1), ".....");
    EXPECT_EQ(terminal.attributeAt(6, 12), 0x3F);
    engine.screenCommand(form.record, 'F');
    EXPECT_EQ(fieldOnScreen(terminal, form, 1), "HELLO");
    // Row 5 belongs to no field, so its dots must survive the fields command.
    EXPECT_EQ(terminal.textAt(5, 10, 3), "...");
}

TEST(ScreenEngine, ZeroWindowAttributeKeepsCellAttributes) {
    ScriptedTerminal terminal;
    ScreenEngine engine(terminal);
    terminal.setCell(5, 10, Cell{' ', 0x4E});
    Form form;
    // A window attribute of 0 means keep the colour that each cell already has: the dot is
    // written, but 0x4E stays.
    form.record.windowAttribute = 0;
    engine.screenCommand(form.record, 'T');
    EXPECT_EQ(terminal.cell(5, 10), (Cell{'.', 0x4E}));
}

TEST(ScreenEngine, FieldStrideLineAttributesAndShortBuffers) {
    ScriptedTerminal terminal;
    ScreenEngine engine(terminal);
    ScreenRecord record;
    record.name = "LIST";
    record.top = 2;
    record.left = 2;
    record.bottom = 6;
    record.right = 10;
    // Each line starts width plus extra stride further on, at offsets 0, 4 and 8, which skips the
    // dashes. The third line finds only two bytes left, and its last cell is filled with a blank
    // instead of reading past the end.
    std::string data = "AAA-BBB-CC";  // 3 wide, stride 1, the last line short
    std::vector<std::uint8_t> buffer(data.begin(), data.end());
    // Two attributes for three lines, so the last line has to fall back to the ordinary colour.
    std::vector<std::uint8_t> lines = {0x2F, 0x4F};
    FieldEntry f;
    f.row = 1;
    f.column = 1;
    f.width = 3;
    f.height = 3;
    f.extraStride = 1;
    f.buffer = buffer;
    f.lineAttributes = lines;
    record.fields = {f};
    engine.screenCommand(record, 'F');
    EXPECT_EQ(terminal.textAt(2, 2, 3), "AAA");
    EXPECT_EQ(terminal.textAt(3, 2, 3), "BBB");
    EXPECT_EQ(terminal.textAt(4, 2, 3), "CC ");
    EXPECT_EQ(terminal.attributeAt(2, 2), 0x2F);
    EXPECT_EQ(terminal.attributeAt(3, 4), 0x4F);
    EXPECT_EQ(terminal.attributeAt(4, 2), 0x07);  // no line attribute, not editable
}

TEST(ScreenEngine, SelectPaintsTheBarOnTheSelectedLine) {
    ScriptedTerminal terminal;
    ScreenEngine engine(terminal);
    ScreenRecord record;
    record.name = "LIST";
    record.top = 2;
    record.left = 2;
    record.bottom = 8;
    record.right = 12;
    record.selectionAttribute = 0x2F;
    FieldEntry f;
    f.row = 2;
    f.column = 2;
    f.width = 4;
    f.height = 4;
    record.fields = {f};
    record.selectedField = 1;
    record.selectedLine = 3;
    engine.screenCommand(record, 'S');
    for (int c = 3; c <= 6; ++c) EXPECT_EQ(terminal.attributeAt(5, c), 0x2F) << c;
    EXPECT_EQ(terminal.attributeAt(5, 7), 0x07);
    EXPECT_EQ(terminal.attributeAt(4, 3), 0x07);
    record.selectedField = 2;  // beyond the table: nothing
    // A different colour, so that a bar painted by mistake would show over the old one.
    record.selectionAttribute = 0x4F;
    engine.screenCommand(record, 'S');
    EXPECT_EQ(terminal.attributeAt(5, 3), 0x2F);
}

TEST(ScreenEngine, KeyCommandPollsWithoutWaiting) {
    ScriptedTerminal terminal;
    ScreenEngine engine(terminal);
    ScreenRecord record;
    // Key code 0 says that no key is waiting. The record is left at its defaults, since polling
    // needs no window.
    EXPECT_EQ(engine.screenCommand(record, 'K').key.code, 0);
    terminal.pushCommand(kF3);
    EXPECT_EQ(engine.screenCommand(record, 'K').key.code, kF3);
    EXPECT_EQ(terminal.waits(), 0);
}

TEST(ScreenEngine, DrawingIsClippedToTheWindow) {
    ScriptedTerminal terminal;
    ScreenEngine engine(terminal);
    ScreenRecord record;
    record.name = "SMALL";
    // The window is a single row, columns 3 to 5. The field starts in column 4 and asks for ten
    // columns and two lines, so only two of its cells fit.
    record.top = 3;
    record.left = 3;
    record.bottom = 3;
    record.right = 5;
    std::vector<std::uint8_t> buffer(10, 'W');
    FieldEntry f;
    f.row = 1;
    f.column = 2;
    f.width = 10;
    f.height = 2;
    f.buffer = buffer;
    record.fields = {f};
    engine.screenCommand(record, 'F');
    // Column 3 lies before the field and columns 6 and 7 beyond the window's edge, so all three
    // stay blank; the check below covers the second line in the same way.
    EXPECT_EQ(terminal.textAt(3, 3, 5), " WW  ");
    EXPECT_EQ(terminal.textAt(4, 4, 2), "  ");
}

}  // namespace
