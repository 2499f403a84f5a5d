// Atari DOS 1: DOS 2's VTOC (code 1) and directory in sectors 360-368, one
// boot sector, files from sector 2 on as chains with DOS 2's links. The
// last byte of a data sector differs: in every sector but the last it is
// the sector's number within the file (0 up, low 7 bits), in the last one
// 0x80 plus the bytes used. So each sector before the last holds 125 bytes.
#include "filesystems/dos2_layout.h"
#include "filesystems/dos3_readers.h"

namespace atarifs {

namespace {

using dos2::Entry;

constexpr std::uint32_t kFirstData = 2;
constexpr std::uint32_t kDataBytes = dos2::dataBytes(128);  // 125
constexpr std::uint8_t kEndOfFile = 0x80;
constexpr std::uint8_t kSequenceMask = 0x7F;
/// The sectors DOS 1 allocates: 2-719 but the VTOC and the directory.
constexpr std::uint32_t kLastData = dos2::kFirstMapLast;

// Reads the volume in one pass: the fixed sectors are claimed first, then each file's chain is
// walked, and the map is compared last, once the walks have told the builder which sectors the
// files use.
class Dos1Reader {
  public:
    explicit Dos1Reader(VolumeBuilder& b) : b_(b) {}

    void run() {
        b_.claim(0, VolumeBuilder::kRoleBoot);
        b_.claim(1, VolumeBuilder::kRoleBoot);
        const auto vtoc = b_.source().sector(dos2::kVtocSector);
        // Without the VTOC the directory is not read either. checkMap() indexes vtoc_ directly, so
        // it may run only after 128 bytes have been copied.
        if (vtoc.size() < 128) {
            b_.problem(dos2::kVtocSector, VolumeBuilder::kFree,
                       "VTOC sector missing from the image");
            return;
        }
        vtoc_.assign(vtoc.begin(), vtoc.begin() + 128);
        b_.claim(dos2::kVtocSector, VolumeBuilder::kRoleMap);
        for (std::uint32_t s = dos2::kDirectorySector; s <= dos2::kLastDirectorySector; ++s)
            b_.claim(s, Volume::kRoot);
        readDirectory();
        checkMap();
    }

  private:
    void readDirectory() {
        for (std::uint32_t n = 0; n < dos2::kEntries; ++n) {
            // Entry 10 is the third one in sector 362, since 10 / 8 is 1 and the remainder is 2.
            const std::uint32_t sector = dos2::kDirectorySector + n / dos2::kEntriesPerSector;
            const auto bytes = b_.source().sector(sector);
            if (bytes.size() < 128) {
                b_.problem(sector, Volume::kRoot, "directory sector missing from the image");
                // Files found in earlier directory sectors stay listed; only the root is marked
                // incomplete.
                b_.node(Volume::kRoot).complete = false;
                return;
            }
            const Entry e = Entry::decode(bytes.data() + dos2::entryOffset(n));
            // A zero flag byte ends the whole directory, whereas a deleted entry is merely passed
            // over. n counts deleted entries too, because it is the file number that walkChain()
            // expects in the links.
            if (e.flags == 0) return;
            if (e.flags & dos2::kFlagDeleted) continue;
            Node node;
            node.flags = e.flags;
            node.rawName.assign(reinterpret_cast<const char*>(e.name), 11);
            node.name = atariName(e.name);
            node.locked = (e.flags & dos2::kFlagLocked) != 0;
            node.sectors = e.sectors;
            node.firstSector = e.start;
            const std::size_t index = b_.addNode(std::move(node), Volume::kRoot);
            if (e.flags & dos2::kFlagOpen)
                b_.problem(sector, index,
                           "file was never closed (entry flags " + hexByte(e.flags) + ")");
            walkChain(index, n, e);
        }
    }

    // Follows the links from the entry's start sector, adding one piece per sector and summing the
    // bytes. The walk ends at a sector marked last, a zero link, a wrong file number or an empty
    // result from step(); the last two leave the file incomplete. A start sector of 0 gives an
    // empty, complete file.
    void walkChain(std::size_t index, std::uint32_t fileNumber, const Entry& e) {
        std::uint32_t s = e.start;
        std::uint32_t sectors = 0;
        std::uint64_t size = 0;
        bool complete = true;
        while (s != 0) {
            const auto bytes = b_.step(s, index, kFirstData, sectors == 0 ? "start" : "link");
            if (bytes.empty()) {
                complete = false;
                break;
            }
            const dos2::Link link = dos2::Link::decode(bytes.data(), kDataBytes, true);
            if (link.fileNumber != fileNumber) {
                // The sector is handed back as free and adds no piece, so size covers only the
                // sectors before it.
                b_.claim(s, VolumeBuilder::kFree);
                b_.problem(s, index,
                           "sector carries file number " + std::to_string(link.fileNumber) +
                               ", the directory entry is number " + std::to_string(fileNumber));
                complete = false;
                break;
            }
            // This is byte 127 of the sector. 0x85 means the last sector with 5 bytes used; 0x05
            // means the sixth sector of the file, which holds the full 125 bytes.
            const std::uint8_t last = bytes[kDataBytes + 2];
            const bool end = (last & kEndOfFile) != 0;
            std::uint32_t count = kDataBytes;
            if (end) {
                count = last & kSequenceMask;
                // Seven bits reach 127, so 126 and 127 are possible. Cutting them to 125 keeps the
                // link bytes out of the file's data.
                if (count > kDataBytes) {
                    b_.problem(s, index,
                               "byte count " + std::to_string(count) +
                                   " beyond the sector's 125 data bytes");
                    count = kDataBytes;
                }
                // The end mark wins over the link: the walk stops here even when the link is not
                // zero.
                if (link.next != 0)
                    b_.problem(s, index,
                               "sector marked the file's last links on to sector " +
                                   std::to_string(link.next));
            } else if (link.next == 0) {
                // The sector still counts as full, and the file stays complete because the zero
                // link ends the loop.
                b_.problem(s, index, "the chain ends in a sector not marked the file's last");
            } else if ((last & kSequenceMask) != (sectors & kSequenceMask)) {
                // The number wraps after 127, so the 129th sector carries 0 again. A mismatch is
                // only reported; the data is kept and the walk goes on.
                b_.problem(s, index,
                           "sector numbered " + std::to_string(last & kSequenceMask) +
                               " in its file, where it is sector " +
                               std::to_string(sectors & kSequenceMask));
            }
            b_.addPiece(index, Piece{s, 0, static_cast<std::uint16_t>(count)});
            size += count;
            ++sectors;
            if (end) break;
            s = link.next;
        }
        Node& node = b_.node(index);
        node.size = size;
        node.complete = complete;
        // An incomplete chain is not compared, as its count covers only the part that was read.
        if (complete && sectors != node.sectors)
            b_.problem(node.firstSector, index,
                       "directory entry says " + std::to_string(node.sectors) +
                           " sectors, the chain has " + std::to_string(sectors));
    }

    void checkMap() {
        std::uint32_t freeBits = 0;
        // On an image shorter than 719 sectors the check stops at the last sector present.
        const std::uint32_t top = std::min<std::uint32_t>(b_.count(), kLastData);
        for (std::uint32_t s = 0; s <= top; ++s) {
            bool free = false;
            // Sectors the VTOC buffer has no bit for are neither counted nor checked.
            if (!mapBit(vtoc_, dos2::kMapOffset, s, free)) continue;
            if (free) ++freeBits;
            // Sector 0 and 720 are never used; DOS 1 leaves their bits as
            // they came.
            b_.checkBit(s, free, s == 0);
        }
        const std::uint32_t counted = bytes::getLe16(&vtoc_[dos2::kFreeOffset]);
        // Both figures are passed on, the stored count and the one taken from the map, even when
        // they differ.
        b_.setFree(counted, freeBits);
        if (counted != freeBits)
            b_.problem(dos2::kVtocSector, VolumeBuilder::kFree,
                       "free count " + std::to_string(counted) + ", the map has " +
                           std::to_string(freeBits) + " free sectors");
    }

    VolumeBuilder& b_;
    std::vector<std::uint8_t> vtoc_;
};

}  // namespace

void readDos1(VolumeBuilder& builder) {
    Dos1Reader(builder).run();
}

}  // namespace atarifs
