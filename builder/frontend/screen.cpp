/*
 * Draws and runs windows described by screen records on a terminal's cells. screenCommand works
 * out the cursor and sends the record's command letter to the matching step: open saves the cells
 * beneath a window in a named slot, the draw steps paint text and fields, run handles input, and
 * close puts the saved cells back. During a run the terminal's cells are the working copy: an
 * Interaction edits them directly, and commitFields copies them into the field buffers only when
 * the run ends with a committing key. The record carries the cursor from one command to the next.
 */
#include "frontend/screen.h"

#include <algorithm>
#include <new>
#include <utility>

#include "frontend/keys.h"
#include "platform/termination.h"

namespace {

// In cursorRow this value means no cursor, while 0 asks for a position computed from the fields.
constexpr std::uint8_t kNoCursor = 0xFF;
constexpr std::uint8_t kBlank = ' ';

// Slots are compared by this form, so two names that agree in their first eight characters share a
// slot. Even an empty name becomes eight blanks and cannot be mistaken for the empty string that
// marks a free slot.
std::string paddedName(std::string_view name) {
    std::string padded(name.substr(0, 8));
    padded.resize(8, ' ');
    return padded;
}

// Reading order of two cells: row first, then column.
bool before(CursorPosition a, CursorPosition b) {
    return a.row < b.row || (a.row == b.row && a.column < b.column);
}

std::uint8_t upperCase(std::uint8_t c) {
    return (c >= 'a' && c <= 'z') ? static_cast<std::uint8_t>(c - 'a' + 'A') : c;
}

// The letter sets list capitals only, because type() looks up the capital of what was typed.
constexpr std::string_view kClassDigits = "0123456789.,+- ";
constexpr std::string_view kClassLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ ";
constexpr std::string_view kClassAlnum = "ABCDEFGHIJKLMNOPQRSTUVWXYZ 0123456789.,+- ";
constexpr std::string_view kClassAlnumExtra = "ABCDEFGHIJKLMNOPQRSTUVWXYZ 0123456789.,+- @#$";
constexpr char kClassPathData[] =
    "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ*\\:!#$%&_()'?~^"
    "\xB3\xF1\x60\xF8\xF7\x40\x2E\x2D\x20";
constexpr std::string_view kClassPath(kClassPathData, sizeof kClassPathData - 1);
// Without a blank in the set, a blank cannot be typed into a field of this class.
constexpr std::string_view kClassHex = "0123456789ABCDEF";

}  // namespace

// ---- ScreenRecord -----------------------------------------------------------

std::string ScreenRecord::textRow(int row) const {
    int w = width();
    if (row < 1 || row > height() || w <= 0) return {};
    std::string out;
    for (int c = 0; c < w; ++c) {
        std::size_t index = static_cast<std::size_t>((row - 1) * w + c);
        out += static_cast<char>(index < text.size() ? text[index] : kBlank);
    }
    return out;
}

void ScreenRecord::putText(int row, int column, std::string_view cp437) {
    int w = width();
    int h = height();
    if (row < 1 || row > h || column < 1 || w <= 0) return;
    // Gives the text exactly one byte per cell, so the index below stays in range: in a window 10
    // wide, row 2 and column 3 are index 12.
    text.resize(static_cast<std::size_t>(h * w), kBlank);
    for (std::size_t i = 0; i < cp437.size() && column + static_cast<int>(i) <= w; ++i) {
        text[static_cast<std::size_t>((row - 1) * w + column - 1) + i] =
            static_cast<std::uint8_t>(cp437[i]);
    }
}

// ---- character classes ------------------------------------------------------

bool CharacterSet::contains(std::uint8_t character) const {
    return any || characters.find(static_cast<char>(character)) != std::string_view::npos;
}

CharacterSet allowedCharactersFor(const FieldEntry& field) {
    switch (field.characterClass) {
        case 0:
            if (field.allowedCharacters.empty()) return {true, {}};
            return {false, field.allowedCharacters};
        case 1:
            return {true, {}};
        case 2:
            return {false, kClassDigits};
        case 3:
            return {false, kClassLetters};
        case 4:
            return {false, kClassAlnum};
        case 5:
            return {false, kClassAlnumExtra};
        case 6:
            return {false, kClassPath};
        case 7:
            return {false, kClassHex};
        case 8:
            // Accepts nothing: any is false and the list is empty. Typing is refused, but Del,
            // Backspace and Ins do not ask for the class.
            return {false, {}};
        default:
            return {true, {}};
    }
}

// ---- engine -----------------------------------------------------------------

namespace {

struct FieldGeometry {
    int top, left, bottom, right;  // absolute
};

// Field places count from 1 inside the window: row 3 in a window with top 5 is screen row 7, and a
// height of 2 makes the bottom row 8.
FieldGeometry geometryOf(const ScreenRecord& r, const FieldEntry& f) {
    int top = r.top + f.row - 1;
    int left = r.left + f.column - 1;
    return {top, left, top + f.height - 1, left + f.width - 1};
}

bool contains(const FieldGeometry& g, CursorPosition p) {
    return p.row >= g.top && p.row <= g.bottom && p.column >= g.left && p.column <= g.right;
}

bool insideWindow(const ScreenRecord& r, int row, int column) {
    return row >= r.top && row <= r.bottom && column >= r.left && column <= r.right;
}

}  // namespace

ScreenEngine::ScreenEngine(Terminal& terminal) : terminal_(terminal) {}

int ScreenEngine::savedWindows() const {
    return static_cast<int>(std::count_if(slots_.begin(), slots_.end(),
                                          [](const SaveSlot& s) { return !s.name.empty(); }));
}

ScreenResult ScreenEngine::screenCommand(ScreenRecord& record, char letter) {
    record.command = letter;
    return screenCommand(record);
}

ScreenResult ScreenEngine::screenCommand(ScreenRecord& record) {
    // The cursor the command works with: computed from the fields, none, or
    // the record's own position.
    CursorPosition cursor;
    bool hasCursor = true;
    if (record.cursorRow == kNoCursor) {
        hasCursor = false;
    } else if (record.cursorRow == 0) {
        cursor = {record.top, record.left};
        if (!record.fields.empty()) {
            const FieldEntry* chosen = nullptr;
            // A selected field wins, editable or not; otherwise the first editable field is taken.
            // If neither exists, the window's corner stays the cursor.
            if (record.selectedField != 0) {
                if (record.selectedField <= record.fields.size()) {
                    chosen = &record.fields[record.selectedField - 1];
                }
            } else {
                for (const auto& f : record.fields) {
                    if (f.editable) {
                        chosen = &f;
                        break;
                    }
                }
            }
            if (chosen) {
                cursor.row = record.top + chosen->row - 1;
                cursor.column = record.left + chosen->column - 1;
                if (record.selectedLine != 0) cursor.row += record.selectedLine - 1;
                if (record.selectedColumn != 0) cursor.column += record.selectedColumn - 1;
            }
        }
    } else {
        cursor = {record.cursorRow, record.cursorColumn};
    }

    ScreenResult result;
    switch (record.command) {
        case 'O':
            result = open(record, hasCursor ? cursor : CursorPosition{});
            terminal_.present();
            break;
        case 'D':
            drawText(record);
            drawFields(record);
            terminal_.windowDrawn(record.area());
            terminal_.present();
            break;
        case 'T':
            drawText(record);
            terminal_.windowDrawn(record.area());
            terminal_.present();
            break;
        case 'F':
            drawFields(record);
            terminal_.present();
            break;
        case 'R':
            // Runs the window as it stands; unlike 'U', nothing is drawn first. Without a cursor a
            // default position is passed, which run recognises by its row 0.
            result = run(record, hasCursor ? cursor : CursorPosition{});
            break;
        case 'U':
            drawText(record);
            drawFields(record);
            terminal_.windowDrawn(record.area());
            terminal_.present();
            result = run(record, hasCursor ? cursor : CursorPosition{});
            break;
        case 'S':
            select(record);
            terminal_.present();
            break;
        case 'K':
            // Only polls: with no key waiting, the result's key keeps its default. The key comes
            // back as a command key whatever kind it had.
            if (auto key = terminal_.pollKey()) result.key = KeyCode::command(key->code);
            break;
        case 'C':
            result = close(record);
            terminal_.present();
            break;
        default:
            break;
    }
    return result;
}

ScreenResult ScreenEngine::open(const ScreenRecord& record, CursorPosition cursor) {
    ScreenResult result;
    std::string name = paddedName(record.name);
    // One name holds one slot, so a window has to be closed before it can be opened again.
    for (const auto& slot : slots_) {
        if (slot.name == name) {
            result.code = screenresult::kAlreadySaved;
            return result;
        }
    }
    auto free = std::find_if(slots_.begin(), slots_.end(),
                             [](const SaveSlot& s) { return s.name.empty(); });
    if (free == slots_.end()) {
        result.code = screenresult::kNoFreeSlot;
        return result;
    }
    int h = std::max(0, record.height());
    int w = std::max(0, record.width());
    std::vector<Cell> cells;
    try {
        // Reserving the memory before a slot is touched means that a failure leaves the slot free.
        cells.reserve(static_cast<std::size_t>(h) * static_cast<std::size_t>(w));
    } catch (const std::bad_alloc&) {
        result.code = screenresult::kNoMemory;
        return result;
    }
    for (int r = 0; r < h; ++r) {
        for (int c = 0; c < w; ++c)
            cells.push_back(terminal_.cell(record.top + r, record.left + c));
    }
    free->name = name;
    free->cells = std::move(cells);
    free->area = record.area();
    // The old cursor has to be read before the new one is set, since close puts it back.
    free->cursor = terminal_.cursor();
    terminal_.setCursor(cursor);
    return result;
}

// Overlapping windows have to be closed in the reverse order of opening: each slot holds the cells
// as they were when its window opened, so closing a lower window first would paint old cells over
// the upper one.
ScreenResult ScreenEngine::close(const ScreenRecord& record) {
    ScreenResult result;
    std::string name = paddedName(record.name);
    auto slot = std::find_if(slots_.begin(), slots_.end(),
                             [&](const SaveSlot& s) { return s.name == name; });
    if (slot == slots_.end()) {
        result.code = screenresult::kNotSaved;
        return result;
    }
    // The cells go back where they were taken from, even when the caller
    // moved the record's rectangle in between.
    const CellRect& area = slot->area;
    int w = area.right - area.left + 1;
    // Cells were saved row by row: with a width of 10, cell 23 goes to row 2 and column 3, counted
    // from 0. A width of 0 has no cells, so the division is not reached.
    for (std::size_t i = 0; i < slot->cells.size(); ++i) {
        int r = static_cast<int>(i) / w;
        int c = static_cast<int>(i) % w;
        terminal_.setCell(area.top + r, area.left + c, slot->cells[i]);
    }
    terminal_.setCursor(slot->cursor);
    slot->name.clear();
    slot->cells = {};
    return result;
}

void ScreenEngine::drawText(const ScreenRecord& record) {
    int h = record.height();
    int w = record.width();
    for (int r = 0; r < h; ++r) {
        for (int c = 0; c < w; ++c) {
            std::size_t index = static_cast<std::size_t>(r * w + c);
            int row = record.top + r;
            int column = record.left + c;
            Cell cell = terminal_.cell(row, column);
            cell.character = index < record.text.size() ? record.text[index] : kBlank;
            // An attribute map takes precedence over the window attribute; where it is shorter
            // than the window, the remaining cells keep their attributes.
            if (!record.attributeMap.empty()) {
                if (index < record.attributeMap.size()) cell.attribute = record.attributeMap[index];
            } else if (record.windowAttribute != 0) {
                cell.attribute = record.windowAttribute;
            }
            terminal_.setCell(row, column, cell);
        }
    }
}

void ScreenEngine::drawFields(const ScreenRecord& record) {
    for (const auto& f : record.fields) {
        // A field without a buffer is skipped and shows the window text beneath it.
        if (f.buffer.empty()) continue;
        FieldGeometry g = geometryOf(record, f);
        for (int line = 0; line < f.height; ++line) {
            std::size_t offset = static_cast<std::size_t>(line) * (f.width + f.extraStride);
            for (int c = 0; c < f.width; ++c) {
                int row = g.top + line;
                int column = g.left + c;
                if (!insideWindow(record, row, column)) continue;
                Cell cell = terminal_.cell(row, column);
                std::size_t index = offset + static_cast<std::size_t>(c);
                cell.character = index < f.buffer.size() ? f.buffer[index] : kBlank;
                // A line's own attribute comes first, then the field attribute for editable or
                // clickable fields; other cells keep the attribute they have.
                if (static_cast<std::size_t>(line) < f.lineAttributes.size()) {
                    cell.attribute = f.lineAttributes[line];
                } else if ((f.editable || f.clickable()) && record.fieldAttribute != 0) {
                    cell.attribute = record.fieldAttribute;
                }
                terminal_.setCell(row, column, cell);
            }
        }
    }
}

// Marks the selected line by its attribute alone, leaving the characters. An earlier mark is not
// removed here; its cells have to be given their attribute anew before another line is marked.
void ScreenEngine::select(const ScreenRecord& record) {
    if (record.selectedField == 0 || record.selectedField > record.fields.size()) return;
    const FieldEntry& f = record.fields[record.selectedField - 1];
    if (record.selectedLine == 0 || record.selectedLine > f.height) return;
    FieldGeometry g = geometryOf(record, f);
    int row = g.top + record.selectedLine - 1;
    for (int c = 0; c < f.width; ++c) {
        int column = g.left + c;
        if (!insideWindow(record, row, column)) continue;
        Cell cell = terminal_.cell(row, column);
        cell.attribute = record.selectionAttribute;
        terminal_.setCell(row, column, cell);
    }
}

namespace {

// The interaction of one R command: the cursor and the edits on the
// window's cells.
class Interaction {
  public:
    Interaction(ScreenRecord& record, Terminal& terminal, CursorPosition cursor)
        : r_(record), t_(terminal), cursor_(cursor) {}

    CursorPosition cursor() const { return cursor_; }
    void setCursor(CursorPosition p) { cursor_ = p; }

    // Finds the field under the cursor among those that can be edited or clicked; where fields
    // overlap, the earlier one in the record wins. Line and column are returned counted from 1.
    FieldEntry* locate(int* line = nullptr, int* column = nullptr) {
        for (auto& f : r_.fields) {
            if (!(f.editable || f.clickable()) || f.width == 0 || f.height == 0) continue;
            FieldGeometry g = geometryOf(r_, f);
            if (contains(g, cursor_)) {
                if (line) *line = cursor_.row - g.top + 1;
                if (column) *column = cursor_.column - g.left + 1;
                return &f;
            }
        }
        return nullptr;
    }

    bool hasEditable() const {
        return std::any_of(r_.fields.begin(), r_.fields.end(), [](const FieldEntry& f) {
            return f.editable && f.width > 0 && f.height > 0;
        });
    }

    // Moves the cursor or edits cells for one key that did not end the run. A command key without
    // a case of its own goes on to type() with its code, as a character does.
    void handle(KeyCode key) {
        using namespace keycode;
        if (!key.isPrintable()) {
            switch (key.code) {
                case kLeft:
                    moveLeft();
                    return;
                case kRight:
                    moveRight();
                    return;
                case kUp:
                    cursor_.row = cursor_.row <= r_.top ? r_.bottom : cursor_.row - 1;
                    return;
                case kDown:
                    cursor_.row = cursor_.row >= r_.bottom ? r_.top : cursor_.row + 1;
                    return;
                case kHome:
                    home();
                    return;
                case kEnd:
                    end();
                    return;
                case kPgUp:
                    firstEditable();
                    return;
                case kPgDn:
                    lastEditable();
                    return;
                case kTab:
                    tab();
                    return;
                case kShiftTab:
                    shiftTab();
                    return;
                case kDel:
                    del();
                    return;
                case kBackspace:
                    backspace();
                    return;
                case kIns:
                    insert();
                    return;
                default:
                    break;
            }
        }
        type(key.code);
    }

  private:
    struct LineStart {
        CursorPosition start;
        CursorPosition end;
    };

    void moveLeft() {
        if (cursor_.column > r_.left) {
            --cursor_.column;
            return;
        }
        // At the left edge the cursor goes to the end of the row above, and from the top row to
        // the bottom one.
        cursor_.column = r_.right;
        cursor_.row = cursor_.row <= r_.top ? r_.bottom : cursor_.row - 1;
    }

    void moveRight() {
        if (cursor_.column < r_.right) {
            ++cursor_.column;
            return;
        }
        cursor_.column = r_.left;
        cursor_.row = cursor_.row >= r_.bottom ? r_.top : cursor_.row + 1;
    }

    std::uint8_t charAt(int row, int column) const { return t_.cell(row, column).character; }

    void putChar(int row, int column, std::uint8_t c) {
        Cell cell = t_.cell(row, column);
        cell.character = c;
        t_.setCell(row, column, cell);
    }

    void home() {
        if (FieldEntry* f = locate()) cursor_.column = geometryOf(r_, *f).left;
    }

    void end() {
        FieldEntry* f = locate();
        if (!f) return;
        FieldGeometry g = geometryOf(r_, *f);
        // Starting one left of the field marks a blank line. For a field in columns 10 to 19, text
        // up to 14 puts the cursor on 15, a full line on 19 and a blank one on 10.
        int last = g.left - 1;
        for (int c = g.left; c <= g.right; ++c) {
            if (charAt(cursor_.row, c) != kBlank) last = c;
        }
        if (last < g.left) {
            cursor_.column = g.left;
        } else {
            cursor_.column = std::min(last + 1, g.right);
        }
    }

    std::vector<LineStart> editableLines() const {
        std::vector<LineStart> lines;
        for (const auto& f : r_.fields) {
            if (!f.editable || f.width == 0) continue;
            FieldGeometry g = geometryOf(r_, f);
            // Each row of a field counts as a line of its own, so Tab steps through a field of
            // several rows line by line.
            for (int row = g.top; row <= g.bottom; ++row) {
                lines.push_back({{row, g.left}, {row, g.right}});
            }
        }
        return lines;
    }

    void firstEditable() {
        for (const auto& f : r_.fields) {
            if (f.editable && f.width > 0 && f.height > 0) {
                FieldGeometry g = geometryOf(r_, f);
                cursor_ = {g.top, g.left};
                return;
            }
        }
    }

    void lastEditable() {
        bool found = false;
        CursorPosition best;
        for (const auto& f : r_.fields) {
            if (!f.editable || f.width == 0 || f.height == 0) continue;
            FieldGeometry g = geometryOf(r_, f);
            CursorPosition p{g.bottom, g.left};
            // Takes the lowest line on the screen, wherever its field stands in the record,
            // whereas firstEditable goes by record order.
            if (!found || before(best, p)) best = p;
            found = true;
        }
        if (found) cursor_ = best;
    }

    void tab() {
        std::vector<LineStart> lines = editableLines();
        bool found = false;
        CursorPosition best;
        for (const auto& l : lines) {
            // Looks for the nearest line start strictly after the cursor; the fields need not be
            // in reading order. When there is none, the cursor goes round to the first editable
            // field.
            if (before(cursor_, l.start) && (!found || before(l.start, best))) {
                best = l.start;
                found = true;
            }
        }
        if (found) {
            cursor_ = best;
        } else {
            firstEditable();
        }
    }

    void shiftTab() {
        std::vector<LineStart> lines = editableLines();
        bool found = false;
        LineStart best{};
        for (const auto& l : lines) {
            // Compares line ends, so from the middle of a line the cursor goes to the line before
            // it, not to the start of its own.
            if (before(l.end, cursor_) && (!found || before(best.end, l.end))) {
                best = l;
                found = true;
            }
        }
        if (found) {
            cursor_ = best.start;
        } else {
            lastEditable();
        }
    }

    // The editable field under the cursor with its line on the screen.
    FieldEntry* editableHere(FieldGeometry& g) {
        FieldEntry* f = locate();
        if (!f || !f->editable) return nullptr;
        g = geometryOf(r_, *f);
        return f;
    }

    void del() {
        FieldGeometry g{};
        FieldEntry* f = editableHere(g);
        if (!f || f->editMode == EditMode::Fixed) return;
        int row = cursor_.row;
        // Runs from left to right so that each character is read before it is overwritten. Only
        // this line moves; a field's next row is not pulled up.
        for (int c = cursor_.column; c < g.right; ++c) putChar(row, c, charAt(row, c + 1));
        putChar(row, g.right, kBlank);
    }

    void backspace() {
        FieldGeometry g{};
        FieldEntry* f = editableHere(g);
        if (!f || f->editMode == EditMode::Fixed || cursor_.column == g.left) return;
        int row = cursor_.row;
        for (int c = cursor_.column; c <= g.right; ++c) putChar(row, c - 1, charAt(row, c));
        putChar(row, g.right, kBlank);
        --cursor_.column;
    }

    void insert() {
        FieldGeometry g{};
        FieldEntry* f = editableHere(g);
        if (!f || f->editMode == EditMode::Fixed) return;
        int row = cursor_.row;
        if (f->editMode == EditMode::Contiguous) {
            // Refuses to open a gap when one of these cells holds text, because the blank would
            // split it.
            for (int c = cursor_.column; c < g.right; ++c) {
                if (charAt(row, c) != kBlank) return;
            }
        }
        // Runs from right to left, again so that each character is read before it is overwritten;
        // the line's last character falls out.
        for (int c = g.right; c > cursor_.column; --c) putChar(row, c, charAt(row, c - 1));
        putChar(row, cursor_.column, kBlank);
    }

    void type(std::uint8_t typed) {
        FieldEntry* f = locate();
        if (!f || !f->editable) {
            // Outside an editable field the character goes to the next one, as if Tab had been
            // pressed first.
            tab();
            f = locate();
            if (!f || !f->editable) return;
        }
        FieldGeometry g = geometryOf(r_, *f);
        std::uint8_t upper = upperCase(typed);
        std::uint8_t stored = f->keepLowerCase ? typed : upper;
        if (!allowedCharactersFor(*f).contains(upper)) return;
        if (upper == f->specialCharacter && !f->specialAllowed) return;
        int row = cursor_.row;
        if (f->editMode != EditMode::Free) {
            // A blank is taken only where the rest of the line is blank, and in a Fixed field not
            // at all; another character is taken only where no blank stands to its left. Text so
            // stays in one piece from the left edge: with AB in a field, a character goes at most
            // into the third cell.
            if (upper == kBlank) {
                if (f->editMode == EditMode::Fixed) return;
                for (int c = cursor_.column + 1; c <= g.right; ++c) {
                    if (charAt(row, c) != kBlank) return;
                }
            } else {
                for (int c = g.left; c < cursor_.column; ++c) {
                    if (charAt(row, c) == kBlank) return;
                }
            }
        }
        putChar(row, cursor_.column, stored);
        // Moves by the window, not the field: after a field's last cell the cursor can stand
        // outside it, and the next character then goes through tab().
        moveRight();
    }

    ScreenRecord& r_;
    Terminal& t_;
    CursorPosition cursor_;
};

// Reads the edited text back from the terminal's cells, so the window has to be still uncovered on
// the screen.
void commitFields(ScreenRecord& record, Terminal& terminal) {
    for (auto& f : record.fields) {
        if (!f.editable) continue;
        f.changed = false;
        FieldGeometry g = geometryOf(record, f);
        // With a commit buffer the field's own buffer stays as it was and only serves for the
        // comparison.
        std::span<std::uint8_t> target = f.commitBuffer.empty() ? f.buffer : f.commitBuffer;
        for (int line = 0; line < f.height; ++line) {
            std::size_t offset = static_cast<std::size_t>(line) * (f.width + f.extraStride);
            for (int c = 0; c < f.width; ++c) {
                std::uint8_t shown = terminal.cell(g.top + line, g.left + c).character;
                std::size_t index = offset + static_cast<std::size_t>(c);
                if (!f.buffer.empty()) {
                    std::uint8_t old = index < f.buffer.size() ? f.buffer[index] : kBlank;
                    if (old != shown) {
                        f.changed = true;
                        record.changed = true;
                    }
                }
                if (index < target.size()) target[index] = shown;
            }
        }
    }
}

}  // namespace

// Each round shows the cursor, waits for one event and turns it into a key; the key then ends the
// run or edits the window.
ScreenResult ScreenEngine::run(ScreenRecord& record, CursorPosition start) {
    ScreenResult result;
    const bool mouseOn = record.mouse && terminal_.mousePresent();

    const bool anyKey = isAnyKeyList(record.exitKeys);
    bool cursorOn = start.row != 0;
    Interaction interaction(record, terminal_, start);
    const bool editable = interaction.hasEditable();
    KeyCode endKey;
    for (;;) {
        terminal_.setCursor(cursorOn ? interaction.cursor() : CursorPosition{});
        terminal_.present();
        // A request to end the process ends every run as ended input does,
        // so that the callers unwind to the end of the program.
        InputEvent event = platform::terminationRequested() ? InputEvent::closedEvent()
                                                            : terminal_.waitInput(mouseOn);
        if (event.type == InputEvent::Type::Closed) {
            // Ended input looks like Esc, so callers that only check the key leave as well; the
            // result code tells the two apart.
            endKey = KeyCode::command(keycode::kEsc);
            result.code = screenresult::kInputClosed;
            break;
        }
        KeyCode key;
        bool byClick = false;
        if (event.type == InputEvent::Type::Click) {
            // A terminal cannot keep the pointer inside the window, so a
            // press outside it hits nothing of this run.
            if (!insideWindow(record, event.row, event.column)) continue;
            const bool hadCursor = cursorOn;
            interaction.setCursor({event.row, event.column});
            cursorOn = true;
            // A clickable field turns the press into its key. With an any-key list a press
            // elsewhere in the window also ends the run, with a key left at its default.
            FieldEntry* f = interaction.locate();
            if (f && f->clickable()) {
                key = KeyCode::command(f->clickKey);
                byClick = true;
            } else if (!anyKey) {
                // The click only moved the cursor. A window without one
                // keeps none: the key that ends its run later comes from
                // the keyboard, not from the clicked place.
                cursorOn = hadCursor;
                continue;
            }
        } else {
            key = event.key;
        }
        // A click on a clickable field marks the whole run as ended by the
        // mouse, also when its key is not an exit key and the run goes on.
        if (byClick) result.code = screenresult::kClicked;
        if (anyKey || keyListMatches(record.exitKeys, key)) {
            endKey = key;
            break;
        }
        // A window with nothing to edit, or without a cursor, ignores every key that does not end
        // its run.
        if (!editable || !cursorOn) continue;
        interaction.handle(key);
    }

    record.changed = false;
    // Enter commits even when it is not among the commit keys; an any-key list does not count as
    // one here, and ended input never commits.
    if (result.code != screenresult::kInputClosed &&
        ((!endKey.isPrintable() && keyListMatches(record.commitKeys, endKey) &&
          !isAnyKeyList(record.commitKeys)) ||
         endKey == KeyCode::command(keycode::kEnter))) {
        commitFields(record, terminal_);
    }
    if (cursorOn) {
        // The next command starts from this place, because a row other than 0 or 0xFF is taken as
        // it is; for a computed position the caller has to set cursorRow to 0 again.
        record.cursorRow = static_cast<std::uint8_t>(interaction.cursor().row);
        record.cursorColumn = static_cast<std::uint8_t>(interaction.cursor().column);
    } else {
        record.cursorRow = kNoCursor;
    }
    result.key = endKey;
    terminal_.setCursor(cursorOn ? interaction.cursor() : CursorPosition{});
    terminal_.present();
    return result;
}
