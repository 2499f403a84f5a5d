// The terminal of a process without one: windows are written as text lines
// to a stream (standard error), and a wait for a key is answered with Enter.
#pragma once

#include <ostream>

#include "platform/terminal.h"

class TextTerminal : public Terminal {
  public:
    explicit TextTerminal(std::ostream& out) : out_(out) {}

    /// Prints the readable lines of the area (frame left out).
    void windowDrawn(const CellRect& area) override;
    /// Enter for the first wait after a window was drawn; after that no
    /// more input comes (Closed), so a window that Enter does not end
    /// cannot wait for ever.
    InputEvent waitInput(bool mouseAllowed) override;
    std::optional<KeyCode> pollKey() override { return std::nullopt; }

  private:
    std::ostream& out_;
    bool answered_ = true;
};
