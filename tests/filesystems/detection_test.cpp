// Which file system a disk carries: disks of random bytes and boot disks
// (three boot sectors, then anything) of every density carry none, even
// where a byte happens to be a DOS's mark or a whole VTOC is a real one's; disks the formatter, the editor
// and other writers made keep their kind, clean and damaged.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "byteorder.h"
#include "filesystems/dos2_layout.h"
#include "filesystems/sparta_layout.h"
#include "filesystems/volume.h"
#include "filesystems/writer.h"
#include "edited_disks.h"
#include "fs_fixtures.h"

namespace {

using atarifs::Disk;
using atarifs::Kind;
using atarifs::Volume;
using fsfix::allProblems;
using fsfix::formatted;
using fsfix::pattern;

struct Geometry {
    std::uint32_t n, s;
};

constexpr Geometry kGeometries[] = {
    {720, 128}, {1040, 128}, {720, 256}, {1440, 256}, {2880, 256}, {5760, 256}, {65535, 256},
};

/// What a disk of random bytes is given besides, to look more like a DOS's.
enum class Lure {
    kNone,
    kDos2Code,    ///< VTOC byte 0 is 2
    kMydosCode,   ///< VTOC byte 0 the code of a VTOC that fits the disk
    kSpartaMark,  ///< the 0x80 SpartaDOS marks its boot sector with
    kBootDisk,    ///< a boot header for three sectors, then the random bytes
    kBootText,    ///< a boot header, then upper-case text in lines
    kRealVtoc,    ///< a blank disk's VTOC, and a first directory entry not empty
};

const char* lureName(Lure lure) {
    switch (lure) {
        case Lure::kNone:
            return "random";
        case Lure::kDos2Code:
            return "DOS 2 code";
        case Lure::kMydosCode:
            return "MYDOS code";
        case Lure::kSpartaMark:
            return "SpartaDOS mark";
        case Lure::kBootDisk:
            return "boot disk";
        case Lure::kBootText:
            return "boot disk of text";
        case Lure::kRealVtoc:
            return "real VTOC";
    }
    return "";
}

/// A disk of N sectors of random bytes (the same for the same seed), each
/// sector made when it is first read: the detection reads a few sectors,
/// so thousands of disks up to 16 MB cost little.
class RandomDisk : public atarifs::SectorSource {
  public:
    /// `blank`: with kRealVtoc, the disk whose VTOC sectors are taken.
    RandomDisk(const Geometry& g, Lure lure, std::uint64_t seed,
               const atarifs::SectorSource* blank = nullptr)
        : n_(g.n), s_(g.s), lure_(lure), seed_(seed), blank_(blank) {}
    std::uint32_t sectorCount() const override { return n_; }
    std::uint32_t sectorSize() const override { return s_; }
    std::span<const std::uint8_t> sector(std::uint32_t s) const override {
        if (s == 0 || s > n_) return {};
        auto it = made_.find(s);
        if (it == made_.end()) it = made_.emplace(s, make(s)).first;
        return it->second;
    }

  private:
    static std::uint64_t mix(std::uint64_t x) {
        x += 0x9E3779B97F4A7C15ull;
        x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
        x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
        return x ^ (x >> 31);
    }
    std::vector<std::uint8_t> make(std::uint32_t s) const {
        std::vector<std::uint8_t> bytes(atarifs::sectorBytes(s, s_));
        std::uint64_t state = mix(seed_ * 0x10001ull + s);
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            if (i % 8 == 0) state = mix(state);
            bytes[i] = static_cast<std::uint8_t>(state >> (8 * (i % 8)));
        }
        if (lure_ == Lure::kBootText && s >= 4) {
            static const char kWords[] = "LOAD THE GAME AND PRESS START TO PLAY\x9B";
            const std::size_t length = sizeof kWords - 1;
            const std::uint64_t from = (s - 4ull) * s_ + seed_;
            for (std::size_t i = 0; i < bytes.size(); ++i)
                bytes[i] = static_cast<std::uint8_t>(kWords[(from + i) % length]);
        }
        if (s == 1 && (lure_ == Lure::kBootDisk || lure_ == Lure::kBootText)) {
            bytes[0] = 0;
            bytes[1] = 3;  // three boot sectors
            bytes::putLe16(&bytes[2], 0x0700);
            bytes::putLe16(&bytes[4], 0x0706);
        }
        if (s == 1 && lure_ == Lure::kSpartaMark)
            bytes[atarifs::sparta::boot::kJump + 1] = atarifs::sparta::boot::kJumpBytes[1];
        if (lure_ == Lure::kRealVtoc && blank_ && s <= atarifs::dos2::kVtocSector) {
            const std::uint8_t code = blank_->sector(atarifs::dos2::kVtocSector)[0];
            if (s + atarifs::dos2::mydosVtocSectors(code, s_) > atarifs::dos2::kVtocSector) {
                const auto from = blank_->sector(s);
                std::copy(from.begin(), from.end(), bytes.begin());
            }
        }
        if (lure_ == Lure::kRealVtoc && s == atarifs::dos2::kDirectorySector && bytes[0] == 0)
            bytes[0] = atarifs::dos2::kFlagInUse;
        if (s == atarifs::dos2::kVtocSector && lure_ == Lure::kDos2Code)
            bytes[0] = atarifs::dos2::kCodeDos2;
        if (s == atarifs::dos2::kVtocSector && lure_ == Lure::kMydosCode) {
            const std::uint32_t sectors = (10 + n_ / 8 + 1 + s_ - 1) / s_;
            bytes[0] = static_cast<std::uint8_t>(s_ == 128 ? sectors + 1 : sectors + 2);
        }
        return bytes;
    }

    std::uint32_t n_, s_;
    Lure lure_;
    std::uint64_t seed_;
    const atarifs::SectorSource* blank_;
    mutable std::map<std::uint32_t, std::vector<std::uint8_t>> made_;
};

TEST(Detection, RandomBytesAndBootDisksCarryNoFileSystem) {
    const Lure lures[] = {Lure::kNone,     Lure::kDos2Code, Lure::kMydosCode, Lure::kSpartaMark,
                          Lure::kBootDisk, Lure::kBootText, Lure::kRealVtoc};
    const char kDensities[] = "SMDQ71H";  // in the order of kGeometries
    for (std::size_t d = 0; d < std::size(kGeometries); ++d) {
        const Geometry& g = kGeometries[d];
        const Disk blank = formatted(kDensities[d], 'M');
        ASSERT_EQ(blank.sectorCount(), g.n);
        for (const Lure lure : lures) {
            int taken = 0;
            for (std::uint64_t seed = 0; seed < 2000; ++seed) {
                const RandomDisk disk(g, lure, seed, &blank);
                const Kind kind = atarifs::detectKind(disk);
                if (kind == Kind::kUnknown || ++taken > 3) continue;
                ADD_FAILURE() << g.n << " x " << g.s << ", " << lureName(lure) << ", disk "
                              << seed << ": taken for " << atarifs::kindName(kind);
            }
        }
    }
    // The whole reading says so too, and walks nothing.
    const Volume v = atarifs::readVolume(RandomDisk({720, 128}, Lure::kBootDisk, 5));
    EXPECT_EQ(v.kind(), Kind::kUnknown);
    ASSERT_EQ(v.problems().size(), 1u);
    EXPECT_EQ(v.problems()[0].what, "no DOS 2, MYDOS or SpartaDOS file system found");
    EXPECT_EQ(v.nodes().size(), 1u);
}

// --- real disks keep their kind -------------------------------------------------

struct Made {
    const char* name;
    std::function<Disk()> make;
    Kind kind;
};

/// A formatted disk filled by the editor: files, and a directory where the
/// DOS has them, one file deleted.
Disk edited(char density, char format) {
    fsfix::Edits edits;
    edits.directories = {"GAMES"};
    for (int i = 0; i < 20; ++i)
        edits.files.emplace_back("FILE" + std::to_string(i) + ".DAT", pattern(200 + 150 * i, i));
    edits.files.emplace_back("GAMES/PAC.COM", pattern(5000, 1));
    edits.deleted = {"FILE3.DAT"};
    return fsfix::editedDisk(density, format, edits);
}

Disk fixtureDos2(std::uint32_t n, std::uint32_t s, fsfix::Dos2Kind kind) {
    fsfix::Dos2Writer w(n, s, kind);
    w.addFile("AUTORUN", "SYS", pattern(900, 1));
    w.addFile("README", "", pattern(300, 2));
    if (kind == fsfix::Dos2Kind::kMydos) {
        const std::uint32_t sub = w.addDirectory("SUB");
        w.addFile("INNER", "BIN", pattern(1200, 3), sub);
    }
    w.finish();
    return Disk::copyOf(w.disk);
}

Disk fixtureSparta(std::uint32_t n, std::uint32_t s) {
    fsfix::SpartaWriter w(n, s);
    const std::size_t sub = w.addDirectory(0, "SUB");
    w.addFile(sub, "A", "DAT", pattern(700, 1));
    w.addFile(0, "B", "COM", pattern(4000, 2));
    w.finish();
    return Disk::copyOf(w.disk);
}

/// A damage to a disk that must keep its kind; false when the disk has
/// nothing it reaches (no file of two sectors, no directory entry).
struct Harm {
    const char* name;
    std::function<bool(Disk&, Kind)> apply;
};

bool isSparta(Kind kind) {
    return kind == Kind::kSparta;
}

const Harm kHarms[] = {
    {"none", [](Disk&, Kind) { return false; }},
    {"free count off",
     [](Disk& d, Kind k) {
         auto field = isSparta(k) ? d.writableSector(1).subspan(atarifs::sparta::boot::kFreeSectors)
                                  : d.writableSector(360).subspan(atarifs::dos2::kFreeOffset);
         bytes::putLe16(field.data(), static_cast<std::uint16_t>(bytes::getLe16(field.data()) - 5));
         return true;
     }},
    {"map bits flipped",
     [](Disk& d, Kind k) {
         // Eight sectors' bits of the map, all the other way.
         const std::uint32_t sector =
             isSparta(k) ? bytes::getLe16(&d.sector(1)[atarifs::sparta::boot::kFirstBitmap]) : 360;
         d.writableSector(sector)[40] ^= 0xFF;
         return true;
     }},
    {"a chain broken",
     [](Disk& d, Kind k) {
         const Volume v = atarifs::readVolume(d);
         for (std::size_t i = 1; i < v.nodes().size(); ++i) {
             if (v.node(i).directory || v.dataSectors(i).size() < 2) continue;
             if (isSparta(k)) {
                 // The file's map lists a sector beyond the disk.
                 bytes::putLe16(d.writableSector(v.node(i).firstSector).data() + 6, 0xFFFF);
             } else {
                 auto bytes = d.writableSector(v.dataSectors(i)[0]);
                 bytes[bytes.size() - 2] ^= 0xFF;  // a link to elsewhere
             }
             return true;
         }
         return false;
     }},
    {"one entry garbage",
     [](Disk& d, Kind k) {
         // The second entry of the main directory: in use, the rest garbage.
         std::span<std::uint8_t> entry;
         if (isSparta(k)) {
             const std::uint32_t map =
                 bytes::getLe16(&d.sector(1)[atarifs::sparta::boot::kMainDirectory]);
             entry = d.writableSector(bytes::getLe16(&d.sector(map)[4]))
                         .subspan(2 * atarifs::sparta::kEntrySize, atarifs::sparta::kEntrySize);
         } else {
             entry = d.writableSector(361).subspan(16, 16);
         }
         if (entry[0] == 0) return false;
         for (std::size_t i = 0; i < entry.size(); ++i)
             entry[i] = static_cast<std::uint8_t>(0xA7 * i + 0x51);
         entry[0] = isSparta(k) ? atarifs::sparta::kStatusFile : 0x42;
         return true;
     }},
};

TEST(Detection, DisksOfTheFormatterEditorAndOtherWritersKeepTheirKind) {
    const Made made[] = {
        {"DOS 2.5 single, formatted", [] { return formatted('S', 'D'); }, Kind::kDos2},
        {"DOS 2.5 medium, formatted", [] { return formatted('M', 'D'); }, Kind::kDos25Medium},
        {"DOS 2.5 double, formatted", [] { return formatted('D', 'D'); }, Kind::kDos2},
        {"MYDOS 16 MB, formatted", [] { return formatted('H', 'M'); }, Kind::kMydos},
        {"SpartaDOS 16 MB, formatted", [] { return formatted('H', 'S'); }, Kind::kSparta},
        {"DOS 2.5 single, edited", [] { return edited('S', 'D'); }, Kind::kDos2},
        {"DOS 2.5 medium, edited", [] { return edited('M', 'D'); }, Kind::kDos25Medium},
        {"DOS 2.5 double, edited", [] { return edited('D', 'D'); }, Kind::kDos2},
        // MYDOS keeps DOS 2's VTOC on 720-sector disks (and the editor makes
        // no directories there).
        {"MYDOS single, edited", [] { return edited('S', 'M'); }, Kind::kDos2},
        {"MYDOS medium, edited", [] { return edited('M', 'M'); }, Kind::kMydos},
        {"MYDOS quad, edited", [] { return edited('Q', 'M'); }, Kind::kMydos},
        {"MYDOS 720 KB, edited", [] { return edited('7', 'M'); }, Kind::kMydos},
        {"MYDOS 1.44 MB, edited", [] { return edited('1', 'M'); }, Kind::kMydos},
        {"SpartaDOS single, edited", [] { return edited('S', 'S'); }, Kind::kSparta},
        {"SpartaDOS X medium, edited", [] { return edited('M', 'X'); }, Kind::kSparta},
        {"BeWe double, edited", [] { return edited('D', 'B'); }, Kind::kSparta},
        {"SpartaDOS 1.44 MB, edited", [] { return edited('1', 'S'); }, Kind::kSparta},
        {"other DOS 2.0S writer",
         [] { return fixtureDos2(720, 128, fsfix::Dos2Kind::kDos25); }, Kind::kDos2},
        {"other DOS 2.5 medium writer",
         [] { return fixtureDos2(1040, 128, fsfix::Dos2Kind::kDos25); }, Kind::kDos25Medium},
        {"other MYDOS writer, quad",
         [] { return fixtureDos2(1440, 256, fsfix::Dos2Kind::kMydos); }, Kind::kMydos},
        {"other MYDOS writer, 1.44 MB",
         [] { return fixtureDos2(5760, 256, fsfix::Dos2Kind::kMydos); }, Kind::kMydos},
        {"other SpartaDOS writer, single", [] { return fixtureSparta(720, 128); }, Kind::kSparta},
        {"other SpartaDOS writer, double", [] { return fixtureSparta(720, 256); }, Kind::kSparta},
    };
    for (const Made& m : made) {
        for (const Harm& harm : kHarms) {
            SCOPED_TRACE(std::string(m.name) + ", " + harm.name);
            Disk disk = m.make();
            const bool harmed = harm.apply(disk, m.kind);
            const Volume v = atarifs::readVolume(disk);
            EXPECT_EQ(v.kind(), m.kind) << allProblems(v);
            EXPECT_EQ(v.problems().empty(), !harmed) << allProblems(v);
        }
    }
}

}  // namespace
