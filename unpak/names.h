// Atari names on the host: safe file names and the extraction mask.
#pragma once

#include <string>
#include <string_view>

namespace unpak {

/// Text from an image made safe for a terminal: control characters,
/// DEL, bytes above 0x7E and the backslash itself become "\xHH" (ESC is
/// "\x1b"), so a name can neither move the cursor nor fake a line.
std::string escaped(std::string_view text);

/// One name of an image as the listing shows it: escaped(), and "\x2f"
/// for a "/" it holds, so that it is not taken for a directory.
std::string listedName(std::string_view name);

/// Whether `name` ("NAME.EXT") matches `mask` with '*' (any run) and '?'
/// (any one character), letters in either case. An empty mask matches all.
bool matchesMask(const std::string& name, const std::string& mask);

/// matchesMask() for a name of an image: a mask that holds a "\" is
/// matched against the name as listed (listedName()) as well.
bool nameMatches(const std::string& name, const std::string& mask);

}  // namespace unpak
