// Atari names on the host: safe file names and the extraction mask.
#pragma once

#include <string>
#include <string_view>

namespace unpak {

/// Text from an image made safe for a terminal: control characters,
/// DEL, bytes above 0x7E and the backslash itself become "\xHH" (ESC is
/// "\x1b"), so a name can neither move the cursor nor fake a line.
std::string escaped(std::string_view text);

/// Whether `name` ("NAME.EXT") matches `mask` with '*' (any run) and '?'
/// (any one character), letters in either case. An empty mask matches all.
bool matchesMask(const std::string& name, const std::string& mask);

}  // namespace unpak
