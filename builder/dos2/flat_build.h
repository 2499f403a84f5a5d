// The flat build: the plain files of one directory onto as many DOS 2.5 or
// MYDOS images as they need, numbered 001, 002, ...
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "dos2/density.h"
#include "frontend/build_session.h"
#include "frontend/build_settings.h"

/// What the build options step has settled for a flat build.
struct FlatBuildOptions {
    const DensitySpec* density = nullptr;
    char dosLetter = 'D';  ///< D DOS 2.5; M and O MYDOS
    bool writeDosFiles = false;
    bool writeDupSys = false;
    bool bestFit = false;
    /// The first image gets this number plus one.
    std::uint32_t firstDiskNumber = 0;
    /// The source file list in the data form (24-byte entries, in name
    /// order, ended by an entry whose first byte is zero). The build marks
    /// the entries it has dealt with.
    std::span<std::uint8_t> fileList{};
};

/// The path of the `number`-th image (1-based) of a build, DOS 2 or
/// SpartaDOS, whose own file name is `fileName` ("001.ATR", "GAMES.ATR").
/// Interactive run: `imageTarget` is the destination search path
/// ("D:\ATARI\*.ATR"), whose last component gives way to the file name (a
/// DOS path). Command-line run: `imageTarget` is the host path as typed: an
/// existing directory gets the file name inside; otherwise the first image
/// is the path itself and image n >= 2 is its stem, "_", the number in three
/// digits (more from 1000 on) and its extension ("games.atr",
/// "games_002.atr"). Empty when the host path is empty.
std::string buildImagePath(const BuildSettings& settings, const std::string& fileName,
                           std::uint32_t number, bool firstOfBuild);

/// The path of image number `diskNumber` (1-based). Interactive run:
/// `imageTarget` is the destination search path ("D:\ATARI\*.ATR"), whose
/// last component gives way to "001.ATR" and so on (a DOS path). Command-
/// line run: `imageTarget` is the host path as typed: an existing directory
/// gets the numbered names inside; otherwise the first image is the path
/// itself and image n >= 2 is its stem, "_", the number (three digits, more
/// from 1000 on) and its extension ("games.atr", "games_002.atr").
std::string flatImagePath(const BuildSettings& settings, ContainerKind kind,
                          std::uint32_t diskNumber, bool firstOfBuild);

/// "001.ATR": the disk number in three digits (more from 1000 on) and the
/// kind's extension.
std::string numberedImageName(std::uint32_t diskNumber, ContainerKind kind);

/// Runs the build; returns when it is done or stopped. Errors are shown in
/// ERROR2 and mark the session's report as failed; the images finished go
/// into the report.
void runFlatBuild(const BuildSettings& settings, const FlatBuildOptions& options,
                  BuildSession& session);
