// Finding a volume's entries by the paths unpak lists.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "filesystems/volume.h"

namespace unpak {

/// The node whose path is `path` ("GAMES/PAC.COM"; "/" between names, a
/// leading or trailing "/" ignored, letters in either case; a name may be
/// written as the listing shows it, "\x1b" for the byte 0x1B, "\x2f" for a
/// "/" it holds). The root for
/// an empty path; kNotFound when there is no such entry.
std::size_t findNode(const atarifs::Volume& volume, std::string_view path);

/// The nodes `pattern` names: its directories as findNode takes them, its
/// last name a mask (* and ?, matchesMask) or a plain name. In directory
/// order; empty when none.
std::vector<std::size_t> findMatching(const atarifs::Volume& volume, std::string_view pattern);

/// The path of `node` as the editors take it: each name by
/// atarifs::entryPathName(), so a name holding a "/" or "." stays one name.
std::string editorPath(const atarifs::Volume& volume, std::size_t node);

/// The path of `node` as the listing shows it (listedName() for each name,
/// cut as Volume::shownPath() cuts it).
std::string listedPath(const atarifs::Volume& volume, std::size_t node);

inline constexpr std::size_t kNotFound = static_cast<std::size_t>(-1);

}  // namespace unpak
