/*
 * Unpacks a partition's sectors from 512-byte blocks into a disk in memory, and on saving packs
 * the altered ones back into their blocks. Edits are not reported to this code: it keeps one hash
 * per sector, taken at load, and finds changes by hashing the sectors again and comparing.
 * Loading, the search for changes and saving take the position of a sector from the same
 * apt::place(), so they agree on the layout. A loaded partition reads and writes through the
 * image's BlockFile, which it holds by reference, while its table entry is its own copy.
 */
#include "diskimage/apt_image.h"

#include <algorithm>
#include <cstring>

#include "filesystems/volume.h"

namespace diskimage {

namespace {

/// Blocks read at a time while a partition is loaded.
constexpr std::uint32_t kReadBatch = 128;

// Mixes eight bytes at a time, then the remaining bytes one by one; sectors of 128, 256 or 512
// bytes leave no remainder. Words are taken in the host's byte order, so the values suit
// comparison within one run and not storage. memcpy avoids an unaligned read.
std::uint64_t hashOf(std::span<const std::uint8_t> bytes) {
    std::uint64_t h = 0x9E3779B97F4A7C15ull ^ bytes.size();
    std::size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes.data() + i, 8);
        h = (h ^ word) * 0xFF51AFD7ED558CCDull;
        h ^= h >> 29;
    }
    for (; i < bytes.size(); ++i) h = (h ^ bytes[i]) * 0x100000001B3ull;
    return h;
}

/// Copies sector bytes between their place in a block and a packed copy.
void gather(const std::uint8_t* block, const apt::Placement& at, std::span<std::uint8_t> out) {
    // With offset 1 and stride 2, a 256-byte sector is collected from bytes 1, 3, 5 and so on up
    // to 511 of the block.
    for (std::size_t k = 0; k < out.size(); ++k) out[k] = block[at.offset + k * at.stride];
}
void scatter(std::span<const std::uint8_t> in, const apt::Placement& at, std::uint8_t* block) {
    for (std::size_t k = 0; k < in.size(); ++k) block[at.offset + k * at.stride] = in[k];
}

}  // namespace

bool AptImage::isApt(const std::string& path) {
    // Only block 0 is read: no journal is looked at, nothing is changed.
    return apt::fileLooksLikeApt(path);
}

std::unique_ptr<AptImage> AptImage::open(const std::string& path, const BlockFile::Options& options,
                                         std::string& error, std::string& note) {
    auto image = std::unique_ptr<AptImage>(new AptImage());
    // This comes before the table is read because opening may roll back a journal, and the table
    // must be read from the restored blocks.
    image->file_ = BlockFile::open(path, options, error, note);
    if (!image->file_) return nullptr;
    BlockFile& file = *image->file_;
    const apt::BlockReader reader = [&file](std::uint64_t lba, std::span<std::uint8_t> out) {
        return file.read(lba, 1, out);
    };
    if (!apt::readTable(reader, file.blockCount(), image->table_, error)) return nullptr;
    return image;
}

std::unique_ptr<PartitionDisk> AptImage::load(unsigned number, std::string& error) {
    // Zero is refused here because number - 1 below would wrap around.
    if (number == 0 || number > table_.partitions.size()) {
        error = "no partition " + std::to_string(number) + " (the disk has " +
                std::to_string(table_.partitions.size()) + ")";
        return nullptr;
    }
    const apt::Partition& p = table_.partitions[number - 1];
    if (!p.isDisk()) {
        error = "partition " + std::to_string(number) + " is no Atari disk (" +
                apt::typeName(p.type) + ")";
        return nullptr;
    }
    // Passing this check also makes the narrowing of sectorCount to 32 bits lossless and keeps the
    // sector arithmetic below far from overflow.
    if (!p.fitsFileSystem()) {
        error = "partition " + std::to_string(number) + " has " + std::to_string(p.sectorCount) +
                " sectors, more than a file system can number (65,535)";
        return nullptr;
    }
    auto part = std::unique_ptr<PartitionDisk>(new PartitionDisk(*file_, p));
    const std::uint32_t count = static_cast<std::uint32_t>(p.sectorCount);
    part->disk_ = atarifs::Disk::blank(count, p.sectorSize);
    part->hashes_.resize(count);
    const std::uint32_t perBlock = apt::sectorsPerBlock(p.sectorSize, p.mode);
    std::vector<std::uint8_t> buffer(kReadBatch * apt::kBlockSize);
    // A partition of 300 blocks is read as 128, 128 and 44; the buffer keeps its full size, as
    // read() only asks for enough room.
    for (std::uint32_t first = 0; first < p.blocks; first += kReadBatch) {
        const std::uint32_t n = std::min(kReadBatch, p.blocks - first);
        if (!file_->read(static_cast<std::uint64_t>(p.start) + first, n, buffer)) {
            error = "partition " + std::to_string(number) + ": blocks from LBA " +
                    std::to_string(p.start + first) + " cannot be read";
            return nullptr;
        }
        // Sectors count from 1 and blocks from 0. With two sectors per block, the batch at first =
        // 128 starts at sector 257, whose block 128 lies at the start of the buffer.
        for (std::uint32_t s = first * perBlock + 1; s <= (first + n) * perBlock && s <= count;
             ++s) {
            const apt::Placement at = apt::place(p.sectorSize, p.mode, s);
            const auto bytes = part->disk_.writableSector(s);
            gather(buffer.data() + (at.block - first) * apt::kBlockSize, at, bytes);
            part->hashes_[s - 1] = hashOf(bytes);
        }
    }
    return part;
}

PartitionSummary AptImage::summarize(unsigned number) {
    PartitionSummary summary;
    // For number 0 the subtraction wraps and at() throws, as it does for a number past the list,
    // whereas load() reports an error.
    const apt::Partition& p = table_.partitions.at(number - 1);
    if (!p.isDisk()) {
        summary.fileSystem = "not a disk";
        return summary;
    }
    if (!p.fitsFileSystem()) {
        summary.fileSystem = "too large";
        return summary;
    }
    std::string error;
    const std::unique_ptr<PartitionDisk> part = load(number, error);
    // The type and size were checked above, so what makes load() fail here is a block that cannot
    // be read.
    if (!part) {
        summary.fileSystem = "unreadable";
        return summary;
    }
    const atarifs::Volume volume = atarifs::readVolume(*part);
    if (volume.kind() == atarifs::Kind::kUnknown) {
        summary.fileSystem = "none";
        return summary;
    }
    summary.fileSystem = atarifs::kindName(volume.kind());
    summary.hasFileSystem = true;
    summary.freeBytes = static_cast<std::uint64_t>(volume.freeSectors()) * p.sectorSize;
    return summary;
}

// The first reason that applies is given; an empty string means save() may write.
std::string PartitionDisk::readOnlyReason() const {
    if (!file_.writable()) return "the image is open for reading only";
    if (partition_.writeProtected) return "the partition is write-protected";
    if (partition_.overlaps) return "the partition shares blocks with another one or the table";
    return {};
}

// The result ascends without duplicates, which the grouping into runs in save() relies on. Sectors
// of one block follow each other, so comparing with the last entry is enough: with two per block,
// changes to sectors 3 and 4 list block 1 once.
std::vector<std::uint32_t> PartitionDisk::changedBlocks() const {
    std::vector<std::uint32_t> blocks;
    for (std::uint32_t s = 1; s <= disk_.sectorCount(); ++s) {
        if (hashOf(disk_.sector(s)) == hashes_[s - 1]) continue;
        const std::uint32_t block = apt::place(partition_.sectorSize, partition_.mode, s).block;
        if (blocks.empty() || blocks.back() != block) blocks.push_back(block);
    }
    return blocks;
}

bool PartitionDisk::changed() const {
    return !changedBlocks().empty();
}

// The changes are looked for before the read-only check, so saving an unaltered partition succeeds
// even when it cannot be written.
bool PartitionDisk::save(std::string& error) {
    const std::vector<std::uint32_t> blocks = changedBlocks();
    if (blocks.empty()) return true;
    if (const std::string why = readOnlyReason(); !why.empty()) {
        error = why;
        return false;
    }
    // Each changed block is its old bytes with every sector of it laid in:
    // the positions no sector uses keep what they held.
    const std::uint32_t perBlock = apt::sectorsPerBlock(partition_.sectorSize, partition_.mode);
    // Sized once and not resized afterwards, because the changes point into it until the write is
    // done.
    std::vector<std::uint8_t> bytes(blocks.size() * apt::kBlockSize);
    std::vector<BlockFile::Change> changes;
    changes.reserve(blocks.size());
    // For blocks 4, 5, 6 and 9, the first pass finds a run of 3 and the second, at k = 3, a run of
    // 1.
    for (std::size_t k = 0, run = 0; k < blocks.size(); k += run) {
        // Neighbouring blocks are read at once.
        run = 1;
        while (k + run < blocks.size() && blocks[k + run] == blocks[k] + run) ++run;
        const std::uint64_t lba = static_cast<std::uint64_t>(partition_.start) + blocks[k];
        if (!file_.read(lba, static_cast<std::uint32_t>(run),
                        {bytes.data() + k * apt::kBlockSize, run * apt::kBlockSize})) {
            error = "blocks from LBA " + std::to_string(lba) + " cannot be read";
            return false;
        }
    }
    for (std::size_t k = 0; k < blocks.size(); ++k) {
        std::uint8_t* block = bytes.data() + k * apt::kBlockSize;
        const std::uint64_t lba = static_cast<std::uint64_t>(partition_.start) + blocks[k];
        // With two sectors per block, block 5 takes sectors 11 and 12; an unaltered neighbour is
        // laid in too, with the bytes it already had.
        for (std::uint32_t s = blocks[k] * perBlock + 1;
             s <= (blocks[k] + 1) * perBlock && s <= disk_.sectorCount(); ++s)
            scatter(disk_.sector(s), apt::place(partition_.sectorSize, partition_.mode, s), block);
        changes.push_back({lba, {block, apt::kBlockSize}});
    }
    // The hashes are renewed only after a successful write. On failure they stay as they were, so
    // changed() remains true and a later save() tries the same blocks again.
    if (!file_.write(changes, error)) return false;
    for (const std::uint32_t b : blocks)
        for (std::uint32_t s = b * perBlock + 1;
             s <= (b + 1) * perBlock && s <= disk_.sectorCount(); ++s)
            hashes_[s - 1] = hashOf(disk_.sector(s));
    return true;
}

}  // namespace diskimage
