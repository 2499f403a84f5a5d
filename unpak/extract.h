// Extraction of a volume's files into a host directory.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "filesystems/volume.h"

namespace unpak {

struct ExtractSettings {
    bool force = false;      ///< replace files that exist
    bool lowerCase = false;  ///< lower-case host names
    std::string mask;        ///< only files whose Atari name matches; empty: all
};

struct ExtractReport {
    std::size_t filesWritten = 0;
    std::vector<std::string> errors;  ///< one line each; any makes the run fail
    std::vector<std::string> notes;   ///< one line each; informative only
};

/// Writes every file of `volume` (matching the mask) under `directory`,
/// which is created when missing; subdirectories become directories. The
/// walk goes down from `directory` with directory descriptors, never
/// through path strings, and symbolic links met on the way are neither
/// followed nor replaced, so nothing lands outside `directory`, not even
/// when a directory is swapped for a link during the run. Host names are
/// made safe (names.h); every entry written under another name than its
/// own is named in a note, every file left out under a directory that could
/// not be made in an error. A file is written under a temporary name and
/// renamed when whole, so an interrupted write never leaves a file under
/// its real name. Files whose chain breaks are written up to the break and
/// reported as errors. Dates the volume keeps become modification times.
ExtractReport extractVolume(const atarifs::Volume& volume, const std::filesystem::path& directory,
                            const ExtractSettings& settings);

}  // namespace unpak
