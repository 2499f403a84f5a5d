// The kernel side of a mount: libfuse's low-level requests served from a
// MountedTree (one disk, or the partitions of a hard disk), one request at a time, and the write-back of the image.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "mounted_disk.h"
#include "options.h"

namespace unpakfs {

struct MountSettings {
    std::string mountPoint;
    std::string fsName;  ///< shown in /proc/self/mounts and by df
    bool foreground = false;
    bool debug = false;
    std::vector<std::string> options;  ///< further -o options for FUSE
    Ownership ownership;               ///< the owner and modes stat shows
};

/// Mounts `disk` (read-only when it is) and serves it until it is
/// unmounted or the process gets SIGINT, SIGTERM or SIGHUP. Without
/// `foreground` the process goes into the background once the mount
/// stands. The image is saved within a second of a change, on fsync and at
/// the end. After the mount the working directory is "/". Gives the exit
/// status: 0 when the mount ran and the last save succeeded, 1 otherwise
/// (with the reason on `err`).
int serveMount(MountedTree& disk, const MountSettings& settings, const std::string& image,
               std::ostream& err);

}  // namespace unpakfs
