// Writes the seed corpora of the file-system fuzz targets: small DOS 2.5,
// MYDOS and SpartaDOS disks with files, subdirectories and long chains, in
// the targets' input form, into DIR/fs_dos2/ and DIR/fs_sparta/, the
// writers' clean disks of every layout into DIR/fs_writer/, and those
// disks clean and with a wrong free count into DIR/fs_fix/.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "filesystems/dos2_layout.h"
#include "filesystems/sparta_layout.h"
#include "filesystems/writer.h"
#include "fs_fixtures.h"
#include "fuzz_filesystem.h"

namespace {

// Builds small disks in memory with three writers and stores each as a fuzz input through save,
// which asks shapeOf for the index that becomes byte 0 of the input. The DOS 2 and SpartaDOS disks
// come from the fixture writers, which are finished before saving. The last group is formatted and
// then filled through the editor, the same interface the writer target drives.
std::uint8_t shapeOf(std::uint32_t n, std::uint32_t s) {
    for (std::size_t i = 0; i < fuzzfs::kShapes.size(); ++i)
        if (fuzzfs::kShapes[i].n == n && fuzzfs::kShapes[i].s == s)
            return static_cast<std::uint8_t>(i);
    // No match yields index 0, which FuzzDisk reads as 720 sectors of 128 bytes, so a new seed
    // size needs its entry in kShapes first.
    return 0;
}

void save(const std::filesystem::path& dir, const std::string& name,
          const atarifs::SectorSource& disk) {
    std::filesystem::create_directories(dir);
    const auto bytes =
        fuzzfs::FuzzDisk::encode(shapeOf(disk.sectorCount(), disk.sectorSize()), disk);
    // The temporary stream closes at the end of this statement, and opening it truncates a seed
    // left by an earlier run.
    std::ofstream(dir / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_fs_seeds DIR\n");
        return 1;
    }
    const std::filesystem::path root = argv[1];
    struct Dos2Seed {
        const char* name;
        std::uint32_t n, s;
        fsfix::Dos2Kind kind;
        std::uint8_t pick;  // boot byte 1: the variant the target reads
    };
    for (const Dos2Seed& c : {Dos2Seed{"dos25-single", 720, 128, fsfix::Dos2Kind::kDos25, 0},
                              Dos2Seed{"dos25-medium", 1040, 128, fsfix::Dos2Kind::kDos25, 1},
                              Dos2Seed{"mydos-medium", 1040, 128, fsfix::Dos2Kind::kMydos, 2},
                              Dos2Seed{"mydos-quad", 1440, 256, fsfix::Dos2Kind::kMydos, 2}}) {
        fsfix::Dos2Writer w(c.n, c.s, c.kind);
        w.addFile("A", "COM", fsfix::pattern(3000, 1));
        w.addFile("EMPTY", "", {});
        if (c.kind == fsfix::Dos2Kind::kMydos) {
            const std::uint32_t sub = w.addDirectory("SUB");
            w.addFile("B", "DAT", fsfix::pattern(700, 2), sub);
        }
        w.finish();
        w.disk.at(1)[1] = c.pick;
        save(root / "fs_dos2", c.name, w.disk);
    }
    for (std::uint32_t s : {128u, 256u}) {
        fsfix::SpartaWriter w(720, s);
        w.addFile(0, "LONG", "BIN", fsfix::pattern(70 * s, 1));
        const std::size_t sub = w.addDirectory(0, "SUB");
        w.addFile(sub, "F", "", fsfix::pattern(300, 2));
        w.addFile(sub, "EMPTY", "", {});
        w.addDirectory(sub, "DEEP");
        w.finish();
        save(root / "fs_sparta", "sparta-" + std::to_string(s), w.disk);
    }
    // Blank disks of the writers' formatter with a file and a directory.
    const char* layouts[] = {"SD", "MD", "DD", "SM", "MM", "QM", "SS", "DX", "QB"};
    for (const char* layout : layouts) {
        atarifs::FormatOptions options;
        options.density = layout[0];
        options.format = layout[1];
        atarifs::Status status;
        atarifs::Disk disk = atarifs::formatDisk(options, status);
        std::unique_ptr<atarifs::Editor> editor = atarifs::Editor::open(disk, status);
        if (!editor) return 1;
        editor->addFile("A.COM", fsfix::pattern(2000, 3), {});
        if (editor->hasDirectories()) {
            editor->makeDirectory("SUB", {});
            editor->addFile("SUB/B.DAT", fsfix::pattern(300, 4), {});
        }
        save(root / "fs_writer", std::string("blank-") + layout, disk);
        // The allocation fix: the same disks, clean and with their free
        // count off (sector 360's on DOS 2 and MYDOS, the boot sector's on
        // SpartaDOS).
        save(root / "fs_fix", std::string("clean-") + layout, disk);
        const bool sparta = layout[1] == 'S' || layout[1] == 'X' || layout[1] == 'B';
        disk.writableSector(sparta ? 1 : atarifs::dos2::kVtocSector)
            [sparta ? atarifs::sparta::boot::kFreeSectors : atarifs::dos2::kFreeOffset] ^= 3;
        save(root / "fs_fix", std::string("count-") + layout, disk);
    }
    return 0;
}
