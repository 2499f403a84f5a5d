// Message windows in a terminal and on standard error.
#include "frontend/window.h"

#include <gtest/gtest.h>

#include <sstream>

#include "platform/terminal_scripted.h"
#include "platform/terminal_text.h"

namespace {

using namespace keycode;

// The window's text without frame and outer blanks, title first. Both the output on standard error
// and windowTextLines() are compared with it, so the two must agree.
const std::vector<std::string> kError3Lines = {
    "[Command Line Interface Error]",          "The number of specified CLI parameters is",
    "incorrect, or the parameters themselves", "are incorrectly specified. Please refer",
    "to the documentation file TREEPAK.TXT.",  "Press any key to confirm",
};

TEST(MessageWindow, ShowsWaitsForAnyKeyAndRestores) {
    ScriptedTerminal terminal;
    // This cell lies under the window, so the comparison of the screen text at the end fails
    // unless the window puts back what it covered.
    terminal.setCell(10, 20, Cell{'Z', 0x07});
    std::string before = terminal.screenText();
    ScreenEngine engine(terminal);
    terminal.pushText("q");
    // A second key is queued to show that the window takes exactly one: "q" ends it and Esc must
    // still be there afterwards.
    terminal.pushCommand(kEsc);
    int key = runMessageWindow(engine, ScreenSet::Source, "ERROR3");
    EXPECT_EQ(key, 'q');
    EXPECT_EQ(terminal.remaining(), 1u);
    EXPECT_EQ(terminal.waits(), 1);
    EXPECT_EQ(terminal.screenText(), before);
    EXPECT_EQ(engine.savedWindows(), 0);
    ASSERT_EQ(terminal.drawnWindows().size(), 1u);
    EXPECT_EQ(terminal.drawnWindows()[0], (CellRect{9, 18, 17, 63}));
}

// The name is looked up before anything waits for a key. Key codes are bytes, so -1 cannot be
// mistaken for one.
TEST(MessageWindow, UnknownNameReturnsMinusOne) {
    ScriptedTerminal terminal;
    ScreenEngine engine(terminal);
    EXPECT_EQ(runMessageWindow(engine, ScreenSet::Source, "NOSUCH"), -1);
    EXPECT_EQ(terminal.waits(), 0);
}

// TextTerminal has no keyboard and answers with Enter by itself, which ends a window that accepts
// any key.
TEST(MessageWindow, WithoutTerminalPrintsTextAndTakesEnter) {
    std::ostringstream err;
    TextTerminal terminal(err);
    ScreenEngine engine(terminal);
    int key = runMessageWindow(engine, ScreenSet::Source, "ERROR3");
    EXPECT_EQ(key, kEnter);
    std::string expected;
    for (const auto& line : kError3Lines) expected += line + "\n";
    EXPECT_EQ(err.str(), expected);
}

TEST(MessageWindow, WithoutTerminalAWindowThatEnterDoesNotEndCannotHang) {
    std::ostringstream err;
    TextTerminal terminal(err);
    ScreenEngine engine(terminal);
    ScreenRecord record;
    record.name = "ASK";
    record.top = 1;
    record.left = 1;
    record.bottom = 1;
    record.right = 5;
    record.putText(1, 1, "Hello");
    // Only Esc ends this window, so the Enter that TextTerminal supplies never would. The engine
    // has to give up with kInputClosed, report Esc as the key and print the text just once.
    record.exitKeys = {kEsc};
    ScreenResult result = engine.screenCommand(record, 'U');
    EXPECT_EQ(result.code, screenresult::kInputClosed);
    EXPECT_EQ(result.key, KeyCode::command(kEsc));
    EXPECT_EQ(err.str(), "Hello\n");
}

TEST(MessageWindow, TextLinesOfRecordsShowFieldBuffers) {
    EXPECT_EQ(windowTextLines(ScreenSet::Source, "ERROR3"), kError3Lines);
    EXPECT_EQ(windowTextLines(ScreenSet::Tree, "ERROR2"),
              (std::vector<std::string>{"[I / O   E r r o r]", "I/O ERROR - Reason Unknown!",
                                        "Enter=Acknowledge Error"}));
    EXPECT_TRUE(windowTextLines(ScreenSet::Tree, "NOSUCH").empty());
}

TEST(MessageWindow, TextLinesClipFieldsThatReachOutOfTheWindow) {
    // A field that starts left of the window (column 0) or runs past its
    // right edge shows only the cells inside the window.
    ScreenRecord record;
    // Rows 3 to 4 and columns 3 to 8 make a window of 2 rows by 6 columns. Positions of text and
    // fields count from 1 inside the window, so "abcdef" fills its first row.
    record.top = 3;
    record.left = 3;
    record.bottom = 4;
    record.right = 8;
    record.putText(1, 1, "abcdef");
    std::vector<std::uint8_t> left = {'X', 'Y', 'Z'};
    std::vector<std::uint8_t> right = {'1', '2', '3', '4'};
    auto shown = [](int row, int column, std::vector<std::uint8_t>& buffer) {
        FieldEntry f;
        f.row = static_cast<std::uint8_t>(row);
        f.column = static_cast<std::uint8_t>(column);
        f.width = static_cast<std::uint8_t>(buffer.size());
        f.height = 1;
        f.buffer = buffer;
        return f;
    };
    record.fields = {shown(1, 0, left), shown(2, 4, right)};
    // In row 1 the X falls on column 0 and is cut, while Y and Z cover a and b. In row 2 the field
    // would take columns 4 to 7, so the 4 is cut; the blanks before it are trimmed.
    EXPECT_EQ(windowTextLines(record), (std::vector<std::string>{"YZcdef", "123"}));
}

}  // namespace
