/*
 * Runs message windows and turns window records into plain text. Records are looked up by set and
 * name, and the text put into their field buffers is what both the screen engine and
 * windowTextLines then show. The buffers belong to the linked record, so a text stays there until
 * it is overwritten.
 */
#include "frontend/window.h"

#include <algorithm>

#include "platform/terminal_cp437.h"

int runMessageWindow(ScreenEngine& engine, ScreenSet set, std::string_view name) {
    ScreenRecord* record = linkedScreen(set, name);
    if (!record) return -1;
    engine.screenCommand(*record, 'O');
    // Ended input ends the run as Esc would, so the window cannot hang.
    ScreenResult result = engine.screenCommand(*record, 'U');
    engine.screenCommand(*record, 'C');
    return result.key.code;
}

// Fills the buffers first and then runs the window by name, which relies on the second lookup
// finding the same record.
int runMessageWindow(ScreenEngine& engine, ScreenSet set, std::string_view name,
                     const std::vector<std::string>& lines) {
    ScreenRecord* record = linkedScreen(set, name);
    if (!record) return -1;
    std::size_t line = 0;
    for (FieldEntry& field : record->fields) {
        // A field without a buffer uses up no line, so the next line goes to the next field that
        // can hold it.
        if (field.buffer.empty()) continue;
        putFieldText(field, line < lines.size() ? std::string_view(lines[line]) : "");
        ++line;
    }
    return runMessageWindow(engine, set, name);
}

// With width 10, "C:\GAMES\ABC" (12 characters) becomes "...MES\ABC": three dots and the last 7
// characters. At width 3 or less there is no room for dots and text.
std::string endOfText(std::string_view text, std::size_t width) {
    if (text.size() <= width) return std::string(text);
    if (width <= 3) return std::string(text.substr(text.size() - width));
    return "..." + std::string(text.substr(text.size() - (width - 3)));
}

void putFieldText(FieldEntry& field, std::string_view text) {
    std::fill(field.buffer.begin(), field.buffer.end(), static_cast<std::uint8_t>(' '));
    for (std::size_t i = 0; i < text.size() && i < field.buffer.size(); ++i)
        field.buffer[i] = static_cast<std::uint8_t>(text[i] == '\0' ? ' ' : text[i]);
}

std::vector<std::string> windowTextLines(const ScreenRecord& record) {
    std::vector<std::string> rows;
    for (int row = 1; row <= record.height(); ++row) {
        std::string text = record.textRow(row);
        // Fields with a buffer show it over the text.
        for (const auto& f : record.fields) {
            if (f.buffer.empty() || row < f.row || row >= f.row + f.height) continue;
            // Rows of a field lie width + extraStride bytes apart: with 10 and 2, the second row
            // starts at byte 12.
            std::size_t offset = static_cast<std::size_t>(row - f.row) * (f.width + f.extraStride);
            for (int c = 0; c < f.width; ++c) {
                std::size_t index = offset + static_cast<std::size_t>(c);
                int column = f.column + c;
                // Columns count from 1; parts of a field outside the window are skipped, which
                // keeps the index into text in range.
                if (column < 1) continue;
                if (column > record.width()) break;
                text[static_cast<std::size_t>(column - 1)] =
                    static_cast<char>(index < f.buffer.size() ? f.buffer[index] : ' ');
            }
        }
        rows.push_back(text);
    }
    return plainWindowLines(rows);
}

std::vector<std::string> windowTextLines(ScreenSet set, std::string_view name) {
    const ScreenRecord* record = linkedScreen(set, name);
    if (!record) return {};
    return windowTextLines(*record);
}
