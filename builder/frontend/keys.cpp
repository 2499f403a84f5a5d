/*
 * Translates between key names and one-byte codes, and tests a pressed key against a key list.
 * Both directions search the same table first and only then compute the Ctrl+letter names, so a
 * code with a name of its own never comes back as Ctrl+letter.
 */
#include "frontend/keys.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace {

struct NamedKey {
    std::string_view name;
    std::uint8_t code;
};

constexpr std::array<NamedKey, 28> kNamedKeys = {{
    {"Backspace", keycode::kBackspace},
    {"Tab", keycode::kTab},
    {"Enter", keycode::kEnter},
    {"Esc", keycode::kEsc},
    {"Shift-Tab", keycode::kShiftTab},
    {"F1", keycode::kF1},
    {"F2", keycode::kF2},
    {"F3", keycode::kF3},
    {"F4", keycode::kF4},
    {"F5", keycode::kF5},
    {"F6", keycode::kF6},
    {"F7", keycode::kF7},
    {"F8", keycode::kF8},
    {"F9", keycode::kF9},
    {"F10", keycode::kF10},
    {"F11", keycode::kF11},
    {"F12", keycode::kF12},
    {"Home", keycode::kHome},
    {"End", keycode::kEnd},
    {"Up", keycode::kUp},
    {"Down", keycode::kDown},
    {"Left", keycode::kLeft},
    {"Right", keycode::kRight},
    {"PgUp", keycode::kPgUp},
    {"PgDn", keycode::kPgDn},
    {"Ins", keycode::kIns},
    {"Del", keycode::kDel},
    {"Any", keycode::kAnyKey},
}};

}  // namespace

std::optional<std::uint8_t> keyCodeByName(std::string_view name) {
    for (const auto& key : kNamedKeys) {
        if (key.name == name) return key.code;
    }
    // Only capitals count: Ctrl+A gives 1 and Ctrl+Z gives 26, while Ctrl+a has no code.
    if (name.size() == 6 && name.substr(0, 5) == "Ctrl+" && name[5] >= 'A' && name[5] <= 'Z') {
        return static_cast<std::uint8_t>(name[5] - 'A' + 1);
    }
    return std::nullopt;
}

std::string keyName(std::uint8_t code) {
    // Backspace, Tab and Enter are the names of Ctrl+H, Ctrl+I and Ctrl+M.
    for (const auto& key : kNamedKeys) {
        if (key.code == code) return std::string(key.name);
    }
    if (code >= 1 && code <= 26) return std::string("Ctrl+") + static_cast<char>('A' + code - 1);
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", code);
    return text;
}

// The any-key code works as a wildcard only when it stands alone; beside other keys it is an
// ordinary entry.
bool isAnyKeyList(const std::vector<std::uint8_t>& list) {
    return list.size() == 1 && list[0] == keycode::kAnyKey;
}

bool keyListMatches(const std::vector<std::uint8_t>& list, KeyCode key) {
    if (isAnyKeyList(list)) return true;
    // A typed character can carry the same code as a command key, so it has to be turned away
    // before the codes are compared.
    if (key.isPrintable()) return false;
    return std::find(list.begin(), list.end(), key.code) != list.end();
}
