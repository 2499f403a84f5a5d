// Changes to DOS 2.0S / 2.5 and MYDOS disks, allocating as those DOSes do:
// each new sector is the lowest free one of the map, a new entry takes the
// first unused or deleted place of its directory, and a file's links carry
// its entry's number (16-bit links on the MYDOS disks that use them).
#include <algorithm>
#include <cstring>

#include "filesystems/dos2_layout.h"
#include "filesystems/editing.h"

namespace atarifs {

namespace {

using dos2::Entry;
using dos2::Link;

/// An entry's place: the directory's first sector and the entry's number.
struct Slot {
    // By default a slot points into the main directory. For a subdirectory, `dir` is the start
    // sector taken from its entry.
    std::uint32_t dir = dos2::kDirectorySector;
    std::uint32_t index = 0;
};

// The entry here is a decoded copy. Changing it alters nothing on the disk until putEntry writes
// it back to `slot`.
struct Found {
    Slot slot;
    Entry entry;
};

// Each editing method first resolves the path, checks locks and room and walks the chains it will
// need, and only then opens a Change, writes sectors and commits. Keep that order in new methods,
// so that a refused request returns before anything is written. The maps on the disk are the
// record of what is free; free_ and lowest_ merely cache it for sectors that new data may use.
class Dos2Editor : public JournaledEditor {
  public:
    Dos2Editor(Disk& disk, Kind kind)
        : JournaledEditor(disk),
          kind_(kind),
          n_(disk.sectorCount()),
          s_(disk.sectorSize()),
          d_(dos2::dataBytes(disk.sectorSize())) {
        // Other kinds keep the defaults of one VTOC sector and 128 map bytes, whatever the sector
        // size.
        if (kind_ == Kind::kMydos) {
            vtocSectors_ = dos2::mydosVtocSectors(read(dos2::kVtocSector)[0], s_);
            vtocBytes_ = s_;
        }
        // The ten bytes before the map hold no sector bits. One 128-byte VTOC sector gives (128 -
        // 10) * 8 = 944 bits, and as bit 0 stands for sector 0, the last sector it can describe is
        // 943.
        const std::uint64_t bufferBits =
            (static_cast<std::uint64_t>(vtocSectors_) * vtocBytes_ - dos2::kMapOffset) * 8;
        std::uint64_t top = std::min<std::uint64_t>(n_, bufferBits - 1);
        if (kind_ == Kind::kDos2) top = std::min<std::uint64_t>(top, dos2::kFirstMapLast);
        // The second map carries the range on to 1023, so the limit of the first map's buffer does
        // not apply here.
        if (kind_ == Kind::kDos25Medium) top = dos2::kSecondMapLast;
        // This is the choice for a disk without files: MYDOS disks of more than 1040 sectors start
        // out with 16-bit links.
        newFileNumbers_ = kind_ != Kind::kMydos || n_ <= 1040;
        // The links the disk's files already use decide for new ones.
        for (std::uint32_t i = 0; i < dos2::kEntries; ++i) {
            const Entry e = entryAt({dos2::kDirectorySector, i});
            if (e.flags == 0) break;
            // Deleted entries no longer speak for the disk, and a subdirectory has no link chain,
            // so the first live file of the main directory decides.
            if ((e.flags & dos2::kFlagDeleted) || (e.flags & dos2::kFlagSubdir)) continue;
            newFileNumbers_ = (e.flags & dos2::kFlagNoFileNumber) == 0;
            break;
        }
        // Taken before the link limit is applied. On a large disk with 10-bit links, sectors above
        // 1023 can thus still be given back although new files may not use them.
        lastMapped_ = static_cast<std::uint32_t>(top);
        if (newFileNumbers_) top = std::min<std::uint64_t>(top, dos2::kLastLinkedSector);
        highest_ = static_cast<std::uint32_t>(top);
        // Must come last, because isFree relies on lastMapped_ and highest_.
        recount();
    }

    Kind kind() const override { return kind_; }
    bool hasDirectories() const override { return kind_ == Kind::kMydos; }

    // Reports the counts stored on the disk, as the DOS would show them. The cached free_ may
    // differ, since it is counted from the map bits and stops at highest_.
    std::uint32_t freeSectors() const override {
        std::uint32_t count = bytes::getLe16(&read(dos2::kVtocSector)[dos2::kFreeOffset]);
        if (kind_ == Kind::kDos25Medium)
            count += bytes::getLe16(&read(dos2::kSecondMapSector)[dos2::kSecondCountOffset]);
        return count;
    }
    std::uint32_t totalSectors() const override {
        return bytes::getLe16(&read(dos2::kVtocSector)[dos2::kTotalOffset]);
    }
    std::uint32_t sectorsFor(std::uint64_t length) const override {
        // An empty file still takes one sector, which holds a link and a byte count of 0. The
        // chain of a new file is therefore never empty.
        if (length == 0) return 1;
        // Rounds up: with 125 data bytes to a sector, 126 bytes need (126 + 124) / 125 = 2
        // sectors. Capping the result keeps a huge length from wrapping round to a small number
        // that would pass addFile's size check.
        const std::uint64_t sectors = (length + d_ - 1) / d_;
        return static_cast<std::uint32_t>(std::min<std::uint64_t>(sectors, 0xFFFFFFFFu));
    }

    Status list(std::string_view directory, std::vector<EntryInfo>& entries) const override {
        entries.clear();
        std::uint32_t dir = 0;
        if (Status st = resolveDirectory(splitPath(directory), dir); !st) return st;
        for (std::uint32_t i = 0; i < dos2::kEntries; ++i) {
            const Entry e = entryAt({dir, i});
            // A flags byte of 0 marks the end of the entries in use, so nothing behind it is
            // looked at.
            if (e.flags == 0) break;
            if (e.flags & dos2::kFlagDeleted) continue;
            entries.push_back(infoOf({{dir, i}, e}));
        }
        return {};
    }

    Status readFile(std::string_view path, std::vector<std::uint8_t>& bytes) const override {
        bytes.clear();
        Found found;
        if (Status st = lookupFile(splitPath(path), found); !st) return st;
        std::vector<std::uint32_t> sectors;
        // The bytes are appended sector by sector, so after a damaged-chain failure `bytes` may
        // hold the part before the break.
        return walk(found, sectors, &bytes);
    }

    Status addFile(std::string_view path, std::span<const std::uint8_t> data,
                   const AddOptions& options) override {
        const std::vector<std::string> parts = splitPath(path);
        RawName raw;
        if (Status st = newEntryName(parts, raw); !st) return st;
        std::uint32_t dir = 0;
        if (Status st = resolveDirectory(parts, dir, parts.size() - 1); !st) return st;
        const std::uint32_t sectors = sectorsFor(data.size());
        // The entry stores its sector count in 16 bits.
        if (sectors > 0xFFFF)
            return failure(ErrorKind::kTooLarge, parts.back() + ": too large for one DOS 2 file");
        Found old;
        std::vector<std::uint32_t> oldSectors;
        const bool replacing = findEntry(dir, raw, old);
        Slot slot;
        if (replacing) {
            if (Status st = replaceable(old, parts.back(), options.overwrite); !st) return st;
            // The old chain is checked in full before anything changes. Releasing sectors along a
            // damaged chain could free those of another file.
            if (Status st = walk(old, oldSectors, nullptr); !st) return st;
            // A replaced file keeps its place in the directory, and with it its file number.
            slot = old.slot;
        } else if (!freeSlot(dir, slot)) {
            return directoryFull();
        }
        // The old file's sectors count as room because they are released before the new ones are
        // chosen: with 10 sectors free and an old file of 5, a new file of 14 fits. Old sectors
        // above highest_ are left out, as allocate cannot hand them out.
        const std::uint32_t available = free_ + usableCount(oldSectors);
        if (sectors > available) return noRoom(sectors, available);

        Change change(*this);
        // Must precede allocate, which may need these very sectors for the new data.
        for (std::uint32_t s : oldSectors) release(s);
        std::vector<std::uint32_t> chain = allocate(sectors);
        writeChain(chain, data, slot.index, newFileNumbers_);
        Entry e;
        // The flag has to match the link form writeChain has just used, since walk decodes the
        // chain by it: 0x42 with file numbers, 0x46 with 16-bit links.
        e.flags = newFileNumbers_ ? dos2::kFileFlags : dos2::kFileFlags | dos2::kFlagNoFileNumber;
        e.sectors = static_cast<std::uint16_t>(sectors);
        e.start = static_cast<std::uint16_t>(chain.front());
        std::copy(raw.begin(), raw.end(), e.name);
        if (replacing)
            putEntry(slot, e);
        else
            putNewEntry(slot, e);
        return change.commit();
    }

    Status deleteFile(std::string_view path) override {
        Found found;
        if (Status st = lookupFile(splitPath(path), found); !st) return st;
        if (found.entry.flags & dos2::kFlagLocked) return locked(path);
        std::vector<std::uint32_t> sectors;
        // Collects and checks the whole chain first, so a file with a damaged chain is refused
        // here. forgetEntry is the way to drop such an entry.
        if (Status st = walk(found, sectors, nullptr); !st) return st;
        Change change(*this);
        for (std::uint32_t s : sectors) release(s);
        // Only the flags change; name, start and sector count stay in the deleted entry until its
        // place is taken again.
        found.entry.flags = dos2::kFlagDeleted;
        putEntry(found.slot, found.entry);
        return change.commit();
    }

    // Marks the entry deleted without walking its chain, so it also works on a damaged one. The
    // file's sectors stay marked as in use in the map.
    Status forgetEntry(std::string_view path) override {
        Found found;
        if (Status st = lookupFile(splitPath(path), found); !st) return st;
        if (found.entry.flags & dos2::kFlagLocked) return locked(path);
        Change change(*this);
        found.entry.flags = dos2::kFlagDeleted;
        putEntry(found.slot, found.entry);
        return change.commit();
    }

    Status removeDirectory(std::string_view path) override {
        const std::vector<std::string> parts = splitPath(path);
        if (parts.empty()) return failure(ErrorKind::kInvalid, "the main directory stays");
        Found found;
        if (Status st = lookup(parts, found); !st) return st;
        if (!(found.entry.flags & dos2::kFlagSubdir)) return notADirectory(path);
        if (found.entry.flags & dos2::kFlagLocked) return locked(path);
        // Deleted entries do not keep a directory from being removed; one live entry does.
        for (std::uint32_t i = 0; i < dos2::kEntries; ++i) {
            const Entry e = entryAt({found.entry.start, i});
            if (e.flags == 0) break;
            if (!(e.flags & dos2::kFlagDeleted)) return notEmpty(path);
        }
        Change change(*this);
        // A directory is eight sectors in a row without links, so its sectors follow from the
        // start alone.
        for (std::uint32_t i = 0; i < dos2::kDirectorySectors; ++i) release(found.entry.start + i);
        found.entry.flags = dos2::kFlagDeleted;
        putEntry(found.slot, found.entry);
        return change.commit();
    }

    Status makeDirectory(std::string_view path, const std::optional<Date>&) override {
        if (kind_ != Kind::kMydos)
            return failure(ErrorKind::kNotSupported, kindName(kind_) + " has no directories");
        const std::vector<std::string> parts = splitPath(path);
        RawName raw;
        if (Status st = newEntryName(parts, raw); !st) return st;
        std::uint32_t dir = 0;
        if (Status st = resolveDirectory(parts, dir, parts.size() - 1); !st) return st;
        Found old;
        if (findEntry(dir, raw, old)) return taken(parts.back());
        Slot slot;
        if (!freeSlot(dir, slot)) return directoryFull();
        // Sector 0 is never free, which leaves 0 usable as the answer for no run found.
        const std::uint32_t first = freeRun(dos2::kDirectorySectors);
        if (first == 0) {
            Status st = noRoom(dos2::kDirectorySectors, free_);
            // Enough sectors are free but scattered, so a message giving only the counts would
            // seem to contradict itself.
            if (free_ >= dos2::kDirectorySectors)
                st.message = "no room: 8 sectors in a row needed for a directory, none free";
            return st;
        }
        Change change(*this);
        for (std::uint32_t i = 0; i < dos2::kDirectorySectors; ++i) {
            take(first + i);
            const auto bytes = write(first + i);
            // Zeroed sectors make the first entry's flags 0, which is how an empty directory
            // reads. Old data left here would show up as entries.
            std::fill(bytes.begin(), bytes.end(), std::uint8_t{0});
        }
        Entry e;
        e.flags = dos2::kFlagSubdir;
        e.sectors = dos2::kDirectorySectors;
        e.start = static_cast<std::uint16_t>(first);
        std::copy(raw.begin(), raw.end(), e.name);
        putNewEntry(slot, e);
        return change.commit();
    }

    Status setLocked(std::string_view path, bool lock) override {
        Found found;
        // Uses lookup rather than lookupFile, so subdirectories can be locked too.
        if (Status st = lookup(splitPath(path), found); !st) return st;
        Change change(*this);
        found.entry.flags = static_cast<std::uint8_t>(
            lock ? found.entry.flags | dos2::kFlagLocked : found.entry.flags & ~dos2::kFlagLocked);
        putEntry(found.slot, found.entry);
        return change.commit();
    }

    Status setDate(std::string_view, const Date&) override {
        return failure(ErrorKind::kNotSupported, kindName(kind_) + " keeps no dates");
    }

  protected:
    // free_ and lowest_ live only in memory, so they have to be counted anew from the map once the
    // sectors are back as they were.
    void afterRollback() override { recount(); }

    Status entryInfo(const std::vector<std::string>& parts, EntryInfo& entry) const override {
        Found found;
        if (Status st = lookup(parts, found); !st) return st;
        entry = infoOf(found);
        return {};
    }

  private:
    // --- the free map -----------------------------------------------------

    /// Where byte k of the first map's buffer lies.
    std::uint8_t* writableMapByte(std::uint32_t k) {
        // The buffer runs down through the sectors but up within each one: with 128 map bytes a
        // sector, byte 130 is offset 2 of sector 359.
        return &write(dos2::kVtocSector - k / vtocBytes_)[k % vtocBytes_];
    }
    const std::uint8_t* firstMapByte(std::uint32_t k) const {
        return &read(dos2::kVtocSector - k / vtocBytes_)[k % vtocBytes_];
    }
    // Sectors 48 to 719 are in both maps of a DOS 2.5 medium disk. The first map decides for them,
    // but setFree keeps the second in step.
    bool inSecondMap(std::uint32_t s) const {
        return kind_ == Kind::kDos25Medium && s >= dos2::kSecondMapFirst &&
               s <= dos2::kSecondMapLast;
    }
    /// Whether the DOS goes by the second map for sector s.
    bool governedBySecond(std::uint32_t s) const {
        return kind_ == Kind::kDos25Medium && s > dos2::kFirstMapLast;
    }
    /// Sectors that are no file's: the boot sectors, the VTOC and the main
    /// directory, what the map does not reach, and on DOS 2.5's medium
    /// disks sector 720 (left out of its count) and the second map.
    bool system(std::uint32_t s) const {
        if (s < dos2::kFirstDataSector || s > lastMapped_) return true;
        // Covers the VTOC sectors and the directory right above them. With two VTOC sectors this
        // is 359 to 368.
        if (s > dos2::kVtocSector - vtocSectors_ && s <= dos2::kLastDirectorySector) return true;
        return kind_ == Kind::kDos25Medium &&
               (s == dos2::kSecondMapSector || s == dos2::kNeverUsed);
    }
    /// Sectors new data may not go to: the system's, and those a link of
    /// the disk's kind cannot reach.
    bool reserved(std::uint32_t s) const { return system(s) || s > highest_; }
    // The order matters: bitFree is asked only about sectors a map covers. A set bit for a system
    // sector is ignored.
    bool isFree(std::uint32_t s) const { return !reserved(s) && bitFree(s); }
    /// The bit DOS goes by for sector s (not a system sector).
    bool bitFree(std::uint32_t s) const {
        if (governedBySecond(s)) {
            // Sector 720 is bit 672, in byte 84 of the second map, and sector 1023 is bit 975, in
            // byte 121, the last before the count.
            const std::uint32_t b = s - dos2::kSecondMapFirst;
            return dos2::bitFree(read(dos2::kSecondMapSector).data(), b);
        }
        // Counts bits from the start of the buffer, header included: sector 369 is bit 80 + 369 =
        // 449, so bit 1 of byte 56.
        const std::uint32_t bit = dos2::kMapOffset * 8 + s;
        return dos2::bitFree(firstMapByte(bit / 8), bit % 8);
    }
    /// Sets sector s's bits (both maps where both keep it) and the count.
    void setFree(std::uint32_t s, bool free) {
        // Returning when the bit already has the wanted value keeps the counts right: releasing a
        // sector twice adds one, not two.
        if (system(s) || bitFree(s) == free) return;
        if (!governedBySecond(s)) {
            const std::uint32_t bit = dos2::kMapOffset * 8 + s;
            dos2::setBit(writableMapByte(bit / 8), bit % 8, free);
        }
        if (inSecondMap(s))
            dos2::setBit(write(dos2::kSecondMapSector).data(), s - dos2::kSecondMapFirst, free);
        // Each sector is counted in one place only, by the map that governs it: up to 719 in the
        // VTOC, above that in sector 1024.
        std::uint8_t* count = governedBySecond(s)
                                  ? &write(dos2::kSecondMapSector)[dos2::kSecondCountOffset]
                                  : &write(dos2::kVtocSector)[dos2::kFreeOffset];
        // Adding 0xFFFF takes one away in 16 bits: 5 + 0xFFFF is 0x10004, whose low 16 bits are 4.
        bytes::putLe16(count, bytes::getLe16(count) + (free ? 1u : 0xFFFFu));
        // Sectors above highest_ change the disk's map and count but not the cache, which covers
        // only what allocate may use.
        if (s > highest_) return;
        if (free) {
            ++free_;
            lowest_ = std::min(lowest_, s);
        } else {
            // lowest_ is not raised when a sector is taken. It is a lower bound to start searches
            // from, not necessarily a free sector itself.
            --free_;
        }
    }
    void take(std::uint32_t s) { setFree(s, false); }
    /// A sector of a deleted file gets its bit back, also one above what
    /// new data may go to (a file with 16-bit links).
    void release(std::uint32_t s) { setFree(s, true); }

    void recount() {
        free_ = 0;
        // With nothing free, lowest_ stays one above highest_ and the search loops end at once.
        lowest_ = highest_ + 1;
        for (std::uint32_t s = dos2::kFirstDataSector; s <= highest_; ++s) {
            if (!isFree(s)) continue;
            ++free_;
            lowest_ = std::min(lowest_, s);
        }
    }
    std::uint32_t usableCount(const std::vector<std::uint32_t>& sectors) const {
        return static_cast<std::uint32_t>(std::count_if(
            sectors.begin(), sectors.end(), [this](std::uint32_t s) { return !reserved(s); }));
    }

    /// The `count` lowest free sectors, taken; the caller made sure they exist.
    std::vector<std::uint32_t> allocate(std::uint32_t count) {
        std::vector<std::uint32_t> sectors;
        sectors.reserve(count);
        // Collects in ascending order, so the chain runs upward through the disk. If fewer than
        // `count` were free the result would be short, which is why callers compare with free_
        // first.
        for (std::uint32_t s = lowest_; s <= highest_ && sectors.size() < count; ++s) {
            if (!isFree(s)) continue;
            sectors.push_back(s);
        }
        for (std::uint32_t s : sectors) take(s);
        return sectors;
    }
    /// The first of `count` free sectors in a row; 0 when there are none.
    std::uint32_t freeRun(std::uint32_t count) const {
        std::uint32_t run = 0;
        for (std::uint32_t s = lowest_; s <= highest_; ++s) {
            // A used or reserved sector starts the count over, so a run never spans the VTOC or
            // the main directory.
            run = isFree(s) ? run + 1 : 0;
            // `s` is the last sector of the run: eight free ones ending at 376 start at 376 - 8 +
            // 1 = 369.
            if (run == count) return s - count + 1;
        }
        return 0;
    }

    // --- directories ------------------------------------------------------

    Entry entryAt(Slot slot) const {
        // Entry 13 is in the second sector of its directory, at offset 5 * 16 = 80. The division
        // is by 8 entries whatever the sector size, so the upper half of a 256-byte sector is not
        // used.
        const auto sector = read(slot.dir + slot.index / dos2::kEntriesPerSector);
        return Entry::decode(sector.data() + dos2::entryOffset(slot.index));
    }
    void putEntry(Slot slot, const Entry& e) {
        const auto sector = write(slot.dir + slot.index / dos2::kEntriesPerSector);
        e.encode(sector.data() + dos2::entryOffset(slot.index));
    }
    bool findEntry(std::uint32_t dir, const RawName& raw, Found& found) const {
        for (std::uint32_t i = 0; i < dos2::kEntries; ++i) {
            const Entry e = entryAt({dir, i});
            if (e.flags == 0) return false;
            if (e.flags & dos2::kFlagDeleted) continue;
            if (sameName(e.name, raw)) {
                found = {{dir, i}, e};
                return true;
            }
        }
        return false;
    }
    /// The first place of `dir` that is unused or deleted, as DOS takes it.
    bool freeSlot(std::uint32_t dir, Slot& slot) const {
        for (std::uint32_t i = 0; i < dos2::kEntries; ++i) {
            const Entry e = entryAt({dir, i});
            // A deleted place low in the directory is taken before the unused end, so new files do
            // not necessarily come last in a listing.
            if (e.flags == 0 || (e.flags & dos2::kFlagDeleted)) {
                slot = {dir, i};
                return true;
            }
        }
        return false;
    }
    /// Puts an entry into a place; when the place was never used, whatever
    /// lies behind it was no entry and is cleared, so that it stays none.
    void putNewEntry(Slot slot, const Entry& e) {
        // Has to be read before putEntry overwrites the flags.
        const bool unused = entryAt(slot).flags == 0;
        putEntry(slot, e);
        // Clearing the one entry behind is enough, as every search here stops at flags of 0. The
        // last place, 63, has none behind it.
        if (unused && slot.index + 1 < dos2::kEntries &&
            entryAt({slot.dir, slot.index + 1}).flags != 0)
            putEntry({slot.dir, slot.index + 1}, Entry{});
    }

    // Follows the first `count` parts down from the main directory and leaves in `dir` the first
    // sector of the directory reached. Callers that want the parent pass one less than the number
    // of parts; by default all parts are followed. No parts at all give the main directory.
    Status resolveDirectory(const std::vector<std::string>& parts, std::uint32_t& dir,
                            std::size_t count = static_cast<std::size_t>(-1)) const {
        dir = dos2::kDirectorySector;
        count = std::min(count, parts.size());
        for (std::size_t i = 0; i < count; ++i) {
            RawName raw;
            Found found;
            // A name that cannot be written as a directory entry cannot be on the disk either, so
            // both cases give the same error, naming the path up to the failing part.
            if (!rawNameOf(parts[i], raw) || !findEntry(dir, raw, found))
                return noSuchDirectory(joined(parts, i + 1));
            if (!(found.entry.flags & dos2::kFlagSubdir))
                return notADirectory(joined(parts, i + 1));
            dir = found.entry.start;
        }
        return {};
    }
    Status lookup(const std::vector<std::string>& parts, Found& found) const {
        // The main directory has no entry of its own, so there is nothing to return for it.
        if (parts.empty()) return failure(ErrorKind::kInvalid, "the main directory");
        std::uint32_t dir = 0;
        if (Status st = resolveDirectory(parts, dir, parts.size() - 1); !st) return st;
        RawName raw;
        if (!rawNameOf(parts.back(), raw) || !findEntry(dir, raw, found))
            return noSuchFile(joined(parts, parts.size()));
        return {};
    }
    Status lookupFile(const std::vector<std::string>& parts, Found& found) const {
        if (Status st = lookup(parts, found); !st) return st;
        if (found.entry.flags & dos2::kFlagSubdir) return isADirectory(joined(parts, parts.size()));
        return {};
    }

    Status replaceable(const Found& old, const std::string& name, bool overwrite) const {
        if (old.entry.flags & dos2::kFlagSubdir)
            return failure(ErrorKind::kIsADirectory, name + ": a directory of that name exists");
        // Asked before the lock, so without permission to overwrite, a locked file is reported as
        // an existing name.
        if (!overwrite) return taken(name);
        if (old.entry.flags & dos2::kFlagLocked) return locked(name);
        return {};
    }
    static Status directoryFull() {
        return failure(ErrorKind::kDirectoryFull, "directory full: 64 entries");
    }

    // --- files ------------------------------------------------------------

    /// The sectors of a file's chain (its bytes when `data` is given, their
    /// number added to `length` when that is), checked link by link: a
    /// damaged chain is refused, never followed off the disk or round in a
    /// loop.
    Status walk(const Found& f, std::vector<std::uint32_t>& sectors,
                std::vector<std::uint8_t>* data, std::uint64_t* length = nullptr) const {
        // The file's own flag decides how its links are read, not newFileNumbers_, so files of
        // both link forms can be read on one disk.
        const bool fileNumbers = (f.entry.flags & dos2::kFlagNoFileNumber) == 0;
        // Sectors are numbered from 1, so the list needs a place for index n_.
        std::vector<bool> seen(n_ + 1, false);
        for (std::uint32_t s = f.entry.start; s != 0;) {
            // The range is tested before seen[s], which keeps the index within the list. A sector
            // met twice means the chain loops.
            if (s < dos2::kFirstDataSector || s > n_ || seen[s])
                return failure(ErrorKind::kDamaged, shownName(f.entry.name) + ": damaged chain");
            seen[s] = true;
            const auto bytes = read(s);
            const Link link = Link::decode(bytes.data(), d_, fileNumbers);
            // A foreign file number means the chain has run into another file. The count is a
            // whole byte and could say 255 where a sector holds only 125 data bytes, so it is
            // checked before it is used to copy.
            if ((fileNumbers && link.fileNumber != f.slot.index) || link.count > d_)
                return failure(ErrorKind::kDamaged, shownName(f.entry.name) + ": damaged chain");
            // Sectors, bytes and length gathered before a break stay with the caller; infoOf
            // relies on this for the size.
            sectors.push_back(s);
            if (data) data->insert(data->end(), bytes.begin(), bytes.begin() + link.count);
            if (length) *length += link.count;
            s = link.next;
        }
        return {};
    }
    /// Writes `data` along `chain` with the links of entry `number`.
    void writeChain(const std::vector<std::uint32_t>& chain, std::span<const std::uint8_t> data,
                    std::uint32_t number, bool fileNumbers) {
        std::size_t offset = 0;
        // With 125 data bytes to a sector, 300 bytes are laid out as 125, 125 and 50. Empty data
        // gives one sector with a count of 0.
        for (std::size_t i = 0; i < chain.size(); ++i) {
            const auto sector = write(chain[i]);
            // Clears what an earlier file left behind the new data in a partly filled sector.
            std::fill(sector.begin(), sector.end(), std::uint8_t{0});
            const std::size_t count = std::min<std::size_t>(d_, data.size() - offset);
            std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(offset), count, sector.begin());
            offset += count;
            Link link;
            link.fileNumber = number;
            link.next = i + 1 < chain.size() ? chain[i + 1] : 0;
            link.count = static_cast<std::uint32_t>(count);
            // File number 5 with next sector 369 is stored as 5 * 1024 + 369 = 0x1571. The next
            // sector must fit in ten bits here, which the limit on highest_ ensures.
            link.encode(sector.data(), d_, fileNumbers);
        }
    }
    /// Gives every sector of a file the file number of its new entry.
    void renumber(const std::vector<std::uint32_t>& chain, std::uint32_t number) {
        // Only for chains whose links carry file numbers: the links are decoded and written back
        // in that form, with next sector and count unchanged.
        for (std::uint32_t s : chain) {
            const auto sector = write(s);
            Link link = Link::decode(sector.data(), d_, true);
            link.fileNumber = number;
            link.encode(sector.data(), d_, true);
        }
    }

    EntryInfo infoOf(const Found& f) const {
        EntryInfo info;
        info.name = shownName(f.entry.name);
        info.directory = (f.entry.flags & dos2::kFlagSubdir) != 0;
        info.locked = (f.entry.flags & dos2::kFlagLocked) != 0;
        // The count as the entry states it, which need not match the number of sectors the chain
        // really has.
        info.sectors = f.entry.sectors;
        if (!info.directory) {
            // The bytes the chain holds up to where it ends or breaks.
            std::vector<std::uint32_t> sectors;
            // The status is left aside on purpose, so that a file with a damaged chain can still
            // be listed.
            walk(f, sectors, nullptr, &info.size);
        }
        return info;
    }

    // Serves both renaming and moving. Within one directory the entry keeps its place and gets a
    // new name; in another directory it takes the place of the file it replaces, or the first free
    // one. The data sectors stay where they are, but links with file numbers must be rewritten
    // when the entry's number changes.
    Status moveTo(const std::vector<std::string>& from, const std::vector<std::string>& to,
                  bool overwrite) override {
        Found source;
        if (Status st = lookup(from, source); !st) return st;
        // As the DOS's own rename, a locked entry keeps its name and place.
        if (source.entry.flags & dos2::kFlagLocked) return locked(joined(from, from.size()));
        RawName raw;
        if (Status st = newEntryName(to, raw); !st) return st;
        std::uint32_t dir = 0;
        if (Status st = resolveDirectory(to, dir, to.size() - 1); !st) return st;
        const bool isDir = (source.entry.flags & dos2::kFlagSubdir) != 0;
        // A directory moved below itself could no longer be reached from the main directory.
        if (isDir)
            if (Status st = intoItself(from, to); !st) return st;
        Found target;
        std::vector<std::uint32_t> targetSectors;
        const bool clash = findEntry(dir, raw, target);
        // Finding the source itself under the new name is no clash, so renaming a file to the name
        // it has goes through.
        const bool same =
            clash && target.slot.dir == source.slot.dir && target.slot.index == source.slot.index;
        if (clash && !same) {
            // Only a file may replace a file; directories are neither replaced nor allowed to
            // replace anything.
            if (isDir || (target.entry.flags & dos2::kFlagSubdir) || !overwrite)
                return taken(joined(to, to.size()));
            if (target.entry.flags & dos2::kFlagLocked) return locked(joined(to, to.size()));
            if (Status st = walk(target, targetSectors, nullptr); !st) return st;
        }
        std::vector<std::uint32_t> chain;
        // Directories and files with 16-bit links hold no entry number, so there is no chain to
        // check or rewrite for them.
        const bool fileNumbers = !isDir && (source.entry.flags & dos2::kFlagNoFileNumber) == 0;
        if (fileNumbers)
            if (Status st = walk(source, chain, nullptr); !st) return st;
        Slot slot = source.slot;
        if (dir != source.slot.dir) {
            if (clash && !same)
                slot = target.slot;
            else if (!freeSlot(dir, slot))
                return directoryFull();
        }

        Change change(*this);
        if (clash && !same) {
            for (std::uint32_t s : targetSectors) release(s);
            Entry gone = target.entry;
            gone.flags = dos2::kFlagDeleted;
            // If the moved entry goes to another directory it then overwrites this place. Within
            // the same directory the place stays deleted.
            putEntry(target.slot, gone);
        }
        // Flags, sector count and start are carried over, so the moved entry still leads to the
        // same data.
        Entry moved = source.entry;
        std::copy(raw.begin(), raw.end(), moved.name);
        if (slot.dir != source.slot.dir || slot.index != source.slot.index) {
            Entry gone = source.entry;
            gone.flags = dos2::kFlagDeleted;
            putEntry(source.slot, gone);
            // walk compares each link's number with the entry's place. A file moved from place 3
            // to place 9 without this would be refused as damaged.
            if (fileNumbers) renumber(chain, slot.index);
            putNewEntry(slot, moved);
        } else {
            putEntry(slot, moved);
        }
        return change.commit();
    }

    const Kind kind_;
    const std::uint32_t n_;
    const std::uint32_t s_;
    const std::uint32_t d_;
    // Also tells system() how far below sector 360 the VTOC reaches.
    std::uint32_t vtocSectors_ = 1;
    std::uint32_t vtocBytes_ = 128;  ///< bytes of each VTOC sector the map buffer takes
    std::uint32_t highest_ = 0;      ///< the highest sector new data may go to
    std::uint32_t lastMapped_ = 0;   ///< the highest sector the map keeps
    // Applies to new files only; existing ones keep the link form their own flags give.
    bool newFileNumbers_ = true;
    std::uint32_t free_ = 0;    ///< free sectors new data may go to
    std::uint32_t lowest_ = 0;  ///< no free sector lies below it
};

}  // namespace

// The constructor reads the VTOC and the main directory at once, so the disk must already carry
// the layout of `kind`.
std::unique_ptr<Editor> makeDos2Editor(Disk& disk, Kind kind) {
    return std::make_unique<Dos2Editor>(disk, kind);
}

}  // namespace atarifs
