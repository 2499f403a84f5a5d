// Changes to SpartaDOS disks. New sectors come from the boot area's two
// pointers (files from the data pointer, directories from the directory
// pointer): the first free sector from the pointer on, round to the start
// of the disk when the end is reached. A file's chain is a sector map, up
// to (S - 4) / 2 data sectors, the next map, and so on; a directory grows
// by a data sector (and a map where the last one is full) when an entry
// no longer fits.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <set>
#include <unordered_map>

// The bitmap's bits run as those of DOS 2's map.
#include "filesystems/dos2_layout.h"
#include "filesystems/editing.h"
#include "filesystems/sparta_layout.h"

namespace atarifs {

namespace {

using sparta::encodeDate;
using sparta::Entry;

/// Most entries a directory holds, its header included (BeWe DOS's limit,
/// the largest of the SpartaDOS kinds).
constexpr std::uint32_t kMaxEntries = 1424;
constexpr std::uint32_t kMaxLength = 0xFFFFFF;

/// A chain: its sector maps and data sectors in order.
struct Chain {
    std::vector<std::uint32_t> maps;
    std::vector<std::uint32_t> data;
    std::uint32_t sectors() const { return static_cast<std::uint32_t>(maps.size() + data.size()); }
};

/// A directory read: its chain, first map and the number of entries its
/// length holds.
struct Dir {
    std::uint32_t firstMap = 0;
    Chain chain;
    std::uint32_t length = 0;
    std::uint32_t count = 0;  ///< entries up to the first never used one, header included
};

/// What is kept of a parsed directory beside its Dir, so that a name or a
/// free place is found without reading every entry: the places of the
/// entries in use by name (in order; a damaged directory may hold a name
/// twice) and the places inside its count that hold none.
struct DirIndex {
    std::unordered_map<std::string, std::vector<std::uint32_t>> names;
    std::set<std::uint32_t> holes;
};

/// A directory kept as parsed, with its index.
struct KeptDirectory {
    Dir dir;
    DirIndex index;
};

/// A stored entry's 8 + 3 name bytes as sameName() compares them; a name
/// sought is its RawName's bytes.
std::string nameKey(const std::uint8_t* name) {
    const RawName folded = foldedName(name);
    return std::string(folded.begin(), folded.end());
}

struct Found {
    Dir dir;
    std::uint32_t index = 0;
    Entry entry;
};

bool inUse(const Entry& e) {
    return (e.status & sparta::kStatusInUse) && !(e.status & sparta::kStatusDeleted);
}
bool isDirectory(const Entry& e) {
    return (e.status & sparta::kStatusSubdir) != 0;
}

Date now() {
    return dateFromHostTime(std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()));
}

class SpartaEditor : public JournaledEditor {
  public:
    explicit SpartaEditor(Disk& disk)
        : JournaledEditor(disk),
          n_(disk.sectorCount()),
          s_(disk.sectorSize()),
          per_(sparta::mapEntries(disk.sectorSize())) {
        const auto boot = read(1);
        mainMap_ = bytes::getLe16(&boot[sparta::boot::kMainDirectory]);
        bitmapCount_ = boot[sparta::boot::kBitmapSectors];
        bitmapStart_ = bytes::getLe16(&boot[sparta::boot::kFirstBitmap]);
        recount();
    }

    Kind kind() const override { return Kind::kSparta; }
    bool hasDirectories() const override { return true; }
    std::uint32_t freeSectors() const override {
        return bytes::getLe16(&read(1)[sparta::boot::kFreeSectors]);
    }
    std::uint32_t totalSectors() const override { return n_; }
    std::uint32_t sectorsFor(std::uint64_t length) const override {
        const std::uint64_t data = (length + s_ - 1) / s_;
        if (data > n_) return n_ + 1;
        return sparta::chainSectors(static_cast<std::uint32_t>(data), per_);
    }

    std::uint32_t growthFor(std::string_view directory, std::uint64_t entries) const override {
        Dir dir;
        if (!resolveDirectory(splitPath(directory), dir)) return 0;
        // Deleted places are taken first; the rest go behind the last entry.
        std::uint64_t reused = 0;
        if (const DirIndex* index = indexOf(dir))
            reused = std::min<std::uint64_t>(index->holes.size(), entries);
        else
            for (std::uint32_t i = 1; i < dir.count && reused < entries; ++i)
                if (!inUse(entryAt(dir, i))) ++reused;
        const std::uint64_t end = (dir.count + entries - reused) * sparta::kEntrySize;
        const std::uint64_t data =
            std::max<std::uint64_t>((end + s_ - 1) / s_, dir.chain.data.size());
        const std::uint64_t maps =
            std::max<std::uint64_t>((data + per_ - 1) / per_, dir.chain.maps.size());
        const std::uint64_t growth = data - dir.chain.data.size() + maps - dir.chain.maps.size();
        return static_cast<std::uint32_t>(std::min<std::uint64_t>(growth, 0xFFFFFFFFu));
    }

    Status list(std::string_view directory, std::vector<EntryInfo>& entries) const override {
        entries.clear();
        Dir dir;
        if (Status st = resolveDirectory(splitPath(directory), dir); !st) return st;
        for (std::uint32_t i = 1; i < dir.count; ++i) {
            const Entry e = entryAt(dir, i);
            if (inUse(e)) entries.push_back(infoOf(e));
        }
        return {};
    }

    Status readFile(std::string_view path, std::vector<std::uint8_t>& bytes) const override {
        bytes.clear();
        Found found;
        if (Status st = lookupFile(splitPath(path), found); !st) return st;
        Chain chain;
        if (Status st = walk(found.entry.firstMap, chain); !st) return st;
        std::uint64_t left = found.entry.length;
        if (chain.data.size() * std::uint64_t{s_} < left) return damaged(found.entry);
        bytes.reserve(left);
        for (std::uint32_t s : chain.data) {
            if (left == 0) break;
            const auto sector = read(s);
            const std::size_t take = std::min<std::uint64_t>(left, s_);
            bytes.insert(bytes.end(), sector.begin(),
                         sector.begin() + static_cast<std::ptrdiff_t>(take));
            left -= take;
        }
        return {};
    }

    Status addFile(std::string_view path, std::span<const std::uint8_t> data,
                   const AddOptions& options) override {
        const std::vector<std::string> parts = splitPath(path);
        RawName raw;
        if (Status st = newEntryName(parts, raw); !st) return st;
        Dir dir;
        if (Status st = resolveDirectory(parts, dir, parts.size() - 1); !st) return st;
        if (data.size() > kMaxLength)
            return failure(ErrorKind::kTooLarge, parts.back() + ": too large for a SpartaDOS file");
        const std::uint32_t sectors = sectorsFor(data.size());
        Found old;
        Chain oldChain;
        std::uint32_t index = 0, growth = 0;
        const bool replacing = findEntry(dir, raw, old);
        if (replacing) {
            if (isDirectory(old.entry))
                return failure(ErrorKind::kIsADirectory,
                               parts.back() + ": a directory of that name exists");
            if (!options.overwrite) return taken(parts.back());
            if (old.entry.status & sparta::kStatusLocked) return locked(parts.back());
            if (Status st = walk(old.entry.firstMap, oldChain); !st) return st;
            index = old.index;
        } else if (Status st = placeFor(dir, index, growth); !st) {
            return st;
        }
        const std::uint32_t available = free_ + oldChain.sectors();
        if (std::uint64_t{sectors} + growth > available) return noRoom(sectors + growth, available);

        Change change(*this);
        release(oldChain);
        if (!replacing) makeRoom(dir, index);
        Entry e;
        e.status = sparta::kStatusFile;
        e.firstMap = static_cast<std::uint16_t>(writeChain(data, sparta::boot::kNextData));
        e.length = static_cast<std::uint32_t>(data.size());
        std::copy(raw.begin(), raw.end(), e.name);
        encodeDate(options.date ? *options.date : now(), e.date);
        putEntry(dir, index, e);
        return change.commit();
    }

    Status deleteFile(std::string_view path) override {
        Found found;
        if (Status st = lookupFile(splitPath(path), found); !st) return st;
        if (found.entry.status & sparta::kStatusLocked) return locked(path);
        Chain chain;
        if (Status st = walk(found.entry.firstMap, chain); !st) return st;
        Change change(*this);
        release(chain);
        markDeleted(found);
        return change.commit();
    }

    Status forgetEntry(std::string_view path) override {
        Found found;
        if (Status st = lookupFile(splitPath(path), found); !st) return st;
        if (found.entry.status & sparta::kStatusLocked) return locked(path);
        Change change(*this);
        markDeleted(found);
        return change.commit();
    }

    Status removeDirectory(std::string_view path) override {
        const std::vector<std::string> parts = splitPath(path);
        if (parts.empty()) return failure(ErrorKind::kInvalid, "the main directory stays");
        Found found;
        if (Status st = lookup(parts, found); !st) return st;
        if (!isDirectory(found.entry)) return notADirectory(path);
        if (found.entry.status & sparta::kStatusLocked) return locked(path);
        Dir inner;
        if (Status st = loadDirectory(found.entry.firstMap, inner); !st) return st;
        for (std::uint32_t i = 1; i < inner.count; ++i)
            if (inUse(entryAt(inner, i))) return notEmpty(path);
        Change change(*this);
        release(inner.chain);
        markDeleted(found);
        return change.commit();
    }

    Status makeDirectory(std::string_view path, const std::optional<Date>& date) override {
        const std::vector<std::string> parts = splitPath(path);
        RawName raw;
        if (Status st = newEntryName(parts, raw); !st) return st;
        Dir dir;
        if (Status st = resolveDirectory(parts, dir, parts.size() - 1); !st) return st;
        Found old;
        if (findEntry(dir, raw, old)) return taken(parts.back());
        std::uint32_t index = 0, growth = 0;
        if (Status st = placeFor(dir, index, growth); !st) return st;
        const std::uint32_t needed = 2 + growth;  // the new directory's map and data sector
        if (needed > free_) return noRoom(needed, free_);

        Change change(*this);
        makeRoom(dir, index);
        std::vector<std::uint8_t> header(sparta::kEntrySize, 0);
        Entry head;
        head.status = sparta::kStatusDirectory;
        head.firstMap = static_cast<std::uint16_t>(dir.firstMap);
        head.length = sparta::kEntrySize;
        std::copy(raw.begin(), raw.end(), head.name);
        head.encode(header.data());
        Entry e;
        e.status = sparta::kStatusDirectory;
        e.firstMap = static_cast<std::uint16_t>(writeChain(header, sparta::boot::kNextDirectory));
        std::copy(raw.begin(), raw.end(), e.name);
        encodeDate(date ? *date : now(), e.date);
        putEntry(dir, index, e);
        return change.commit();
    }

    Status setLocked(std::string_view path, bool lock) override {
        Found found;
        if (Status st = lookup(splitPath(path), found); !st) return st;
        Change change(*this);
        found.entry.status =
            static_cast<std::uint8_t>(lock ? found.entry.status | sparta::kStatusLocked
                                           : found.entry.status & ~sparta::kStatusLocked);
        putEntry(found.dir, found.index, found.entry);
        return change.commit();
    }

    Status setDate(std::string_view path, const Date& date) override {
        Found found;
        if (Status st = lookup(splitPath(path), found); !st) return st;
        Change change(*this);
        encodeDate(date, found.entry.date);
        putEntry(found.dir, found.index, found.entry);
        return change.commit();
    }

  protected:
    void afterRollback() override { recount(); }
    void changing(std::uint32_t s) override {
        // The editor's own writes to a kept directory keep it: they update
        // what is kept (putEntry(), makeRoom()).
        if (s < dirOf_.size() && dirOf_[s] != 0 && dirOf_[s] != ownDirectory_)
            forgetDirectory(dirOf_[s]);
    }

    Status entryInfo(const std::vector<std::string>& parts, EntryInfo& entry) const override {
        Found found;
        if (Status st = lookup(parts, found); !st) return st;
        entry = infoOf(found.entry);
        return {};
    }

  private:
    // --- the bitmap -------------------------------------------------------

    bool reserved(std::uint32_t s) const {
        return s < 4 || s > n_ || (s >= bitmapStart_ && s < bitmapStart_ + bitmapCount_);
    }
    bool isFree(std::uint32_t s) const {
        if (reserved(s)) return false;
        const std::uint32_t byte = s / 8;
        return dos2::bitFree(&read(bitmapStart_ + byte / s_)[byte % s_], s % 8);
    }
    void setFree(std::uint32_t s, bool free) {
        if (reserved(s) || isFree(s) == free) return;
        const std::uint32_t byte = s / 8;
        dos2::setBit(&write(bitmapStart_ + byte / s_)[byte % s_], s % 8, free);
        std::uint8_t* count = &write(1)[sparta::boot::kFreeSectors];
        bytes::putLe16(count, bytes::getLe16(count) + (free ? 1u : 0xFFFFu));
        if (free)
            ++free_;
        else
            --free_;
    }
    void recount() {
        free_ = 0;
        for (std::uint32_t s = 4; s <= n_; ++s) free_ += isFree(s) ? 1 : 0;
    }
    void release(const Chain& chain) {
        for (std::uint32_t s : chain.maps) setFree(s, true);
        for (std::uint32_t s : chain.data) setFree(s, true);
    }
    /// The first free sector from the boot area's pointer at `field` on,
    /// taken; the pointer moves behind it. The caller made sure one is free.
    std::uint32_t allocate(std::uint32_t field) {
        std::uint32_t from = bytes::getLe16(&read(1)[field]);
        if (from < 4 || from > n_) from = 4;
        std::uint32_t s = from;
        while (!isFree(s)) {
            s = s == n_ ? 4 : s + 1;
            if (s == from) return 0;
        }
        setFree(s, false);
        bytes::putLe16(&write(1)[field], s == n_ ? 4 : s + 1);
        return s;
    }

    // --- chains -----------------------------------------------------------

    /// The chain from `firstMap`, checked map by map: a chain that leaves
    /// the disk, loops or has a hole is refused, never followed.
    Status walk(std::uint32_t firstMap, Chain& chain) const {
        std::vector<bool> seen(n_ + 1, false);
        std::uint32_t previous = 0;
        bool ended = false;
        for (std::uint32_t map = firstMap; map != 0;) {
            if (map < 4 || map > n_ || seen[map])
                return failure(ErrorKind::kDamaged, "damaged sector map chain");
            seen[map] = true;
            chain.maps.push_back(map);
            const auto bytes = read(map);
            if (bytes::getLe16(&bytes[sparta::kMapPrevious]) != previous)
                return failure(ErrorKind::kDamaged, "damaged sector map chain");
            for (std::uint32_t e = 0; e < per_; ++e) {
                const std::uint32_t s = bytes::getLe16(&bytes[sparta::kMapFirstEntry + 2 * e]);
                if (s == 0) {
                    ended = true;
                    continue;
                }
                if (ended || s < 4 || s > n_ || seen[s])
                    return failure(ErrorKind::kDamaged, "damaged sector map chain");
                seen[s] = true;
                chain.data.push_back(s);
            }
            previous = map;
            map = bytes::getLe16(&bytes[sparta::kMapNext]);
        }
        return {};
    }

    /// Writes `data` as a new chain from the pointer at `field` and gives
    /// its first map. An empty file's chain is one map.
    std::uint32_t writeChain(std::span<const std::uint8_t> data, std::uint32_t field) {
        const std::uint32_t count = sparta::dataSectorsOf(data.size(), s_);
        std::uint32_t first = 0, map = 0, place = per_;
        std::size_t offset = 0;
        for (std::uint32_t k = 0; k < count || map == 0; ++k) {
            if (place == per_) {
                const std::uint32_t next = allocate(field);
                if (map != 0) bytes::putLe16(&write(map)[sparta::kMapNext], next);
                const auto bytes = write(next);
                std::fill(bytes.begin(), bytes.end(), std::uint8_t{0});
                bytes::putLe16(&bytes[sparta::kMapPrevious], map);
                map = next;
                if (first == 0) first = map;
                place = 0;
            }
            if (k >= count) break;
            const std::uint32_t s = allocate(field);
            bytes::putLe16(&write(map)[sparta::kMapFirstEntry + 2 * place++], s);
            const auto sector = write(s);
            std::fill(sector.begin(), sector.end(), std::uint8_t{0});
            const std::size_t take = std::min<std::size_t>(s_, data.size() - offset);
            std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(offset), take, sector.begin());
            offset += take;
        }
        return first;
    }

    // --- directories ------------------------------------------------------

    /// The directory whose chain starts at `firstMap`, from the parsed ones
    /// while none of its sectors changed.
    Status loadDirectory(std::uint32_t firstMap, Dir& dir) const {
        if (const auto kept = kept_.find(firstMap); kept != kept_.end()) {
            dir = kept->second.dir;
            return {};
        }
        if (Status st = parseDirectory(firstMap, dir); !st) return st;
        keepDirectory(dir);
        return {};
    }
    /// Keeps a parsed directory, each sector of its chain pointing to it. A
    /// sector that another kept directory claims too (no clean disk has
    /// one) keeps the directory out.
    void keepDirectory(const Dir& dir) const {
        if (dirOf_.empty()) dirOf_.assign(n_ + 1, 0);
        for (const auto* list : {&dir.chain.maps, &dir.chain.data})
            for (const std::uint32_t s : *list)
                if (dirOf_[s] != 0) return;
        for (const auto* list : {&dir.chain.maps, &dir.chain.data})
            for (const std::uint32_t s : *list) dirOf_[s] = dir.firstMap;
        DirIndex& index = kept_.emplace(dir.firstMap, KeptDirectory{dir, {}}).first->second.index;
        for (std::uint32_t i = 1; i < dir.count; ++i) {
            const Entry e = entryAt(dir, i);
            if (inUse(e))
                index.names[nameKey(e.name)].push_back(i);
            else
                index.holes.insert(i);
        }
    }
    /// The index of `dir` while it is kept.
    const DirIndex* indexOf(const Dir& dir) const {
        const auto kept = kept_.find(dir.firstMap);
        return kept == kept_.end() ? nullptr : &kept->second.index;
    }
    /// Keeps what makeRoom() changed of a kept directory: its length, count
    /// and chain (a new sector points to it).
    void keepGrown(const Dir& dir) {
        const auto kept = kept_.find(dir.firstMap);
        if (kept == kept_.end()) return;
        for (const auto* list : {&dir.chain.maps, &dir.chain.data})
            for (const std::uint32_t s : *list)
                if (dirOf_[s] != dir.firstMap) {
                    if (dirOf_[s] != 0) {
                        // Claimed by another kept one: keep neither.
                        forgetDirectory(dirOf_[s]);
                        forgetDirectory(dir.firstMap);
                        return;
                    }
                    dirOf_[s] = dir.firstMap;
                }
        kept->second.dir = dir;
    }
    /// Entry `index` of a kept directory turns from `before` into `after`.
    void keepEntry(const Dir& dir, std::uint32_t index, const Entry& before, const Entry& after) {
        const auto kept = kept_.find(dir.firstMap);
        if (index == 0 || kept == kept_.end()) return;
        DirIndex& found = kept->second.index;
        if (inUse(before)) {
            const auto places = found.names.find(nameKey(before.name));
            if (places != found.names.end()) {
                std::vector<std::uint32_t>& list = places->second;
                list.erase(std::remove(list.begin(), list.end(), index), list.end());
                if (list.empty()) found.names.erase(places);
            }
        } else {
            found.holes.erase(index);
        }
        if (inUse(after)) {
            std::vector<std::uint32_t>& list = found.names[nameKey(after.name)];
            list.insert(std::upper_bound(list.begin(), list.end(), index), index);
        } else {
            found.holes.insert(index);
        }
    }
    /// Marks writes to the sectors of directory `firstMap` as the editor's
    /// own for as long as it lives.
    class OwnWrites {
      public:
        OwnWrites(SpartaEditor& editor, std::uint32_t firstMap) : editor_(editor) {
            editor_.ownDirectory_ = firstMap;
        }
        ~OwnWrites() { editor_.ownDirectory_ = 0; }
        OwnWrites(const OwnWrites&) = delete;
        OwnWrites& operator=(const OwnWrites&) = delete;

      private:
        SpartaEditor& editor_;
    };
    void forgetDirectory(std::uint32_t firstMap) {
        const auto kept = kept_.find(firstMap);
        if (kept == kept_.end()) return;
        for (const auto* list : {&kept->second.dir.chain.maps, &kept->second.dir.chain.data})
            for (const std::uint32_t s : *list)
                if (dirOf_[s] == firstMap) dirOf_[s] = 0;
        kept_.erase(kept);
    }
    Status parseDirectory(std::uint32_t firstMap, Dir& dir) const {
        dir = {};
        dir.firstMap = firstMap;
        if (Status st = walk(firstMap, dir.chain); !st) return st;
        if (dir.chain.data.empty())
            return failure(ErrorKind::kDamaged, "directory without data sector");
        dir.length = bytes::getLe24(&read(dir.chain.data[0])[3]);
        const std::uint64_t capacity = dir.chain.data.size() * std::uint64_t{s_};
        if (dir.length < sparta::kEntrySize || dir.length > capacity)
            return failure(ErrorKind::kDamaged, "directory length does not fit its chain");
        const std::uint32_t entries = dir.length / sparta::kEntrySize;
        dir.count = 1;
        while (dir.count < entries && entryAt(dir, dir.count).status != 0) ++dir.count;
        return {};
    }
    /// Bytes `offset` to `offset` + `length` of a directory, a sector's
    /// run at a time.
    void dirBytes(const Dir& dir, std::uint32_t offset, std::uint8_t* out,
                  std::uint32_t length) const {
        while (length > 0) {
            const std::uint32_t at = offset % s_;
            const std::uint32_t take = std::min(length, s_ - at);
            const auto sector = read(dir.chain.data[offset / s_]);
            std::copy_n(sector.begin() + at, take, out);
            offset += take;
            out += take;
            length -= take;
        }
    }
    void putDirBytes(const Dir& dir, std::uint32_t offset, const std::uint8_t* in,
                     std::uint32_t length) {
        while (length > 0) {
            const std::uint32_t at = offset % s_;
            const std::uint32_t take = std::min(length, s_ - at);
            const auto sector = write(dir.chain.data[offset / s_]);
            std::copy_n(in, take, sector.begin() + at);
            offset += take;
            in += take;
            length -= take;
        }
    }
    Entry entryAt(const Dir& dir, std::uint32_t index) const {
        std::uint8_t raw[sparta::kEntrySize];
        dirBytes(dir, index * sparta::kEntrySize, raw, sparta::kEntrySize);
        return Entry::decode(raw);
    }
    void putEntry(const Dir& dir, std::uint32_t index, const Entry& e) {
        const Entry before = entryAt(dir, index);
        std::uint8_t raw[sparta::kEntrySize];
        e.encode(raw);
        {
            OwnWrites own(*this, dir.firstMap);
            putDirBytes(dir, index * sparta::kEntrySize, raw, sparta::kEntrySize);
        }
        keepEntry(dir, index, before, e);
    }
    void markDeleted(Found& found) {
        found.entry.status = static_cast<std::uint8_t>(
            (found.entry.status & ~sparta::kStatusInUse) | sparta::kStatusDeleted);
        putEntry(found.dir, found.index, found.entry);
    }
    bool findEntry(const Dir& dir, const RawName& raw, Found& found) const {
        if (const DirIndex* index = indexOf(dir)) {
            const auto places = index->names.find(std::string(raw.begin(), raw.end()));
            if (places == index->names.end()) return false;
            const std::uint32_t i = places->second.front();
            found = {dir, i, entryAt(dir, i)};
            return true;
        }
        for (std::uint32_t i = 1; i < dir.count; ++i) {
            const Entry e = entryAt(dir, i);
            if (inUse(e) && sameName(e.name, raw)) {
                found = {dir, i, e};
                return true;
            }
        }
        return false;
    }
    /// Where a new entry of `dir` goes (the first deleted place, or behind
    /// the last entry) and the sectors the directory must grow by for it.
    Status placeFor(const Dir& dir, std::uint32_t& index, std::uint32_t& growth) const {
        growth = 0;
        if (const DirIndex* kept = indexOf(dir)) {
            if (!kept->holes.empty()) {
                index = *kept->holes.begin();
                return {};
            }
        } else {
            for (std::uint32_t i = 1; i < dir.count; ++i) {
                if (!inUse(entryAt(dir, i))) {
                    index = i;
                    return {};
                }
            }
        }
        index = dir.count;
        if (index + 1 > kMaxEntries)
            return failure(ErrorKind::kDirectoryFull,
                           "directory full: " + std::to_string(kMaxEntries) + " entries");
        const std::uint64_t end = (index + 1ull) * sparta::kEntrySize;
        if (end > dir.chain.data.size() * std::uint64_t{s_})
            growth = dir.chain.data.size() % per_ == 0 ? 2 : 1;
        return {};
    }
    /// Makes place `index` part of the directory: its length and, when the
    /// entry needs it, one more data sector (and map).
    void makeRoom(Dir& dir, std::uint32_t index) {
        if (index < dir.count) return;
        const std::uint32_t end = (index + 1) * sparta::kEntrySize;
        if (end > dir.chain.data.size() * s_) {
            std::uint32_t map = dir.chain.maps.back();
            const std::uint32_t place = static_cast<std::uint32_t>(dir.chain.data.size() % per_);
            if (place == 0) {
                const std::uint32_t next = allocate(sparta::boot::kNextDirectory);
                const auto bytes = write(next);
                std::fill(bytes.begin(), bytes.end(), std::uint8_t{0});
                bytes::putLe16(&bytes[sparta::kMapPrevious], map);
                {
                    OwnWrites own(*this, dir.firstMap);
                    bytes::putLe16(&write(map)[sparta::kMapNext], next);
                }
                dir.chain.maps.push_back(next);
                map = next;
            }
            const std::uint32_t s = allocate(sparta::boot::kNextDirectory);
            const auto bytes = write(s);
            std::fill(bytes.begin(), bytes.end(), std::uint8_t{0});
            {
                OwnWrites own(*this, dir.firstMap);
                bytes::putLe16(&write(map)[sparta::kMapFirstEntry + 2 * place], s);
            }
            dir.chain.data.push_back(s);
        }
        OwnWrites own(*this, dir.firstMap);
        if (end > dir.length) {
            dir.length = end;
            std::uint8_t length[3];
            bytes::putLe24(length, end);
            putDirBytes(dir, 3, length, 3);
        }
        // Whatever lay behind the last entry was none; it stays none.
        if (index + 1 < dir.length / sparta::kEntrySize) {
            const std::uint8_t zero = 0;
            putDirBytes(dir, (index + 1) * sparta::kEntrySize, &zero, 1);
        }
        dir.count = index + 1;
        keepGrown(dir);
    }

    Status resolveDirectory(const std::vector<std::string>& parts, Dir& dir,
                            std::size_t count = static_cast<std::size_t>(-1)) const {
        if (Status st = loadDirectory(mainMap_, dir); !st) return st;
        count = std::min(count, parts.size());
        for (std::size_t i = 0; i < count; ++i) {
            RawName raw;
            Found found;
            if (!rawNameOf(parts[i], raw) || !findEntry(dir, raw, found))
                return noSuchDirectory(joined(parts, i + 1));
            if (!isDirectory(found.entry)) return notADirectory(joined(parts, i + 1));
            if (Status st = loadDirectory(found.entry.firstMap, dir); !st) return st;
        }
        return {};
    }
    Status lookup(const std::vector<std::string>& parts, Found& found) const {
        if (parts.empty()) return failure(ErrorKind::kInvalid, "the main directory");
        Dir dir;
        if (Status st = resolveDirectory(parts, dir, parts.size() - 1); !st) return st;
        RawName raw;
        if (!rawNameOf(parts.back(), raw) || !findEntry(dir, raw, found))
            return noSuchFile(joined(parts, parts.size()));
        return {};
    }
    Status lookupFile(const std::vector<std::string>& parts, Found& found) const {
        if (Status st = lookup(parts, found); !st) return st;
        if (isDirectory(found.entry)) return isADirectory(joined(parts, parts.size()));
        return {};
    }

    static Status damaged(const Entry& e) {
        return failure(ErrorKind::kDamaged, shownName(e.name) + ": chain shorter than the file");
    }

    EntryInfo infoOf(const Entry& e) const {
        EntryInfo info;
        info.name = shownName(e.name);
        info.directory = isDirectory(e);
        info.locked = (e.status & sparta::kStatusLocked) != 0;
        info.size = info.directory ? 0 : e.length;
        Chain chain;
        walk(e.firstMap, chain);
        info.sectors = chain.sectors();
        info.date = sparta::decodeDate(e.date);
        return info;
    }

    Status moveTo(const std::vector<std::string>& from, const std::vector<std::string>& to,
                  bool overwrite) override {
        Found source;
        if (Status st = lookup(from, source); !st) return st;
        // As the DOS's own rename, a locked entry keeps its name and place.
        if (source.entry.status & sparta::kStatusLocked) return locked(joined(from, from.size()));
        RawName raw;
        if (Status st = newEntryName(to, raw); !st) return st;
        Dir dir;
        if (Status st = resolveDirectory(to, dir, to.size() - 1); !st) return st;
        const bool isDir = isDirectory(source.entry);
        if (isDir)
            if (Status st = intoItself(from, to); !st) return st;
        const bool sameDir = dir.firstMap == source.dir.firstMap;
        Found target;
        Chain targetChain;
        const bool clash = findEntry(dir, raw, target);
        const bool same = clash && sameDir && target.index == source.index;
        if (clash && !same) {
            if (isDir || isDirectory(target.entry) || !overwrite)
                return taken(joined(to, to.size()));
            if (target.entry.status & sparta::kStatusLocked) return locked(joined(to, to.size()));
            if (Status st = walk(target.entry.firstMap, targetChain); !st) return st;
        }
        std::uint32_t index = source.index, growth = 0;
        if (!sameDir) {
            if (clash)
                index = target.index;
            else if (Status st = placeFor(dir, index, growth); !st)
                return st;
            if (growth > free_) return noRoom(growth, free_);
        }

        Change change(*this);
        if (clash && !same) {
            release(targetChain);
            markDeleted(target);
        }
        Entry moved = source.entry;
        std::copy(raw.begin(), raw.end(), moved.name);
        if (!sameDir) {
            markDeleted(source);
            makeRoom(dir, index);
            putEntry(dir, index, moved);
        } else {
            putEntry(source.dir, source.index, moved);
        }
        if (isDir) {
            // The directory's own header: its name and its parent.
            Dir inner;
            if (Status st = loadDirectory(moved.firstMap, inner); !st) return st;
            Entry head = entryAt(inner, 0);
            std::copy(raw.begin(), raw.end(), head.name);
            head.firstMap = static_cast<std::uint16_t>(dir.firstMap);
            putEntry(inner, 0, head);
        }
        return change.commit();
    }

    const std::uint32_t n_;
    const std::uint32_t s_;
    const std::uint32_t per_;
    std::uint32_t mainMap_ = 0;
    std::uint32_t bitmapStart_ = 0;
    std::uint32_t bitmapCount_ = 0;
    std::uint32_t free_ = 0;  ///< free sectors of the bitmap
    /// Directories as parsed, by first map, and for each sector the first
    /// map of the kept directory whose chain holds it (0: none). A change
    /// to any of a directory's sectors forgets it (changing()), unless the
    /// editor made it and updated what is kept.
    mutable std::unordered_map<std::uint32_t, KeptDirectory> kept_;
    mutable std::vector<std::uint32_t> dirOf_;
    /// The directory whose sectors the editor is writing itself (0: none).
    std::uint32_t ownDirectory_ = 0;
};

}  // namespace

std::unique_ptr<Editor> makeSpartaEditor(Disk& disk) {
    return std::make_unique<SpartaEditor>(disk);
}

}  // namespace atarifs
