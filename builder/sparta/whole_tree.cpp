/*
 * Writes a whole directory tree onto one image in two passes. The first follows dirTable, copies
 * each directory's files, then writes the directory itself and keeps its first map sector in the
 * record. The second, linkDirectories, fills in the parent and child sectors, which are known only
 * once every directory is written. It relies on subdirectory entries standing right after the
 * header, in table order. Failures return early, so writeOut is reached only by a tree that is
 * complete and linked.
 */
#include "build/io_error.h"
#include "byteorder.h"
#include "frontend/listing.h"
#include "sparta/directory_buffer.h"
#include "sparta/tree_steps.h"

// Sets only status, name and date; the caller fills in firstMap and length where it knows them.
SpartaDirEntry entryOfListing(const std::uint8_t* listEntry, std::uint8_t status) {
    SpartaDirEntry entry;
    entry.status = status;
    entry.name = atariNameOf(entryName(listEntry));
    setDosDate(entry, bytes::getLe16(listEntry + 16), bytes::getLe16(listEntry + 18));
    return entry;
}

ListedFile listedFileOf(const TreeBuildState& state, const DirRecord& record,
                        const std::string& base, std::size_t index) {
    ListedFile file;
    // Points into record.files, so the result is valid only while that vector is unchanged, and
    // `index` must be below its entry count.
    file.entry = record.files.data() + index * kEntrySize;
    file.pcPath = base + entryName(file.entry);
    file.length = bytes::getLe32(file.entry + 12);
    file.dataSectors = dataSectorsOf(file.length, state.sectorSize);
    return file;
}

bool placeListedFile(TreeBuildState& state, SpartaImage& image, DirBuffer& directory,
                     const ListedFile& file, const std::string& hostPath) {
    SpartaDirEntry entry = entryOfListing(file.entry, spartaentry::kFile);
    clampSpartaDate(entry, hostPath);
    entry.firstMap = image.copyFile(file.pcPath, file.length, hostPath);
    // copyFile's result is used as a sector without a test, so failure is read from the state. The
    // entry is added only afterwards, so the directory never lists a file whose copy failed.
    if (state.buildFailed) return false;
    entry.length = static_cast<std::uint32_t>(file.length);
    directory.add(entry);
    return true;
}

AtariName directoryNameOf(const std::string& spec, bool useMain) {
    std::size_t last = spec.find_last_of('\\');
    bool root = last != std::string::npos && last >= 1 && spec[last - 1] == ':';
    // "C:\GAMES\*.*" gives GAMES, while "C:\*.*" and a path without a backslash give MAIN. Testing
    // for 0 also keeps `last - 1` below from wrapping.
    if (root || useMain || last == std::string::npos || last == 0) return atariNameOf("MAIN");
    std::size_t before = spec.find_last_of('\\', last - 1);
    std::size_t from = before == std::string::npos ? 0 : before + 1;
    return atariNameOf(std::string_view(spec).substr(from, last - from));
}

namespace {

// Fills in the links that were not known when the directories were
// written: each header points to its parent's first map, each subdirectory
// entry to the subdirectory's.
bool linkDirectories(TreeBuildState& state, SpartaImage& image) {
    const DirTable& table = state.dirTable;
    for (std::size_t k = 0; k < table.size(); ++k) {
        // Read twice: the first entry alone gives the directory's length in its bytes 3 to 5, and
        // the second read takes that many bytes.
        std::vector<std::uint8_t> header = image.readChain(table[k].mapSector, spartaentry::kSize);
        if (header.empty()) return false;
        std::uint32_t length = bytes::getLe24(header.data() + 3);
        std::vector<std::uint8_t> bytes = image.readChain(table[k].mapSector, length);
        if (bytes.size() != length) return false;
        // Record numbers count from 1 and table indexes from 0, hence the - 1. Record 1 has parent
        // number 0 and keeps its header link as written.
        if (table[k].parentNumber != 0)
            bytes::putLe16(bytes.data() + 1, table[table[k].parentNumber - 1].mapSector);
        // Entry 0 is the header. If records 2 and 3 are the children of record 1, their map
        // sectors go into entries 1 and 2, at offsets 23 and 46.
        std::size_t entry = 1;
        for (std::size_t child = k + 1; child < table.size(); ++child) {
            if (table[child].parentNumber != k + 1) continue;
            std::size_t at = entry * spartaentry::kSize;
            // Stops when table and directory disagree, rather than writing a sector number over a
            // file's entry or past the end.
            if (at + spartaentry::kSize > bytes.size() || bytes[at] != spartaentry::kDirectory)
                return false;
            bytes::putLe16(bytes.data() + at + 1, table[child].mapSector);
            ++entry;
        }
        if (!image.rewriteChain(table[k].mapSector, bytes)) return false;
    }
    return true;
}

}  // namespace

void buildWholeTree(TreeBuildState& state, TreeProgress& progress) {
    SpartaImage image(state, progress);
    if (!image.createImage(true)) return;

    DirBuffer directory;
    std::uint32_t fileEntries = 0;
    for (std::size_t k = 0; k < state.dirTable.size(); ++k) {
        DirRecord& record = state.dirTable[k];
        directory.start(directoryNameOf(record.path, k == 0 && state.settings.useSpartaMain));
        // Starts at 1 because the header takes one of the maxDirEntries places.
        std::uint32_t subdirCount = 1;
        for (std::size_t i = 0; i < entryCount(record.subdirectories); ++i) {
            const std::uint8_t* listed = record.subdirectories.data() + i * kEntrySize;
            SpartaDirEntry entry = entryOfListing(listed, spartaentry::kDirectory);
            clampSpartaDate(entry, state.hostPathOf(record, listed, true));
            directory.add(entry);
            ++subdirCount;
        }
        // DOS.SYS goes in after the subdirectories, or linkDirectories would meet it at entry 1
        // and fail. It is not counted in fileCount, so it comes on top of the entry limit.
        if (k == 0 && state.settings.writeDosFiles) {
            SpartaDirEntry dosSys = image.writeDosSys();
            if (state.buildFailed) return;  // the image is closed as unfinished
            directory.add(dosSys);
            ++fileEntries;
        }
        const std::string base = directoryPart(record.path);
        std::uint32_t fileCount = 0;
        for (std::size_t i = 0; i < entryCount(record.files); ++i) {
            const ListedFile file = listedFileOf(state, record, base, i);
            // Room is asked for file by file, so a smaller file may still go in after a larger one
            // was left out.
            if (state.tooBig(file.length) || !image.roomFor(file.dataSectors)) {
                state.leaveOut(file.pcPath, LeftOutReason::TooBig);
                continue;
            }
            const std::string hostPath = state.hostPathOf(record, file.entry);
            if (state.isImageOfThisBuild(hostPath)) continue;
            // Counted only after the checks above, so files skipped there use up no place. With a
            // limit of 126 and 10 subdirectories, subdirCount is 11: 115 files fit and the 116th
            // is left out.
            ++fileCount;
            if (subdirCount + fileCount > state.maxDirEntries) {
                state.leaveOut(file.pcPath, LeftOutReason::TooManyEntries);
                continue;
            }
            // Asked before each copy, so a stop takes effect between files and not in the middle
            // of one.
            if (state.checkStop()) return;
            if (!placeListedFile(state, image, directory, file, hostPath)) return;
            ++fileEntries;
        }
        // Written after its files, because their entries need the map sectors that copying
        // returns. linkDirectories later finds the directory through mapSector.
        record.mapSector = image.writeDirectory(directory.bytes(), directory.entries());
        if (state.buildFailed) return;
    }
    progress.fillBar();
    image.finishLayout();
    progress.closeFiles();

    progress.openNotice("VTOC");
    bool linked = linkDirectories(state, image);
    // Closed before the result is tested, so the notice is gone when the error is shown.
    progress.closeNotice("VTOC");
    if (!linked) {
        showIoError(state.session, ScreenSet::Tree, ioerror::kWritingError);
        state.buildFailed = true;
        return;
    }
    image.writeOut(fileEntries);
}
