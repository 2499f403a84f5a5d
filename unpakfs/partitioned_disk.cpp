/*
 * Joins several MountedDisks into one tree by translating node numbers in both directions. A call
 * on a node is split by disk() into a folder and an inner number, then forwarded to that folder's
 * disk; attributes that come back pass through outer(), so the kernel sees numbers that lead to
 * the same folder next time. The main directory belongs to no disk and is answered here from
 * folders_. Failures are negative errno values. Saving runs over the folders in turn, with one
 * guard for the whole image.
 */
#include "partitioned_disk.h"

#include <cerrno>

#include "filesystems/paths.h"

namespace unpakfs {

// A folder's place in the vector becomes part of its node numbers, so the order must not change
// while the mount lives. Each `disk` must be non-null, since the methods use it without a test.
PartitionedDisk::PartitionedDisk(std::vector<Folder> folders, std::time_t imageTime)
    : folders_(std::move(folders)), imageTime_(imageTime) {}

// Folder numbers start at 1 here, which leaves 0 in the high bits for the main directory. For
// example, (2 << 48) | 5 gives folders_[1] and inner 5, while kRootIno gives null. `inner` is set
// even then.
MountedDisk* PartitionedDisk::disk(Ino ino, Ino& inner) const {
    const std::uint64_t folder = ino >> kShift;
    inner = ino & ((Ino(1) << kShift) - 1);
    if (folder == 0 || folder > folders_.size()) return nullptr;
    return folders_[folder - 1].disk.get();
}

// Expects the number as the partition's disk gave it; a second pass would OR two folder numbers
// together. Blocks arrive in the partition's sectors and are rounded up: 3 sectors of 256 bytes
// are 768 bytes, shown as 2 blocks of 512.
Attributes PartitionedDisk::outer(std::size_t folder, Attributes a) const {
    a.ino |= static_cast<Ino>(folder + 1) << kShift;
    const std::uint64_t bytes = a.blocks * folders_[folder].sectorSize;
    a.blocks = (bytes + kShownSector - 1) / kShownSector;
    return a;
}

Attributes PartitionedDisk::rootAttributes() const {
    Attributes a;
    a.ino = kRootIno;
    a.directory = true;
    a.mtime = imageTime_;
    // Unix counts a directory's own name, its "." and the ".." of each subfolder.
    a.links = 2 + static_cast<std::uint32_t>(folders_.size());
    return a;
}

// One writable partition makes the whole mount writable, and runUnpakfs then hands over the guard
// instead of dropping it.
bool PartitionedDisk::readOnly() const {
    for (const Folder& f : folders_)
        if (!f.disk->readOnly()) return false;
    return true;
}

int PartitionedDisk::lookup(Ino parent, std::string_view name, Attributes& out) const {
    Ino inner;
    if (parent == kRootIno) {
        for (std::size_t k = 0; k < folders_.size(); ++k) {
            if (!atarifs::sameInCapitals(folders_[k].name, name)) continue;
            Attributes a;
            // Inside its own disk a partition's main directory is also kRootIno; outer() makes it
            // (1 << 48) | 1 for the first folder.
            folders_[k].disk->attributes(kRootIno, a);
            out = outer(k, a);
            return 0;
        }
        return -ENOENT;
    }
    const MountedDisk* d = disk(parent, inner);
    if (!d) return -ENOENT;
    const int r = d->lookup(inner, name, out);
    // The subtraction undoes the + 1 in outer(), which takes an index into folders_.
    if (r == 0) out = outer((parent >> kShift) - 1, out);
    return r;
}

int PartitionedDisk::attributes(Ino ino, Attributes& out) const {
    if (ino == kRootIno) {
        out = rootAttributes();
        return 0;
    }
    Ino inner;
    const MountedDisk* d = disk(ino, inner);
    if (!d) return -ENOENT;
    const int r = d->attributes(inner, out);
    if (r == 0) out = outer((ino >> kShift) - 1, out);
    return r;
}

int PartitionedDisk::list(Ino directory, std::vector<Entry>& out) const {
    out.clear();
    if (directory == kRootIno) {
        for (std::size_t k = 0; k < folders_.size(); ++k) {
            Attributes a;
            folders_[k].disk->attributes(kRootIno, a);
            out.push_back({folders_[k].name, outer(k, a)});
        }
        return 0;
    }
    Ino inner;
    const MountedDisk* d = disk(directory, inner);
    if (!d) return -ENOENT;
    const int r = d->list(inner, out);
    for (Entry& e : out) e.attributes = outer((directory >> kShift) - 1, e.attributes);
    return r;
}

int PartitionedDisk::read(Ino ino, std::uint64_t offset, std::size_t size,
                          std::span<const std::uint8_t>& out) {
    Ino inner;
    MountedDisk* d = disk(ino, inner);
    if (!d) return ino == kRootIno ? -EISDIR : -ENOENT;
    return d->read(inner, offset, size, out);
}

DiskSpace PartitionedDisk::space() const {
    DiskSpace all;
    all.sectorSize = kShownSector;
    for (const Folder& f : folders_) {
        const DiskSpace s = f.disk->space();
        // Multiplying before dividing keeps the loss below one shown sector per partition: 3
        // sectors of 256 bytes count as 1.
        all.totalSectors += s.totalSectors * s.sectorSize / kShownSector;
        all.freeSectors += s.freeSectors * s.sectorSize / kShownSector;
        all.files += s.files;
    }
    return all;
}

int PartitionedDisk::openForWriting(Ino ino) const {
    Ino inner;
    const MountedDisk* d = disk(ino, inner);
    if (!d) return ino == kRootIno ? -EISDIR : -ENOENT;
    return d->openForWriting(inner);
}

int PartitionedDisk::create(Ino parent, std::string_view name, Attributes& out) {
    Ino inner;
    MountedDisk* d = disk(parent, inner);
    if (!d) return parent == kRootIno ? -EPERM : -ENOENT;
    const int r = d->create(inner, name, out);
    if (r == 0) out = outer((parent >> kShift) - 1, out);
    return r;
}

int PartitionedDisk::makeDirectory(Ino parent, std::string_view name, Attributes& out) {
    Ino inner;
    MountedDisk* d = disk(parent, inner);
    if (!d) return parent == kRootIno ? -EPERM : -ENOENT;
    const int r = d->makeDirectory(inner, name, out);
    if (r == 0) out = outer((parent >> kShift) - 1, out);
    return r;
}

int PartitionedDisk::write(Ino ino, std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    Ino inner;
    MountedDisk* d = disk(ino, inner);
    if (!d) return ino == kRootIno ? -EISDIR : -ENOENT;
    return d->write(inner, offset, bytes);
}

int PartitionedDisk::truncate(Ino ino, std::uint64_t size) {
    Ino inner;
    MountedDisk* d = disk(ino, inner);
    if (!d) return ino == kRootIno ? -EISDIR : -ENOENT;
    return d->truncate(inner, size);
}

int PartitionedDisk::unlink(Ino parent, std::string_view name) {
    Ino inner;
    MountedDisk* d = disk(parent, inner);
    if (!d) return parent == kRootIno ? -EPERM : -ENOENT;
    return d->unlink(inner, name);
}

int PartitionedDisk::removeDirectory(Ino parent, std::string_view name) {
    Ino inner;
    MountedDisk* d = disk(parent, inner);
    if (!d) return parent == kRootIno ? -EPERM : -ENOENT;
    return d->removeDirectory(inner, name);
}

int PartitionedDisk::rename(Ino parent, std::string_view name, Ino newParent,
                            std::string_view newName, bool noReplace) {
    Ino inner, newInner;
    MountedDisk* from = disk(parent, inner);
    MountedDisk* to = disk(newParent, newInner);
    // Tested before the null check, because disk() gives null for the main directory too and the
    // answer would become -ENOENT.
    if (parent == kRootIno || newParent == kRootIno) return -EPERM;
    if (!from || !to) return -ENOENT;
    if (from != to) return -EXDEV;
    return from->rename(inner, name, newInner, newName, noReplace);
}

int PartitionedDisk::setLocked(Ino ino, bool locked) {
    Ino inner;
    MountedDisk* d = disk(ino, inner);
    // Unlocking the main directory succeeds without doing anything; locking it is refused.
    if (!d) return ino == kRootIno ? (locked ? -EPERM : 0) : -ENOENT;
    return d->setLocked(inner, locked);
}

int PartitionedDisk::setTime(Ino ino, std::time_t when) {
    Ino inner;
    MountedDisk* d = disk(ino, inner);
    if (!d) return ino == kRootIno ? 0 : -ENOENT;
    return d->setTime(inner, when);
}

int PartitionedDisk::flush(Ino ino) {
    Ino inner;
    MountedDisk* d = disk(ino, inner);
    return d ? d->flush(inner) : 0;
}

void PartitionedDisk::release(Ino ino) {
    Ino inner;
    if (MountedDisk* d = disk(ino, inner)) d->release(inner);
}

// A failure does not stop the loop, so the remaining partitions are still flushed; the first error
// is returned.
int PartitionedDisk::flushAll() {
    int first = 0;
    for (Folder& f : folders_) {
        const int r = f.disk->flushAll();
        if (first == 0) first = r;
    }
    return first;
}

bool PartitionedDisk::changed() const {
    for (const Folder& f : folders_)
        if (f.disk->changed()) return true;
    return false;
}

int PartitionedDisk::save(std::string& error) {
    // Checked once, before any partition writes, since the writes below change the image
    // themselves. With nothing changed the check is skipped.
    if (guard_ && changed() && !guard_->unchanged(error)) return -EIO;
    int first = 0;
    bool wrote = false;
    for (Folder& f : folders_) {
        // Taken before save(), because a partition counts as written when it goes from changed to
        // unchanged.
        const bool was = f.disk->changed();
        std::string why;
        const int r = f.disk->save(why);
        if (r != 0 && first == 0) {
            first = r;
            error = f.name + ": " + why;
        }
        wrote = wrote || (was && !f.disk->changed());
    }
    // Reported even if another partition failed, as the image was still altered by this mount.
    if (guard_ && wrote) guard_->wroteInPlace();
    return first;
}

void PartitionedDisk::remember(Ino ino) {
    Ino inner;
    if (MountedDisk* d = disk(ino, inner)) d->remember(inner);
}

void PartitionedDisk::forget(Ino ino, std::uint64_t count) {
    Ino inner;
    if (MountedDisk* d = disk(ino, inner)) d->forget(inner, count);
}

}  // namespace unpakfs
