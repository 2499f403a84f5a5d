// Telling the images a build writes from the source files it reads: a
// destination that is also a source directory may hold a file that an image
// of the build replaces, and that file is then no source of the build.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "frontend/build_session.h"

/// The device and inode of a host file.
using HostFileId = std::pair<std::uint64_t, std::uint64_t>;

/// The identity of the host file at `hostPath`; none when it cannot be taken.
std::optional<HostFileId> hostFileId(const std::string& hostPath);

/// Names the source file at `hostPath` in the report as left out because an
/// image of this build replaces it.
void noteReplacedByImage(BuildReport& report, const std::string& hostPath);
