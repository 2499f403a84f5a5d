#include "frontend/window.h"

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

std::vector<std::string> windowTextLines(const ScreenRecord& record) {
    std::vector<std::string> rows;
    for (int row = 1; row <= record.height(); ++row) {
        std::string text = record.textRow(row);
        // Fields with a buffer show it over the text.
        for (const auto& f : record.fields) {
            if (f.buffer.empty() || row < f.row || row >= f.row + f.height) continue;
            std::size_t offset = static_cast<std::size_t>(row - f.row) * (f.width + f.extraStride);
            for (int c = 0; c < f.width; ++c) {
                std::size_t index = offset + static_cast<std::size_t>(c);
                int column = f.column + c;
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
