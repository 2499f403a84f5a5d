// Where the images of a build go on the host.
#pragma once

#include <cstdint>
#include <string>

#include "frontend/build_settings.h"
#include "platform/drive_map.h"

/// The host path of an image whose own file name is `fileName` ("001.ATR",
/// "GAMES.ATR") and that is the `number`-th image of the build (1-based).
///
/// Interactive run: the destination search specification (`imageTarget`,
/// "D:\ATARI\*.ATR") with the file name after its last backslash.
/// Command-line run: `imageTarget` is a host path as typed. When it names an
/// existing directory the image goes into it under its own file name;
/// otherwise the first image is `imageTarget` itself and the n-th (n >= 2)
/// its stem, "_", the number (three digits, more from 1000 on) and its
/// extension ("games.atr", "games_002.atr"), so that further images never
/// replace the first. The rule is buildImagePath's, shared with the flat
/// build.
/// Empty when the destination cannot be resolved.
std::string imageHostPath(const BuildSettings& settings, const platform::DriveMap& drives,
                          const std::string& fileName, std::uint32_t number);
