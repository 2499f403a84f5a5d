// Shared by the layout readers (dos2.cpp, sparta.cpp); not part of the
// library's interface.
#pragma once

#include <bit>
#include <cstdint>
#include <deque>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "filesystems/volume.h"

namespace atarifs {

/// Fills a Volume and remembers which sector belongs to what, so that every
/// walk claims each sector once: a chain that reaches a claimed sector loops
/// or crosses another file, and ends there.
class VolumeBuilder {
  public:
    static constexpr std::uint32_t kFree = std::numeric_limits<std::uint32_t>::max();
    /// Roles of the sectors a file system keeps for itself.
    enum Role : std::uint32_t {
        kRoleBoot = kFree - 1,
        kRoleMap = kFree - 2,  ///< VTOC or bitmap
        kRoleReserved = kFree - 3,
    };

    VolumeBuilder(const SectorSource& source, Kind kind);

    const SectorSource& source() const { return source_; }
    std::uint32_t count() const { return volume_.sectorCount_; }
    std::uint32_t size() const { return volume_.sectorSize_; }
    Volume& volume() { return volume_; }
    const Volume& volume() const { return volume_; }
    Volume take() { return std::move(volume_); }

    void setKind(Kind kind) { volume_.kind_ = kind; }
    void setFree(std::uint32_t counted, std::uint32_t bits) {
        volume_.freeSectors_ = counted;
        volume_.freeBits_ = bits;
    }

    std::size_t addNode(Node node, std::size_t parent);
    Node& node(std::size_t index) { return volume_.nodes_[index]; }
    void addPiece(std::size_t index, Piece piece) { volume_.pieces_[index].push_back(piece); }

    /// Where a node's directory entry lies: its sector and byte offset
    /// (DOS 2 / MYDOS; sector 0 when not known).
    struct EntryPlace {
        std::uint32_t sector = 0;
        std::uint32_t offset = 0;
    };
    void setEntryPlace(std::size_t index, EntryPlace place) {
        if (index >= entryPlaces_.size()) entryPlaces_.resize(index + 1);
        entryPlaces_[index] = place;
    }
    EntryPlace entryPlace(std::size_t index) const {
        return index < entryPlaces_.size() ? entryPlaces_[index] : EntryPlace{};
    }

    /// A 16-bit field (little-endian, at `offset` of `sector`) that a
    /// reader found wrong and knows the right value of, for the allocation
    /// fix: `value` is what belongs there, `node` whose structure it is,
    /// `field` what the field is ("sector map 412 points back to").
    struct FieldMend {
        std::uint32_t sector = 0;
        std::uint32_t offset = 0;
        std::uint16_t value = 0;
        std::size_t node = 0;
        std::string field;
    };
    void mendable(FieldMend mend) { mends_.push_back(std::move(mend)); }
    const std::vector<FieldMend>& mends() const { return mends_; }

    /// Records a problem; `nodeIndex` kFree when no file is concerned.
    void problem(std::uint32_t sector, std::size_t nodeIndex, std::string what);

    std::uint32_t owner(std::uint32_t s) const { return s < owners_.size() ? owners_[s] : kFree; }
    void claim(std::uint32_t s, std::uint32_t who) {
        if (s < owners_.size()) owners_[s] = who;
    }
    /// Describes who owns sector s: "the boot area", "DIR/FILE.EXT", ...
    std::string ownerName(std::uint32_t s) const;
    /// Claims sectors 0-3 (as far as the disk goes) for the boot area.
    void claimBoot() {
        for (std::uint32_t s = 0; s <= 3 && s <= count(); ++s) claim(s, kRoleBoot);
    }

    /// Compares sector s's bit in the free map with what the walks found:
    /// a used sector marked free is a problem, and so is a sector marked in
    /// use that nothing uses, unless `mayBeLost` (sectors the DOS never
    /// allocates, whose bit is no damage either way).
    void checkBit(std::uint32_t s, bool free, bool mayBeLost);

    /// Checks sector s as the next one of `who`'s chain: it must lie on the
    /// disk (from sector `lowest` on), be readable and belong to nothing yet.
    /// On success claims it and gives its bytes; otherwise records why the
    /// chain ends there and gives an empty view.
    std::span<const std::uint8_t> step(std::uint32_t s, std::size_t who, std::uint32_t lowest,
                                       const char* linkKind);

  private:
    const SectorSource& source_;
    Volume volume_;
    std::vector<std::uint32_t> owners_;
    std::vector<EntryPlace> entryPlaces_;
    std::vector<FieldMend> mends_;
};

/// A directory still to be read: its node and its first sector (or map).
struct PendingDirectory {
    std::size_t node = 0;
    std::uint32_t first = 0;
};
using DirectoryQueue = std::deque<PendingDirectory>;

/// Reads the tree breadth first from the main directory at `first`:
/// `read(dir, first, queue)` reads one directory and queues those it holds.
template <class ReadDirectory>
void walkDirectoryTree(std::uint32_t first, ReadDirectory read) {
    DirectoryQueue queue;
    queue.push_back({Volume::kRoot, first});
    while (!queue.empty()) {
        const PendingDirectory next = queue.front();
        queue.pop_front();
        read(next.node, next.first, queue);
    }
}

/// Whether `map` has a bit for sector s, at byte `offset` + s / 8, mask
/// 0x80 >> (s % 8); `free` gets its value (a set bit is a free sector).
inline bool mapBit(const std::vector<std::uint8_t>& map, std::size_t offset, std::uint64_t s,
                   bool& free) {
    const std::uint64_t byte = offset + s / 8;
    if (byte >= map.size()) return false;
    free = (map[byte] & (0x80 >> (s % 8))) != 0;
    return true;
}

/// Bits of sectors above the last one that a map marks free, summed up as
/// one problem (a hostile map can have hundreds of thousands).
class BeyondDisk {
  public:
    /// Takes the free bits of sectors `from` to the end of `map`, where the
    /// bit of sector s is at byte `offset` + s / 8, mask 0x80 >> (s % 8).
    /// Whole bytes at a time: a hostile map may be hundreds of KB long.
    void addRange(const std::vector<std::uint8_t>& map, std::size_t offset, std::uint32_t from) {
        if (map.size() <= offset) return;
        const std::uint64_t end = (map.size() - offset) * 8;
        std::uint64_t s = from;
        for (; s < end && s % 8 != 0; ++s)
            if (map[offset + s / 8] & (0x80 >> (s % 8))) add(static_cast<std::uint32_t>(s));
        for (; s < end; s += 8) {
            const std::uint8_t byte = map[offset + s / 8];
            if (byte == 0) continue;
            if (count_ == 0) first_ = static_cast<std::uint32_t>(s + std::countl_zero(byte));
            last_ = static_cast<std::uint32_t>(s + 7 - std::countr_zero(byte));
            count_ += static_cast<std::uint32_t>(std::popcount(byte));
        }
    }
    void report(VolumeBuilder& builder) const {
        if (count_ == 0) return;
        builder.problem(0, VolumeBuilder::kFree,
                        std::to_string(count_) + " sectors beyond the disk marked free (" +
                            std::to_string(first_) + " to " + std::to_string(last_) + ")");
    }

  private:
    void add(std::uint32_t s) {
        if (count_++ == 0) first_ = s;
        last_ = s;
    }

    std::uint32_t count_ = 0, first_ = 0, last_ = 0;
};

void readDos2(VolumeBuilder& builder);
/// Whether `source`, whose VTOC code names `kind` (kDos2, kDos25Medium or
/// kMydos), has a VTOC and a main directory as a real disk of that kind
/// has them, damaged or not.
bool plausibleDos2(const SectorSource& source, Kind kind);
/// Whether the boot sector `boot` of `source`, marked as SpartaDOS's, has
/// the fields a real SpartaDOS disk has: the sector size code of the
/// disk, a bitmap on the disk with a bit for every sector and at most a
/// spare sector, and the main directory outside it.
bool plausibleSpartaBoot(const SectorSource& source, std::span<const std::uint8_t> boot);
/// Whether a disk whose boot sector carries SpartaDOS's mark is one:
/// plausibleSpartaBoot(), and most of what its main directory and bitmap
/// always show.
bool plausibleMarkedSparta(const SectorSource& source, std::span<const std::uint8_t> boot);

/// Whether a DOS's file-name parser could have put these 8 + 3 bytes into
/// an entry: no control characters, blanks only as trailing padding, none
/// of the bytes that end or separate names ('.', '/', '\\', ':', '*', '?'),
/// no bytes above 0x7E, and a name of at least one character.
bool dosCouldWrite(const std::string& raw);
void readSparta(VolumeBuilder& builder);

/// "NAME.EXT" from 8 + 3 stored bytes, blanks dropped.
std::string atariName(const std::uint8_t* elevenBytes);

}  // namespace atarifs
