/*
 * Copies a drawn window cell by cell into rows, prints them as plain lines and answers the next
 * wait with one Enter.
 */
#include "platform/terminal_text.h"

#include <string>
#include <vector>

#include "platform/terminal_cp437.h"

void TextTerminal::windowDrawn(const CellRect& area) {
    std::vector<std::string> rows;
    for (int r = area.top; r <= area.bottom; ++r) {
        std::string row;
        for (int c = area.left; c <= area.right; ++c)
            row += static_cast<char>(cell(r, c).character);
        rows.push_back(row);
    }
    for (const auto& line : plainWindowLines(rows)) out_ << line << '\n';
    out_.flush();
    // Grants one new Enter; two windows drawn before a wait still give a single one.
    answered_ = false;
}

InputEvent TextTerminal::waitInput(bool) {
    if (answered_) return InputEvent::closedEvent();
    answered_ = true;
    return InputEvent::keyEvent(KeyCode::command(keycode::kEnter));
}
