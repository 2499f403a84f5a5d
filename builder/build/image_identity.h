// Telling the images a build writes from the source files it reads: a
// destination that is also a source directory may hold a file that an image
// of the build replaces, and that file is then no source of the build.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "build/density.h"
#include "frontend/build_session.h"

/// The device and inode of a host file.
using HostFileId = std::pair<std::uint64_t, std::uint64_t>;

/// The identity of the host file at `hostPath`; none when it cannot be taken.
std::optional<HostFileId> hostFileId(const std::string& hostPath);

/// Names the source file at `hostPath` in the report as left out because an
/// image of this build replaces it.
void noteReplacedByImage(BuildReport& report, const std::string& hostPath);

/// The first image path of a build that is one of its own source files and
/// not an image of the kind the build writes (a file whose name ends in the
/// kind's extension, ".ATR" or ".XFD" in any case, is taken for an image of
/// an earlier build, which the new one replaces and leaves out as a
/// source). `imagePath(n)` gives the host path of the build's n-th image,
/// n from 1 to `imageCount`; none when no image path is such a file.
std::optional<std::string> imagePathOverSource(
    const std::vector<std::string>& sourceHostPaths, ContainerKind kind, std::uint32_t imageCount,
    const std::function<std::string(std::uint32_t)>& imagePath);

/// The message of a build refused because its image `hostPath` is one of
/// its source files.
std::string imageOverSourceMessage(const std::string& hostPath);

/// Says that a build was refused because its image `hostPath` is one of its
/// source files: a command-line run in the summary, an interactive one in
/// the NOIMAGE window of `set` before the browser comes back.
void reportImageOverSource(BuildSession& session, ScreenSet set, bool interactive,
                           const std::string& hostPath);
