// PC names to Atari directory names: an 8-character name and a
// 3-character extension, blank-filled, with the characters that are not
// put into Atari names replaced by "_".
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

struct AtariName {
    std::array<char, 8> name{};
    std::array<char, 3> extension{};
};

/// The byte as it goes into an Atari name: one of "!#$%&_-()'?~^" or of
/// 0xB3, 0xF1, 0x60, 0xF8, 0xF7, 0x40, 0x2E becomes "_", any other byte
/// stays as it is.
std::uint8_t atariNameCharacter(std::uint8_t c);

/// The Atari name of a PC name in 8.3 form ("MY-FILE.$$$" gives "MY_FILE "
/// and "___"): up to 8 characters before the first ".", up to 3 after it.
/// The name ends at its end or at a zero byte.
AtariName atariNameOf(std::string_view pcName);
