// Fuzz target for the file-system writers: every hostile disk that the
// editor agrees to open (one the readers find clean) gets an add, a
// delete, a rename and, where the DOS has directories, a new directory and
// a move; after each change the readers must find the disk clean again and
// the added file must read back as written. A disk the editor refuses must
// be left as it was. Findings are crashes, sanitizer reports, hangs and the
// aborts below.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "filesystems/writer.h"
#include "fuzz_filesystem.h"

namespace {

void expectClean(const atarifs::Editor& editor) {
    if (!editor.check().empty()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzzfs::FuzzDisk input(data, size);
    atarifs::Disk disk = atarifs::Disk::copyOf(input);
    atarifs::Status status;
    std::unique_ptr<atarifs::Editor> editor = atarifs::Editor::open(disk, status);
    if (!editor) {
        // Refused: not a byte may have changed.
        for (std::uint32_t s = 1; s <= disk.sectorCount(); ++s)
            if (!std::equal(disk.sector(s).begin(), disk.sector(s).end(), input.sector(s).begin()))
                std::abort();
        return 0;
    }

    // The bytes of the new file: a length from the input's size, a pattern.
    std::vector<std::uint8_t> bytes(size * 7 % 5000);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 31);
    if (editor->addFile("FUZZ.DAT", bytes, {}).ok()) {
        std::vector<std::uint8_t> back;
        if (!editor->readFile("FUZZ.DAT", back).ok() || back != bytes) std::abort();
    }
    expectClean(*editor);

    std::vector<atarifs::EntryInfo> entries;
    if (editor->list("", entries).ok()) {
        for (const atarifs::EntryInfo& e : entries) {
            if (e.directory || e.name == "FUZZ.DAT") continue;
            (void)editor->deleteFile(e.name);
            break;
        }
    }
    expectClean(*editor);
    (void)editor->rename("FUZZ.DAT", "RENAMED.X");
    expectClean(*editor);
    if (editor->hasDirectories()) {
        (void)editor->makeDirectory("NEWDIR", {});
        expectClean(*editor);
        (void)editor->move("RENAMED.X", "NEWDIR/MOVED", false);
        expectClean(*editor);
    }
    return 0;
}
