// Recognition of the DOSes beside DOS 2, MYDOS and SpartaDOS, each by the
// marks only it leaves, tested in this order: DOS XE (its boot sector),
// DOS 3 (boot record of 9 sectors, directory signature), LiteDOS and DOS 1
// (one boot sector, their VTOC codes), DOS 4 (its VTOC and free chain; its
// data disks have no boot sector). None of these marks fits a DOS 2, MYDOS
// or SpartaDOS disk: those have 3 boot sectors, and DOS 2's VTOC code 2 or
// MYDOS's codes, which give a VTOC that ends above the boot sectors.
#include <array>

#include "filesystems/dos2_layout.h"
#include "filesystems/dos3.h"
#include "filesystems/dos3_layout.h"
#include "filesystems/dos3_readers.h"

namespace atarifs {

namespace {

// DOS XE's boot sector: 'X', 3 boot sectors, a jump to 0x0730, the SIO read
// command, the sector size in its Percom block (high byte first) and its
// total of 256-byte clusters, which the VTOC (cluster 4) repeats.
namespace xe {
constexpr std::uint8_t kMark = 'X';
constexpr std::uint32_t kJumpTarget = 7;  ///< the jump's address at bytes 7-8
constexpr std::uint16_t kStart = 0x0730;
constexpr std::uint32_t kReadCommand = 0x22;
constexpr std::uint32_t kPercomSectorSize = 0x2E;
constexpr std::uint32_t kTotalClusters = 0x18;
constexpr std::uint32_t kVtocCluster = 4;
constexpr std::uint32_t kVtocTotal = 2;
}  // namespace xe

bool looksDosXe(const SectorSource& source, std::span<const std::uint8_t> boot) {
    const std::uint32_t size = source.sectorSize();
    if (boot[0] != xe::kMark || boot[1] != 3) return false;
    if (boot[6] != 0x4C || bytes::getLe16(&boot[xe::kJumpTarget]) != xe::kStart) return false;
    if ((boot[xe::kReadCommand] & 0x7F) != 'R') return false;
    if (bytes::getBe16(&boot[xe::kPercomSectorSize]) != size) return false;
    // A cluster is one 256-byte sector, or two 128-byte ones (2c, 2c + 1).
    const std::uint32_t vtocSector = size == 128 ? 2 * xe::kVtocCluster : xe::kVtocCluster;
    const auto vtoc = source.sector(vtocSector);
    return vtoc.size() >= 4 &&
           bytes::getLe16(&vtoc[xe::kVtocTotal]) == bytes::getLe16(&boot[xe::kTotalClusters]);
}

bool looksDos3(const SectorSource& source, std::span<const std::uint8_t> boot) {
    if (source.sectorSize() != dos3::kSectorSize ||
        boot[dos3::kBootCountOffset] != dos3::kBootSectors)
        return false;
    if (source.sectorCount() < dos3::blockSector(1) - 1) return false;
    const auto signature = source.sector(dos3::kDirectorySector);
    return signature.size() >= dos3::kSectorSize && dos3::hasSignature(signature.data()) &&
           signature[dos3::kSignatureBlocksOffset] != 0;
}

/// Whether `code` is `base` plus a cluster size less one, the cluster size
/// a power of two from `fewest` to `most` sectors.
bool clusterCode(std::uint8_t code, std::uint8_t base, std::uint32_t fewest, std::uint32_t most) {
    if ((code & base) != base) return false;
    const std::uint32_t size = (code & ~base & 0xFFu) + 1u;
    return size >= fewest && size <= most && (size & (size - 1)) == 0;
}

// LiteDOS: one boot sector, and a VTOC whose first byte gives the cluster
// size. Its first releases load the boot sector at page 1 and write
// 0x40 + size - 1 (1 to 64 sectors); the later ones load it at 0x0E00 and
// write 0x80 + size - 1 (2 to 128 sectors).
bool looksLiteDos(std::span<const std::uint8_t> boot, std::span<const std::uint8_t> vtoc) {
    if (boot[1] != 1 || vtoc.size() < 3) return false;
    const std::uint16_t load = bytes::getLe16(&boot[2]);
    if ((load >> 8) == 0x01) return (vtoc[0] & 0xC0) == 0x40 && clusterCode(vtoc[0], 0x40, 1, 64);
    return load == 0x0E00 && clusterCode(vtoc[0], 0x80, 2, 128);
}

// DOS 1: one boot sector, VTOC code 1, a single-density disk, the VTOC and
// directory marked in use, and drive bits other than MYDOS's 0xFF.
bool looksDos1(const SectorSource& source, std::span<const std::uint8_t> boot,
               std::span<const std::uint8_t> vtoc) {
    constexpr std::uint32_t kDriveBits = 0x0A;
    if (boot[1] != 1 || vtoc.size() < 128 || vtoc[dos2::kCodeOffset] != 1) return false;
    if (source.sectorSize() != 128 || source.sectorCount() > 720 || boot[kDriveBits] == 0xFF)
        return false;
    for (std::uint32_t s = dos2::kVtocSector; s <= dos2::kLastDirectorySector; ++s)
        if (dos2::bitFree(&vtoc[dos2::kMapOffset], s)) return false;
    return true;
}

// DOS 4: its VTOC lies at the end of a pair of clusters that depends on
// the density (sector 360, or 515-516 on enhanced density): 'R' or 'C',
// the first free cluster, a zero, the free count, four zeros, then a byte
// per cluster from cluster 8 on. The free clusters form a chain of their
// own from byte 1, ending in 0; number 0x80 is no cluster.
bool looksDos4(const SectorSource& source) {
    const std::uint32_t n = source.sectorCount(), size = source.sectorSize();
    std::uint32_t first = 0, sectors = 1;
    if (size == 128 && n == 720) first = 360;
    if (size == 128 && n == 1040) first = 515, sectors = 2;
    if (size == 256 && (n == 720 || n == 1440)) first = 360;
    if (first == 0) return false;
    std::vector<std::uint8_t> vtoc;
    for (std::uint32_t i = 0; i < sectors; ++i) {
        const auto bytes = source.sector(first + i);
        if (bytes.size() < size) return false;
        vtoc.insert(vtoc.end(), bytes.begin(), bytes.end());
    }
    if (vtoc[0] != 'R' && vtoc[0] != 'C') return false;
    if (vtoc[2] != 0 || vtoc[4] != 0 || vtoc[5] != 0 || vtoc[6] != 0 || vtoc[7] != 0) return false;
    constexpr std::uint32_t kFirstCluster = 8, kNoCluster = 0x80;
    const std::uint32_t counted = vtoc[3];
    std::array<bool, 256> seen{};
    std::uint32_t chain = 0;
    for (std::uint32_t c = vtoc[1]; c != 0; c = vtoc[c]) {
        if (c < kFirstCluster || c == kNoCluster || c >= vtoc.size() || seen[c]) return false;
        seen[c] = true;
        if (++chain > counted) return false;
    }
    // Its formatter may leave the chain's end unwritten (zeros): a chain
    // shorter than the count still is one, but a count with no chain is not.
    return chain == counted || chain > 0;
}

}  // namespace

bool readable(Kind kind) {
    return kind != Kind::kUnknown && kind != Kind::kDosXe && kind != Kind::kLiteDos &&
           kind != Kind::kDos4;
}

std::string notSupportedText(Kind kind) {
    return kindName(kind) + " disk: not supported";
}

Kind detectOtherKind(const SectorSource& source) {
    const auto boot = source.sector(1);
    if (boot.size() >= 128) {
        if (looksDosXe(source, boot)) return Kind::kDosXe;
        if (looksDos3(source, boot)) return Kind::kDos3;
        const auto vtoc = source.sector(dos2::kVtocSector);
        if (looksLiteDos(boot, vtoc)) return Kind::kLiteDos;
        if (looksDos1(source, boot, vtoc)) return Kind::kDos1;
    }
    return looksDos4(source) ? Kind::kDos4 : Kind::kUnknown;
}

}  // namespace atarifs
