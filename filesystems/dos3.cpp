// Atari DOS 3: the directory in sectors 16-23, files as chains of 1 KB
// blocks through the allocation table in sector 24 (dos3_layout.h).
//
// Every chain is bounded by the file area's blocks and remembers the blocks
// it took: a chain that loops, leaves the file area, crosses another file
// or meets a value DOS 3 never writes ends there as a problem. A length
// over 64 KB is found from the stored low 16 bits and the blocks the chain
// takes.
#include <algorithm>
#include <cstdio>

#include "filesystems/dos3_layout.h"
#include "filesystems/dos3_readers.h"

namespace atarifs {

// Reads a DOS 3 volume into a VolumeBuilder, which collects the nodes, sector claims, problems and
// free count. The allocation table and block count are loaded first, because the later steps index
// by block. Directory slots then become nodes, and each entry's chain is followed at once,
// recording who owns every block it takes. A last pass compares the table with those owners to
// find contradictions and lost blocks. Damage is reported as a problem, and reading goes on with
// what is left where it can.
std::string hexByte(std::uint8_t value) {
    // Four characters and the terminating zero, such as 0x8F, fit in these eight bytes.
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value);
    return text;
}

namespace {

using namespace dos3;

// Used for one run() only: owners_ and hidden_ fill up as chains are walked, and the order of the
// walks decides which of two crossing files keeps a shared block.
class Dos3Reader {
  public:
    explicit Dos3Reader(VolumeBuilder& b) : b_(b) {}

    void run() {
        // The second test stops at the last sector of an image too short to reach the directory.
        for (std::uint32_t s = 0; s < kDirectorySector && s <= b_.count(); ++s)
            b_.claim(s, VolumeBuilder::kRoleBoot);
        for (std::uint32_t s = kDirectorySector; s < kTableSector; ++s) b_.claim(s, Volume::kRoot);
        b_.claim(kTableSector, VolumeBuilder::kRoleMap);
        if (!readTables()) return;
        // Sized here because blocks_ is known only after readTables(); walkChain() and
        // checkTable() index it by block.
        owners_.assign(blocks_, VolumeBuilder::kFree);
        readDirectory();
        // Must come after the directory, since a block counts as lost only when no chain has taken
        // it.
        checkTable();
    }

  private:
    // Loads the table and settles blocks_. False means one of the two sectors is missing, and
    // run() then stops with no files read.
    bool readTables() {
        const auto signature = b_.source().sector(kDirectorySector);
        const auto table = b_.source().sector(kTableSector);
        if (signature.size() < kSectorSize || table.size() < kSectorSize) {
            b_.problem(signature.size() < kSectorSize ? kDirectorySector : kTableSector,
                       VolumeBuilder::kFree, "sector missing from the image");
            return false;
        }
        table_.assign(table.begin(), table.begin() + kSectorSize);
        const std::uint32_t onDisk = blocksOn(b_.count());
        const std::uint32_t said = signature[kSignatureBlocksOffset];
        // The smaller count wins, so that no block below blocks_ lies past the end of the disk. On
        // a 720-sector disk, which has room for 87 blocks, a directory that says 127 is read with
        // 87.
        blocks_ = std::min(said, onDisk);
        if (said != onDisk)
            b_.problem(kDirectorySector, VolumeBuilder::kFree,
                       "directory says " + std::to_string(said) +
                           " blocks, the disk has room for " + std::to_string(onDisk));
        // Blocks past the file area's end take sectors no block reaches.
        for (std::uint32_t s = blockSector(blocks_); s <= b_.count(); ++s)
            b_.claim(s, VolumeBuilder::kRoleReserved);
        return true;
    }

    // Slot 0 holds the signature, so entries start at slot 1. Status 0 ends the scan, while other
    // free slots are skipped, because entries may follow them.
    void readDirectory() {
        for (std::uint32_t n = 1; n < kSlots; ++n) {
            const std::uint32_t sector = slotSector(n);
            const auto bytes = b_.source().sector(sector);
            if (bytes.size() < kSectorSize) {
                b_.problem(sector, Volume::kRoot, "directory sector missing from the image");
                // Entries found so far stay listed, and the root is marked as not fully read.
                b_.node(Volume::kRoot).complete = false;
                return;
            }
            const Entry e = Entry::decode(bytes.data() + slotOffset(n));
            if (e.status == 0) return;  // DOS 3 stops at the first slot never used
            if (isFreeSlot(e.status)) continue;
            if (!(e.status & kStatusUsed)) {
                b_.problem(sector, VolumeBuilder::kFree,
                           "directory slot " + std::to_string(n) + " has status " +
                               hexByte(e.status) + ", which DOS 3 never writes");
                continue;
            }
            addEntry(sector, e);
        }
    }

    void addEntry(std::uint32_t sector, const Entry& e) {
        Node node;
        node.flags = e.status;
        // Copied by count, so a zero byte in the name does not cut it short.
        node.rawName.assign(reinterpret_cast<const char*>(e.name), 11);
        node.name = atariName(e.name);
        node.locked = (e.status & kStatusLocked) != 0;
        // Taken from the entry as it stands; walkChain() checks only later whether that block lies
        // in the file area.
        node.firstSector = blockSector(e.first);
        // A file never closed is not listed, as DOS 3 hides it; its blocks
        // are still its own, so that they are not taken for lost ones.
        const bool open = (e.status & kStatusOpen) != 0;
        std::size_t index = 0;
        if (open) {
            b_.problem(sector, VolumeBuilder::kFree,
                       node.name + ": file was never closed (status " + hexByte(e.status) +
                           "), not listed");
            // The number is taken before the push, so the first hidden file gets kHiddenBase + 0
            // and ownerName() finds it again by subtracting the base.
            index = hidden_.size() + kHiddenBase;
            hidden_.push_back(node.name);
        } else {
            index = b_.addNode(std::move(node), Volume::kRoot);
        }
        walkChain(index, e);
    }

    /// Who owns a chain, as the problems name it.
    std::size_t reported(std::size_t index) const {
        // The builder has no node for a hidden file, so a number from kHiddenBase up must not
        // reach it as one.
        return index >= kHiddenBase ? VolumeBuilder::kFree : index;
    }
    std::string ownerName(std::uint32_t who) {
        if (who >= kHiddenBase && who - kHiddenBase < hidden_.size())
            return hidden_[who - kHiddenBase];
        return b_.volume().shownPath(who);
    }

    /// A problem of the chain of `index`; a file never closed is no node,
    /// so its name goes into the text.
    void chainProblem(std::uint32_t sector, std::size_t index, std::string what) {
        if (index >= kHiddenBase) what = ownerName(static_cast<std::uint32_t>(index)) + ": " + what;
        b_.problem(sector, reported(index), std::move(what));
    }

    // Follows the links from the entry's first block and takes each block for `index`. Every round
    // either ends the walk or takes a block nobody owned, so there are at most blocks_ rounds.
    // Blocks taken before a fault stay with the file, and a node then keeps them as its partial
    // content.
    void walkChain(std::size_t index, const Entry& e) {
        std::vector<std::uint32_t> chain;
        bool complete = true;
        std::uint32_t block = e.first;
        for (;;) {
            const std::uint32_t sector = blockSector(block);
            // Tested before owners_ and table_ are indexed with the block.
            if (block >= blocks_) {
                chainProblem(chain.empty() ? 0 : blockSector(chain.back()), index,
                             (chain.empty() ? "first block " : "link to block ") +
                                 std::to_string(block) + " leaves the file area (blocks 0-" +
                                 std::to_string(blocks_ == 0 ? 0 : blocks_ - 1) + ")");
                complete = false;
                break;
            }
            // The file's own number here means this same walk took the block earlier. It needs a
            // test before the next one, which would report the file as crossing itself.
            if (owners_[block] == index) {
                chainProblem(sector, index, "chain loops at block " + std::to_string(block));
                complete = false;
                break;
            }
            if (owners_[block] != VolumeBuilder::kFree) {
                chainProblem(sector, index,
                             "chain crosses " + ownerName(owners_[block]) + " at block " +
                                 std::to_string(block));
                complete = false;
                break;
            }
            // Only the block's last sector is looked at: it has the highest number, so an image
            // cut short loses it first.
            if (b_.source().sector(sector + kSectorsPerBlock - 1).size() < kSectorSize) {
                chainProblem(sector, index,
                             "block " + std::to_string(block) + " missing from the image");
                complete = false;
                break;
            }
            // owners_ keeps the hidden number, so crossings can name the file, while the sectors
            // are claimed under the reported owner.
            owners_[block] = static_cast<std::uint32_t>(index);
            for (std::uint32_t s = sector; s < sector + kSectorsPerBlock; ++s)
                b_.claim(s, static_cast<std::uint32_t>(reported(index)));
            chain.push_back(block);
            const std::uint8_t next = table_[block];
            if (next == kLastBlock) break;
            if (next > kHighestLink) {
                chainProblem(sector, index,
                             "table value " + hexByte(next) + " of block " + std::to_string(block) +
                                 (next == kFreeBlock       ? " marks it free inside the chain"
                                  : next == kUnusableBlock ? " marks it unusable inside the chain"
                                                           : " is reserved"));
                complete = false;
                break;
            }
            block = next;
        }
        // A file never closed has no node to receive pieces or a size; its walk served to take its
        // blocks.
        if (index >= kHiddenBase) return;
        const std::uint64_t blocks = chain.size();
        const std::uint64_t length = trueLength(e.length, blocks);
        // Count and length are compared only for a whole chain, as a broken one has had its
        // problem reported already.
        if (complete && blocks != e.blocks)
            chainProblem(blockSector(e.first), index,
                         "directory entry says " + std::to_string(e.blocks) +
                             " blocks, the chain has " + std::to_string(blocks));
        if (complete && !lengthFits(length, blocks))
            chainProblem(blockSector(e.first), index,
                         "length " + std::to_string(e.length) + " does not fit the chain's " +
                             std::to_string(blocks) + " blocks");
        // A broken chain gives all the bytes of the blocks it reached, for instance 3 blocks as
        // 3072 bytes, since the stored length describes the whole file.
        std::uint64_t left =
            complete ? std::min<std::uint64_t>(length, blocks * kBlockBytes) : blocks * kBlockBytes;
        for (std::uint32_t b : chain) {
            // With 1300 bytes in two blocks, ten sectors give 128 bytes each and the eleventh
            // gives 20; then `left` is 0 and the other five sectors get no piece.
            for (std::uint32_t s = blockSector(b); s < blockSector(b) + kSectorsPerBlock && left;
                 ++s) {
                const auto take =
                    static_cast<std::uint16_t>(std::min<std::uint64_t>(left, kSectorSize));
                b_.addPiece(index, Piece{s, 0, take});
                left -= take;
            }
        }
        Node& node = b_.node(index);
        // Counts whole blocks, so those 1300 bytes still occupy 16 sectors.
        node.sectors = static_cast<std::uint32_t>(blocks * kSectorsPerBlock);
        node.size =
            complete ? std::min<std::uint64_t>(length, blocks * kBlockBytes) : blocks * kBlockBytes;
        node.complete = complete;
    }

    // Compares each table value with the owner found by the walks. An owned block must not be
    // marked free or unusable, and a block without an owner must not look like a link or a chain
    // end.
    void checkTable() {
        std::uint32_t free = 0;
        for (std::uint32_t block = 0; block < blocks_; ++block) {
            const std::uint8_t value = table_[block];
            const std::uint32_t sector = blockSector(block);
            const std::uint32_t who = owners_[block];
            // Counted from the table alone, before the owner is looked at.
            if (value == kFreeBlock) ++free;
            if (who != VolumeBuilder::kFree) {
                if (value == kFreeBlock || value == kUnusableBlock)
                    b_.problem(sector, reported(who),
                               "block " + std::to_string(block) + " in use by " + ownerName(who) +
                                   " but marked " + (value == kFreeBlock ? "free" : "unusable"));
                continue;
            }
            if (value <= kHighestLink || value == kLastBlock)
                b_.problem(sector, VolumeBuilder::kFree,
                           "block " + std::to_string(block) + " marked in use but used by nothing");
            else if (value != kFreeBlock && value != kUnusableBlock)
                b_.problem(sector, VolumeBuilder::kFree,
                           "block " + std::to_string(block) + " has the reserved table value " +
                               hexByte(value));
        }
        b_.setFree(free * kSectorsPerBlock, free * kSectorsPerBlock);
    }

    /// Owners above this stand for files never closed, which are no nodes.
    static constexpr std::uint32_t kHiddenBase = 1u << 30;

    VolumeBuilder& b_;
    // One byte per block: the next block of the chain, or a mark such as last, free or unusable.
    std::vector<std::uint8_t> table_;
    // Blocks in the file area; valid numbers run from 0 to blocks_ - 1.
    std::uint32_t blocks_ = 0;
    std::vector<std::uint32_t> owners_;  ///< per block: node index, or kFree
    std::vector<std::string> hidden_;    ///< names of the files never closed
};

}  // namespace

// The reader lives only for this call; what it finds stays in `builder`.
void readDos3(VolumeBuilder& builder) {
    Dos3Reader(builder).run();
}

}  // namespace atarifs
