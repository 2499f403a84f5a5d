/*
 * Keeps the cells of the 80 x 25 screen in one array behind 1-based, range-checked access, and
 * picks the terminal a process gets.
 */
#include "platform/terminal.h"

#include <unistd.h>

#include <iostream>

#include "platform/terminal_curses.h"
#include "platform/terminal_text.h"

Terminal::Terminal() {
    cells_.fill(Cell{});
}

Cell Terminal::cell(int row, int column) const {
    if (row < 1 || row > kScreenRows || column < 1 || column > kScreenColumns) return Cell{};
    // Row by row: (1, 1) is index 0, (25, 80) is 24 * 80 + 79 = 1999.
    return cells_[(row - 1) * kScreenColumns + (column - 1)];
}

void Terminal::setCell(int row, int column, Cell value) {
    if (row < 1 || row > kScreenRows || column < 1 || column > kScreenColumns) return;
    cells_[(row - 1) * kScreenColumns + (column - 1)] = value;
}

bool processHasTerminal() {
    return isatty(STDIN_FILENO) == 1 && isatty(STDOUT_FILENO) == 1;
}

std::unique_ptr<Terminal> openProcessTerminal() {
    if (processHasTerminal()) {
        // A null result falls through to the text terminal.
        if (auto terminal = CursesTerminal::open()) return terminal;
    }
    return std::make_unique<TextTerminal>(std::cerr);
}
