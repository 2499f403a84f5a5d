// The terminal of an interactive run: curses (ncursesw) for the output, the
// process's own input bytes decoded by InputDecoder for keys and mouse.
#pragma once

#include <memory>

#include "platform/terminal.h"
#include "platform/terminal_input.h"

class CursesTerminal : public Terminal {
  public:
    /// Starts curses on standard input and output; null when the terminal
    /// cannot be driven (unknown terminal type).
    static std::unique_ptr<CursesTerminal> open();
    ~CursesTerminal() override;

    void present() override;
    InputEvent waitInput(bool mouseAllowed) override;
    std::optional<KeyCode> pollKey() override;
    bool mousePresent() const override { return true; }

  private:
    CursesTerminal() = default;
    bool largeEnough() const;
    /// Takes over a changed terminal size; true when it changed.
    bool followSize();
    void showTooSmall();
    /// Reads what the terminal sent, waiting at most `timeoutMs`: the
    /// number of bytes read, 0 when none came, -1 when input has ended.
    int readInput(int timeoutMs);
    std::optional<InputEvent> nextEvent(bool mouseAllowed, bool wait);

    InputDecoder decoder_;
    bool closed_ = false;
    bool utf8_ = true;
    bool colours16_ = false;
    bool colours_ = false;
};

/// The colour pair number of a PC attribute and whether the foreground
/// needs bold, for a terminal with 16 colours (`colours16`) or 8.
struct CursesColour {
    short pair = 0;
    short foreground = 0;
    short background = 0;
    bool bold = false;
};
CursesColour cursesColourFor(std::uint8_t attribute, bool colours16);
