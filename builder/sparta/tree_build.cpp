#include "sparta/tree_build.h"

#include <ostream>

// Placeholder until the SpartaDOS builder lands: says so and fails.
TreeBuildResult treeBuild(BuildSettings&, const TreeBuildOptions&, BuildSession& session) {
    session.err() << "treepak: SpartaDOS images (formats B, S, X and Y) are not available yet\n";
    session.report().failed = true;
    return TreeBuildResult::Done;
}
