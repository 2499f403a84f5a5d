#include "sparta/tree_build.h"

#include "build/io_error.h"
#include "sparta/tree_steps.h"

namespace {

// With DOS files asked for, every image needs the DOS folder's BOOTCODE.
// Finding that out before the first image is created keeps an earlier
// image of that name whole.
bool bootCodeAvailable(TreeBuildState& state) {
    if (!state.settings.writeDosFiles) return true;
    if (state.dosFileLength("BOOTCODE")) return true;
    showIoError(state.session, ScreenSet::Tree,
                pathMessage(ioerror::kOpening, state.dosFolder + "BOOTCODE"));
    showIoError(state.session, ScreenSet::Tree, ioerror::kBootCodeNotFound);
    state.buildFailed = true;
    return false;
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
    if (state.buildFailed || !bootCodeAvailable(state)) {
        session.report().failed = true;
        return TreeBuildResult::Done;
    }

    progress.openFiles();
    if (state.subdirAnswer == 'Y') {
        buildWholeTree(state, progress);
    } else {
        buildSingleDirectory(state, progress);
    }
    progress.closeFiles();
    if (state.buildFailed) session.report().failed = true;
    return TreeBuildResult::Done;
}
