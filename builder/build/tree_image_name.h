// The name of an image that holds a whole tree: the source directory's
// own name, or for SpartaDOS the volume name chosen for it. Shared by the
// SpartaDOS whole-tree build and the MYDOS folder build.
#pragma once

#include <array>
#include <string_view>

/// The default volume name of a source specification: the directory's own
/// name (8 characters, ending early at a blank or a backslash), or in a
/// drive root the text after the backslash.
std::array<char, 8> defaultVolumeName(std::string_view sourceSpec);
/// The volume name that names the whole-tree image: `chosen`, unless it
/// cannot name a file (blank, hidden, or holding "*", "?", "/", "\\" or
/// ":"), as the default of a drive root ("*.*") cannot. Then the source
/// directory's own name, or "ROOT" for a drive root.
std::array<char, 8> imageVolumeName(const std::array<char, 8>& chosen, std::string_view sourceSpec);
