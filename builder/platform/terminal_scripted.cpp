#include "platform/terminal_scripted.h"

#include "platform/terminal_cp437.h"

void ScriptedTerminal::pushText(std::string_view text) {
    for (char c : text) pushKey(KeyCode::printable(static_cast<std::uint8_t>(c)));
}

std::string ScriptedTerminal::rowText(int row) const {
    return textAt(row, 1, kScreenColumns);
}

std::string ScriptedTerminal::textAt(int row, int column, int count) const {
    std::string cp437;
    for (int c = column; c < column + count; ++c) {
        cp437 += static_cast<char>(cell(row, c).character);
    }
    return cp437ToUtf8(cp437);
}

std::string ScriptedTerminal::screenText() const {
    std::string text;
    for (int r = 1; r <= kScreenRows; ++r) text += rowText(r) + "\n";
    return text;
}

InputEvent ScriptedTerminal::waitInput(bool mouseAllowed) {
    ++waits_;
    while (!script_.empty()) {
        InputEvent event = script_.front();
        script_.pop_front();
        if (event.type == InputEvent::Type::Click && !(mouseAllowed && mouse_)) continue;
        return event;
    }
    return InputEvent::closedEvent();
}

std::optional<KeyCode> ScriptedTerminal::pollKey() {
    if (script_.empty() || script_.front().type != InputEvent::Type::Key) return std::nullopt;
    KeyCode key = script_.front().key;
    script_.pop_front();
    return key;
}
