// The file system found on a disk: its kind, the directory tree, each
// file's bytes and the problems found while reading it.
//
// readVolume() finds the kind from the disk itself and walks everything
// once: every directory, every file chain, the free map. Every walk is
// bounded by the disk's sector count and remembers the sectors it visited,
// so a damaged or hostile disk ends in problems, never in a loop. Problems
// are data; the library prints nothing.
//
//     atarifs::Volume v = atarifs::readVolume(source);
//     for (std::size_t i : v.node(atarifs::Volume::kRoot).children) ...
//     atarifs::FileData data = v.readFile(i);   // data.bytes, data.complete
//     v.problems()                              // empty for a clean disk
//
// The volume keeps a pointer to the source: the source must outlive it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "filesystems/sector_source.h"

namespace atarifs {

enum class Kind {
    kUnknown,      ///< no file system this library knows
    kDos2,         ///< Atari DOS 2.0S / 2.5 on a 720-sector disk (MYDOS writes the same)
    kDos25Medium,  ///< DOS 2.5 on a 1040-sector disk, second map in sector 1024
    kMydos,        ///< MYDOS: VTOC from sector 360 downwards, subdirectories
    kSparta,       ///< SpartaDOS: boot area fields, bitmap, sector maps
    kDos3,         ///< Atari DOS 3: 1 KB blocks, allocation table in sector 24
    kDos1,         ///< Atari DOS 1: DOS 2's layout, one boot sector (read only)
    // Named when found, not read: their files are no nodes.
    kDosXe,    ///< DOS XE (XF551): 256-byte clusters, boot sector marked 'X'
    kLiteDos,  ///< LiteDOS: DOS 2 chains, a VTOC of clusters
    kDos4,     ///< DOS 4 (1450XLD): 768-byte clusters, free clusters chained
};

/// "DOS 2", "DOS 2.5", "MYDOS", "SpartaDOS", "DOS 3", "DOS 1", "DOS XE",
/// "LiteDOS", "DOS 4", "unknown".
std::string kindName(Kind kind);
/// Whether the library reads disks of this kind: false for kUnknown and for
/// the kinds it only names (DOS XE, LiteDOS, DOS 4).
bool readable(Kind kind);
/// "single density", "medium density", "double density", "quad density",
/// "720 KB", "1.44 MB", "16 MB", or "N sectors of S bytes".
std::string densityName(std::uint32_t sectorCount, std::uint32_t sectorSize);

struct Date {
    int year = 0;  ///< full year, e.g. 1999 or 2024
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

struct Node {
    std::string name;     ///< "NAME.EXT" with blanks dropped ("NAME" without extension)
    std::string rawName;  ///< the 11 name and extension bytes as stored
    bool directory = false;
    bool locked = false;
    std::uint8_t flags = 0;             ///< the entry's status byte as stored
    std::uint64_t size = 0;             ///< bytes (for DOS 2: the bytes the chain holds)
    std::uint32_t sectors = 0;          ///< sectors the entry says (DOS 2) or the chain takes
    std::uint32_t firstSector = 0;      ///< start sector (DOS 2) or first sector map (SpartaDOS)
    std::optional<Date> date;           ///< SpartaDOS only
    std::size_t parent = 0;             ///< index of the directory holding it (root: itself)
    std::vector<std::size_t> children;  ///< directories only, in directory order
    bool complete = true;  ///< false when its chain breaks (the bytes up to the break remain)
};

struct Problem {
    std::uint32_t sector = 0;  ///< sector concerned, 0 when none
    /// Last sector of a run of neighbours with the same problem ("sectors
    /// 400-719: ..."); equal to `sector` for one sector.
    std::uint32_t lastSector = 0;
    std::string file;  ///< path of the file concerned ("DIR/NAME.EXT"), empty when none
    std::string what;  ///< what is wrong, a phrase without final period
    /// Whether the problem lies in the sectors: their maps, counts, chains
    /// or directories. False for a name no DOS writes, which leaves every
    /// sector in order (the editors still change such a disk, and can mend
    /// the name).
    bool allocation = true;
};

/// Text of a problem on one line: "sector 412: GAMES/PAC.COM: chain loops",
/// "sectors 400-719: sector marked in use but used by nothing".
std::string describe(const Problem& problem);

struct FileData {
    std::vector<std::uint8_t> bytes;
    bool complete = true;  ///< false: the chain broke, `bytes` holds what came before
};

/// One piece of a file: `length` bytes from `offset` of sector `sector`.
struct Piece {
    std::uint32_t sector = 0;
    std::uint16_t offset = 0;
    std::uint16_t length = 0;
};

class Volume {
  public:
    static constexpr std::size_t kRoot = 0;

    Kind kind() const { return kind_; }
    std::uint32_t sectorCount() const { return sectorCount_; }
    std::uint32_t sectorSize() const { return sectorSize_; }
    /// Free sectors as the file system's own count says.
    std::uint32_t freeSectors() const { return freeSectors_; }
    /// Free sectors as the free map's bits say.
    std::uint32_t freeBits() const { return freeBits_; }

    /// Node 0 is the main directory; every other node is a file or a
    /// directory under it. Deleted entries are not nodes.
    const std::vector<Node>& nodes() const { return nodes_; }
    const Node& node(std::size_t index) const { return nodes_.at(index); }
    /// "DIR/SUB/NAME.EXT" of a node, empty for the root. Time and length
    /// grow with the node's depth.
    std::string path(std::size_t index) const;
    /// path() for people to read: a path longer than kShownPathLength bytes
    /// keeps only its last components, behind ".../" (".../DEEP/NAME.EXT").
    /// Its cost is bounded by that length, not
    /// by the depth, so a disk of thousands of nested directories lists in
    /// linear time. `shown`, when given, gives each name as it is to be
    /// shown (one that holds a "/" told from a directory).
    std::string shownPath(std::size_t index,
                          std::string (*shown)(std::string_view) = nullptr) const;
    static constexpr std::size_t kShownPathLength = 240;
    /// Every node below the root, depth first in directory order: each
    /// directory comes just before what it holds.
    std::vector<std::size_t> treeOrder() const;

    /// The bytes of file `index` (empty for directories).
    FileData readFile(std::size_t index) const;
    /// The sectors that hold file `index`'s bytes, in file order (for DOS 2:
    /// the chain up to where it ends or breaks).
    std::vector<std::uint32_t> dataSectors(std::size_t index) const;

    /// Every problem found, in the order found; empty for a clean disk.
    const std::vector<Problem>& problems() const { return problems_; }

  private:
    friend class VolumeBuilder;

    Kind kind_ = Kind::kUnknown;
    std::uint32_t sectorCount_ = 0;
    std::uint32_t sectorSize_ = 0;
    std::uint32_t freeSectors_ = 0;
    std::uint32_t freeBits_ = 0;
    std::vector<Node> nodes_;
    std::vector<std::vector<Piece>> pieces_;  ///< per node
    std::vector<Problem> problems_;
    const SectorSource* source_ = nullptr;
};

/// Finds the kind of file system on `source` and reads it whole. An
/// unknown disk gives a volume of kind kUnknown with one problem.
Volume readVolume(const SectorSource& source);

/// Which file system the disk carries, from its boot area and VTOC.
Kind detectKind(const SectorSource& source);

}  // namespace atarifs
