// The tree of a mounted disk, kept in memory and served to the kernel: the
// directories and files of the image, their sizes, dates and locks, each
// file's bytes, and the changes made through the mount.
//
// Every node has a number that stays while it exists (the kernel's inode
// number: 1 is the main directory). Names are shown as the DOS stores them
// ("NAME.EXT", capitals) and looked up without regard to case. A file or
// directory made or renamed under a name the DOS cannot hold is stored
// under the 8.3 name unpak -a would give it, and the name as given goes on
// finding it for the life of the mount (a program that writes a temporary
// file and renames it over the file it saves finds both). A change
// goes straight to the file system through the editor, except the bytes
// written into a file: they are kept with the node and put on the disk
// when the file is flushed (closed, fsync) and before the image is saved.
//
// Errors are negative errno values, as the kernel wants them: -EINVAL for
// a name the DOS cannot hold (with strictNames(), or when no 8.3 name
// stands for it), -EEXIST for one whose 8.3 name is taken, -ENOSPC for a full disk or directory,
// -EPERM for a directory on DOS 2 or a locked file, -EROFS on a read-only mount. The class is not
// thread-safe; the caller serialises the calls.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "diskimage/disk_store.h"
#include "filesystems/volume.h"
#include "filesystems/writer.h"
#include "image_guard.h"

namespace unpakfs {

using Ino = std::uint64_t;
constexpr Ino kRootIno = 1;

/// What stat() shows of a node.
struct Attributes {
    Ino ino = 0;
    bool directory = false;
    bool locked = false;
    std::uint64_t size = 0;
    std::uint64_t blocks = 0;  ///< sectors it takes on the disk
    std::time_t mtime = 0;
    std::uint32_t links = 1;
};

struct Entry {
    std::string name;
    Attributes attributes;
};

/// What statfs() shows.
struct DiskSpace {
    std::uint32_t sectorSize = 0;
    std::uint64_t totalSectors = 0;
    std::uint64_t freeSectors = 0;
    std::uint64_t files = 0;
};

/// What the kernel-facing layer serves: one disk (MountedDisk), or the
/// partitions of a hard disk, each a folder (PartitionedDisk). The calls
/// are those of MountedDisk below, where they are described.
class MountedTree {
  public:
    virtual ~MountedTree() = default;
    virtual bool readOnly() const = 0;
    /// The bytes one of Attributes::blocks stands for.
    virtual std::uint32_t sectorSize() const = 0;
    virtual int lookup(Ino parent, std::string_view name, Attributes& out) const = 0;
    virtual int attributes(Ino ino, Attributes& out) const = 0;
    virtual int list(Ino directory, std::vector<Entry>& out) const = 0;
    virtual int read(Ino ino, std::uint64_t offset, std::size_t size,
                     std::span<const std::uint8_t>& out) = 0;
    virtual DiskSpace space() const = 0;
    virtual int openForWriting(Ino ino) const = 0;
    virtual int create(Ino parent, std::string_view name, Attributes& out) = 0;
    virtual int makeDirectory(Ino parent, std::string_view name, Attributes& out) = 0;
    virtual int write(Ino ino, std::uint64_t offset, std::span<const std::uint8_t> bytes) = 0;
    virtual int truncate(Ino ino, std::uint64_t size) = 0;
    virtual int unlink(Ino parent, std::string_view name) = 0;
    virtual int removeDirectory(Ino parent, std::string_view name) = 0;
    virtual int rename(Ino parent, std::string_view name, Ino newParent,
                       std::string_view newName, bool noReplace) = 0;
    virtual int setLocked(Ino ino, bool locked) = 0;
    virtual int setTime(Ino ino, std::time_t when) = 0;
    virtual int flush(Ino ino) = 0;
    virtual void release(Ino ino) = 0;
    virtual int flushAll() = 0;
    virtual std::uint64_t otherLinks() const = 0;
    virtual bool changed() const = 0;
    virtual int save(std::string& error) = 0;
    virtual void remember(Ino ino) = 0;
    virtual void forget(Ino ino, std::uint64_t count) = 0;
    /// Holds the image file against other writers (MountedDisk::guard).
    virtual void guard(std::unique_ptr<ImageGuard> guard) = 0;
};

class MountedDisk : public MountedTree {
  public:
    /// Reads the tree of `image`'s disk. Writable when `readOnly` is false
    /// and the editor accepts the disk; otherwise read-only, and `why`
    /// says why the mount was asked to be writable and is not. Null with
    /// `error` set when the disk carries no file system this library knows.
    static std::unique_ptr<MountedDisk> open(std::unique_ptr<diskimage::DiskStore> image,
                                             bool readOnly, std::time_t imageTime,
                                             std::string& error, std::string& why);

    bool readOnly() const override { return !editor_; }
    /// With true, a name the DOS cannot hold is refused (-EINVAL) instead
    /// of being stored under an 8.3 name.
    void strictNames(bool strict) { strictNames_ = strict; }
    atarifs::Kind kind() const { return kind_; }
    std::uint32_t sectorSize() const override { return image_->disk().sectorSize(); }

    int lookup(Ino parent, std::string_view name, Attributes& out) const override;
    int attributes(Ino ino, Attributes& out) const override;
    /// The entries of a directory, without "." and "..".
    int list(Ino directory, std::vector<Entry>& out) const override;
    /// Up to `size` bytes from `offset`; fewer at the end of the file. The
    /// view lasts until the next read or change of the disk.
    int read(Ino ino, std::uint64_t offset, std::size_t size,
             std::span<const std::uint8_t>& out) override;
    DiskSpace space() const override;

    /// Whether the file may be opened for writing (-EACCES when locked).
    int openForWriting(Ino ino) const override;
    int create(Ino parent, std::string_view name, Attributes& out) override;
    int makeDirectory(Ino parent, std::string_view name, Attributes& out) override;
    int write(Ino ino, std::uint64_t offset, std::span<const std::uint8_t> bytes) override;
    int truncate(Ino ino, std::uint64_t size) override;
    int unlink(Ino parent, std::string_view name) override;
    int removeDirectory(Ino parent, std::string_view name) override;
    /// Moves an entry; `noReplace` refuses an existing target (-EEXIST).
    int rename(Ino parent, std::string_view name, Ino newParent, std::string_view newName,
               bool noReplace) override;
    int setLocked(Ino ino, bool locked) override;
    /// SpartaDOS keeps the time as the entry's date; elsewhere it is
    /// accepted and not kept.
    int setTime(Ino ino, std::time_t when) override;

    /// Puts the bytes written into the file on the disk.
    int flush(Ino ino) override;
    /// When a handle of the file is closed: its bytes go on the disk, and
    /// the copy in memory is let go (it is read again when needed). A
    /// failure leaves the bytes waiting for the next save.
    void release(Ino ino) override;
    /// flush() for every file. A file whose bytes the disk cannot take is
    /// put back to what the disk holds; the first failure is given.
    int flushAll() override;

    /// Holds the image file against other writers: save() writes back
    /// only while the file is the one read or last written.
    void guard(std::unique_ptr<ImageGuard> guard) override { guard_ = std::move(guard); }

    /// The names the image file has besides its own (hard links), which
    /// the next save() leaves on the old file; 0 for a read-only mount and
    /// for a partition of a hard disk.
    std::uint64_t otherLinks() const override {
        // A partition of a hard disk is written in place, which links see.
        return guard_ && image_->replacesFile() ? guard_->otherLinks() : 0;
    }

    /// Whether the disk changed since the last save().
    bool changed() const override { return changed_; }
    /// Flushes every file and, when the disk changed, saves the image.
    /// 0, or a negative errno with `error` set when either fails: the
    /// system's for a save that failed (-ENOSPC on a full host disk), -EIO
    /// when it gave none or another program changed the image; the disk
    /// stays changed.
    int save(std::string& error) override;

    /// The kernel's references to a node: one per entry it was given
    /// (lookup, create, mkdir, a listing with attributes), dropped by its
    /// forget. A file whose entry is removed keeps its bytes for the
    /// handles still open on it until the kernel forgets it.
    void remember(Ino ino) override;
    void forget(Ino ino, std::uint64_t count) override;

  private:
    struct Node {
        std::string name;   ///< as the DOS stores it; "" for the main directory
        /// The name on the host: `name`, or with '/' and control bytes as
        /// '_', or an alias where that meets another (nameChildren()).
        std::string shown;
        /// The name in the editor's paths when `name` does not do (one
        /// holding a '/' or '.' of its own: "A\x2fB.TXT"); "" for `name`.
        std::string pathName;
        /// The name a program gave it that the DOS cannot hold ("" for
        /// none): it finds the node as well as `shown` does.
        std::string typed;
        bool directory = false;
        bool locked = false;
        bool removed = false;  ///< no longer on the disk
        std::uint64_t size = 0;
        std::uint32_t sectors = 0;
        std::time_t mtime = 0;
        Ino parent = kRootIno;
        std::vector<Ino> children;
        std::size_t volumeIndex = 0;  ///< node of the volume read at the start
        /// The file's bytes, once read or written; `pending` when they
        /// differ from the disk's.
        std::optional<std::vector<std::uint8_t>> bytes;
        bool pending = false;
        /// Free sectors the pending bytes will take beyond the file's own.
        std::uint64_t reserved = 0;
        std::uint64_t lookups = 0;  ///< the kernel's references
        /// A directory's names in capitals, each to the child it names,
        /// so that a directory of thousands of entries finds one at once.
        std::unordered_map<std::string, Ino> shownNames;
        std::unordered_map<std::string, Ino> typedNames;
        std::unordered_set<std::string> storedNames;
        /// Where each alias stem's numbers go on (atariNameForHost()).
        mutable std::unordered_map<std::string, unsigned> nextAlias;
    };

    MountedDisk() = default;

    Node* node(Ino ino);
    const Node* node(Ino ino) const;
    const Node* directory(Ino ino) const;
    Ino find(const Node& directory, std::string_view name) const;
    /// The name a new entry `name` of `directory` is stored under: `name`
    /// in capitals when the DOS can hold it, otherwise the 8.3 name unpak
    /// -a gives a host file of that name, numbered past the names the
    /// directory holds. 0, -EINVAL (strict names, or no 8.3 name stands
    /// for it) or -EEXIST (its 8.3 name is another entry's).
    int storedName(const Node& directory, std::string_view name, std::string& out) const;
    std::string path(Ino ino) const;
    std::string childPath(Ino parent, std::string_view name) const;
    Attributes attributesOf(Ino ino) const;
    int loadBytes(Ino ino);
    /// The file's bytes as the disk holds them.
    int readFromDisk(Ino ino, std::vector<std::uint8_t>& out) const;
    /// Whether one file of the DOS can be `size` bytes long.
    bool oneFileHolds(std::uint64_t size) const;
    /// Resizes the pending bytes; -EFBIG when no file of the DOS is that
    /// long, -ENOSPC when the disk could not take them.
    int resize(Ino ino, std::uint64_t size);
    /// Counts the node's pending growth in reserved_.
    void reserve(Node& node);
    /// Before a write or a size change: the file's bytes in memory, or why
    /// they may not change.
    int bytesToChange(Ino ino);
    /// After a write or a size change: the bytes wait for the disk, dated now.
    void bytesChanged(Node& node);
    /// Takes size, lock and date of the entry from the editor after a change.
    void refresh(Ino ino);
    /// The bytes a file removed while open keeps for its handles, which
    /// may still write them (they go nowhere); null for any other node.
    std::vector<std::uint8_t>* keptBytes(Ino ino);
    int resizeKept(std::vector<std::uint8_t>& kept, std::uint64_t size) const;
    /// Before a file's entry is removed or replaced.
    void keepForHandles(Ino ino);
    void detach(Ino ino);
    /// Enters the node among its parent's children and their names.
    void attach(Ino ino);
    /// Takes the node out of its parent's children and their names.
    void unattach(Ino ino);
    /// The names the children of `directory` are shown under, read from
    /// the disk: a stored name shown as it is keeps it, one shown with
    /// replacements keeps those unless they meet another shown name, and
    /// then takes an alias that meets none.
    void nameChildren(Ino directory);
    Ino addNode(Node node);
    int writable() const;
    /// Whether the free sectors still hold the pending bytes' reservations
    /// (after a change that took sectors).
    bool roomForPending() const { return editor_->freeSectors() >= reserved_; }
    /// Whether a new entry in `directory`, taking `own` sectors, leaves the
    /// pending bytes their room (before the change).
    bool roomForEntry(Ino directory, std::uint64_t own) const;
    void changedNow() {
        changed_ = true;
        lastRead_ = 0;
    }

    std::unique_ptr<diskimage::DiskStore> image_;
    std::unique_ptr<ImageGuard> guard_;
    atarifs::Volume volume_;  ///< the disk as read at the start (read-only mounts read from it)
    std::unique_ptr<atarifs::Editor> editor_;
    atarifs::Kind kind_ = atarifs::Kind::kUnknown;
    std::time_t imageTime_ = 0;
    std::vector<Node> nodes_;     ///< node ino - 1
    std::uint64_t reserved_ = 0;  ///< sum of the nodes' `reserved`
    bool changed_ = false;
    bool strictNames_ = false;
    /// The bytes of the file read last, when it holds none of its own: a
    /// program reading a tree reads each file once, in a few pieces, and
    /// one buffer serves them all without new memory for each file.
    Ino lastRead_ = 0;
    std::vector<std::uint8_t> lastReadBytes_;
};

/// The errno an editor's refusal stands for (negative).
int errorNumber(const atarifs::Status& status);

}  // namespace unpakfs
