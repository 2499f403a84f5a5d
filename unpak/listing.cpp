/*
 * Prints a volume as text: writeListing() takes the nodes in the volume's tree order, builds each
 * line from flags, size, sectors, a date column on SpartaDOS and the path from listedPath(), and
 * ends with summaryLine(). Nothing is kept between calls.
 */
#include "listing.h"

#include <cstdio>

#include "lookup.h"
#include "names.h"

namespace unpak {

std::string formatDate(const atarifs::Date& d) {
    char text[32];
    if (d.second != 0) {
        std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", d.year, d.month, d.day,
                      d.hour, d.minute, d.second);
    } else {
        // Three blanks take the place of ":07", so both forms are 19 characters for a four-digit
        // year, the width writeListing() leaves for a node with no date.
        std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d   ", d.year, d.month, d.day,
                      d.hour, d.minute);
    }
    return text;
}

std::string summaryLine(atarifs::Kind kind, std::uint32_t sectorCount, std::uint32_t sectorSize,
                        std::uint32_t freeSectors) {
    return atarifs::kindName(kind) + ", " + atarifs::densityName(sectorCount, sectorSize) + ", " +
           std::to_string(freeSectors) + " free sectors";
}

void writeListing(const atarifs::Volume& volume, std::ostream& out) {
    const bool dated = volume.kind() == atarifs::Kind::kSparta;
    std::string line;
    for (const std::size_t i : volume.treeOrder()) {
        const atarifs::Node& node = volume.node(i);
        const char* flags = node.directory ? "drw" : node.locked ? "-r-" : "-rw";
        // Large enough for the widest values: 3 flags, 20 digits of size, 10 of sectors and 4
        // blanks make 37 characters.
        char head[64];
        if (node.directory) {
            std::snprintf(head, sizeof head, "%s %9s %6u  ", flags, "-", node.sectors);
        } else {
            std::snprintf(head, sizeof head, "%s %9llu %6u  ", flags,
                          static_cast<unsigned long long>(node.size), node.sectors);
        }
        line = head;
        if (dated) line += (node.date ? formatDate(*node.date) : std::string(19, ' ')) + "  ";
        line += listedPath(volume, i);
        if (node.directory) line += "/";
        if (!node.complete) line += "  (broken)";
        line += "\n";
        out << line;
    }
    out << summaryLine(volume.kind(), volume.sectorCount(), volume.sectorSize(),
                       volume.freeSectors())
        << "\n";
}

}  // namespace unpak
