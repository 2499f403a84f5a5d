// What `unpak -a` adds: host files and directories read whole before the
// image changes, each with the Atari path it goes to.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace unpak {

struct HostItem {
    std::string hostPath;   ///< as the user named it, or below it ("games/pac.com")
    std::string atariPath;  ///< below the target directory ("GAMES/PAC.COM")
    bool directory = false;
    std::uint64_t size = 0;           ///< a file's length
    std::vector<std::uint8_t> bytes;  ///< a file's contents (none when `unread`)
    std::time_t modified = 0;
};

struct HostTree {
    /// Directories before what they hold, in the order given and, within a
    /// directory, in byte order of the host names.
    std::vector<HostItem> items;
    std::vector<std::string> errors;  ///< any of them stops the run
    std::vector<std::string> notes;   ///< what was passed over, and why
    /// The files hold more than `limit` bytes in all: those past it were
    /// measured, not read, for they cannot all fit.
    bool unread = false;
};

/// The names an image's directory holds already, for a directory below the
/// one the items go to ("" for that one, "GAMES" below it); none for one
/// that is not there.
using StoredNames = std::function<std::vector<std::string>(const std::string& directory)>;

/// Reads the host `paths`. Directories are walked with descriptors from the
/// named one down, never through symbolic links: a link met inside is
/// passed over (a note), a link named on the command line is an error, and
/// so is anything that is no regular file or directory. Names beginning
/// with "." inside a directory are passed over as treepak's DOS view hides
/// them. With `directories` false (DOS 2), a directory is an error.
/// Files larger than `limit` bytes are errors (they fit on no disk); once
/// the files read hold `limit` bytes in all, the rest are only measured
/// (`unread`), so that memory stays within what a disk can take.
/// Names that are no Atari names get aliases that meet none of the
/// `stored` names of the directory they go to (atariNamesForHost()).
HostTree readHostTree(const std::vector<std::string>& paths, bool directories, std::uint64_t limit,
                      const StoredNames& stored = {});

}  // namespace unpak
