// A terminal for tests: keys and clicks come from a list, the cells can be
// read back as text.
#pragma once

#include <array>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "platform/terminal.h"

class ScriptedTerminal : public Terminal {
  public:
    explicit ScriptedTerminal(bool mouse = true) : mouse_(mouse) {}

    void pushKey(KeyCode key) { script_.push_back({InputEvent::keyEvent(key), false}); }
    /// A command key (kind 0) by its code.
    void pushCommand(std::uint8_t code) { pushKey(KeyCode::command(code)); }
    /// Printable characters, one key each (code page 437 bytes).
    void pushText(std::string_view text);
    /// A left-button press on the cell (row, column), 1-based.
    void pushClick(int row, int column) {
        script_.push_back({InputEvent::clickEvent(row, column), false});
    }

    /// Takes a snapshot of the screen when the script gets there (the next
    /// wait for input), then goes on with the next event.
    void pushSnapshot() { script_.push_back({{}, true}); }

    /// What the screen showed at a snapshot.
    struct Snapshot {
        std::vector<std::string> rows;  ///< 25 rows of 80 characters, UTF-8
        std::array<std::uint8_t, kScreenRows * kScreenColumns> attributes{};
        CursorPosition cursor;
        /// The attribute of the cell (row, column), 1-based.
        std::uint8_t attributeAt(int row, int column) const {
            return attributes[static_cast<std::size_t>((row - 1) * kScreenColumns + column - 1)];
        }
        /// Characters `column` to `column + count - 1` of `row`, UTF-8.
        std::string textAt(int row, int column, int count) const;
        std::string text() const;
    };
    const std::vector<Snapshot>& snapshots() const { return snapshots_; }

    /// Events not yet taken.
    std::size_t remaining() const { return script_.size(); }
    /// How often a wait for input happened.
    int waits() const { return waits_; }
    /// Areas announced with windowDrawn, in order.
    const std::vector<CellRect>& drawnWindows() const { return drawn_; }

    /// Row `row` (1-based) as UTF-8, 80 characters.
    std::string rowText(int row) const;
    /// The part of a row from `column`, `count` characters, as UTF-8.
    std::string textAt(int row, int column, int count) const;
    /// All 25 rows, each followed by a line feed.
    std::string screenText() const;
    std::uint8_t attributeAt(int row, int column) const { return cell(row, column).attribute; }

    void windowDrawn(const CellRect& area) override { drawn_.push_back(area); }
    /// The next scripted event; clicks are skipped when the mouse may not be
    /// used; Closed when the script is used up.
    InputEvent waitInput(bool mouseAllowed) override;
    std::optional<KeyCode> pollKey() override;
    bool mousePresent() const override { return mouse_; }

  private:
    bool mouse_;
    struct Step {
        InputEvent event;
        bool snapshot = false;  ///< take a snapshot instead of giving an event
    };
    std::deque<Step> script_;
    std::vector<CellRect> drawn_;
    std::vector<Snapshot> snapshots_;
    int waits_ = 0;
};
