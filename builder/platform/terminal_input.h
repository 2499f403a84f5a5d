// Turns the bytes a terminal sends into key codes and left-button presses:
// control characters, UTF-8 text, xterm/VT escape sequences for the
// function and cursor keys, and xterm mouse reports (SGR and the older
// three-byte form). Pure: the caller feeds bytes and tells when the Esc
// delay has passed without more bytes.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "platform/terminal.h"

class InputDecoder {
  public:
    /// Adds one byte from the terminal.
    void feed(std::uint8_t byte);
    /// The Esc delay passed with no further byte: a lone Esc becomes the
    /// Esc key, an unfinished sequence is given up as Esc followed by its
    /// remaining bytes taken one by one.
    void expire();
    /// True while an unfinished sequence waits for more bytes (the caller
    /// then waits only the Esc delay before calling expire()).
    bool pending() const { return !buffer_.empty(); }
    /// The next decoded key or press, in arrival order.
    std::optional<InputEvent> take();

  private:
    enum class Scan { NeedMore, Done };
    Scan scan();
    Scan scanEscape();
    Scan scanCsi();
    Scan scanUtf8();
    void finishCsi(const std::string& params, char final);
    void emitKey(KeyCode key) { ready_.push_back(InputEvent::keyEvent(key)); }

    std::string buffer_;
    std::deque<InputEvent> ready_;
};

/// The key code of Alt with a letter (PC scan code + 0x20), 0 for others.
std::uint8_t altLetterCode(char letter);
