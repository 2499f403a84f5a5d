// Key codes as the screens see them: one kind byte and one code byte.
// Printable characters (0x20 and above) have kind 1 and the character as
// code; command keys have kind 0 and either their control character
// (below 0x20) or the PC keyboard scan code plus 0x20.
#pragma once

#include <cstdint>

struct KeyCode {
    std::uint8_t kind = 0;  ///< 1 printable character, 0 command key
    std::uint8_t code = 0;  ///< character, control character or scan code + 0x20

    static constexpr KeyCode printable(std::uint8_t character) { return KeyCode{1, character}; }
    static constexpr KeyCode command(std::uint8_t code) { return KeyCode{0, code}; }

    constexpr bool isPrintable() const { return kind == 1; }
    friend constexpr bool operator==(KeyCode, KeyCode) = default;
};

/// Codes of the command keys (kind 0).
namespace keycode {
constexpr std::uint8_t kBackspace = 0x08;
constexpr std::uint8_t kTab = 0x09;
constexpr std::uint8_t kEnter = 0x0D;
constexpr std::uint8_t kEsc = 0x1B;
constexpr std::uint8_t kCtrlA = 0x01;  ///< Ctrl+A .. Ctrl+Z are 0x01 .. 0x1A
constexpr std::uint8_t kCtrlZ = 0x1A;
constexpr std::uint8_t kShiftTab = 0x2F;
constexpr std::uint8_t kF1 = 0x5B;
constexpr std::uint8_t kF2 = 0x5C;
constexpr std::uint8_t kF3 = 0x5D;
constexpr std::uint8_t kF4 = 0x5E;
constexpr std::uint8_t kF5 = 0x5F;
constexpr std::uint8_t kF6 = 0x60;
constexpr std::uint8_t kF7 = 0x61;
constexpr std::uint8_t kF8 = 0x62;
constexpr std::uint8_t kF9 = 0x63;
constexpr std::uint8_t kF10 = 0x64;
constexpr std::uint8_t kHome = 0x67;
constexpr std::uint8_t kUp = 0x68;
constexpr std::uint8_t kPgUp = 0x69;
constexpr std::uint8_t kLeft = 0x6B;
constexpr std::uint8_t kRight = 0x6D;
constexpr std::uint8_t kEnd = 0x6F;
constexpr std::uint8_t kDown = 0x70;
constexpr std::uint8_t kPgDn = 0x71;
constexpr std::uint8_t kIns = 0x72;
constexpr std::uint8_t kDel = 0x73;
constexpr std::uint8_t kF11 = 0xA5;
constexpr std::uint8_t kF12 = 0xA6;
/// In a key list: the single code 0xFF means "any key".
constexpr std::uint8_t kAnyKey = 0xFF;
}  // namespace keycode
