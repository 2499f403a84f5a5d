// unpak on a partitioned hard-disk image (APT): the partition listing,
// and the chosen partition opened as the disk every command works on.
#pragma once

#include <memory>
#include <ostream>
#include <string>

#include "diskimage/disk_store.h"
#include "options.h"

namespace unpak {

/// Lists the partitions of the APT image options.image: number, the drive
/// it is mapped to, type, sector size, sectors, name, the file system
/// found and its free space; what is wrong with the table to `err`.
/// Gives the exit status (1 when the table had to be cut short).
int listPartitions(const Options& options, std::ostream& out, std::ostream& err);

/// The disk a command works on: options.image itself, or its partition
/// options.partition. `changes`: the command changes the disk, and the
/// caller holds the image's lock; a partition that is only read (write-
/// protected, say) is then refused. Null, the reason said on `err`, when
/// it cannot be opened; a rolled-back change is said on `err` too.
std::unique_ptr<diskimage::DiskStore> openImage(const Options& options, bool changes,
                                                std::ostream& err);

}  // namespace unpak
