// Makes a sparse APT hard-disk image for the benchmarks: a disk of
// DISK_MB megabytes whose partitions are blank SpartaDOS disks of
// 512-byte sectors, laid out by the tests' APT generator.
//
//   apt_make IMAGE DISK_MB SECTORS[:NAME]...
#include <cstdlib>
#include <iostream>
#include <string>

#include "apt_fixture.h"
#include "filesystems/writer.h"

int main(int argc, char** argv) {
    if (argc < 4) {
        std::cerr << "usage: apt_make IMAGE DISK_MB SECTORS[:NAME]...\n";
        return 2;
    }
    aptfixture::Layout layout;
    layout.diskBlocks = std::stoull(argv[2]) * 2048;
    layout.mappings.resize(15);
    std::vector<atarifs::Disk> disks;
    std::uint32_t next = 64;
    for (int i = 3; i < argc; ++i) {
        const std::string spec = argv[i];
        const std::string::size_type colon = spec.find(':');
        atarifs::FormatOptions options;
        options.density = 0;
        options.format = 'S';
        options.sectorSize = 512;
        options.sectorCount = static_cast<std::uint32_t>(std::stoul(spec.substr(0, colon)));
        options.volumeName = "PART" + std::to_string(i - 2);
        atarifs::Status status;
        disks.push_back(atarifs::formatDisk(options, status));
        if (!status) {
            std::cerr << "apt_make: " << spec << ": " << status.message << "\n";
            return 1;
        }
        const auto entry = aptfixture::partition(
            next, 512, 0, options.sectorCount, static_cast<std::uint16_t>(i - 2),
            colon == std::string::npos ? std::string() : spec.substr(colon + 1));
        if (i - 3 < 15) layout.mappings[i - 3] = entry;
        layout.list.push_back(entry);
        next += entry.blocks + 64;
    }
    aptfixture::writeImage(argv[1], layout);
    for (std::size_t k = 0; k < disks.size(); ++k)
        aptfixture::putDisk(argv[1], layout.list[k], 512, 0, disks[k]);
    return 0;
}
