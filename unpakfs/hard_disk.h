// A partitioned hard disk (APT) opened for a mount: one partition alone
// (-o partition=N) or every partition with a file system, each a folder.
#pragma once

#include <ctime>
#include <memory>
#include <ostream>
#include <string>

#include "mounted_disk.h"
#include "options.h"

namespace unpakfs {

/// Opens the hard disk options.image. `readOnly`: the mount is read-only;
/// `locked`: the caller holds the image's lock. What an open did besides
/// (a rolled-back change, a partition left out or only read) is said on
/// `err`; null, the reason said there too, when nothing can be served.
std::unique_ptr<MountedTree> openHardDisk(const Options& options, bool readOnly, bool locked,
                                          std::time_t imageTime, std::ostream& err);

/// The folder of partition `number` named `name`: "1-SPARTA512", "3" for
/// none; '/' and control bytes as '_', trailing blanks cut.
std::string folderName(unsigned number, const std::string& name);

}  // namespace unpakfs
