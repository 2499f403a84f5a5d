// The flat build: the plain files of one directory onto as many DOS 2.5 or
// MYDOS images as they need, numbered 001, 002, ...
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "build/density.h"
#include "build/image_path.h"
#include "frontend/build_session.h"
#include "frontend/build_settings.h"

/// What the build options step has settled for a flat build.
struct FlatBuildOptions {
    const DensitySpec* density = nullptr;
    char dosLetter = 'D';  ///< D DOS 2.5; M and O MYDOS
    bool writeDosFiles = false;
    bool writeDupSys = false;
    bool bestFit = false;
    /// MENU.SYS and the menu's boot sectors on every image, in the place of
    /// the DOS files (menuboot/).
    bool menu = false;
    /// The first image gets this number plus one.
    std::uint32_t firstDiskNumber = 0;
    /// The source file list in the data form (24-byte entries, in name
    /// order, ended by an entry whose first byte is zero). The build marks
    /// the entries it has dealt with.
    std::span<std::uint8_t> fileList{};
};

/// Runs the build; returns when it is done or stopped. Errors are shown in
/// ERROR2 and mark the session's report as failed; the images finished go
/// into the report.
void runFlatBuild(const BuildSettings& settings, const FlatBuildOptions& options,
                  BuildSession& session);
