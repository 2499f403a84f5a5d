// Fuzz target for one file-system reader, chosen by FUZZ_FS_DOS2 or
// FUZZ_FS_SPARTA: the reader walks a hostile disk (fuzz_filesystem.h), then
// every file is read and every problem described. Findings are crashes,
// sanitizer reports, hangs and memory limits; the walk must also stay
// within the disk (no file longer than the disk holds).
#include <cstdint>
#include <cstdlib>

#include "filesystems/readers.h"
#include "fuzz_filesystem.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzzfs::FuzzDisk disk(data, size);
    // Kind detection reads the boot area, the VTOC and the SpartaDOS main
    // directory's first sectors of the same hostile disk.
    (void)atarifs::detectKind(disk);
#if defined(FUZZ_FS_DOS2)
    // Byte 1 of the boot sector picks the DOS 2 variant.
    const auto boot = disk.sector(1);
    const std::uint8_t pick = boot[1];
    const atarifs::Kind kind = pick % 3 == 0   ? atarifs::Kind::kDos2
                               : pick % 3 == 1 ? atarifs::Kind::kDos25Medium
                                               : atarifs::Kind::kMydos;
    atarifs::VolumeBuilder builder(disk, kind);
    atarifs::readDos2(builder);
#else
    atarifs::VolumeBuilder builder(disk, atarifs::Kind::kSparta);
    atarifs::readSparta(builder);
#endif
    const atarifs::Volume volume = builder.take();
    const std::uint64_t capacity =
        static_cast<std::uint64_t>(disk.sectorCount()) * disk.sectorSize();
    for (std::size_t i = 0; i < volume.nodes().size(); ++i) {
        const atarifs::FileData file = volume.readFile(i);
        if (file.bytes.size() > capacity) std::abort();
        (void)volume.path(i);
    }
    for (const atarifs::Problem& p : volume.problems()) (void)atarifs::describe(p);
    return 0;
}
