/*
 * Builds the table of disk geometries and works out image lengths and sector offsets from it. The
 * table is made on the first call of densityTable(), with the ATR header encoded into each row,
 * and findDensity() hands out pointers into that one table. Lengths and offsets in a file are the
 * position in the sector data plus the container's header length, so ATR and XFD share the same
 * arithmetic.
 */
#include "filesystems/density.h"

#include "container.h"

namespace {

// The sizes follow from S: 256 gives 253 data bytes and 2048 directory bytes. atrHeader stays zero
// until buildTable() fills it.
constexpr DensitySpec makeDensity(char letter, std::uint16_t s, std::uint32_t n,
                                  std::uint32_t capacity, std::string_view line) {
    DensitySpec d;
    d.letter = letter;
    d.sectorSize = s;
    d.sectorCount = n;
    d.dataBytes = static_cast<std::uint16_t>(s - 3);
    d.capacity = capacity;
    d.directoryBytes = static_cast<std::uint16_t>(8 * s);
    d.dialogLine = line;
    return d;
}

std::array<DensitySpec, 7> buildTable() {
    // The capacity is N - 14 (boot sectors 1-3, the VTOC and directory
    // sectors 359-368 and sector 720 are never data sectors), except MEDIUM:
    // files there stay below sector 1024 whatever the DOS.
    std::array<DensitySpec, 7> table = {
        makeDensity('S', 128, 720, 706, "SINGLE   density"),
        makeDensity('M', 128, 1040, 1009, "MEDIUM   density"),
        makeDensity('D', 256, 720, 706, "DOUBLE   density"),
        makeDensity('Q', 256, 1440, 1426, "QUAD     density"),
        makeDensity('7', 256, 2880, 2866, "720  KB  disk(ette)"),
        makeDensity('1', 256, 5760, 5746, "1.44 MB  disk(ette)"),
        makeDensity('H', 256, 65535, 65521, "HARDDISK 16 MB disk"),
    };
    // Iterates by reference so that the headers land in the table's own rows.
    for (DensitySpec& d : table)
        d.atrHeader = container::encodeAtrHeader(container::makeAtrHeader(
            d.sectorCount, d.sectorSize, atrFlags(d.sectorCount, d.sectorSize)));
    return table;
}

}  // namespace

const std::array<DensitySpec, 7>& densityTable() {
    // Initialised once, so pointers from findDensity() stay valid until the program ends.
    static const std::array<DensitySpec, 7> table = buildTable();
    return table;
}

const DensitySpec* findDensity(char letter) {
    for (const DensitySpec& d : densityTable())
        if (d.letter == letter) return &d;
    return nullptr;
}

std::uint8_t atrFlags(std::uint32_t, std::uint32_t) {
    return 0;
}

// The comparison is case-sensitive: "x" gives ATR.
ContainerKind containerKindOf(char imageKind) {
    return imageKind == 'X' ? ContainerKind::Xfd : ContainerKind::Atr;
}

std::uint32_t headerLength(ContainerKind kind) {
    return kind == ContainerKind::Atr ? container::kAtrHeaderSize : 0;
}

std::string_view imageExtension(ContainerKind kind) {
    return kind == ContainerKind::Atr ? "ATR" : "XFD";
}

std::uint64_t sectorDataLength(const DensitySpec& density) {
    return container::packedBodyLength(density.sectorCount, density.sectorSize);
}

std::uint64_t imageFileLength(const DensitySpec& density, ContainerKind kind) {
    return headerLength(kind) + sectorDataLength(density);
}

// Nothing here checks s against the density's sectorCount.
std::uint64_t sectorOffset(const DensitySpec& density, ContainerKind kind, std::uint32_t s) {
    return headerLength(kind) + container::bodyOffset(s, density.sectorSize);
}
