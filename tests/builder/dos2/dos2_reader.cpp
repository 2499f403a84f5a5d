/*
 * Reads a finished image back and collects every disagreement as text instead of stopping a test
 * itself. readDisk() first settles that the bytes form an image of the expected geometry, then
 * lets the file-system reader walk the volume, and adds its own checks of kind, flags, chains,
 * directory padding and free counts. Sectors that it examines raw come from sectorOf(), which
 * computes offsets from the geometry and not through the library.
 */
#include "dos2_reader.h"

#include <algorithm>
#include <memory>

#include "filesystems/sector_source.h"
#include "filesystems/volume.h"

namespace dos2test {

namespace {

constexpr std::uint32_t kVtoc = 360;
constexpr std::uint32_t kFirstDir = 361;
constexpr std::uint32_t kLastDir = 368;
constexpr std::uint32_t kNeverUsed = 720;

std::string where(const std::string& what, std::uint32_t sector) {
    return what + " (sector " + std::to_string(sector) + ")";
}

// A VTOC code of 2 is expected to be recognised as the plain DOS 2 kind even on a disk built as
// MYDOS, as happens with densities S and D. Only a higher code makes the reader's answer kMydos.
atarifs::Kind expectedKind(const Geometry& g, Kind kind, std::uint8_t vtocCode) {
    if (kind == Kind::Dos25)
        return g.sectorSize == 128 && g.sectorCount == 1040 ? atarifs::Kind::kDos25Medium
                                                            : atarifs::Kind::kDos2;
    return vtocCode == 2 ? atarifs::Kind::kDos2 : atarifs::Kind::kMydos;
}

// What the builder promises about the sectors of one file beyond what a DOS
// checks: full sectors inside the chain, zero bytes behind the data, and an
// empty last sector only for an empty file.
void checkChain(const atarifs::SectorSource& source, const std::string& label,
                const std::vector<std::uint32_t>& chain, std::vector<std::string>& problems) {
    // The last three bytes of a data sector are the two link bytes and the byte count, so d is 125
    // or 253.
    const std::uint32_t d = source.sectorSize() - 3;
    for (std::size_t i = 0; i < chain.size(); ++i) {
        const auto b = source.sector(chain[i]);
        if (b.size() < d + 3) continue;  // the reader has reported it
        // Clamped to d so that the range searched for stray bytes below cannot run backwards when
        // the count byte is larger than the data area.
        const std::uint32_t count = std::min<std::uint32_t>(b[d + 2], d);
        const bool last = i + 1 == chain.size();
        if (!last && count != d)
            problems.push_back(where(label + ": short sector inside the chain", chain[i]));
        if (last && count == 0 && chain.size() > 1)
            problems.push_back(where(label + ": empty last sector", chain[i]));
        // With 300 bytes in sectors of 253, the second sector has a count of 47, and its bytes
        // 47-252 must be zero.
        if (std::any_of(b.begin() + count, b.begin() + d, [](std::uint8_t x) { return x != 0; }))
            problems.push_back(where(label + ": bytes behind the data are not zero", chain[i]));
    }
}

}  // namespace

Bytes sectorOf(const Bytes& image, const Geometry& g, std::uint32_t s) {
    std::size_t header = g.atr ? 16 : 0;
    // The first three sectors are 128 bytes long whatever the density, 384 bytes in all. Sector
    // 360 of an ATR image with 256-byte sectors is therefore at 16 + 384 + 356 * 256 = 91536.
    std::size_t offset = s <= 3 ? header + (s - 1) * 128 : header + 384 + (s - 4) * g.sectorSize;
    std::size_t length = s <= 3 ? 128 : g.sectorSize;
    // A sector beyond the end comes back as zeros of full length, so callers can index it without
    // a check of their own.
    if (offset + length > image.size()) return Bytes(length, 0);
    return Bytes(image.begin() + offset, image.begin() + offset + length);
}

// An image that cannot be opened or has the wrong geometry ends the read at once, with no files
// and zero counts. Later findings are only collected, so one call can report several. Tests should
// look at problems before they index files.
ReadDisk readDisk(const Bytes& image, const Geometry& g, Kind kind) {
    ReadDisk disk;
    std::string error;
    std::unique_ptr<atarifs::MemoryImage> source =
        g.atr ? atarifs::MemoryImage::fromAtr(image, error)
              : atarifs::MemoryImage::fromXfd(image, error);
    if (!source) {
        disk.problems.push_back("not an image: " + error);
        return disk;
    }
    if (source->sectorCount() != g.sectorCount || source->sectorSize() != g.sectorSize) {
        disk.problems.push_back("image of " + std::to_string(source->sectorCount()) +
                                " sectors of " + std::to_string(source->sectorSize()) +
                                " bytes, expected " + std::to_string(g.sectorCount) + " of " +
                                std::to_string(g.sectorSize));
        return disk;
    }
    // For 720 sectors of 128 bytes this is 384 + 717 * 128 = 92160, plus 16 for an ATR header.
    const std::size_t expectedLength = (g.atr ? 16 : 0) + 384 + (g.sectorCount - 3) * g.sectorSize;
    if (image.size() != expectedLength)
        disk.problems.push_back("image is " + std::to_string(image.size()) + " bytes, expected " +
                                std::to_string(expectedLength));

    const atarifs::Volume volume = atarifs::readVolume(*source);
    for (const atarifs::Problem& problem : volume.problems())
        disk.problems.push_back(atarifs::describe(problem));
    const Bytes vtoc = sectorOf(image, g, kVtoc);
    const atarifs::Kind want = expectedKind(g, kind, vtoc[0]);
    if (volume.kind() != want)
        disk.problems.push_back("found " + atarifs::kindName(volume.kind()) + ", expected " +
                                atarifs::kindName(want));

    std::uint32_t used = 0;
    for (std::size_t index : volume.node(atarifs::Volume::kRoot).children) {
        const atarifs::Node& node = volume.node(index);
        ReadFile file;
        file.name = node.rawName;
        file.flags = node.flags;
        file.sectorCount = node.sectors;
        file.startSector = node.firstSector;
        // The number in the label is the file's index in disk.files, which holds because the file
        // is appended only at the end of the loop body.
        const std::string label = "file " + std::to_string(disk.files.size()) + " " + file.name;
        if (node.directory) disk.problems.push_back(label + ": a subdirectory entry");
        if (kind == Kind::Dos25 && file.flags != 0x42)
            disk.problems.push_back(label + ": flags " + std::to_string(file.flags));
        // A link that carries a file number has ten bits for the next sector and reaches 1023 at
        // most. Disks of 1040 sectors pass, because allocation on them ends at 1023.
        if ((file.flags & 0x04) == 0 && g.sectorCount > 1040)
            disk.problems.push_back(label + ": file-number links on a disk above 1023 sectors");
        file.chain = volume.dataSectors(index);
        checkChain(*source, label, file.chain, disk.problems);
        // Counts the sectors really walked and not the entry's own count, so the total below is
        // checked against the chains.
        used += static_cast<std::uint32_t>(file.chain.size());
        file.data = volume.readFile(index).bytes;
        disk.files.push_back(std::move(file));
    }
    if (g.sectorSize == 256) {
        for (std::uint32_t s = kFirstDir; s <= kLastDir; ++s) {
            Bytes dir = sectorOf(image, g, s);
            if (std::any_of(dir.begin() + 128, dir.end(), [](std::uint8_t x) { return x != 0; }))
                disk.problems.push_back(where("directory bytes 128-255 not zero", s));
        }
    }

    // Sector 720 is never allocated: its bit says so (DOS 2.5 MEDIUM: in
    // the second VTOC, bit 720 - 48).
    const bool medium25 = want == atarifs::Kind::kDos25Medium;
    const Bytes map = medium25 ? sectorOf(image, g, 1024) : vtoc;
    // In sector 360 the bitmap starts at byte 10, so 720 is bit 800: byte 100, mask 0x80. In the
    // second VTOC it is bit 672, the top bit of byte 84.
    const std::uint32_t bit = medium25 ? kNeverUsed - 48 : 10 * 8 + kNeverUsed;
    if (map[bit / 8] & (0x80 >> (bit % 8)))
        disk.problems.push_back(where("sector marked free that is no data sector", kNeverUsed));

    disk.freeCount = volume.freeSectors();
    disk.freeBits = volume.freeBits();
    if (disk.freeCount != disk.freeBits)
        disk.problems.push_back("free count " + std::to_string(disk.freeCount) + ", free bits " +
                                std::to_string(disk.freeBits));
    const std::uint32_t total = vtoc[1] | (vtoc[2] << 8);
    // With one file of 39 sectors on a single density disk, 706 must equal 667 free plus 39 used.
    // Sectors lost or counted twice show up here.
    if (total != disk.freeCount + used)
        disk.problems.push_back("total " + std::to_string(total) + " is not free " +
                                std::to_string(disk.freeCount) + " plus used " +
                                std::to_string(used));
    return disk;
}

std::string atariEntryName(const std::string& pcName) {
    std::size_t dot = pcName.find('.');
    // Without a dot, npos is larger than 8 and the first eight characters are taken. Longer parts
    // are cut and shorter ones padded, so "A.DAT" gives "A", seven blanks and "DAT". Letter case
    // is left as it is.
    std::string name = pcName.substr(0, std::min<std::size_t>(dot, 8));
    std::string ext = dot == std::string::npos ? "" : pcName.substr(dot + 1, 3);
    name.resize(8, ' ');
    ext.resize(3, ' ');
    return name + ext;
}

}  // namespace dos2test
