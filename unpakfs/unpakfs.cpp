#include "unpakfs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include "diskimage/apt_image.h"
#include "diskimage/disk_store.h"
#include "diskimage/image_file.h"
#include "fuse_mount.h"
#include "hard_disk.h"
#include "hostfile/host_file.h"
#include "image_guard.h"
#include "mounted_disk.h"
#include "options.h"

namespace unpakfs {

int runUnpakfs(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    Options options;
    std::string error;
    switch (parseOptions(args, options, error)) {
        case ParseResult::kHelp:
            out << usageText();
            return 0;
        case ParseResult::kVersion:
            out << versionText();
            return 0;
        case ParseResult::kError:
            err << "unpakfs: " << error << "\n";
            return 1;
        case ParseResult::kRun:
            break;
    }
    const std::string& path = options.image;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        err << "unpakfs: " << path << ": no such image file\n";
        return 1;
    }
    if (!S_ISREG(st.st_mode)) {
        err << "unpakfs: " << path << ": not a regular file\n";
        return 1;
    }
    const bool hardDisk = diskimage::AptImage::isApt(path);
    if (options.partition != 0 && !hardDisk) {
        err << "unpakfs: " << path
            << ": not a partitioned hard disk (APT); -o partition= is for those\n";
        return 1;
    }
    // Reasons to serve the disk without changing it, said before the mount.
    std::string why;
    bool readOnlyImage = false;
    if (!options.readOnly) {
        // A write-back renames a new file over the image: the image and
        // its directory must let it.
        const hostfile::Status replaceable = hostfile::checkReplaceable(path);
        if (replaceable.error == hostfile::kReadOnly)
            readOnlyImage = true;
        else if (!replaceable)
            why = "the image file cannot be replaced (" + replaceable.reason() + ")";
    }
    // Locked before it is read, so that what is read is what a write-back replaces.
    auto guard = std::make_unique<ImageGuard>();
    if (!options.readOnly && !readOnlyImage && why.empty()) {
        switch (guard->take(path, error)) {
            case ImageGuard::Taken::kLocked:
                break;
            case ImageGuard::Taken::kBusy:
                why = "the image is in use by another mount or program";
                break;
            case ImageGuard::Taken::kFailed:
                why = "the image file cannot be locked: " + error;
                break;
        }
    }
    std::unique_ptr<MountedTree> disk;
    if (hardDisk) {
        // Its blocks are read and written in place: no second reading to
        // compare, the lock keeps other writers out.
        const bool readOnly = options.readOnly || readOnlyImage || !why.empty();
        disk = openHardDisk(options, readOnly, !readOnly, st.st_mtime, err);
        if (!disk) return 1;
    } else {
        diskimage::LoadFailure failure = diskimage::LoadFailure::kNone;
        std::unique_ptr<diskimage::ImageFile> image = diskimage::ImageFile::load(
            path, {.autoRepair = options.autoRepair, .holdDirectory = true}, error, &failure);
        if (!image) {
            err << "unpakfs: " << path << ": " << error << "\n";
            if (failure == diskimage::LoadFailure::kNeedsRepair)
                err << "unpakfs: " << path
                    << ": mount it with -o autorepair to repair it as imorph -a does (the repair "
                       "reaches the file with the first write-back), or repair it with imorph\n";
            return 1;
        }
        std::string changedWhy;
        if (!options.readOnly && !readOnlyImage && why.empty() && !guard->unchanged(changedWhy))
            why = "the image file changed while it was read";
        const bool readOnly = options.readOnly || readOnlyImage || !why.empty();
        auto single = MountedDisk::open(
            std::make_unique<diskimage::ImageFileStore>(std::move(image)), readOnly, st.st_mtime,
            error, why);
        if (!single) {
            err << "unpakfs: " << path << ": " << error << "\n";
            return 1;
        }
        single->strictNames(options.strictNames);
        disk = std::move(single);
    }
    // A read-only mount leaves the image to others.
    if (disk->readOnly())
        guard.reset();
    else
        disk->guard(std::move(guard));
    if (readOnlyImage) err << "unpakfs: " << path << ": read-only image\n";
    if (!why.empty()) err << "unpakfs: " << path << ": mounted read-only: " << why << "\n";
    err.flush();

    // The local time zone, which SpartaDOS dates are in, is read now: once
    // mounted, the daemon opens no host file but the image and its
    // temporary file.
    ::tzset();

    MountSettings settings;
    settings.mountPoint = options.mountPoint;
    settings.fsName = path;
    settings.foreground = options.foreground;
    settings.debug = options.debug;
    settings.options = options.mountOptions;
    settings.ownership = options.ownership;
    return serveMount(*disk, settings, path, err);
}

}  // namespace unpakfs
