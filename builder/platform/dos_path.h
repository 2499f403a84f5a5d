// DOS paths ("C:\GAMES\PACMAN.XEX") and host paths, through the drive map
// and the DOS view of each directory on the way.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/dos_view.h"
#include "platform/drive_map.h"

namespace platform {

/// Whether `text` begins with a drive letter, a colon and a backslash.
bool isDosPath(std::string_view text);

/// The root directory of drive `letter` in DOS form ("C:\").
std::string driveRoot(char letter);

/// The host path of a DOS path: the drive's directory, then each component
/// (separated by backslashes or slashes) resolved through the DOS names of
/// its directory; a component that does not exist there (a file about to be
/// created) is taken as written, and so is everything behind it. "." is
/// skipped and ".." goes up, never above the drive's directory. Nothing when
/// the drive is not mapped or the text is not a DOS path.
std::optional<std::string> dosToHostPath(const DriveMap& drives, std::string_view dosPath);

/// A DOS path resolved to the host, with what the views said on the way.
struct ResolvedDosPath {
    std::string hostPath;
    /// The host directory that holds the last component (the drive's
    /// directory for the root itself).
    std::string hostDirectory;
    /// The last component as it reached the host ("" for the root).
    std::string lastName;
    /// Every component was found in the view of its directory: the path
    /// names what the listings show.
    bool shown = false;
    /// Every component but the last was found: `hostDirectory` is a
    /// directory that the listings show (or the drive's own).
    bool directoryShown = false;
    /// The view of `hostDirectory` that the last component was looked up
    /// in; set whenever `directoryShown` holds and there is a last
    /// component.
    std::shared_ptr<const DirectoryView> directoryView;
};

/// dosToHostPath with the findings of the views.
std::optional<ResolvedDosPath> resolveDosPath(const DriveMap& drives, std::string_view dosPath);

/// The DOS form of an existing host directory: the drive whose directory
/// is the longest prefix of it, then the DOS name of every further
/// component, each followed by a backslash ("C:\GAMES\"). Relative paths
/// are taken from `workingDirectory`. The path is first matched as written
/// (so a listed link to a directory elsewhere is reached through its
/// drive); only when that finds no drive are links resolved. Nothing when no drive holds it or a
/// component has no DOS name (a hidden directory).
std::optional<std::string> hostToDosDirectory(const DriveMap& drives, const std::string& hostPath,
                                              const std::string& workingDirectory);

/// The current drive and directory at start in DOS form, ending in a
/// backslash and at most `maxLength` characters: the working directory
/// when the drives reach it, else its nearest parent they reach, else the
/// root of the first mapped drive ("C:\" when there is none).
std::string currentDosDirectory(const DriveMap& drives, const std::string& workingDirectory,
                                std::size_t maxLength);

}  // namespace platform
