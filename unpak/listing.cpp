#include "listing.h"

#include <cstdio>

namespace unpak {

std::string formatDate(const atarifs::Date& d) {
    char text[32];
    if (d.second != 0) {
        std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", d.year, d.month, d.day,
                      d.hour, d.minute, d.second);
    } else {
        std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d   ", d.year, d.month, d.day,
                      d.hour, d.minute);
    }
    return text;
}

std::string formatListing(const atarifs::Volume& volume) {
    std::string out;
    const bool dated = volume.kind() == atarifs::Kind::kSparta;
    for (const std::size_t i : volume.treeOrder()) {
        const atarifs::Node& node = volume.node(i);
        const char* flags = node.directory ? "drw" : node.locked ? "-r-" : "-rw";
        char line[64];
        if (node.directory) {
            std::snprintf(line, sizeof line, "%s %9s %6u  ", flags, "-", node.sectors);
        } else {
            std::snprintf(line, sizeof line, "%s %9llu %6u  ", flags,
                          static_cast<unsigned long long>(node.size), node.sectors);
        }
        out += line;
        if (dated) out += (node.date ? formatDate(*node.date) : std::string(19, ' ')) + "  ";
        out += volume.path(i);
        if (node.directory) out += "/";
        if (!node.complete) out += "  (broken)";
        out += "\n";
    }
    out += atarifs::kindName(volume.kind()) + ", " +
           atarifs::densityName(volume.sectorCount(), volume.sectorSize()) + ", " +
           std::to_string(volume.freeSectors()) + " free sectors\n";
    return out;
}

}  // namespace unpak
