/*
 * Keeps a lock and a remembered stat of the image, to compare with the file before a write-back.
 * take() comes first, as it sets the directory, name and descriptor the other methods use. After a
 * save, renew() or wroteInPlace() must refresh the stat, or the next unchanged() would take this
 * process's own write for a foreign one.
 */
#include "image_guard.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

namespace unpakfs {

bool ImageGuard::sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

ImageGuard::Taken ImageGuard::lockImage(hostfile::Fd& file, struct stat& st,
                                        std::string& error) const {
    const hostfile::Status opened = hostfile::openRead(file, name_, directory_.get());
    if (!opened) {
        error = opened.reason();
        return Taken::kFailed;
    }
    int locked;
    do {
        locked = ::flock(file.get(), LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    // Other flock errors fall through and count as locked, leaving only the stat to tell of a
    // change.
    if (locked != 0 && errno == EWOULDBLOCK) return Taken::kBusy;
    if (::fstat(file.get(), &st) != 0) {
        error = hostfile::Status::fromErrno("fstat").reason();
        return Taken::kFailed;
    }
    return Taken::kLocked;
}

ImageGuard::Taken ImageGuard::take(const std::string& path, std::string& error) {
    const std::string::size_type slash = path.rfind('/');
    // The slash stays with the directory, so "/b.atr" gives "/" and "b.atr"; a path ending in a
    // slash leaves an empty name and fails below.
    const std::string directory = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    name_ = slash == std::string::npos ? path : path.substr(slash + 1);
    directory_.reset(::open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!directory_ || name_.empty()) {
        error = "cannot open the image's directory";
        return Taken::kFailed;
    }
    return lockImage(file_, held_, error);
}

bool ImageGuard::unchanged(std::string& why) const {
    struct stat named {
    }, now{};
    if (::fstatat(directory_.get(), name_.c_str(), &named, 0) != 0) {
        why = "the image file was removed or renamed by another program; not written back";
        return false;
    }
    // The descriptor shows a rewrite in place; the name shows a new file renamed over the old one.
    if (::fstat(file_.get(), &now) != 0 || !sameFile(now, held_) || !sameFile(named, held_)) {
        why =
            "the image file was changed by another program since unpakfs read it; not "
            "written back, so as not to undo that change";
        return false;
    }
    return true;
}

void ImageGuard::renew() {
    hostfile::Fd fresh;
    struct stat st {};
    std::string ignored;
    // Another program was quicker: its change will show at the next check.
    if (lockImage(fresh, st, ignored) != Taken::kLocked) return;
    // Both change together; when the lock fails, both keep to the old file, whose inode no longer
    // matches the name.
    file_ = std::move(fresh);
    held_ = st;
}

// The inode is the same, so the lock still holds and only the stat is taken anew.
void ImageGuard::wroteInPlace() {
    struct stat st {};
    if (::fstat(file_.get(), &st) == 0) held_ = st;
}

std::uint64_t ImageGuard::otherLinks() const {
    std::uint64_t others = 0;
    if (!hostfile::otherHardLinks(name_, others, directory_.get())) return 0;
    return others;
}

}  // namespace unpakfs
