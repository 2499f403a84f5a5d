// The screen engine: every window is a ScreenRecord, and screenCommand
// opens, draws, runs, selects in and closes it on an 80 x 25 cell screen
// provided by a Terminal. Rows and columns in records count from 1.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/terminal.h"

/// How typed characters enter an editable field.
enum class EditMode : std::uint8_t {
    Free = 0,        ///< any cell may be typed over
    Contiguous = 1,  ///< text starts at the first cell and has no gaps
    Fixed = 2        ///< as Contiguous, no blanks, no Del / Backspace / Ins
};

/// A rectangle inside a window that shows a buffer, takes input or reacts
/// to a click.
struct FieldEntry {
    std::uint8_t row = 0;           ///< first cell, relative to the window (1-based)
    std::uint8_t column = 0;        ///< first cell, relative to the window (1-based)
    std::uint8_t width = 0;         ///< cells per line
    std::uint8_t height = 0;        ///< number of lines
    std::uint16_t extraStride = 0;  ///< buffer bytes skipped after each line beyond the width
    bool editable = false;
    std::uint8_t clickKey = 0;        ///< command key a left click produces (0 = not clickable)
    std::uint8_t characterClass = 0;  ///< 0..9, see allowedCharactersFor()
    EditMode editMode = EditMode::Free;
    bool keepLowerCase = false;
    bool specialAllowed = false;
    std::uint8_t specialCharacter = 0;
    bool changed = false;  ///< written by a commit

    /// Text shown in the field, receiving the commit; empty: the field is
    /// not drawn. Bytes the span does not cover count as blanks and are
    /// never written.
    std::span<std::uint8_t> buffer;
    /// When not empty, the commit writes here instead of into `buffer`.
    std::span<std::uint8_t> commitBuffer;
    /// One attribute per line; overrides the field attribute when not empty.
    std::span<const std::uint8_t> lineAttributes;
    /// The characters class 0 allows; empty: any character.
    std::string allowedCharacters;

    bool clickable() const { return clickKey != 0; }
};

struct ScreenRecord {
    char command = 0;  ///< O, D, T, F, R, U, S, K or C
    std::uint8_t top = 1;
    std::uint8_t left = 1;
    std::uint8_t bottom = 1;
    std::uint8_t right = 1;
    std::uint8_t windowAttribute = 0;     ///< 0 = leave the cells' attributes alone
    std::uint8_t fieldAttribute = 0;      ///< editable and clickable fields; 0 = leave alone
    std::uint8_t selectionAttribute = 0;  ///< the selection bar
    bool mouse = false;                   ///< the mouse may be used in this window
    std::uint8_t selectedField = 0;       ///< 1-based, 0 = none
    std::uint8_t selectedLine = 0;        ///< within the selected field, 1-based
    std::uint8_t selectedColumn = 0;      ///< within the selected field, 1-based
    bool changed = false;                 ///< written by R: a commit changed a buffer
    /// Absolute screen position. Row 0: computed from the fields; row 0xFF:
    /// the window has no cursor. Written back by R.
    std::uint8_t cursorRow = 0;
    std::uint8_t cursorColumn = 0;

    std::string name;  ///< up to 8 capital letters and digits
    /// height x width code page 437 characters, row after row.
    std::vector<std::uint8_t> text;
    /// One attribute per text cell; empty: the window attribute fills every cell.
    std::vector<std::uint8_t> attributeMap;
    /// Key codes without the terminating zero; {0xFF} means any key.
    std::vector<std::uint8_t> exitKeys;
    std::vector<std::uint8_t> commitKeys;
    std::vector<FieldEntry> fields;

    int height() const { return bottom - top + 1; }
    int width() const { return right - left + 1; }
    CellRect area() const { return {top, left, bottom, right}; }

    /// Row `row` (1-based) of the text as code page 437 bytes.
    std::string textRow(int row) const;
    /// Overwrites row `row` of the text from column `column` (both 1-based)
    /// with code page 437 bytes, cut at the window's right edge.
    void putText(int row, int column, std::string_view cp437);
};

/// Result codes of screenCommand.
namespace screenresult {
constexpr int kDone = 0;
constexpr int kAlreadySaved = 2;  ///< O: a window of that name is saved already
constexpr int kNoFreeSlot = 3;    ///< O: all ten save slots are taken
constexpr int kNoMemory = 4;      ///< O: no memory for the saved cells
constexpr int kNotSaved = 5;      ///< C: no saved window of that name
constexpr int kInputClosed =
    6;  ///< R: input ended for good, or the process is to end; the key is Esc
constexpr int kClicked = 0x4D;  ///< R: ended by a click on a clickable field
}  // namespace screenresult

struct ScreenResult {
    int code = screenresult::kDone;
    /// R and U: the key that ended the run; K: the waiting key's code (kind
    /// 0) or code 0 when none is waiting.
    KeyCode key;
};

constexpr int kSaveSlots = 10;

class ScreenEngine {
  public:
    explicit ScreenEngine(Terminal& terminal);

    /// Carries out the letter in `record.command`. Any other letter does
    /// nothing and returns kDone. R writes back only `changed`,
    /// `cursorRow`, `cursorColumn` and the fields' `changed` bytes (and the
    /// committed buffers).
    ScreenResult screenCommand(ScreenRecord& record);
    /// Sets `record.command` to `letter`, then as above.
    ScreenResult screenCommand(ScreenRecord& record, char letter);

    Terminal& terminal() { return terminal_; }
    /// Number of save slots in use (for callers that check nesting).
    int savedWindows() const;

  private:
    struct SaveSlot {
        std::string name;  ///< empty: the slot is free
        std::vector<Cell> cells;
        CellRect area;          ///< where the cells were taken from
        CursorPosition cursor;  ///< the hardware cursor at the save
    };

    ScreenResult open(const ScreenRecord& record, CursorPosition cursor);
    ScreenResult close(const ScreenRecord& record);
    void drawText(const ScreenRecord& record);
    void drawFields(const ScreenRecord& record);
    void select(const ScreenRecord& record);
    ScreenResult run(ScreenRecord& record, CursorPosition cursor);

    Terminal& terminal_;
    std::array<SaveSlot, kSaveSlots> slots_;
};

/// The characters a field of class `characterClass` accepts; `any` is set
/// when every character is accepted.
struct CharacterSet {
    bool any = false;
    std::string_view characters;
    bool contains(std::uint8_t character) const;
};
CharacterSet allowedCharactersFor(const FieldEntry& field);

// ---- Screen records of the program ----------------------------------------

/// The three sets of screen records: each keeps its own copies of the
/// records it needs, and the same name may stand for different windows.
enum class ScreenSet { Source, Destination, Tree };

/// Builds the set's records from their definitions (text converted to code
/// page 437, key names to codes), replacing any earlier copies with fresh
/// ones. Start-up links the source set, the destination phase the
/// destination set, the tree build the tree set.
void linkScreenSet(ScreenSet set);
bool screenSetLinked(ScreenSet set);

/// The linked record of that name in that set; null when the set is not
/// linked or has no record of that name. The record stays valid until the
/// set is linked again.
ScreenRecord* findScreen(ScreenSet set, std::string_view name);
/// The same after linking the set when it is not linked yet.
ScreenRecord* linkedScreen(ScreenSet set, std::string_view name);
/// The same for a record that this program's definitions of a linked set
/// always hold: a missing one is a fault of the definitions (which the
/// screen record tests catch) and aborts.
ScreenRecord& definedScreen(ScreenSet set, std::string_view name);

/// The names of the records of a set, in definition order.
std::vector<std::string> screenNames(ScreenSet set);
