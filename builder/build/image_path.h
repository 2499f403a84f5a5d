// Where the images of a build go: the path of each image, for DOS 2 and
// SpartaDOS builds alike.
#pragma once

#include <cstdint>
#include <string>

#include "build/density.h"
#include "frontend/build_settings.h"
#include "platform/drive_map.h"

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

/// The host path of the `number`-th image of a build, named as
/// buildImagePath names it: an interactive run's DOS path found on the
/// host, a command-line run's host path as it is. Image 1 of a command-line
/// build is IMAGE itself; a build that adds at the end of games.atr and
/// games_002.atr goes on with games_003.atr. Empty when the destination
/// cannot be resolved.
std::string imageHostPath(const BuildSettings& settings, const platform::DriveMap& drives,
                          const std::string& fileName, std::uint32_t number);

/// "001.ATR": the disk number in three digits (more from 1000 on) and the
/// kind's extension.
std::string numberedImageName(std::uint32_t diskNumber, ContainerKind kind);
