/*
 * Opens disk images and reports failures on err. listPartitions() prints the partition table of a
 * hard disk, one row per partition with a summary of its file system; openImage() hands back an
 * open store for the image and partition number in the options. In both, a note is printed even
 * when opening succeeds.
 */
#include "partitions.h"

#include <cstdio>

#include "diskimage/apt_image.h"
#include "names.h"

namespace unpak {

int listPartitions(const Options& options, std::ostream& out, std::ostream& err) {
    std::string error, note;
    auto image = diskimage::AptImage::open(options.image, {}, error, note);
    if (!note.empty()) err << "unpak: " << options.image << ": " << note << "\n";
    if (!image) {
        err << "unpak: " << options.image << ": " << error << "\n";
        return 1;
    }
    const diskimage::apt::Table& table = image->table();
    const std::size_t n = table.partitions.size();
    out << options.image << ": APT partitioned hard disk, " << n
        << (n == 1 ? " partition" : " partitions") << (table.behindMbr ? " (behind an MBR)" : "")
        << "\n";
    out << " #  drive  type           sector   sectors  name              file system  free\n";
    for (const diskimage::apt::Partition& p : table.partitions) {
        const diskimage::PartitionSummary summary = image->summarize(p.number);
        // A drive of 0 shows as "-"; drive 3 becomes "D3:".
        std::string drive = "-";
        if (p.drive) {
            drive = std::to_string(p.drive);
            drive.insert(drive.begin(), 'D');
            drive.push_back(':');
        }
        // Escaped, since the name comes from the disk and could hold control bytes that would
        // upset the terminal.
        const std::string name = p.name.empty() ? "-" : escaped(p.name);
        char head[128];
        std::snprintf(head, sizeof head, "%2u  %-5s  %-13s  %6u  %8llu  ", p.number, drive.c_str(),
                      diskimage::apt::typeName(p.type).c_str(), p.sectorSize,
                      static_cast<unsigned long long>(p.sectorCount));
        std::string line = head;
        // The name goes in outside the fixed buffer because escaping can turn one byte into four
        // characters. Names under 16 characters are padded; longer ones are kept whole and push
        // the later columns right.
        line += name;
        if (name.size() < 16) line.append(16 - name.size(), ' ');
        char tail[64];
        std::snprintf(tail, sizeof tail, "  %-11s  ", summary.fileSystem.c_str());
        line += tail;
        line += summary.hasFileSystem ? std::to_string(summary.freeBytes) + " bytes free" : "-";
        if (p.writeProtected) line += "  (write-protected)";
        out << line << "\n";
    }
    for (const std::string& problem : table.problems)
        err << "unpak: " << options.image << ": partition table: " << problem << "\n";
    // A table cut short may lack partitions.
    return table.complete ? 0 : 1;
}

// Null means the reason has been printed already; otherwise the caller owns the store.
std::unique_ptr<diskimage::DiskStore> openImage(const Options& options, bool changes,
                                                std::ostream& err) {
    diskimage::DiskRequest request;
    request.path = options.image;
    request.partition = options.partition;
    request.writable = changes;
    request.callerLocked = changes;
    request.load.autoRepair = options.autoRepair;
    // request carries a pointer to this variable, so it has to outlive the openDisk() call;
    // kNeedsRepair adds the hint below.
    diskimage::LoadFailure failure = diskimage::LoadFailure::kNone;
    request.failure = &failure;
    std::string error, note;
    auto store = diskimage::openDisk(request, error, note);
    if (!note.empty()) err << "unpak: " << options.image << ": " << note << "\n";
    if (!store) {
        err << "unpak: " << options.image << ": " << error << "\n";
        if (failure == diskimage::LoadFailure::kNeedsRepair)
            err << "unpak: " << options.image
                << ": use unpak -autorepair to repair it as imorph -a does, or repair it with "
                   "imorph\n";
        return nullptr;
    }
    // A store may open and still refuse changes; the reason is asked for only when changes are
    // wanted, so reading goes on without it.
    if (changes) {
        const std::string why = store->readOnlyReason();
        if (!why.empty()) {
            err << "unpak: " << options.image << ": " << why << "; not changed\n";
            return nullptr;
        }
    }
    return store;
}

}  // namespace unpak
