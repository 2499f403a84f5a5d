// The partitions of an APT hard-disk image served as one mount: the main
// directory holds one folder per partition with a file system, named from
// its number and its name ("1-SPARTA512"), and each folder is that
// partition's MountedDisk. A node's number carries its partition in the
// high bits; the main directory is 1. Nothing can be made, removed or
// renamed in the main directory, and nothing moves between partitions
// (-EXDEV, as between file systems).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "image_guard.h"
#include "mounted_disk.h"

namespace unpakfs {

class PartitionedDisk : public MountedTree {
  public:
    struct Folder {
        std::string name;  ///< "1-SPARTA512"
        std::uint32_t sectorSize = 0;
        std::unique_ptr<MountedDisk> disk;
    };

    PartitionedDisk(std::vector<Folder> folders, std::time_t imageTime);

    /// Holds the image against other writers; every save checks it first.
    void guard(std::unique_ptr<ImageGuard> guard) override { guard_ = std::move(guard); }

    bool readOnly() const override;
    std::uint32_t sectorSize() const override { return kShownSector; }
    int lookup(Ino parent, std::string_view name, Attributes& out) const override;
    int attributes(Ino ino, Attributes& out) const override;
    int list(Ino directory, std::vector<Entry>& out) const override;
    int read(Ino ino, std::uint64_t offset, std::size_t size,
             std::span<const std::uint8_t>& out) override;
    DiskSpace space() const override;
    int openForWriting(Ino ino) const override;
    int create(Ino parent, std::string_view name, Attributes& out) override;
    int makeDirectory(Ino parent, std::string_view name, Attributes& out) override;
    int write(Ino ino, std::uint64_t offset, std::span<const std::uint8_t> bytes) override;
    int truncate(Ino ino, std::uint64_t size) override;
    int unlink(Ino parent, std::string_view name) override;
    int removeDirectory(Ino parent, std::string_view name) override;
    int rename(Ino parent, std::string_view name, Ino newParent, std::string_view newName,
               bool noReplace) override;
    int setLocked(Ino ino, bool locked) override;
    int setTime(Ino ino, std::time_t when) override;
    int flush(Ino ino) override;
    void release(Ino ino) override;
    int flushAll() override;
    std::uint64_t otherLinks() const override { return 0; }
    bool changed() const override;
    int save(std::string& error) override;
    void remember(Ino ino) override;
    void forget(Ino ino, std::uint64_t count) override;

  private:
    /// Sizes are shown in units of this many bytes, whatever each
    /// partition's sector size.
    static constexpr std::uint32_t kShownSector = 512;
    static constexpr int kShift = 48;

    /// The folder of a node (null for the main directory or a number of
    /// no folder) and the node's number inside it.
    MountedDisk* disk(Ino ino, Ino& inner) const;
    Attributes outer(std::size_t folder, Attributes a) const;
    Attributes rootAttributes() const;

    std::vector<Folder> folders_;
    std::time_t imageTime_;
    std::unique_ptr<ImageGuard> guard_;
};

}  // namespace unpakfs
