// Key codes by name, for the key lists of the screen records ("Esc",
// "Enter", "F1", "Up", "Ctrl+A", "Any").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/terminal_keys.h"

/// The code of a command key named as in the key lists: Backspace, Tab,
/// Enter, Esc, Shift-Tab, F1..F12, Home, End, Up, Down, Left, Right, PgUp,
/// PgDn, Ins, Del, Ctrl+A..Ctrl+Z, and Any (0xFF, "any key").
std::optional<std::uint8_t> keyCodeByName(std::string_view name);

/// The name of a command key code; "0xNN" for codes without a name.
std::string keyName(std::uint8_t code);

/// Whether a key ends a run with this exit-key list: only command keys
/// (kind 0) match; the list {0xFF} matches every key.
bool keyListMatches(const std::vector<std::uint8_t>& list, KeyCode key);
bool isAnyKeyList(const std::vector<std::uint8_t>& list);
