/*
 * Turns a hard disk image into one tree to mount: the partition asked for by itself, or a
 * PartitionedDisk with a folder for each partition that opens. Both ways run through the `open`
 * lambda, which gets a store from diskimage::openDisk and passes it to MountedDisk::open. A
 * failure there is reported on `err`; it ends the mount for a partition asked for alone, but
 * otherwise only drops that folder.
 */
#include "hard_disk.h"

#include "diskimage/apt_image.h"
#include "diskimage/disk_store.h"
#include "partitioned_disk.h"

namespace unpakfs {

// Number 2 with the name "A/B  " gives "2-A_B"; a name of blanks alone gives just "2", without the
// dash.
std::string folderName(unsigned number, const std::string& name) {
    std::string folder = std::to_string(number);
    std::string shown = name;
    while (!shown.empty() && shown.back() == ' ') shown.pop_back();
    if (shown.empty()) return folder;
    for (char& c : shown)
        if (c == '/' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '_';
    return folder + "-" + shown;
}

std::unique_ptr<MountedTree> openHardDisk(const Options& options, bool readOnly, bool locked,
                                          std::time_t imageTime, std::ostream& err) {
    const std::string& path = options.image;
    auto request = [&](unsigned number) {
        diskimage::DiskRequest r;
        r.path = path;
        r.partition = number;
        r.writable = !readOnly;
        r.callerLocked = locked;
        return r;
    };
    // One partition as a mount of its own, or one as a folder: null when
    // it holds nothing to serve.
    auto open = [&](unsigned number, bool alone) -> std::unique_ptr<MountedDisk> {
        const std::string what = alone ? path : path + ": partition " + std::to_string(number);
        std::string error, note;
        auto store = diskimage::openDisk(request(number), error, note);
        if (!note.empty()) err << "unpakfs: " << path << ": " << note << "\n";
        if (!store) {
            // The reason names the partition already.
            err << "unpakfs: " << path << ": " << error << (alone ? "" : "; left out") << "\n";
            return nullptr;
        }
        // A store with a reason of its own makes only its partition read-only. MountedDisk::open
        // may fill `why` as well, when the editor refuses the file system, so the message below
        // covers both cases.
        std::string why = readOnly ? std::string() : store->readOnlyReason();
        auto disk =
            MountedDisk::open(std::move(store), readOnly || !why.empty(), imageTime, error, why);
        if (!disk) {
            err << "unpakfs: " << what << ": " << error << (alone ? "" : "; left out") << "\n";
            return nullptr;
        }
        disk->strictNames(options.strictNames);
        if (!why.empty()) err << "unpakfs: " << what << ": mounted read-only: " << why << "\n";
        return disk;
    };
    if (options.partition != 0) return open(options.partition, true);

    std::string error, note;
    // Opened for reading only, since just the partition table is wanted here; each partition gets
    // a store of its own from `open`.
    auto image =
        diskimage::AptImage::open(path, {.writable = false, .callerLocked = locked}, error, note);
    if (!note.empty()) err << "unpakfs: " << path << ": " << note << "\n";
    if (!image) {
        err << "unpakfs: " << path << ": " << error << "\n";
        return nullptr;
    }
    // Problems in the table are reported but stop nothing: the partitions it still lists are
    // tried.
    for (const std::string& problem : image->table().problems)
        err << "unpakfs: " << path << ": partition table: " << problem << "\n";
    std::vector<PartitionedDisk::Folder> folders;
    for (const diskimage::apt::Partition& p : image->table().partitions) {
        auto disk = open(p.number, false);
        if (!disk) continue;
        folders.push_back({folderName(p.number, p.name), p.sectorSize, std::move(disk)});
    }
    if (folders.empty()) {
        err << "unpakfs: " << path
            << ": no partition holds a DOS 2, MYDOS or SpartaDOS file system\n";
        return nullptr;
    }
    return std::make_unique<PartitionedDisk>(std::move(folders), imageTime);
}

}  // namespace unpakfs
