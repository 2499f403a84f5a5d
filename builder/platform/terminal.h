// The narrow terminal interface below the screen engine: an 80 x 25 array of
// cells (code page 437 character + PC attribute), a cursor, keys as KeyCodes
// and left-button mouse presses. Rows and columns are 1-based throughout.
//
// Implementations: the curses terminal for a real terminal, a scripted one
// for tests (terminal_scripted.h) and a plain-text one that writes windows
// to standard error when the process has no terminal (terminal_text.h).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/terminal_keys.h"

constexpr int kScreenRows = 25;
constexpr int kScreenColumns = 80;

/// One screen cell: a code page 437 character and an attribute byte (low
/// nibble foreground colour, high nibble background colour).
struct Cell {
    std::uint8_t character = ' ';
    std::uint8_t attribute = 0x07;
    friend bool operator==(const Cell&, const Cell&) = default;
};

/// A cell position, 1-based. Row 0 (or any position outside the screen)
/// means "no cursor": the cursor is hidden.
struct CursorPosition {
    int row = 0;
    int column = 0;
    bool visible() const {
        return row >= 1 && row <= kScreenRows && column >= 1 && column <= kScreenColumns;
    }
    friend bool operator==(const CursorPosition&, const CursorPosition&) = default;
};

/// A rectangle of cells, inclusive, 1-based.
struct CellRect {
    int top = 1;
    int left = 1;
    int bottom = kScreenRows;
    int right = kScreenColumns;
    friend bool operator==(const CellRect&, const CellRect&) = default;
};

/// What a wait for input delivered.
struct InputEvent {
    enum class Type {
        Key,    ///< `key` holds the key
        Click,  ///< a left-button press on the cell `row`, `column` (1-based)
        Closed  ///< no more input will come (end of a script, terminal gone)
    };
    Type type = Type::Closed;
    KeyCode key;
    int row = 0;
    int column = 0;

    static InputEvent keyEvent(KeyCode key) { return {Type::Key, key, 0, 0}; }
    static InputEvent clickEvent(int row, int column) { return {Type::Click, {}, row, column}; }
    static InputEvent closedEvent() { return {}; }
};

class Terminal {
  public:
    Terminal();
    virtual ~Terminal() = default;
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    /// The cell at (row, column); positions outside the screen read as a
    /// blank with attribute 0x07.
    Cell cell(int row, int column) const;
    /// Writes a cell; positions outside the screen are ignored.
    void setCell(int row, int column, Cell value);

    /// The hardware cursor; a position outside the screen hides it.
    CursorPosition cursor() const { return cursor_; }
    void setCursor(CursorPosition position) { cursor_ = position; }

    /// Makes the cells and the cursor visible (curses: refresh).
    virtual void present() {}

    /// Told by the screen engine after it drew a window's text (commands D
    /// and T) over `area`. The plain-text terminal prints the area's text.
    virtual void windowDrawn(const CellRect& area) { (void)area; }

    /// Waits for a key or, when `mouseAllowed`, a left-button press.
    virtual InputEvent waitInput(bool mouseAllowed) = 0;

    /// A key that is waiting, without waiting; nothing when none is.
    virtual std::optional<KeyCode> pollKey() = 0;

    /// Whether a mouse can deliver presses.
    virtual bool mousePresent() const { return false; }

  private:
    std::array<Cell, kScreenRows * kScreenColumns> cells_;
    CursorPosition cursor_;
};

/// True when standard input and standard output are both terminals.
bool processHasTerminal();

/// The curses terminal when the process has a terminal, otherwise the
/// plain-text terminal on standard error. Never null.
std::unique_ptr<Terminal> openProcessTerminal();
