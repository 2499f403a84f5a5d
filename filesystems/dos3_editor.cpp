// Changes to DOS 3 disks: a new file takes the first free slot of the
// directory and the lowest free blocks, chained through the allocation
// table; its entry keeps the low 16 bits of its length. One directory, no
// dates.
#include <algorithm>

#include "filesystems/dos3_layout.h"
#include "filesystems/dos3_readers.h"
#include "filesystems/editing.h"

namespace atarifs {

namespace {

using namespace dos3;

// Edits a DOS 3 disk in place through the sector access and change handling of JournaledEditor. A
// path is resolved to a directory slot and a decoded copy of its entry; changes are made to that
// copy, which is then written back to the same slot. Operations that free or read blocks first
// walk the file's chain and refuse a damaged one. Each changing method makes its checks before it
// opens a Change, so a refused request has written nothing, and it ends with commit(). Free space
// is counted from the table each time it is needed.
struct Found {
    std::uint32_t slot = 0;
    Entry entry;
};

class Dos3Editor : public JournaledEditor {
  public:
    explicit Dos3Editor(Disk& disk) : JournaledEditor(disk) {
        // The same limit as the reader's: the smaller of the count in the directory and the room
        // on the disk.
        blocks_ = std::min<std::uint32_t>(read(kDirectorySector)[kSignatureBlocksOffset],
                                          blocksOn(disk.sectorCount()));
    }

    Kind kind() const override { return Kind::kDos3; }
    bool hasDirectories() const override { return false; }
    std::uint32_t freeSectors() const override { return freeBlocks() * kSectorsPerBlock; }
    std::uint32_t totalSectors() const override { return blocks_ * kSectorsPerBlock; }
    std::uint32_t sectorsFor(std::uint64_t length) const override {
        // The minimum is taken in 64 bits, so a huge length gives the largest 32-bit number
        // instead of wrapping to a small one. A length of 1025 bytes needs two blocks, so 16
        // sectors.
        return static_cast<std::uint32_t>(
            std::min<std::uint64_t>(blocksFor(length) * kSectorsPerBlock, 0xFFFFFFFFu));
    }

    Status list(std::string_view directory, std::vector<EntryInfo>& entries) const override {
        entries.clear();
        const std::vector<std::string> parts = splitPath(directory);
        // Only the main directory exists, so a path with any part in it names no directory.
        if (!parts.empty()) return noSuchDirectory(joined(parts, 1));
        for (std::uint32_t n = 1; n < kSlots; ++n) {
            const Entry e = entryAt(n);
            if (e.status == 0) break;
            if (shown(e)) entries.push_back(infoOf(e));
        }
        return {};
    }

    // `bytes` is emptied first and filled only after the whole chain has passed walk(), so a
    // failure leaves it empty.
    Status readFile(std::string_view path, std::vector<std::uint8_t>& bytes) const override {
        bytes.clear();
        Found found;
        if (Status st = lookup(splitPath(path), found); !st) return st;
        std::vector<std::uint32_t> chain;
        if (Status st = walk(found.entry, chain); !st) return st;
        const std::uint64_t length = trueLength(found.entry.length, chain.size());
        bytes.reserve(length);
        for (std::uint32_t b : chain)
            for (std::uint32_t s = blockSector(b); s < blockSector(b) + kSectorsPerBlock; ++s) {
                const auto sector = read(s);
                // Falls to 0 once the length is reached. For 200 bytes the first sector gives 128,
                // the second 72 and the other six of the block nothing.
                const std::size_t take =
                    std::min<std::uint64_t>(kSectorSize, length - bytes.size());
                bytes.insert(bytes.end(), sector.begin(), sector.begin() + take);
            }
        return {};
    }

    // Adds a file or, with overwrite set, replaces the one of the same name in its own slot. An
    // unlisted file that was never closed does not count as having that name.
    Status addFile(std::string_view path, std::span<const std::uint8_t> data,
                   const AddOptions& options) override {
        const std::vector<std::string> parts = splitPath(path);
        RawName raw;
        if (Status st = newEntryName(parts, raw); !st) return st;
        if (parts.size() > 1) return noSuchDirectory(joined(parts, parts.size() - 1));
        const std::uint64_t needed = blocksFor(data.size());
        // The entry keeps its block count in one byte, so 255 blocks are the most a file can have.
        if (needed > 0xFF)
            return failure(ErrorKind::kTooLarge, parts.back() + ": too large for one DOS 3 file");
        Found old;
        std::vector<std::uint32_t> oldChain;
        const bool replacing = findEntry(raw, old);
        std::uint32_t slot = 0;
        if (replacing) {
            if (!options.overwrite) return taken(parts.back());
            if (old.entry.status & kStatusLocked) return locked(parts.back());
            // The old chain must be sound before its blocks are freed, as a damaged one could lead
            // into blocks of other files.
            if (Status st = walk(old.entry, oldChain); !st) return st;
            slot = old.slot;
        } else if (!freeSlot(slot)) {
            return failure(ErrorKind::kDirectoryFull, "directory full: 63 entries");
        }
        // The replaced file's blocks are given back first, so they count as room: with 3 blocks
        // free and an old file of 5, a new file of 8 fits.
        const std::uint32_t available = freeBlocks() + static_cast<std::uint32_t>(oldChain.size());
        if (needed > available)
            return noRoom(static_cast<std::uint32_t>(needed) * kSectorsPerBlock,
                          available * kSectorsPerBlock);

        Change change(*this);
        // Must come before lowestFree(), which finds its blocks by their free marks and may so
        // reuse the old ones.
        for (std::uint32_t b : oldChain) setTable(b, kFreeBlock);
        const std::vector<std::uint32_t> chain = lowestFree(static_cast<std::uint32_t>(needed));
        // For blocks 4, 7 and 9, the table gets 7 at 4, 9 at 7 and the end mark at 9.
        for (std::size_t i = 0; i < chain.size(); ++i)
            setTable(chain[i],
                     i + 1 < chain.size() ? static_cast<std::uint8_t>(chain[i + 1]) : kLastBlock);
        std::size_t offset = 0;
        for (std::uint32_t b : chain)
            for (std::uint32_t s = blockSector(b); s < blockSector(b) + kSectorsPerBlock; ++s) {
                const auto sector = write(s);
                // Clears what an earlier file left, so that the unused rest of the last block
                // holds zeros.
                std::fill(sector.begin(), sector.end(), std::uint8_t{0});
                // Becomes 0 when the data runs out, and `offset` then stays at data.size() for the
                // remaining sectors.
                const std::size_t count = std::min<std::size_t>(kSectorSize, data.size() - offset);
                std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(offset), count,
                            sector.begin());
                offset += count;
            }
        Entry e;
        e.status = kFileStatus;
        std::copy(raw.begin(), raw.end(), e.name);
        e.blocks = static_cast<std::uint8_t>(chain.size());
        e.first = static_cast<std::uint8_t>(chain.front());
        // A file of 70000 bytes is stored as 4464; the 69 blocks of its chain tell it apart from a
        // file of 4464 bytes, which needs 5.
        e.length = static_cast<std::uint16_t>(data.size() & 0xFFFF);
        putEntry(slot, e, !replacing);
        return change.commit();
    }

    // Frees the blocks in the table and changes the entry's status; the data sectors are not
    // touched.
    Status deleteFile(std::string_view path) override {
        Found found;
        if (Status st = lookup(splitPath(path), found); !st) return st;
        if (found.entry.status & kStatusLocked) return locked(path);
        std::vector<std::uint32_t> chain;
        if (Status st = walk(found.entry, chain); !st) return st;
        Change change(*this);
        for (std::uint32_t b : chain) setTable(b, kFreeBlock);
        // A mark of its own rather than 0, because status 0 ends the directory and would hide the
        // entries behind this slot.
        found.entry.status = kDeletedStatus;
        putEntry(found.slot, found.entry, false);
        return change.commit();
    }

    Status removeDirectory(std::string_view) override { return noDirectories(); }
    Status makeDirectory(std::string_view, const std::optional<Date>&) override {
        return noDirectories();
    }

    // Changes one status bit and does not walk the chain, so it also works on a file whose chain
    // is damaged.
    Status setLocked(std::string_view path, bool lock) override {
        Found found;
        if (Status st = lookup(splitPath(path), found); !st) return st;
        Change change(*this);
        found.entry.status = static_cast<std::uint8_t>(lock ? found.entry.status | kStatusLocked
                                                            : found.entry.status & ~kStatusLocked);
        putEntry(found.slot, found.entry, false);
        return change.commit();
    }

    Status setDate(std::string_view, const Date&) override {
        return failure(ErrorKind::kNotSupported, "DOS 3 keeps no dates");
    }

  protected:
    // Nothing to restore: blocks_ is the only value kept here, and no edit changes it.
    void afterRollback() override {}

    Status entryInfo(const std::vector<std::string>& parts, EntryInfo& entry) const override {
        Found found;
        if (Status st = lookup(parts, found); !st) return st;
        entry = infoOf(found.entry);
        return {};
    }

    // Renames within the slot: first block, length and lock state stay as they are, and no data
    // moves.
    Status moveTo(const std::vector<std::string>& from, const std::vector<std::string>& to,
                  bool overwrite) override {
        Found source;
        if (Status st = lookup(from, source); !st) return st;
        if (source.entry.status & kStatusLocked) return locked(joined(from, from.size()));
        RawName raw;
        if (Status st = newEntryName(to, raw); !st) return st;
        if (to.size() > 1) return noSuchDirectory(joined(to, to.size() - 1));
        Found target;
        std::vector<std::uint32_t> targetChain;
        // A match in the source's own slot is no clash, so a file can be renamed to the name it
        // already has.
        const bool clash = findEntry(raw, target) && target.slot != source.slot;
        if (clash) {
            if (!overwrite) return taken(joined(to, to.size()));
            if (target.entry.status & kStatusLocked) return locked(joined(to, to.size()));
            if (Status st = walk(target.entry, targetChain); !st) return st;
        }
        Change change(*this);
        // The replaced file goes in the same Change as the rename, so the two are committed
        // together.
        if (clash) {
            for (std::uint32_t b : targetChain) setTable(b, kFreeBlock);
            target.entry.status = kDeletedStatus;
            putEntry(target.slot, target.entry, false);
        }
        std::copy(raw.begin(), raw.end(), source.entry.name);
        putEntry(source.slot, source.entry, false);
        return change.commit();
    }

  private:
    static Status noDirectories() {
        return failure(ErrorKind::kNotSupported, "DOS 3 has no directories");
    }

    // --- the allocation table -------------------------------------------

    std::uint8_t tableAt(std::uint32_t block) const { return read(kTableSector)[block]; }
    // Does not check `block`; callers pass numbers from walk() or lowestFree(), which are below
    // blocks_.
    void setTable(std::uint32_t block, std::uint8_t value) { write(kTableSector)[block] = value; }
    std::uint32_t freeBlocks() const {
        std::uint32_t free = 0;
        for (std::uint32_t b = 0; b < blocks_; ++b) free += tableAt(b) == kFreeBlock;
        return free;
    }
    /// The `count` lowest free blocks; the caller made sure there are so many.
    std::vector<std::uint32_t> lowestFree(std::uint32_t count) const {
        std::vector<std::uint32_t> chain;
        for (std::uint32_t b = 0; b < blocks_ && chain.size() < count; ++b)
            if (tableAt(b) == kFreeBlock) chain.push_back(b);
        return chain;
    }

    /// A file's blocks, checked step by step: a chain that leaves the file
    /// area, loops or meets a value that is no link is refused.
    Status walk(const Entry& e, std::vector<std::uint32_t>& chain) const {
        std::vector<bool> seen(blocks_, false);
        for (std::uint32_t b = e.first;;) {
            // The range test must come first, as `seen` has only blocks_ elements. Every round
            // marks a new block, so the loop ends after at most blocks_ rounds.
            if (b >= blocks_ || seen[b])
                return failure(ErrorKind::kDamaged, shownName(e.name) + ": damaged chain");
            seen[b] = true;
            chain.push_back(b);
            const std::uint8_t next = tableAt(b);
            if (next == kLastBlock) return {};
            if (next > kHighestLink)
                return failure(ErrorKind::kDamaged, shownName(e.name) + ": damaged chain");
            b = next;
        }
    }

    // --- the directory --------------------------------------------------

    Entry entryAt(std::uint32_t slot) const {
        return Entry::decode(read(slotSector(slot)).data() + slotOffset(slot));
    }
    /// Writes slot `slot`; a slot never used before ends the directory no
    /// more, so whatever lies behind it (no entry) is cleared to end it.
    void putEntry(std::uint32_t slot, const Entry& e, bool mayBeNew) {
        // Read before the new entry overwrites the status. If slot 5 was never used and slot 6
        // holds leftover bytes, filling slot 5 would make slot 6 look like an entry, so slot 6 is
        // cleared; the last slot has none behind it.
        const bool unused = mayBeNew && entryAt(slot).status == 0;
        e.encode(write(slotSector(slot)).data() + slotOffset(slot));
        if (unused && slot + 1 < kSlots && entryAt(slot + 1).status != 0)
            Entry{}.encode(write(slotSector(slot + 1)).data() + slotOffset(slot + 1));
    }
    /// Entries the listing shows: files there and closed.
    static bool shown(const Entry& e) { return isFile(e.status) && !(e.status & kStatusOpen); }
    // Looks only at listed files, so one that was never closed cannot be read, renamed or deleted
    // by name.
    bool findEntry(const RawName& raw, Found& found) const {
        for (std::uint32_t n = 1; n < kSlots; ++n) {
            const Entry e = entryAt(n);
            if (e.status == 0) return false;
            if (shown(e) && sameName(e.name, raw)) {
                found = {n, e};
                return true;
            }
        }
        return false;
    }
    // Takes the first free slot in order, so a deleted slot is reused before the directory grows
    // past its end.
    bool freeSlot(std::uint32_t& slot) const {
        for (std::uint32_t n = 1; n < kSlots; ++n)
            if (isFreeSlot(entryAt(n).status)) {
                slot = n;
                return true;
            }
        return false;
    }
    Status lookup(const std::vector<std::string>& parts, Found& found) const {
        if (parts.empty()) return failure(ErrorKind::kInvalid, "the main directory");
        RawName raw;
        // The order matters: rawNameOf() fills `raw`, which findEntry() then compares. A path with
        // a directory in it, an impossible name and an absent file all get the same answer.
        if (parts.size() > 1 || !rawNameOf(parts.back(), raw) || !findEntry(raw, found))
            return noSuchFile(joined(parts, parts.size()));
        return {};
    }

    EntryInfo infoOf(const Entry& e) const {
        EntryInfo info;
        info.name = shownName(e.name);
        info.locked = (e.status & kStatusLocked) != 0;
        std::vector<std::uint32_t> chain;
        // A damaged chain does not stop the listing: an entry that claims 5 blocks is then shown
        // with 40 sectors and size 0.
        const bool whole = static_cast<bool>(walk(e, chain));
        const std::uint64_t blocks = whole ? chain.size() : e.blocks;
        info.sectors = static_cast<std::uint32_t>(blocks * kSectorsPerBlock);
        info.size =
            whole ? std::min<std::uint64_t>(trueLength(e.length, blocks), blocks * kBlockBytes) : 0;
        return info;
    }

    // Blocks in the file area, set once in the constructor; it bounds the table scans and the
    // chain walks.
    std::uint32_t blocks_ = 0;
};

}  // namespace

// The kind is not tested here: the constructor takes the block count straight from the directory
// sector, so `disk` has to be a DOS 3 disk already.
std::unique_ptr<Editor> makeDos3Editor(Disk& disk) {
    return std::make_unique<Dos3Editor>(disk);
}

}  // namespace atarifs
