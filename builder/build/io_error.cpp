#include "build/io_error.h"

#include <algorithm>

#include "frontend/window.h"

std::string pathMessage(std::string_view verb, std::string_view path) {
    std::string message(verb);
    message += ' ';
    message += path.substr(0, std::min<std::size_t>(path.size(), 32));
    return message;
}

void showIoError(BuildSession& session, ScreenSet set, std::string_view message) {
    session.report().failed = true;
    ScreenRecord* record = linkedScreen(set, "ERROR2");
    if (!record) return;
    for (FieldEntry& field : record->fields) {
        if (field.buffer.empty()) continue;
        std::fill(field.buffer.begin(), field.buffer.end(), static_cast<std::uint8_t>(' '));
        for (std::size_t i = 0; i < message.size() && i < field.buffer.size(); ++i)
            field.buffer[i] = static_cast<std::uint8_t>(message[i]);
        break;
    }
    runMessageWindow(session.screen(), set, "ERROR2");
}
