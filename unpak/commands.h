// The commands of unpak that change an image (-a, -d, -r, -m), make a
// blank one (-n) or give a file's bytes (-p).
#pragma once

#include <functional>
#include <ostream>
#include <string>

#include "diskimage/disk_store.h"
#include "diskimage/image_file.h"
#include "filesystems/volume.h"
#include "hostfile/host_file.h"
#include "options.h"

namespace unpak {

/// An exclusive lock on the image file, taken before the image is read for
/// a change and held until it has been replaced, so that runs changing one
/// image at the same time take turns and none loses another's change.
class ImageLock {
  public:
    /// Waits for the lock on the file `path` names now (a replaced image is
    /// a new file: the lock is taken again on that one); false with
    /// `error` set when the file cannot be opened. When another holder
    /// makes it wait, `waiting` is called once first, so the wait is said.
    bool take(const std::string& path, std::string& error,
              const std::function<void()>& waiting = {});

  private:
    hostfile::Fd fd_;
};

/// -a, -d, -r or -m on the loaded image: the change is made on its sectors
/// in memory and written to the file only when every part of it succeeded
/// and the file system checks clean afterwards. Gives the exit status; what was
/// done goes to `out`, why not to `err`.
int changeImage(const Options& options, diskimage::DiskStore& image, std::ostream& out,
                std::ostream& err);

/// --fix: the allocation of the loaded image rebuilt from its files and
/// directories and written back, each change on `out`; refused (the image
/// as it was) when chains cross, loop or leave the disk, and nothing
/// written when nothing needs mending.
int fixImage(const Options& options, diskimage::DiskStore& image, std::ostream& out,
             std::ostream& err);

/// -n: a blank disk in the container IMAGE's extension names.
int newImage(const Options& options, std::ostream& out, std::ostream& err);

/// --menu: the menu boot put on the loaded DOS 2.5 or MYDOS image (MENU.SYS
/// and the boot sectors), titled with the image's name; refused, the image
/// as it was, when it boots a DOS now (DOS.SYS on it, or other boot code)
/// unless -f is given.
int menuImage(const Options& options, diskimage::DiskStore& image, std::ostream& out,
              std::ostream& err);

/// -p: the bytes of one file to `out`.
int printFile(const Options& options, const atarifs::Volume& volume, std::ostream& out,
              std::ostream& err);

}  // namespace unpak
