#include "byteorder.h"
#include "frontend/listing.h"
#include "sparta/directory_buffer.h"
#include "sparta/tree_steps.h"

namespace {

// One image of the set: created, its main directory started and DOS.SYS
// written first. False when the build has to end.
bool beginImage(TreeBuildState& state, SpartaImage& image, DirBuffer& directory,
                std::uint32_t& fileEntries) {
    fileEntries = 0;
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
    if (!beginImage(state, image, directory, fileEntries)) return;

    DirRecord& source = state.dirTable[0];
    const std::string base = directoryPart(source.path);
    std::uint32_t fileCount = 0;
    for (std::size_t i = 0; i < entryCount(source.files); ++i) {
        const std::uint8_t* listed = source.files.data() + i * kEntrySize;
        const std::string pcPath = base + entryName(listed);
        std::uint64_t length = bytes::getLe32(listed + 12);
        std::uint32_t data = dataSectorsOf(length, state.sectorSize);
        if (state.tooBig(length)) {
            state.leaveOut(pcPath, LeftOutReason::TooBig);
            continue;
        }
        if (state.checkStop()) return;
        // A new image when the data area, the entry count or the main
        // directory's reserve is used up.
        if (!image.roomFor(data) || fileCount + 1 >= state.maxDirEntries ||
            !image.directoryRoomFor(directory.entries() + 1)) {
            image.writeDirectory(directory.bytes(), directory.entries());
            if (state.buildFailed || !image.finishImage(fileEntries)) return;
            if (!beginImage(state, image, directory, fileEntries)) return;
            fileCount = 0;
            if (!image.roomFor(data)) {
                state.leaveOut(pcPath, LeftOutReason::TooBig);
                continue;
            }
        }
        const std::string hostPath = state.hostPathOf(source, listed);
        if (state.isImageOfThisBuild(hostPath)) continue;
        ++fileCount;
        SpartaDirEntry entry = entryOfListing(listed, spartaentry::kFile);
        entry.firstMap = image.copyFile(pcPath, length, hostPath);
        if (state.buildFailed) return;
        entry.length = static_cast<std::uint32_t>(length);
        directory.add(entry);
        ++fileEntries;
    }
    progress.fillBar();
    image.writeDirectory(directory.bytes(), directory.entries());
    if (state.buildFailed) return;
    image.finishImage(fileEntries);
    progress.closeFiles();
}
