/*
 * Input is played back from a queue of steps, and the cells are read back as UTF-8 text. The push
 * methods append to script_, while waitInput and pollKey take from its front, so events arrive in
 * the order they were pushed. A snapshot step is carried out inside waitInput and is not handed to
 * the caller.
 */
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
    // Counts calls, not steps: one call may pass several snapshots and skipped clicks.
    ++waits_;
    while (!script_.empty()) {
        Step step = script_.front();
        script_.pop_front();
        InputEvent event = step.event;
        if (step.snapshot) {
            Snapshot snapshot;
            for (int r = 1; r <= kScreenRows; ++r) {
                snapshot.rows.push_back(rowText(r));
                for (int c = 1; c <= kScreenColumns; ++c)
                    snapshot
                        .attributes[static_cast<std::size_t>((r - 1) * kScreenColumns + c - 1)] =
                        attributeAt(r, c);
            }
            snapshot.cursor = cursor();
            snapshots_.push_back(std::move(snapshot));
            continue;
        }
        // A click needs both the caller's permission and a mouse. Otherwise it is used up, not
        // kept for a later wait.
        if (event.type == InputEvent::Type::Click && !(mouseAllowed && mouse_)) continue;
        return event;
    }
    return InputEvent::closedEvent();
}

// Looks only at the front step. A click or snapshot there stays queued and hides the keys behind
// it until waitInput takes it.
std::optional<KeyCode> ScriptedTerminal::pollKey() {
    if (script_.empty() || script_.front().snapshot ||
        script_.front().event.type != InputEvent::Type::Key)
        return std::nullopt;
    KeyCode key = script_.front().event.key;
    script_.pop_front();
    return key;
}

std::string ScriptedTerminal::Snapshot::textAt(int row, int column, int count) const {
    if (row < 1 || row > static_cast<int>(rows.size())) return {};
    // Rows are UTF-8: step over whole characters.
    const std::string& line = rows[static_cast<std::size_t>(row - 1)];
    std::size_t at = 0;
    auto skip = [&](int characters) {
        while (characters > 0 && at < line.size()) {
            // Steps over the lead byte, then its continuation bytes (10xxxxxx): "║" has three
            // bytes but counts as one character.
            ++at;
            while (at < line.size() && (static_cast<unsigned char>(line[at]) & 0xC0) == 0x80) ++at;
            --characters;
        }
    };
    // Column 1 skips nothing; a column past the end leaves `at` at the line's size, and the result
    // is empty.
    skip(column - 1);
    std::size_t start = at;
    skip(count);
    return line.substr(start, at - start);
}

std::string ScriptedTerminal::Snapshot::text() const {
    std::string all;
    for (const auto& row : rows) all += row + "\n";
    return all;
}
