// Writes small valid images of every format into DIR/<format>/, the seed
// corpora of the fuzz targets: empty, text, repeated and random sectors on
// the disk sizes each format takes.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "fuzz_image.h"

using fuzzimage::Kind;

namespace {

class Model : public ADisk {
  public:
    bool LoadFile(const char*, bool, bool) override { return false; }
    bool SaveFile(const char*, bool) override { return false; }
};

// Sectors of a few kinds, so that every DCM block type shows up.
void Fill(CDisk& disk, std::uint32_t seed, int used) {
    std::mt19937 rng(seed);
    const int size = disk.SectorSize();
    std::uint8_t s[256] = {};
    const char* text =
        "10 PRINT \"ATARI\"\x9b"
        "20 GOTO 10\x9b";
    for (std::int32_t n = 1; n <= disk.SectorCount() && n <= used; ++n) {
        switch (rng() % 6) {
            case 0:
                std::memset(s, 0, sizeof s);
                break;
            case 1:
                for (int i = 0; i < size; ++i)
                    s[i] = static_cast<std::uint8_t>(text[i % std::strlen(text)]);
                break;
            case 2:
                std::memset(s, static_cast<int>(rng() & 0xFF), sizeof s);
                break;
            case 3:
                for (int i = 0; i < size; ++i) s[i] = static_cast<std::uint8_t>(rng());
                break;
            case 4:
                s[rng() % static_cast<unsigned>(size)] ^= 0x5A;
                break;  // small edit of the last one
            default:
                break;  // same as the last one
        }
        if (n <= 3 && size > 128) std::memset(s + 128, 0, 128);
        disk.WriteSector(n, s);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    const std::string root = argv[1];
    ::mkdir(root.c_str(), 0755);
    struct Disk {
        DiskGeometry geometry;
        int used;  // sectors that get contents
    };
    const Disk disks[] = {
        {{1, 40, 18, 128, 0}, 0},  {{1, 40, 18, 128, 0}, 40}, {{1, 40, 18, 256, 0}, 12},
        {{1, 40, 26, 128, 0}, 30}, {{1, 1, 16, 128, 0}, 16},  {{1, 1, 8, 256, 0}, 8},
        {{2, 40, 18, 256, 0}, 6},  {{1, 1, 2, 128, 0}, 2},
    };
    int failures = 0;
    for (Kind kind : fuzzimage::kAllKinds) {
        int written = 0;
        const std::string dir = root + "/" + fuzzimage::Name(kind);
        ::mkdir(dir.c_str(), 0755);
        int index = 0;
        for (const Disk& d : disks) {
            Model model;
            if (!model.Format(d.geometry)) return 1;
            Fill(model, static_cast<std::uint32_t>(index * 7 + 1), d.used);
            auto image = fuzzimage::Make(kind);
            if (!image->Copy(model)) return 1;
            const std::string path = dir + "/seed" + std::to_string(index++);
            // Formats that do not take a disk size simply get no seed of it.
            if (image->Save(path.c_str(), true)) ++written;
        }
        if (written == 0) {
            std::fprintf(stderr, "no %s seed could be written\n", fuzzimage::Name(kind));
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
