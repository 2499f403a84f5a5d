// Atari names on the host: safe file names and the extraction mask.
#pragma once

#include <string>

namespace unpak {

/// A host file name for an Atari name: '/', '\', control characters and
/// bytes above 0x7E become '_'; "", "." and ".." become "_", "_." and "__"
/// so nothing names the directory itself or its parent. `lowerCase` gives
/// lower-case letters.
std::string hostName(const std::string& atariName, bool lowerCase);

/// Whether `name` ("NAME.EXT") matches `mask` with '*' (any run) and '?'
/// (any one character), letters in either case. An empty mask matches all.
bool matchesMask(const std::string& name, const std::string& mask);

}  // namespace unpak
