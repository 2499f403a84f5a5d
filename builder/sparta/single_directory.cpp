#include "byteorder.h"
#include "frontend/listing.h"
#include "sparta/directory_buffer.h"
#include "sparta/tree_steps.h"

namespace {

// The main directory's reserve of an image whose first file is entry `from`
// of the listing: sized for the largest number k of the next files (in the
// order the build places them, too-big files skipped) that fit on the image
// together with the boot area, the bitmap, DOS.SYS and a reserve sized for
// k. A reserve for every entry the DOS allows would take most of a small
// disk; one fixed at the smallest would hold only a few dozen entries.
std::uint32_t reserveForImage(const TreeBuildState& state, const std::vector<std::uint8_t>& files,
                              std::size_t from) {
    const SpartaGeometry& g = state.geometry;
    std::uint64_t fixed = 3 + g.bitmapSectors;
    if (state.settings.writeDosFiles)
        fixed += chainSectors(dataSectorsOf(state.dosSysLength, g.sectorSize), g.mapEntries);
    std::uint64_t chains = 0;
    std::uint32_t k = 0;
    for (std::size_t i = from; i < entryCount(files) && k + 1 < state.maxDirEntries; ++i) {
        std::uint64_t length = bytes::getLe32(files.data() + i * kEntrySize + 12);
        if (state.tooBig(length)) continue;
        std::uint64_t more =
            chains + chainSectors(dataSectorsOf(length, g.sectorSize), g.mapEntries);
        // The last sector of the last chain is sector `fixed + reserve + more`.
        if (fixed + mainDirectoryReserve(state, k + 1) + more > g.sectorCount) break;
        chains = more;
        ++k;
    }
    return mainDirectoryReserve(state, k);
}

// One image of the set: created with the main directory's reserve sized for
// the files from entry `from` on, its main directory started and DOS.SYS
// written first. False when the build has to end.
bool beginImage(TreeBuildState& state, SpartaImage& image, DirBuffer& directory,
                std::uint32_t& fileEntries, std::size_t from) {
    fileEntries = 0;
    state.dirReserve = reserveForImage(state, state.dirTable[0].files, from);
    if (!image.createImage(false)) return false;
    directory.start(directoryNameOf(state.dirTable[0].path, state.settings.useSpartaMain));
    if (!state.settings.writeDosFiles) return true;
    SpartaDirEntry dosSys = image.writeDosSys();
    // An image whose DOS.SYS could not be written is left unfinished, as
    // after any other failure: it must not pass for a bootable disk.
    if (state.buildFailed) return false;
    directory.add(dosSys);
    ++fileEntries;
    return true;
}

}  // namespace

void buildSingleDirectory(TreeBuildState& state, TreeProgress& progress) {
    SpartaImage image(state, progress);
    DirBuffer directory;
    std::uint32_t fileEntries = 0;
    if (!beginImage(state, image, directory, fileEntries, 0)) return;

    DirRecord& source = state.dirTable[0];
    const std::string base = directoryPart(source.path);
    std::uint32_t fileCount = 0;
    for (std::size_t i = 0; i < entryCount(source.files); ++i) {
        const ListedFile file = listedFileOf(state, source, base, i);
        if (state.tooBig(file.length)) {
            state.leaveOut(file.pcPath, LeftOutReason::TooBig);
            continue;
        }
        if (state.checkStop()) return;
        // A new image when the data area, the entry count or the main
        // directory's reserve is used up: the directory never runs into
        // the data area.
        if (!image.roomFor(file.dataSectors) || fileCount + 1 >= state.maxDirEntries ||
            !image.directoryRoomFor(directory.entries() + 1)) {
            image.writeDirectory(directory.bytes(), directory.entries());
            if (state.buildFailed || !image.finishImage(fileEntries)) return;
            if (!beginImage(state, image, directory, fileEntries, i)) return;
            fileCount = 0;
            if (!image.roomFor(file.dataSectors)) {
                state.leaveOut(file.pcPath, LeftOutReason::TooBig);
                continue;
            }
        }
        const std::string hostPath = state.hostPathOf(source, file.entry);
        if (state.isImageOfThisBuild(hostPath)) continue;
        ++fileCount;
        if (!placeListedFile(state, image, directory, file, hostPath)) return;
        ++fileEntries;
    }
    progress.fillBar();
    image.writeDirectory(directory.bytes(), directory.entries());
    if (state.buildFailed) return;
    image.finishImage(fileEntries);
    progress.closeFiles();
}
