// The image file of a writable mount, held against other writers: an
// exclusive advisory lock (flock) on the file, which unpak's changes and a
// second mount respect, and the file's identity (device, inode, size,
// modification time) as last read or written, so that a program that takes
// no lock and replaces or rewrites the image is noticed before a write-back
// would silently undo its change.
//
// A write-back replaces the image by a new file; renew() locks that one.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "hostfile/host_file.h"

namespace unpakfs {

class ImageGuard {
  public:
    enum class Taken {
        kLocked,  ///< the lock is held
        kBusy,    ///< another mount or program holds it
        kFailed,  ///< the image could not be opened (`error` says why)
    };

    /// Opens `path` and takes the lock without waiting. A file system that
    /// keeps no locks counts as locked: the identity checks remain.
    Taken take(const std::string& path, std::string& error);

    /// Whether the image file is still the one held, unchanged since take()
    /// or renew(); `why` says what happened when it is not.
    bool unchanged(std::string& why) const;

    /// After this process replaced the image: locks and remembers the new
    /// file. A new file that another program locked first stays unheld, and
    /// the next unchanged() sees that program's change.
    void renew();

    /// After this process wrote into the image file itself (a partition of
    /// a hard disk): its new size and time are this process's own.
    void wroteInPlace();

    /// The names the image file has besides the one held (hard links),
    /// which a write-back leaves on the old file; 0 when unknown.
    std::uint64_t otherLinks() const;

  private:
    static bool sameFile(const struct stat& a, const struct stat& b);
    /// Opens the image by its name in `directory_`, takes the lock without
    /// waiting (kLocked too where the file system keeps no locks) and
    /// gives the opened file's identity in `st`.
    Taken lockImage(hostfile::Fd& file, struct stat& st, std::string& error) const;

    hostfile::Fd directory_;  ///< the image's directory, a daemon's working directory being "/"
    std::string name_;        ///< the image's name in it
    hostfile::Fd file_;       ///< the image as locked
    struct stat held_ {};     ///< its identity when locked or last written
};

}  // namespace unpakfs
