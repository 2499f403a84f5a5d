// The command line of unpakfs.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace unpakfs {

/// What stat() shows as owner and permission bits, as FAT mounts set them.
struct Ownership {
    std::optional<uid_t> uid;     ///< uid=: the mounting user's when unset
    std::optional<gid_t> gid;     ///< gid=: the mounting user's group when unset
    mode_t fileMask = 0133;       ///< fmask= (umask= sets both): files show 0777 & ~mask
    mode_t directoryMask = 0022;  ///< dmask=
};

struct Options {
    std::string image;
    std::string mountPoint;
    bool readOnly = false;    ///< -o ro
    bool foreground = false;  ///< -f (and -d)
    bool debug = false;       ///< -d: FUSE's own trace of every request
    /// -o strictnames: a name the DOS cannot hold is refused (EINVAL)
    /// instead of being stored under its 8.3 name.
    bool strictNames = false;
    bool autoRepair = false;  ///< -o autorepair: repairs as imorph -a makes them
    /// -o partition=N: partition N (from 1, as unpak lists them) of a
    /// partitioned hard disk (APT) mounted alone; 0 mounts every partition,
    /// each as a folder.
    unsigned partition = 0;
    Ownership ownership;      ///< -o uid=, gid=, umask=, fmask=, dmask=
    /// The -o options that are not unpakfs's own, for FUSE ("allow_other", ...).
    std::vector<std::string> mountOptions;
};

enum class ParseResult { kRun, kHelp, kVersion, kError };

/// Parses argv[1..]; on kError `error` says what is wrong.
ParseResult parseOptions(const std::vector<std::string>& args, Options& options,
                         std::string& error);

/// The --help text.
const char* usageText();
/// "unpakfs 1.0": the program and the project's version.
std::string versionText();

}  // namespace unpakfs
