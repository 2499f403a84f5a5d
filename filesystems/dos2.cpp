// Atari DOS 2.0S / 2.5 and MYDOS.
//
// VTOC in sector 360 (MYDOS: 360 and the sectors below it, read as one
// buffer), a directory of 64 entries of 16 bytes in sectors 361-368, files
// as chains of data sectors whose last three bytes are the link (high byte
// first) and the byte count. Links carry the entry's file number in their
// top 6 bits unless the entry's flags have bit 0x04 (MYDOS 16-bit links).
#include <algorithm>

#include "byteorder.h"
#include "filesystems/dos2_layout.h"
#include "filesystems/readers.h"

namespace atarifs {

namespace {

using namespace dos2;

// Reads one volume into the builder. readVtoc() fills the map buffers, the directory walk claims
// the sectors that files and directories use, and checkFreeMap() compares the two, so it has to
// come last.
class Dos2Reader {
  public:
    explicit Dos2Reader(VolumeBuilder& b) : b_(b), n_(b.count()), s_(b.size()), d_(b.size() - 3) {}

    void run() {
        b_.claimBoot();
        // checkFreeMap() indexes the buffers without checking their length, so nothing further
        // runs unless readVtoc() filled them.
        if (!readVtoc()) return;
        walkDirectories();
        checkFreeMap();
    }

  private:
    // Asks the volume each time instead of keeping a copy, since addEntry() can change the kind
    // during the walk. That change starts from kDos2 only, so this answer holds throughout.
    bool medium25() const { return b_.volume().kind() == Kind::kDos25Medium; }

    bool readVtoc() {
        const auto first = b_.source().sector(kVtocSector);
        if (first.size() < 128) {
            b_.problem(kVtocSector, VolumeBuilder::kFree, "VTOC sector missing from the image");
            return false;
        }
        const std::uint8_t code = first[0];
        const std::uint32_t sectors =
            b_.volume().kind() == Kind::kMydos ? mydosVtocSectors(code, s_) : 1;
        // Byte k of the buffer lies in sector 360 - k / S at offset k % S.
        const std::uint32_t bytesPer = b_.volume().kind() == Kind::kMydos ? s_ : 128;
        // Sectors are appended downwards from 360, which makes the map continuous in the buffer.
        // With 256-byte sectors, byte 300 is offset 44 of sector 359.
        for (std::uint32_t i = 0; i < sectors; ++i) {
            const std::uint32_t sector = kVtocSector - i;
            const auto bytes = b_.source().sector(sector);
            if (bytes.size() < bytesPer) {
                b_.problem(sector, VolumeBuilder::kFree, "VTOC sector missing from the image");
                return false;
            }
            vtoc_.insert(vtoc_.end(), bytes.begin(), bytes.begin() + bytesPer);
            b_.claim(sector, VolumeBuilder::kRoleMap);
        }
        // The map byte of sector n_ is at kMapOffset + n_ / 8, and one more makes it a length. For
        // 1040 sectors that is 10 + 130 + 1 = 141 bytes, more than a single 128-byte VTOC sector,
        // which maps up to (128 - 10) * 8 - 1 = 943. This is reported, but reading goes on with
        // the bits there are. DOS 2.5 disks are exempt because their second map covers the rest.
        const std::uint64_t needed = kMapOffset + n_ / 8 + 1;
        if (vtoc_.size() < needed && !medium25()) {
            const std::uint32_t last =
                static_cast<std::uint32_t>((vtoc_.size() - kMapOffset) * 8 - 1);
            b_.problem(kVtocSector, VolumeBuilder::kFree,
                       "VTOC maps sectors up to " + std::to_string(last) + " only, the disk has " +
                           std::to_string(n_));
        }
        if (medium25()) {
            const auto bytes = b_.source().sector(kSecondMapSector);
            if (bytes.size() < 128) {
                b_.problem(kSecondMapSector, VolumeBuilder::kFree,
                           "second VTOC sector missing from the image");
                return false;
            }
            second_.assign(bytes.begin(), bytes.begin() + 128);
            b_.claim(kSecondMapSector, VolumeBuilder::kRoleMap);
        }
        return true;
    }

    /// Whether the first map has a bit for sector s; `free` gets its value.
    bool firstBit(std::uint32_t s, bool& free) const {
        return atarifs::mapBit(vtoc_, kMapOffset, s, free);
    }
    bool secondBit(std::uint32_t s, bool& free) const {
        // second_ is empty on disks without a second map, so this also answers for them. The map's
        // first bit stands for sector kSecondMapFirst, hence the subtraction below.
        if (second_.empty() || s < kSecondMapFirst) return false;
        const std::uint32_t b = s - kSecondMapFirst;
        // Bytes from kSecondMapBytes on are not map bits, although the buffer holds the full 128
        // bytes.
        if (b / 8 >= kSecondMapBytes) return false;
        return atarifs::mapBit(second_, 0, b, free);
    }
    /// The bit DOS goes by for sector s: the second map above 719 on DOS 2.5
    /// 1040-sector disks, the first map elsewhere.
    bool mapBit(std::uint32_t s, bool& free) const {
        if (medium25() && s >= 720) return secondBit(s, free);
        return firstBit(s, free);
    }

    void walkDirectories() {
        for (std::uint32_t i = 0; i < kDirectorySectors; ++i)
            b_.claim(kDirectorySector + i, Volume::kRoot);
        // The root's sectors are claimed above because no entry points to them. Subdirectories are
        // claimed by claimSubdirectory() before they join the queue, and the callback then reads
        // their entries.
        walkDirectoryTree(kDirectorySector,
                          [this](std::size_t dir, std::uint32_t first, DirectoryQueue& queue) {
                              readDirectory(dir, first, queue);
                          });
    }

    void readDirectory(std::size_t dir, std::uint32_t first, DirectoryQueue& queue) {
        for (std::uint32_t i = 0; i < kDirectorySectors; ++i) {
            const auto sector = b_.source().sector(first + i);
            if (sector.size() < 128) {
                b_.problem(first + i, dir, "directory sector missing from the image");
                // Entries from the sectors before this one stay in the volume.
                b_.node(dir).complete = false;
                return;
            }
            for (std::uint32_t e = 0; e < kEntriesPerSector; ++e) {
                const std::uint8_t* entry = sector.data() + e * kEntrySize;
                const std::uint8_t flags = entry[0];
                if (flags == 0) return;  // DOS stops at the first entry never used
                // A deleted entry keeps its place in the numbering, so the entries after it still
                // match the file numbers in their links.
                if (flags & kFlagDeleted) continue;
                // The file number is the position within this directory and starts at 0 in each
                // one: the third entry of the third sector is 2 * 8 + 2 = 18.
                addEntry(dir, first + i, i * kEntriesPerSector + e, entry, queue);
            }
        }
    }

    void addEntry(std::size_t dir, std::uint32_t dirSector, std::uint32_t fileNumber,
                  const std::uint8_t* entry, DirectoryQueue& queue) {
        const Entry e = Entry::decode(entry);
        Node node;
        node.flags = e.flags;
        node.rawName.assign(reinterpret_cast<const char*>(e.name), 11);
        node.name = atariName(e.name);
        node.locked = (node.flags & kFlagLocked) != 0;
        node.sectors = e.sectors;
        node.firstSector = e.start;
        node.directory = (node.flags & kFlagSubdir) != 0;
        const std::size_t index = b_.addNode(std::move(node), dir);
        // Records where the entry lies on the disk: its sector and the byte offset within that
        // sector.
        b_.setEntryPlace(index, {dirSector, entryOffset(fileNumber)});
        if (b_.node(index).directory) {
            // A subdirectory shows that a disk taken for DOS 2 is a MYDOS one. The VTOC was
            // already read as DOS 2 by then; what changes is that checkFreeMap() takes the map to
            // run up to n_ instead of stopping at 719.
            if (b_.volume().kind() == Kind::kDos2) b_.setKind(Kind::kMydos);
            claimSubdirectory(index, queue);
            // Directories have no chain to walk and skip the check for unclosed files.
            return;
        }
        if (b_.node(index).flags & kFlagOpen)
            b_.problem(dirSector, index,
                       "file was never closed (entry flags " + hex(b_.node(index).flags) + ")");
        walkChain(index, fileNumber);
    }

    // A subdirectory is eight consecutive sectors with no links. It is queued only when step()
    // accepts all of them, so the entries of a damaged one are not read. Sector 4 is the lowest
    // allowed, as 1-3 are the boot sectors.
    void claimSubdirectory(std::size_t index, DirectoryQueue& queue) {
        const std::uint32_t first = b_.node(index).firstSector;
        for (std::uint32_t i = 0; i < kDirectorySectors; ++i) {
            if (b_.step(first + i, index, 4, "subdirectory").empty()) {
                b_.node(index).complete = false;
                return;
            }
        }
        queue.push_back({index, first});
    }

    // Adds one piece per sector until a link of 0. An empty result from step() or a foreign file
    // number stops the walk early and leaves the file incomplete, with the size of the part read
    // so far.
    void walkChain(std::size_t index, std::uint32_t fileNumber) {
        Node& node = b_.node(index);
        const bool fileNumbers = (node.flags & kFlagNoFileNumber) == 0;
        std::uint32_t s = node.firstSector;
        std::uint32_t sectors = 0;
        std::uint64_t size = 0;
        bool complete = true;
        while (s != 0) {
            const auto bytes = b_.step(s, index, 4, sectors == 0 ? "start" : "link");
            if (bytes.empty()) {
                complete = false;
                break;
            }
            // The flag decides how the same two bytes are read. 0x15 0x90 is file number 5 with
            // link 400 when numbers are in use, and sector 5520 as a 16-bit link.
            const Link link = Link::decode(bytes.data(), d_, fileNumbers);
            std::uint32_t count = link.count;
            if (fileNumbers && link.fileNumber != fileNumber) {
                // DOS ends the read here: the sector is not this file's.
                b_.claim(s, VolumeBuilder::kFree);
                b_.problem(s, index,
                           "sector carries file number " + std::to_string(link.fileNumber) +
                               ", the directory entry is number " + std::to_string(fileNumber));
                complete = false;
                break;
            }
            // The count is a whole byte, so it can exceed 125 or 253. Cutting it keeps the link
            // bytes out of the file's data.
            if (count > d_) {
                b_.problem(s, index,
                           "byte count " + std::to_string(count) + " beyond the sector's " +
                               std::to_string(d_) + " data bytes");
                count = d_;
            }
            b_.addPiece(index, Piece{s, 0, static_cast<std::uint16_t>(count)});
            size += count;
            ++sectors;
            // A sector that is not full does not end the file; only the link decides.
            s = link.next;
        }
        Node& done = b_.node(index);
        done.size = size;
        done.complete = complete;
        // Compared only for whole chains. A start sector of 0 is a complete file of 0 sectors and
        // matches an entry that says 0.
        if (complete && sectors != done.sectors) {
            b_.problem(done.firstSector, index,
                       "directory entry says " + std::to_string(done.sectors) +
                           " sectors, the chain has " + std::to_string(sectors));
        }
    }

    // Makes two comparisons: each map bit against what the walks claimed, through checkBit(), and
    // the stored free counts against the number of free bits.
    void checkFreeMap() {
        std::uint32_t freeBits = 0;
        BeyondDisk beyond;
        std::uint32_t freeLow = 0, freeHigh = 0, freeHighWithout720 = 0;
        // DOS 2.5 stops at 1023, the highest sector a 10-bit link reaches. Other disks go up to
        // and including n_.
        const std::uint32_t top = medium25() ? 1024u : n_ + 1;
        for (std::uint32_t s = 0; s < top; ++s) {
            bool free = false;
            if (!mapBit(s, free)) continue;
            if (free) {
                ++freeBits;
                if (s < 720)
                    ++freeLow;
                else {
                    ++freeHigh;
                    if (s != kNeverUsed) ++freeHighWithout720;
                }
            }
            // Sectors from kSecondMapFirst to 719 have a bit in both maps. The first map's bit is
            // the one counted and checked; the second is only compared with it.
            if (medium25() && s >= kSecondMapFirst && s < 720) {
                bool other = false;
                if (secondBit(s, other) && other != free)
                    b_.problem(s, VolumeBuilder::kFree, "the two VTOC maps differ");
            }
            b_.checkBit(s, free, lenient(s));
        }
        if (!medium25()) {
            // Only the bytes that map sectors of this disk are a map. DOS 2.0S
            // maps sectors 0-719 in bytes 10-99 and leaves the rest of its
            // VTOC sector to other uses; sector 720's bit (byte 100, kept by
            // MYDOS) is looked at above.
            const std::uint32_t last =
                b_.volume().kind() == Kind::kDos2 ? std::min(n_, kNeverUsed - 1) : n_;
            // For last = 719 this gives 10 + 89 + 1 = 100, so bytes 10-99 count as the map. The
            // minimum guards against a buffer shorter than the map should be.
            const std::size_t mapEnd =
                std::min<std::size_t>(vtoc_.size(), kMapOffset + last / 8 + 1);
            // n_ + 1 is the first sector number beyond the disk. The last map byte can hold such
            // bits: on a 720-sector MYDOS disk, byte 100 also covers 721-727.
            beyond.addRange(std::vector<std::uint8_t>(vtoc_.begin(), vtoc_.begin() + mapEnd),
                            kMapOffset, n_ + 1);
        }
        beyond.report(b_);
        const std::uint32_t counted = bytes::getLe16(&vtoc_[3]);
        if (medium25()) {
            // DOS 2.5 keeps two counts, one for the sectors below 720 in the first VTOC sector and
            // one for those from 720 up in the second. The volume's free count is their sum.
            const std::uint32_t upper = bytes::getLe16(&second_[kSecondCountOffset]);
            b_.setFree(counted + upper, freeBits);
            if (counted != freeLow)
                b_.problem(kVtocSector, VolumeBuilder::kFree,
                           "free count " + std::to_string(counted) +
                               " below sector 720, the map has " + std::to_string(freeLow));
            // Either way of treating sector 720 is accepted. With 720-1023 all free the map has
            // 304 bits, and a stored count of 304 or 303 passes.
            if (upper != freeHigh && upper != freeHighWithout720)
                b_.problem(kSecondMapSector, VolumeBuilder::kFree,
                           "free count " + std::to_string(upper) +
                               " above sector 719, the map has " + std::to_string(freeHigh));
            return;
        }
        b_.setFree(counted, freeBits);
        bool free720 = false;
        // The size test matters because on a shorter disk the loop never counted sector 720's bit,
        // so there is nothing to allow for.
        const bool has720 = n_ >= kNeverUsed && firstBit(kNeverUsed, free720) && free720;
        // A stored count one below the map passes when sector 720 is marked free: 707 against 708
        // free bits is no problem, but 706 is.
        if (counted != freeBits && !(has720 && counted + 1 == freeBits))
            b_.problem(kVtocSector, VolumeBuilder::kFree,
                       "free count " + std::to_string(counted) + ", the map has " +
                           std::to_string(freeBits) + " free sectors");
    }

    /// Sectors whose bit DOS never goes by: 359 (DOS 2 leaves it out of the
    /// allocation, older disks use it), 720, and on 1040-sector disks the
    /// sectors above 1023 that no 10-bit link can reach.
    bool lenient(std::uint32_t s) const {
        if (s == kNeverUsed || s == kVtocSector - 1) return true;
        return n_ == 1040 && s >= 1024;
    }

    static std::string hex(std::uint8_t v) {
        static const char kDigits[] = "0123456789ABCDEF";
        return std::string("0x") + kDigits[v >> 4] + kDigits[v & 15];
    }

    VolumeBuilder& b_;
    const std::uint32_t n_;
    const std::uint32_t s_;
    // Data bytes per sector, which is also the offset of the link: 125 or 253.
    const std::uint32_t d_;
    // The VTOC as one buffer, sector 360 first and the lower sectors after it.
    std::vector<std::uint8_t> vtoc_;
    // Filled only for DOS 2.5 medium disks; secondBit() relies on it being empty otherwise.
    std::vector<std::uint8_t> second_;
};

}  // namespace

void readDos2(VolumeBuilder& builder) {
    Dos2Reader(builder).run();
}

}  // namespace atarifs
