// The images that earlier command-line builds left at the place a
// command-line build writes to, for a build that adds its images after them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "build/density.h"
#include "frontend/build_settings.h"

/// The highest image number already at a command-line run's `imageTarget`
/// (a host path as typed), named as buildImagePath names the images of a
/// build of `kind`. An existing directory: its files whose DOS names are
/// three to eight digits, a point and the kind's extension ("005.ATR").
/// Otherwise: 1 when the path itself exists, and n for each file beside it
/// named after its stem, "_", n in three or more digits and its extension
/// ("games.atr" 1, "games_004.atr" 4). 0 when there is none.
std::uint32_t highestExistingImage(const BuildSettings& settings, ContainerKind kind);

/// The images of a set already at a command-line run's `imageTarget`,
/// named as highestExistingImage counts them, whose numbers are above
/// `last`: what a build that ended at image `last` leaves of an earlier,
/// larger set. Host paths, by number.
std::vector<std::string> existingImagesAbove(const BuildSettings& settings, ContainerKind kind,
                                             std::uint32_t last);
