// Code page 437 and its Unicode equivalents, for showing the cell screen on
// a Unicode terminal and for writing screen pictures in the source as UTF-8.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// The Unicode character shown for a code page 437 byte. The control range
/// shows the PC's graphic characters (0x18 is an up arrow); 0x00 shows as a
/// blank.
char32_t cp437ToUnicode(std::uint8_t character);

/// The code page 437 byte for a Unicode character, when there is one.
std::optional<std::uint8_t> unicodeToCp437(char32_t character);

/// Appends the UTF-8 form of `character`.
void appendUtf8(std::string& out, char32_t character);

/// Decodes UTF-8 into code points; false on a malformed sequence.
bool decodeUtf8(std::string_view text, std::vector<char32_t>& out);

/// Code page 437 bytes as UTF-8.
std::string cp437ToUtf8(std::string_view cp437);

/// UTF-8 as code page 437 bytes; nothing when the text is not valid UTF-8
/// or holds a character that code page 437 lacks.
std::optional<std::string> utf8ToCp437(std::string_view utf8);

/// The readable lines of a window's rows (code page 437): frame characters
/// become blanks, each line is trimmed, blank lines are left out. The result
/// is UTF-8.
std::vector<std::string> plainWindowLines(const std::vector<std::string>& cp437Rows);
