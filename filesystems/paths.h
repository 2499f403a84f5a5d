// Paths inside a disk image, as the editors and the listing tools take them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace atarifs {

/// The components of a path in capitals ("games/pac.com" gives "GAMES",
/// "PAC.COM"); empty ones (a leading, trailing or doubled "/") dropped.
std::vector<std::string> splitPath(std::string_view path);

}  // namespace atarifs
