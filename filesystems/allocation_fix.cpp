// The allocation rebuilt from what the readers' walks found.
//
// The readers claim every sector a file, a directory or the file system
// uses (VolumeBuilder's owners). When every file and directory read whole,
// the map bits follow from the owners alone: an owned sector is in use, any
// other sector the DOS allocates is free; the sectors a DOS never goes by
// keep their bits unless something uses them. The counts follow from the
// bits. The disk is read again afterwards: what is still wrong is refused
// and the disk put back as it was.
#include "filesystems/allocation_fix.h"

#include <algorithm>
#include <functional>
#include <set>

#include "byteorder.h"
#include "filesystems/dos2_layout.h"
#include "filesystems/readers.h"
#include "filesystems/sparta_layout.h"

namespace atarifs {

namespace {

/// A problem as a refusal line: "PATH: chain crosses OTHER at sector N",
/// or its usual line when no file is concerned.
std::string refusalLine(const Problem& p) {
    if (p.file.empty()) return describe(p);
    std::string line = p.file + ": " + p.what;
    if (p.what.find("sector " + std::to_string(p.sector)) != std::string::npos) return line;
    if (p.lastSector > p.sector)
        line += " at sectors " + std::to_string(p.sector) + "-" + std::to_string(p.lastSector);
    else if (p.sector != 0)
        line += " at sector " + std::to_string(p.sector);
    return line;
}

/// Where the bit of one sector lies: byte `offset` of sector `sector`, mask
/// 0x80 >> `bit`.
struct BitPlace {
    std::uint32_t sector = 0;
    std::uint32_t offset = 0;
    std::uint32_t bit = 0;
};

/// Collects the changed bits of one map as lines, neighbouring sectors with
/// the same change on one line: "VTOC: sectors 400-719 marked free".
class ChangeLines {
  public:
    explicit ChangeLines(std::vector<std::string>& out) : out_(out) {}
    ~ChangeLines() { flush(); }
    ChangeLines(const ChangeLines&) = delete;
    ChangeLines& operator=(const ChangeLines&) = delete;

    /// `format(range)` gives the line for a range "412" or "400-719".
    void add(std::uint32_t s, const std::function<std::string(const std::string&, bool)>& format,
             const std::string& key) {
        if (count_ != 0 && key == key_ && s == last_ + 1) {
            last_ = s;
            return;
        }
        flush();
        first_ = last_ = s;
        key_ = key;
        format_ = format;
        count_ = 1;
    }
    void flush() {
        if (count_ == 0) return;
        const bool many = last_ > first_;
        const std::string range =
            many ? std::to_string(first_) + "-" + std::to_string(last_) : std::to_string(first_);
        out_.push_back(format_(range, many));
        count_ = 0;
    }

  private:
    std::vector<std::string>& out_;
    std::uint32_t first_ = 0, last_ = 0, count_ = 0;
    std::string key_;
    std::function<std::string(const std::string&, bool)> format_;
};

/// "PREFIX: sector 412 marked in use", "PREFIX: sectors 400-719 marked free".
std::function<std::string(const std::string&, bool)> marked(const std::string& prefix,
                                                            const std::string& what) {
    return [prefix, what](const std::string& range, bool many) {
        return prefix + ": " + (many ? "sectors " : "sector ") + range + " " + what;
    };
}

class Fixer {
  public:
    Fixer(Disk& disk, Kind kind, const VolumeBuilder& walk, AllocationFix& fix)
        : disk_(disk), kind_(kind), walk_(walk), fix_(fix), n_(disk.sectorCount()),
          s_(disk.sectorSize()) {}

    void run() {
        if (kind_ == Kind::kSparta)
            fixSparta();
        else
            fixDos2();
    }

  private:
    bool used(std::uint32_t s) const { return walk_.owner(s) != VolumeBuilder::kFree; }

    bool bitFree(const BitPlace& at) const {
        return dos2::bitFree(disk_.sector(at.sector).data() + at.offset, at.bit);
    }
    void setBit(const BitPlace& at, bool free) {
        dos2::setBit(disk_.writableSector(at.sector).data() + at.offset, at.bit, free);
    }
    /// Sets the bit at `at` to `free`, noting the change; true when it changed.
    bool put(const BitPlace& at, bool free, std::uint32_t s, ChangeLines& lines,
             const std::string& prefix) {
        if (bitFree(at) == free) return false;
        setBit(at, free);
        lines.add(s, marked(prefix, free ? "marked free" : "marked in use"),
                  free ? "free" : "used");
        return true;
    }
    /// The bit a sector should have: in use when something owns it, free
    /// otherwise, except that a sector the DOS never goes by keeps its bit
    /// (`current`) while nothing owns it.
    bool wanted(std::uint32_t s, bool lenient, bool current) const {
        if (used(s)) return false;
        return lenient ? current : true;
    }
    void count(const std::string& what, std::uint8_t* field, std::uint32_t value) {
        const std::uint32_t was = bytes::getLe16(field);
        if (was == value) return;
        bytes::putLe16(field, static_cast<std::uint16_t>(value));
        fix_.changes.push_back(what + " " + std::to_string(value) + ", was " +
                               std::to_string(was));
    }

    // --- DOS 2 / DOS 2.5 / MYDOS ----------------------------------------

    void fixDos2() {
        const bool medium = kind_ == Kind::kDos25Medium;
        const bool mydos = kind_ == Kind::kMydos;
        const std::uint32_t vtocSectors =
            mydos ? dos2::mydosVtocSectors(disk_.sector(dos2::kVtocSector)[0], s_) : 1;
        const std::uint32_t per = mydos ? s_ : 128;
        const std::uint64_t mapBytes = static_cast<std::uint64_t>(vtocSectors) * per;
        // Byte k of the VTOC buffer lies in sector 360 - k / S at offset k % S.
        auto first = [&](std::uint32_t s, BitPlace& at) {
            const std::uint64_t k = dos2::kMapOffset + s / 8;
            if (k >= mapBytes) return false;
            at = {dos2::kVtocSector - static_cast<std::uint32_t>(k / per),
                  static_cast<std::uint32_t>(k % per), s % 8};
            return true;
        };
        auto lenient = [&](std::uint32_t s) {
            if (s == dos2::kNeverUsed || s == dos2::kVtocSector - 1) return true;
            return n_ == 1040 && s >= 1024;
        };

        fixEntries();

        std::uint32_t freeBits = 0, freeLow = 0, freeHigh = 0;
        bool free720 = false;
        {
            ChangeLines lines(fix_.changes);
            const std::uint32_t firstTop = medium ? dos2::kFirstMapLast : n_;
            for (std::uint32_t s = 0; s <= firstTop; ++s) {
                BitPlace at;
                if (!first(s, at)) break;
                const bool free = wanted(s, lenient(s), bitFree(at));
                put(at, free, s, lines, "VTOC");
                if (free) {
                    ++freeBits;
                    ++freeLow;
                    if (s == dos2::kNeverUsed) free720 = true;
                }
            }
            if (!medium) {
                // Bits of sectors beyond the disk, as far as the map reaches
                // sectors of this disk's DOS (DOS 2.0S maps 0-719 only).
                const std::uint32_t last =
                    kind_ == Kind::kDos2 ? std::min(n_, dos2::kNeverUsed - 1) : n_;
                const std::uint32_t end = (last / 8 + 1) * 8;
                for (std::uint32_t s = n_ + 1; s < end; ++s) {
                    BitPlace at;
                    if (!first(s, at)) break;
                    if (!bitFree(at)) continue;
                    setBit(at, false);
                    lines.add(s, marked("VTOC", "beyond the disk marked in use"), "beyond");
                }
            }
        }
        if (medium) {
            const auto secondPlace = [](std::uint32_t s) {
                const std::uint32_t b = s - dos2::kSecondMapFirst;
                return BitPlace{dos2::kSecondMapSector, b / 8, b % 8};
            };
            {
                ChangeLines lines(fix_.changes);
                for (std::uint32_t s = dos2::kSecondMapFirst; s <= dos2::kFirstMapLast; ++s) {
                    BitPlace at;
                    first(s, at);
                    const bool free = bitFree(at);
                    const BitPlace other = secondPlace(s);
                    if (bitFree(other) == free) continue;
                    setBit(other, free);
                    lines.add(
                        s,
                        [](const std::string& range, bool many) {
                            return std::string(many ? "sectors " : "sector ") + range +
                                   ": second map set from the first";
                        },
                        "copy");
                }
                for (std::uint32_t s = dos2::kFirstMapLast + 1; s <= dos2::kSecondMapLast; ++s) {
                    const BitPlace at = secondPlace(s);
                    const bool free = wanted(s, lenient(s), bitFree(at));
                    put(at, free, s, lines, "second map");
                    if (free) {
                        ++freeBits;
                        if (s != dos2::kNeverUsed) ++freeHigh;
                    }
                }
            }
            auto vtoc = disk_.writableSector(dos2::kVtocSector);
            count("VTOC: free sectors", &vtoc[dos2::kFreeOffset], freeLow);
            auto second = disk_.writableSector(dos2::kSecondMapSector);
            const std::uint32_t upper = bytes::getLe16(&second[dos2::kSecondCountOffset]);
            // DOS 2.5 counts sector 720 neither way; a count with it is kept.
            BitPlace at720 = secondPlace(dos2::kNeverUsed);
            const bool with720 = bitFree(at720) && upper == freeHigh + 1;
            if (!with720)
                count("second map: free sectors", &second[dos2::kSecondCountOffset], freeHigh);
            return;
        }
        // DOS 2 leaves sector 720 out of its count even where its bit is
        // set; MYDOS counts it as any other.
        auto vtoc = disk_.writableSector(dos2::kVtocSector);
        const std::uint32_t counted = bytes::getLe16(&vtoc[dos2::kFreeOffset]);
        if (counted == freeBits || (free720 && counted + 1 == freeBits)) return;
        const bool uncounted720 = free720 && !mydos;
        count("VTOC: free sectors", &vtoc[dos2::kFreeOffset],
              uncounted720 ? freeBits - 1 : freeBits);
    }

    /// Entries whose sector count is not their chain's, and files never
    /// closed whose chain reads whole.
    void fixEntries() {
        const Volume& v = walk_.volume();
        for (std::size_t i = 1; i < v.nodes().size(); ++i) {
            const Node& node = v.node(i);
            const VolumeBuilder::EntryPlace place = walk_.entryPlace(i);
            if (node.directory || place.sector == 0) continue;
            const auto sector = disk_.writableSector(place.sector);
            if (sector.size() < place.offset + dos2::kEntrySize) continue;
            std::uint8_t* entry = sector.data() + place.offset;
            const auto chain = static_cast<std::uint32_t>(v.dataSectors(i).size());
            if (bytes::getLe16(entry + 1) != chain)
                count(v.shownPath(i) + ": directory entry sectors", entry + 1, chain);
            if (entry[0] & dos2::kFlagOpen) {
                entry[0] = static_cast<std::uint8_t>(entry[0] & ~dos2::kFlagOpen);
                fix_.changes.push_back(v.shownPath(i) + ": marked closed");
            }
        }
    }

    // --- SpartaDOS ----------------------------------------------------------

    /// The fields the reader knows the right value of: back links of
    /// sector maps, parent maps of directory headers.
    void fixFields() {
        const Volume& v = walk_.volume();
        std::vector<VolumeBuilder::FieldMend> mends = walk_.mends();
        std::sort(mends.begin(), mends.end(), [](const auto& a, const auto& b) {
            return a.sector != b.sector ? a.sector < b.sector : a.offset < b.offset;
        });
        for (const VolumeBuilder::FieldMend& mend : mends) {
            const auto sector = disk_.writableSector(mend.sector);
            if (sector.size() < mend.offset + 2) continue;
            const std::string path =
                mend.node == Volume::kRoot ? "main directory" : v.shownPath(mend.node);
            count(path + ": " + mend.field, sector.data() + mend.offset, mend.value);
        }
    }

    void fixSparta() {
        fixFields();
        const auto boot = disk_.sector(1);
        const std::uint32_t start = bytes::getLe16(&boot[sparta::boot::kFirstBitmap]);
        const std::uint64_t mapBytes =
            static_cast<std::uint64_t>(boot[sparta::boot::kBitmapSectors]) * s_;
        auto place = [&](std::uint64_t s, BitPlace& at) {
            const std::uint64_t k = s / 8;
            if (k >= mapBytes) return false;
            at = {start + static_cast<std::uint32_t>(k / s_), static_cast<std::uint32_t>(k % s_),
                  static_cast<std::uint32_t>(s % 8)};
            return true;
        };
        // Bits of the last partial byte are left in use by some writers.
        const std::uint32_t roundedEnd = n_ / 8 * 8;
        std::uint32_t freeBits = 0;
        {
            ChangeLines lines(fix_.changes);
            for (std::uint32_t s = 0; s <= n_; ++s) {
                BitPlace at;
                if (!place(s, at)) break;
                const bool free = wanted(s, s >= roundedEnd, bitFree(at));
                put(at, free, s, lines, "bitmap");
                if (free) ++freeBits;
            }
            for (std::uint64_t s = n_ + 1ull; s < mapBytes * 8; ++s) {
                BitPlace at;
                place(s, at);
                if (!bitFree(at)) continue;
                setBit(at, false);
                lines.add(static_cast<std::uint32_t>(s),
                          marked("bitmap", "beyond the disk marked in use"), "beyond");
            }
        }
        count("boot sector: free sectors",
              &disk_.writableSector(1)[sparta::boot::kFreeSectors], freeBits);
    }

    Disk& disk_;
    const Kind kind_;
    const VolumeBuilder& walk_;
    AllocationFix& fix_;
    const std::uint32_t n_;
    const std::uint32_t s_;
};

}  // namespace

AllocationFix fixAllocation(Disk& disk) {
    AllocationFix fix;
    const Kind kind = detectKind(disk);
    if (kind == Kind::kUnknown) {
        fix.known = false;
        fix.refusals.push_back("no DOS 2, MYDOS or SpartaDOS file system found");
        return fix;
    }
    if (kind != Kind::kDos2 && kind != Kind::kDos25Medium && kind != Kind::kMydos &&
        kind != Kind::kSparta) {
        fix.refusals.push_back("the allocation of a " + kindName(kind) +
                               " disk is not mended here");
        return fix;
    }
    if (disk.missingSectors() != 0) {
        const std::uint32_t missing = disk.missingSectors();
        fix.refusals.push_back(std::to_string(missing) + (missing == 1 ? " sector" : " sectors") +
                               " missing from the image");
        return fix;
    }
    VolumeBuilder walk(disk, kind);
    if (kind == Kind::kSparta)
        readSparta(walk);
    else
        readDos2(walk);
    const Volume& before = walk.volume();

    // A file or directory that does not read whole owns sectors the walk
    // never reached, or shares them: any map would lose someone's bytes.
    std::set<std::string> broken;
    for (std::size_t i = 0; i < before.nodes().size(); ++i)
        if (!before.node(i).complete)
            broken.insert(i == Volume::kRoot ? "main directory" : before.shownPath(i));
    if (!broken.empty()) {
        for (const Problem& p : before.problems())
            if (p.allocation && broken.count(p.file)) fix.refusals.push_back(refusalLine(p));
        if (fix.refusals.empty())
            for (const std::string& path : broken) fix.refusals.push_back(path + ": chain breaks");
        return fix;
    }
    if (std::none_of(before.problems().begin(), before.problems().end(),
                     [](const Problem& p) { return p.allocation; }))
        return fix;

    const Disk original = disk;
    Fixer(disk, walk.volume().kind(), walk, fix).run();

    const Volume after = readVolume(disk);
    for (const Problem& p : after.problems())
        if (p.allocation) fix.refusals.push_back(refusalLine(p));
    if (!fix.refusals.empty()) {
        // Sector by sector: a disk over a caller's store stays over it.
        for (std::uint32_t s = 1; s <= disk.sectorCount(); ++s) {
            const auto from = original.sector(s);
            std::copy(from.begin(), from.end(), disk.writableSector(s).begin());
        }
        fix.changes.clear();
    }
    return fix;
}

}  // namespace atarifs
