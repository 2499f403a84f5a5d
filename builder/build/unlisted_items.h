// What the DOS view of a source directory leaves out without a word: items
// that are not regular files (FIFOs, sockets, devices), broken links and
// links that lead back to their own directory or above it. A build names
// each of them as left out.
#pragma once

#include <string>
#include <vector>

#include "frontend/build_session.h"

/// The host paths of the items of `hostDirectory` (in name order) whose
/// names are not hidden and that match the DOS mask `mask` in capitals, but
/// that the directory's DOS view does not list: FIFOs, sockets, devices,
/// broken links and link loops. Links to directories that the view leaves
/// out (a link to the directory itself or to one above it) count only with
/// `directories`, for builds that walk subdirectories.
std::vector<std::string> unlistedItems(const std::string& hostDirectory, const std::string& mask,
                                       bool directories);

/// Names each unlisted item of `hostDirectory` in the report's notes:
/// "left out: PATH (not a regular file)".
void noteUnlistedItems(BuildReport& report, const std::string& hostDirectory,
                       const std::string& mask, bool directories);
