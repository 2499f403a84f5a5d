// SpartaDOS.
//
// The boot area gives the sector count, the free count, the bitmap's place
// and size and the main directory's first sector map. Files and directories
// are chains of sector maps (next map, previous map, then the data sector
// numbers); a directory is a file of 23-byte entries whose entry 0 is its
// header (parent's first map, length in bytes).
#include <algorithm>

#include "byteorder.h"
#include "filesystems/readers.h"
#include "filesystems/sparta_layout.h"

namespace atarifs {

namespace {

using namespace sparta;

// A walked chain, as walkChain() hands it to readDirectory() and takePieces(). Position k in data
// covers bytes k * S to k * S + S - 1 of the file, so a hole has to keep its place as a 0. With
// complete false the lists hold just what was gathered before the walk stopped.
struct Chain {
    std::vector<std::uint32_t> data;  ///< data sector numbers in order, 0 for a hole
    std::uint32_t maps = 0;
    bool complete = true;
};

// Reads one disk into the builder. The sector count n_ comes from the source, not from the boot
// area, and it bounds the sector numbers and loops here; the boot area's own count is only
// compared with it.
class SpartaReader {
  public:
    explicit SpartaReader(VolumeBuilder& b)
        : b_(b), n_(b.count()), s_(b.size()), mapEntries_(mapEntries(b.size())) {}

    // The order matters: the boot and bitmap sectors are claimed before the tree is walked, and
    // checkBitmap() comes last because the bits can be compared with the sectors' owners only
    // after the walk has claimed them.
    void run() {
        const auto boot = b_.source().sector(1);
        // The view is empty when the image lacks the sector, so this test must come before the
        // fields are read.
        if (boot.size() < 128) {
            b_.problem(1, VolumeBuilder::kFree, "boot sector missing from the image");
            return;
        }
        b_.claimBoot();
        const std::uint32_t mainMap = bytes::getLe16(&boot[sparta::boot::kMainDirectory]);
        const std::uint32_t bootCount = bytes::getLe16(&boot[sparta::boot::kSectorCount]);
        freeCount_ = bytes::getLe16(&boot[sparta::boot::kFreeSectors]);
        const std::uint32_t bitmapSectors = boot[sparta::boot::kBitmapSectors];
        const std::uint32_t bitmapStart = bytes::getLe16(&boot[sparta::boot::kFirstBitmap]);
        if (bootCount != n_)
            b_.problem(1, VolumeBuilder::kFree,
                       "boot area says " + std::to_string(bootCount) + " sectors, the disk has " +
                           std::to_string(n_));
        readBitmap(bitmapStart, bitmapSectors);
        walkTree(mainMap);
        checkBitmap();
    }

  private:
    // Appends the bitmap sectors to bitmap_ in order. It stops at the first bad one rather than
    // skipping it: a bit's position gives its sector number, so a gap would shift the meaning of
    // all later bits.
    void readBitmap(std::uint32_t start, std::uint32_t count) {
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint32_t s = start + i;
            const auto bytes = s <= n_ ? b_.source().sector(s) : std::span<const std::uint8_t>{};
            if (s < 4 || bytes.size() < s_) {
                b_.problem(s, VolumeBuilder::kFree, "bitmap sector outside the disk or missing");
                break;
            }
            if (b_.owner(s) != VolumeBuilder::kFree) {
                b_.problem(s, VolumeBuilder::kFree, "bitmap sector used twice");
                break;
            }
            b_.claim(s, VolumeBuilder::kRoleMap);
            bitmap_.insert(bitmap_.end(), bytes.begin(), bytes.begin() + s_);
        }
        // Bits run from 0 to N, so N + 1 of them are needed. A disk of 1040 sectors needs 1041
        // bits: one 128-byte sector holds 1024 (up to sector 1023) and is too small, two hold
        // 2048.
        if (bitmap_.size() * 8 <= n_) {
            b_.problem(start, VolumeBuilder::kFree,
                       "bitmap has bits for sectors up to " +
                           std::to_string(bitmap_.size() * 8 == 0 ? 0 : bitmap_.size() * 8 - 1) +
                           " only, the disk has " + std::to_string(n_));
        }
    }

    /// Walks the sector maps from `first`, claiming maps and data sectors
    /// for `who`. Holes (zero entries) are kept only when a data sector
    /// follows them, and never beyond the disk's size.
    Chain walkChain(std::uint32_t first, std::size_t who) {
        Chain chain;
        std::uint32_t map = first;
        std::uint32_t previous = 0;
        // Zero entries seen since the last data sector. They enter the chain only when another
        // data sector follows, so the unused rest of the last map adds nothing: entries 10, 0, 0,
        // 11, 0 give 10, 0, 0, 11.
        std::uint64_t holes = 0;
        while (map != 0) {
            const auto bytes =
                b_.step(map, who, 4, chain.maps == 0 ? "first sector map" : "map link");
            if (bytes.empty()) {
                chain.complete = false;
                return chain;
            }
            ++chain.maps;
            const std::uint32_t back = bytes::getLe16(&bytes[kMapPrevious]);
            // A wrong back link is reported but does not end the walk, which needs only the
            // forward links. The first map must point back to 0.
            if (back != previous) {
                b_.problem(map, who,
                           "sector map points back to " + std::to_string(back) + " instead of " +
                               std::to_string(previous));
                b_.mendable({map, kMapPrevious, static_cast<std::uint16_t>(previous), who,
                             "sector map " + std::to_string(map) + " points back to"});
            }
            for (std::uint32_t e = 0; e < mapEntries_; ++e) {
                const std::uint32_t data = bytes::getLe16(&bytes[kMapFirstEntry + 2 * e]);
                if (data == 0) {
                    ++holes;
                    continue;
                }
                // The sum is the position this sector would take. Checking it before the holes are
                // inserted keeps the list at N entries or fewer, however many zeros the maps hold.
                if (chain.data.size() + holes >= n_) {
                    b_.problem(map, who, "sector map lists more sectors than the disk has");
                    chain.complete = false;
                    return chain;
                }
                if (b_.step(data, who, 4, "data sector").empty()) {
                    chain.complete = false;
                    return chain;
                }
                chain.data.insert(chain.data.end(), holes, 0);
                holes = 0;
                chain.data.push_back(data);
            }
            previous = map;
            map = bytes::getLe16(&bytes[kMapNext]);
        }
        return chain;
    }

    /// Records the first `length` bytes of the chain as the node's pieces;
    /// false when the chain holds fewer.
    bool takePieces(std::size_t who, const Chain& chain, std::uint64_t length) {
        // Rounded up to whole sectors: 300 bytes at S = 128 need (300 + 127) / 128 = 3, taken as
        // 128, 128 and 44 bytes. Length 0 needs none, so an empty file succeeds without a data
        // sector.
        const std::uint64_t needed = (length + s_ - 1) / s_;
        std::uint64_t left = length;
        for (std::uint64_t k = 0; k < needed; ++k) {
            if (k >= chain.data.size() || chain.data[k] == 0) {
                // A chain whose walk broke off is short for that reason, so the shortage is
                // reported only for one walked to its end.
                if (chain.complete) {
                    b_.problem(k < chain.data.size() ? chain.data[k] : 0, who,
                               "chain holds " + std::to_string(k) + " of the " +
                                   std::to_string(needed) + " data sectors its length needs");
                }
                return false;
            }
            const auto take = static_cast<std::uint16_t>(std::min<std::uint64_t>(left, s_));
            b_.addPiece(who, Piece{chain.data[k], 0, take});
            left -= take;
        }
        return true;
    }

    void walkTree(std::uint32_t mainMap) {
        b_.node(Volume::kRoot).firstSector = mainMap;
        // Subdirectories are not read by recursion: addEntry() puts each on the queue as its node
        // index and first map, the same pair readDirectory() is called with.
        walkDirectoryTree(mainMap,
                          [this](std::size_t dir, std::uint32_t map, DirectoryQueue& queue) {
                              readDirectory(dir, map, queue);
                          });
    }

    void readDirectory(std::size_t dir, std::uint32_t map, DirectoryQueue& queue) {
        const Chain chain = walkChain(map, dir);
        b_.node(dir).sectors = chain.maps + static_cast<std::uint32_t>(chain.data.size());
        // The header lies in the first data sector, so without one neither the length nor the
        // parent can be read.
        if (chain.data.empty() || chain.data[0] == 0) {
            if (chain.complete) b_.problem(map, dir, "directory has no data sector");
            b_.node(dir).complete = false;
            return;
        }
        const auto head = b_.source().sector(chain.data[0]);
        std::uint64_t length = bytes::getLe24(&head[3]);
        const std::uint32_t parentMap = bytes::getLe16(&head[1]);
        // The main directory has no parent and must name 0. For others the parent's first map is
        // already in its node, set before the directory was queued.
        const std::uint32_t expectedParent =
            dir == Volume::kRoot ? 0 : b_.node(b_.node(dir).parent).firstSector;
        if (parentMap != expectedParent) {
            b_.problem(chain.data[0], dir,
                       "directory header names parent map " + std::to_string(parentMap) +
                           ", the parent's is " + std::to_string(expectedParent));
            b_.mendable({chain.data[0], 1, static_cast<std::uint16_t>(expectedParent), dir,
                         "directory header names parent map"});
        }
        std::vector<std::uint8_t> bytes;
        const std::uint64_t capacity = chain.data.size() * static_cast<std::uint64_t>(s_);
        if (length > capacity || length < kEntrySize) {
            b_.problem(chain.data[0], dir,
                       "directory length " + std::to_string(length) + " does not fit its chain");
            // Brought into the range from one entry to the chain's capacity, so the loop below
            // stays inside chain.data. A length of 0 becomes 23, which is the header alone and
            // lists no entries.
            length = std::min(capacity, std::max<std::uint64_t>(length, kEntrySize));
        }
        // The sectors are joined into one buffer because entries cross sector borders: at S = 128,
        // entry 5 takes bytes 115 to 137.
        for (std::uint64_t k = 0; k * s_ < length; ++k) {
            if (chain.data[k] == 0) {
                b_.problem(0, dir, "directory chain has a hole");
                b_.node(dir).complete = false;
                // Only the entries wholly before the hole are read.
                length = k * s_;
                break;
            }
            const auto sector = b_.source().sector(chain.data[k]);
            bytes.insert(bytes.end(), sector.begin(), sector.begin() + s_);
        }
        const std::uint64_t entries = std::min<std::uint64_t>(length, bytes.size()) / kEntrySize;
        // Entry 0 is the header, so the listing starts at 1. A partial entry at the end is dropped
        // by the division: 128 bytes give 5 entries, the header and 4 others.
        for (std::uint64_t e = 1; e < entries; ++e) {
            const std::uint8_t* entry = bytes.data() + e * kEntrySize;
            const std::uint8_t status = entry[0];
            if (status == 0) break;  // the end of the directory
            if ((status & kStatusDeleted) || !(status & kStatusInUse)) continue;
            addEntry(dir, entry, queue);
        }
    }

    // Adds the node first, since walkChain() and takePieces() need its index to claim sectors and
    // record pieces for it. A directory is only queued here; its chain is walked when its turn
    // comes.
    void addEntry(std::size_t dir, const std::uint8_t* entry, DirectoryQueue& queue) {
        const Entry e = Entry::decode(entry);
        Node node;
        node.flags = e.status;
        node.locked = (node.flags & kStatusLocked) != 0;
        node.directory = (node.flags & kStatusSubdir) != 0;
        node.firstSector = e.firstMap;
        node.rawName.assign(reinterpret_cast<const char*>(e.name), 11);
        node.name = atariName(e.name);
        node.date = decodeDate(e.date);
        if (!node.directory) node.size = e.length;
        const std::size_t index = b_.addNode(std::move(node), dir);
        Node& added = b_.node(index);
        if (added.directory) {
            queue.push_back({index, added.firstSector});
            return;
        }
        // An empty file has a sector map of its own (or none, first map 0);
        // one that points into another file's chain crosses it: deleting
        // the empty file would free that file's sectors.
        const Chain chain = walkChain(added.firstSector, index);
        // A first map of 0 gives an empty chain that counts as complete: fine for size 0, reported
        // as too short for a larger size.
        const bool complete = takePieces(index, chain, b_.node(index).size);
        Node& file = b_.node(index);
        file.complete = complete;
        file.sectors = chain.maps + static_cast<std::uint32_t>(chain.data.size());
    }

    // Compares each bit with what the walk claimed, and the number of free bits with the boot
    // area's free count.
    void checkBitmap() {
        std::uint32_t freeBits = 0;
        BeyondDisk beyond;
        // Bits of the last partial byte (from sector 8 * (N / 8) on) are left
        // in use by some writers; a lost sector there is no damage.
        const std::uint32_t roundedEnd = n_ / 8 * 8;
        // Limited both by the bits that were read and by sector N, whose bit is included. A short
        // bitmap leaves the sectors behind it unchecked.
        const std::uint64_t top = std::min<std::uint64_t>(bitmap_.size() * 8, n_ + 1ull);
        for (std::uint64_t i = 0; i < top; ++i) {
            const auto s = static_cast<std::uint32_t>(i);
            bool free = false;
            mapBit(bitmap_, 0, s, free);
            if (free) ++freeBits;
            b_.checkBit(s, free, s >= roundedEnd);
        }
        // The bits behind sector N stand for no sector, so they are handled apart and do not enter
        // freeBits.
        beyond.addRange(bitmap_, 0, n_ + 1);
        beyond.report(b_);
        b_.setFree(freeCount_, freeBits);
        if (freeCount_ != freeBits)
            b_.problem(1, VolumeBuilder::kFree,
                       "free count " + std::to_string(freeCount_) +
                           " in the boot area, the bitmap has " + std::to_string(freeBits) +
                           " free sectors");
    }

    VolumeBuilder& b_;
    const std::uint32_t n_;
    const std::uint32_t s_;
    const std::uint32_t mapEntries_;
    // The boot area's claim, held from run() until checkBitmap() has counted the bits.
    std::uint32_t freeCount_ = 0;
    // The bitmap sectors read, joined: bit i stands for sector i, counted from the start of the
    // first one.
    std::vector<std::uint8_t> bitmap_;
};

}  // namespace

void readSparta(VolumeBuilder& builder) {
    SpartaReader(builder).run();
}

}  // namespace atarifs
