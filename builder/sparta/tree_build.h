// The tree build: every image of the SpartaDOS family, either a whole
// directory tree on one image or the files of one directory on numbered
// images.
#pragma once

#include <cstdint>
#include <span>

#include "build/density.h"
#include "frontend/build_session.h"
#include "frontend/build_settings.h"

enum class TreeBuildResult { Done, Cancelled };

/// What the build options step has settled for a tree build.
struct TreeBuildOptions {
    const DensitySpec* density = nullptr;  ///< the density chosen
    char dosLetter = 'S';                  ///< B, S, X or Y
    bool writeDosFiles = false;            ///< the "Write DOS Files" box
    bool useSpartaMain = false;            ///< the "Use MAIN dir in SpartaDos" box
    /// The destination browser's current list (24-byte entries, the
    /// subdirectory entries at its head); empty in a command-line run.
    std::span<const std::uint8_t> destinationList{};
};

/// Runs the questions, the analysis and the build. `cancelled` sends the
/// build options step back to its density dialog; a build that stopped on
/// an I/O error returns `done` (the session's report says it failed).
TreeBuildResult treeBuild(BuildSettings& settings, const TreeBuildOptions& options,
                          BuildSession& session);
