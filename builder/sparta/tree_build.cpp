#include "sparta/tree_build.h"

#include "sparta/tree_steps.h"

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
    if (state.buildFailed) return TreeBuildResult::Done;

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
