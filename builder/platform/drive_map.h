// The drive letters of the builder and the host directories behind them.
//
// The default map puts the user's home directory on C:, the root directory
// on D: and the other mounted real file systems on E: onwards: media mounts
// (under /media, /run/media and /mnt) first, then the rest in mount order;
// pseudo file systems and the read-only images of snap packages under
// /snap are left out. TREEPAK_DRIVES ("C=/home/ann;D=/media/usb;A=/mnt/floppy") replaces
// the whole map.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

/// One line of a mount table (/proc/self/mounts), octal escapes decoded.
struct MountEntry {
    std::string source;
    std::string mountPoint;
    std::string type;
};

/// Parses the text of a mount table; malformed lines are skipped.
std::vector<MountEntry> parseMounts(std::string_view text);

/// Whether a mounted file system holds user files; proc, sysfs, cgroup,
/// devpts and the like, tmpfs under /run or /dev, and squashfs and other
/// read-only image mounts under /snap do not.
bool isRealFileSystem(const MountEntry& entry);

class DriveMap {
  public:
    /// Parses a TREEPAK_DRIVES value: items "L=path" separated by ";". The
    /// letter may be typed in either case; empty and malformed items are
    /// skipped, a later item for the same letter wins.
    static DriveMap parse(std::string_view spec);
    /// The default map for a home directory and the text of a mount table.
    /// Mount points that are not directories (checked on the host) or that
    /// duplicate an earlier drive are left out.
    static DriveMap defaults(const std::string& home, std::string_view mountsText);
    /// TREEPAK_DRIVES when it is set, else the default map of $HOME (or the
    /// password database's home) and /proc/self/mounts.
    static DriveMap fromEnvironment();

    /// Whether `letter` (either case) stands for a directory.
    bool isMapped(char letter) const;
    /// The host directory of a mapped letter, empty for others.
    const std::string& hostDirectory(char letter) const;
    void set(char letter, std::string hostDirectory);
    /// The mapped letters in order A to Z, in capitals.
    std::string letters() const;
    bool empty() const { return letters().empty(); }

  private:
    std::array<std::string, 26> directories_;
};

/// $HOME, or the password database's home directory when it is not set.
std::string homeDirectory();

/// The map of this process, made once from the environment on first use.
const DriveMap& processDriveMap();

}  // namespace platform
