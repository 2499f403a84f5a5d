// Fuzz target for the DOS 3 and DOS 1 readers, the recognition of the
// DOSes beside DOS 2 and the DOS 3 editor. The hostile disk
// (fuzz_filesystem.h) is read by both readers whatever it carries; then a
// copy given DOS 3's marks (9 boot sectors, the directory signature with
// the block count the input has there) is opened for changes, and when the
// editor agrees (the readers find it clean) an add, a delete and a rename
// must each leave it clean, with the added file reading back as written.
// Findings are crashes, sanitizer reports, hangs and the aborts below.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "filesystems/dos3_readers.h"
#include "fuzz_filesystem.h"

namespace {

void readWhole(const atarifs::SectorSource& disk, void (*read)(atarifs::VolumeBuilder&),
               atarifs::Kind kind) {
    atarifs::VolumeBuilder builder(disk, kind);
    read(builder);
    const atarifs::Volume volume = builder.take();
    const std::uint64_t capacity =
        static_cast<std::uint64_t>(disk.sectorCount()) * disk.sectorSize();
    for (std::size_t i = 0; i < volume.nodes().size(); ++i)
        if (volume.readFile(i).bytes.size() > capacity) std::abort();
    for (const atarifs::Problem& p : volume.problems()) (void)atarifs::describe(p);
}

void expectClean(const atarifs::Editor& editor) {
    if (!editor.check().empty()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzzfs::FuzzDisk input(data, size);
    (void)atarifs::detectOtherKind(input);
    readWhole(input, atarifs::readDos3, atarifs::Kind::kDos3);
    readWhole(input, atarifs::readDos1, atarifs::Kind::kDos1);
    if (input.sectorSize() != 128) return 0;

    atarifs::Disk disk = atarifs::Disk::copyOf(input);
    disk.writableSector(1)[1] = 9;
    const auto signature = disk.writableSector(16);
    std::fill(signature.begin(), signature.begin() + 14, std::uint8_t{0});
    if (signature[14] == 0) signature[14] = 1;
    signature[15] = 0xA5;
    atarifs::Status status;
    std::unique_ptr<atarifs::Editor> editor = atarifs::Editor::open(disk, status);
    if (!editor) return 0;
    if (editor->kind() != atarifs::Kind::kDos3) std::abort();

    std::vector<std::uint8_t> bytes(size * 131 % 90000);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 31);
    if (editor->addFile("FUZZ.DAT", bytes, {}).ok()) {
        std::vector<std::uint8_t> back;
        if (!editor->readFile("FUZZ.DAT", back).ok() || back != bytes) std::abort();
    }
    expectClean(*editor);
    std::vector<atarifs::EntryInfo> entries;
    if (editor->list("", entries).ok())
        for (const atarifs::EntryInfo& e : entries)
            if (e.name != "FUZZ.DAT") {
                (void)editor->deleteFile(e.name);
                break;
            }
    expectClean(*editor);
    (void)editor->rename("FUZZ.DAT", "RENAMED.X");
    expectClean(*editor);
    return 0;
}
