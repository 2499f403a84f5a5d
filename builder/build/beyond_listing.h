// What a full listing left out: a listing stops at its limit, and the
// items beyond it are named rather than dropped without a word.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/drive_map.h"

struct BeyondListing {
    std::string hostDirectory;           ///< the host directory of the listing
    std::vector<std::string> hostPaths;  ///< the items left out, in host form
};

/// The files (or, with `directories`, the subdirectories) of the directory
/// of the search specification `spec` ("C:\DIR\*.*") that match its mask but
/// are not among the first `count` 24-byte entries of `listed`. Nothing
/// when the directory has no host path.
std::optional<BeyondListing> itemsBeyondListing(const platform::DriveMap& drives,
                                                const std::string& spec,
                                                std::span<const std::uint8_t> listed,
                                                std::size_t count, bool directories);
