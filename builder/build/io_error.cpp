#include "build/io_error.h"

#include <algorithm>

#include "frontend/window.h"

std::string pathMessage(std::string_view verb, std::string_view path) {
    std::string message(verb);
    message += ' ';
    message += path.substr(0, std::min<std::size_t>(path.size(), 32));
    return message;
}

namespace {

void putLine(FieldEntry& field, std::string_view text) {
    std::fill(field.buffer.begin(), field.buffer.end(), static_cast<std::uint8_t>(' '));
    for (std::size_t i = 0; i < text.size() && i < field.buffer.size(); ++i)
        field.buffer[i] = static_cast<std::uint8_t>(text[i]);
}

}  // namespace

std::string endOfText(std::string_view text, std::size_t width) {
    if (text.size() <= width) return std::string(text);
    if (width <= 3) return std::string(text.substr(text.size() - width));
    return "..." + std::string(text.substr(text.size() - (width - 3)));
}

void showIoError(BuildSession& session, ScreenSet set, std::string_view message,
                 std::string_view detail) {
    session.report().failed = true;
    ScreenRecord* record = linkedScreen(set, "ERROR2");
    if (!record) return;
    // The message field, then the detail line below it.
    std::size_t line = 0;
    for (FieldEntry& field : record->fields) {
        if (field.buffer.empty()) continue;
        if (line == 0) {
            putLine(field, message);
        } else {
            putLine(field, endOfText(detail, field.buffer.size()));
            break;
        }
        ++line;
    }
    runMessageWindow(session.screen(), set, "ERROR2");
}
