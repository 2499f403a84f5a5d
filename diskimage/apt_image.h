// A partitioned hard-disk image (APT) and its partitions as disks.
//
// The image is never read whole: the table is read block by block, and a
// partition is held in memory only while it is in use (an Atari file
// system spans at most 65,535 sectors of 512 bytes, 32 MB). A partition's
// save() writes only the blocks whose sectors changed, through the image's
// rollback journal, so that a kill or a power cut leaves every partition
// as it was before or after the change.
//
//     std::string error, note;
//     auto image = diskimage::AptImage::open("disk.img", {.writable = true}, error, note);
//     for (const auto& p : image->table().partitions) ...
//     auto part = image->load(1, error);          // partition 1 of the list
//     atarifs::Editor::open(part->disk(), status) ...
//     part->save(error);
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "diskimage/apt.h"
#include "diskimage/block_file.h"
#include "diskimage/disk_store.h"

namespace diskimage {

class AptImage;

/// One partition of an APT image, its sectors in memory.
class PartitionDisk : public DiskStore {
  public:
    atarifs::Disk& disk() override { return disk_; }
    const atarifs::Disk& disk() const override { return disk_; }
    const apt::Partition& partition() const { return partition_; }
    /// Writes the blocks of the sectors changed since loaded or last saved.
    bool save(std::string& error) override;
    std::string readOnlyReason() const override;
    /// Whether a sector changed since loaded or last saved.
    bool changed() const;

  private:
    friend class AptImage;
    PartitionDisk(BlockFile& file, const apt::Partition& partition)
        : file_(file), partition_(partition) {}
    /// Blocks whose sectors differ from what was last read or written.
    std::vector<std::uint32_t> changedBlocks() const;

    BlockFile& file_;
    apt::Partition partition_;
    atarifs::Disk disk_;
    std::vector<std::uint64_t> hashes_;  ///< per sector, as last read or written
};

/// What a partition holds, for a listing.
struct PartitionSummary {
    /// "SpartaDOS", "MYDOS", ..., "none" when no file system is found, or
    /// why the partition is no disk ("not a disk", "too large").
    std::string fileSystem;
    bool hasFileSystem = false;
    std::uint64_t freeBytes = 0;  ///< free sectors times the sector size
};

class AptImage {
  public:
    /// Whether the file's first block says APT (see apt::looksLikeApt).
    static bool isApt(const std::string& path);

    /// Opens the image (rolling back an unfinished change first, `note`
    /// then says so) and reads its table. Null with `error` set when the
    /// file cannot be opened or holds no APT table.
    static std::unique_ptr<AptImage> open(const std::string& path,
                                          const BlockFile::Options& options, std::string& error,
                                          std::string& note);

    const apt::Table& table() const { return table_; }
    BlockFile& file() { return *file_; }

    /// Partition `number` of the list (from 1) as a disk; null with
    /// `error` set when there is none of that number or it holds no disk a
    /// file system can span. The image must outlive it.
    std::unique_ptr<PartitionDisk> load(unsigned number, std::string& error);

    /// Loads partition `number` for a moment and reads its file system.
    PartitionSummary summarize(unsigned number);

  private:
    AptImage() = default;
    std::unique_ptr<BlockFile> file_;
    apt::Table table_;
};

}  // namespace diskimage
