#include "sparta/tree_build.h"

#include <filesystem>
#include <system_error>

#include "build/image_identity.h"
#include "build/io_error.h"
#include "build/unlisted_items.h"
#include "frontend/listing.h"
#include "sparta/sparta_image.h"
#include "sparta/tree_steps.h"

namespace {

// With DOS files asked for, every image needs the DOS folder's BOOTCODE.
// Finding that out before the first image is created keeps an earlier
// image of that name whole.
bool bootCodeAvailable(TreeBuildState& state) {
    if (!state.settings.writeDosFiles) return true;
    if (state.dosFileLength("BOOTCODE")) return true;
    showDosFileMissing(state.session, ScreenSet::Tree, state.dosFolder + "BOOTCODE",
                       ioerror::kBootCodeNotFound);
    state.buildFailed = true;
    return false;
}

// An image path that names one of the build's own source files ends the
// build before anything is written: the file would be lost. The items the
// listings of the source left out are named on the way.
bool imagesClearOfSources(TreeBuildState& state) {
    const bool wholeTree = state.subdirAnswer == 'Y';
    std::vector<std::string> sources;
    std::size_t records =
        wholeTree ? state.dirTable.size() : std::min<std::size_t>(1, state.dirTable.size());
    for (std::size_t k = 0; k < records; ++k) {
        DirRecord& record = state.dirTable[k];
        // What the listings left out without a word is named here, once:
        // a directory that cannot be read goes onto the image empty.
        std::string mask = record.path.substr(record.path.rfind('\\') + 1);
        const std::string& host = state.hostDirectoryOf(record);
        if (std::string reason = unreadableReason(host); !host.empty() && !reason.empty())
            state.session.report().notes.push_back("left out: the files of " + host + " (" +
                                                   reason + ")");
        noteUnlistedItems(state.session.report(), host, mask, wholeTree);
        for (std::size_t i = 0; i < entryCount(record.files); ++i)
            sources.push_back(state.hostPathOf(record, record.files.data() + i * kEntrySize));
    }
    std::uint32_t images =
        wholeTree ? 1 : std::max<std::uint32_t>(1, static_cast<std::uint32_t>(sources.size()));
    std::optional<std::string> clash =
        imagePathOverSource(sources, state.kind, images, [&](std::uint32_t n) {
            return spartaImageHostPath(state, wholeTree, state.diskNumber + n);
        });
    if (!clash) return true;
    reportImageOverSource(state.session, ScreenSet::Tree, !state.commandLine, *clash);
    state.buildFailed = true;
    return false;
}

// A build of the source's own files that no file matches writes no image,
// as the DOS 2 build does: an earlier image of the name stays as it was.
bool noFileToBuild(TreeBuildState& state) {
    if (state.dirTable.empty()) return false;
    DirRecord& record = state.dirTable[0];
    if (entryCount(record.files) != 0) return false;
    const std::string& host = state.hostDirectoryOf(record);
    noteUnlistedItems(state.session.report(), host, record.path.substr(record.path.rfind('\\') + 1),
                      false);
    reportNoFileMatches(state.session, !state.commandLine, record.path, host);
    return true;
}

}  // namespace

TreeBuildResult treeBuild(BuildSettings& settings, const TreeBuildOptions& options,
                          BuildSession& session) {
    linkScreenSet(ScreenSet::Tree);
    TreeBuildState state(settings, options, session);
    TreeProgress progress(session, state.commandLine);

    if (analyzeTree(state, progress) == TreeBuildResult::Cancelled) {
        // A command-line run has no density dialog to go back to.
        if (state.commandLine) session.report().failed = true;
        return TreeBuildResult::Cancelled;
    }
    if (state.buildFailed) {
        session.report().failed = true;
        return TreeBuildResult::Done;
    }
    if (state.subdirAnswer != 'Y' && noFileToBuild(state)) return TreeBuildResult::Done;
    if (!bootCodeAvailable(state) || !imagesClearOfSources(state)) {
        session.report().failed = true;
        return TreeBuildResult::Done;
    }

    progress.openFiles();
    if (state.subdirAnswer == 'Y') {
        // In a directory the image is named after its volume, not numbered.
        std::error_code error;
        session.report().numberedSet =
            state.commandLine &&
            !std::filesystem::is_directory(settings.imageTarget.trimmed(), error);
        buildWholeTree(state, progress);
    } else {
        session.report().numberedSet = true;
        buildSingleDirectory(state, progress);
    }
    progress.closeFiles();
    if (state.buildFailed) session.report().failed = true;
    return TreeBuildResult::Done;
}
