// The steps of a tree build, in the order treeBuild runs them: the
// questions and the analysis, then one of the two builds.
#pragma once

#include "build/tree_image_name.h"
#include "sparta/tree_progress.h"
#include "sparta/tree_state.h"

/// The questions (SUBDIRS, VOLUME, ADDDISKS in an interactive run; the
/// SUBDIRS parameter in a command-line run) and the breadth-first analysis
/// that proves the tree fits. Cancelled: Esc in a question or ERROR5, or
/// the tree does not fit (ERROR6 / ERROR7).
TreeBuildResult analyzeTree(TreeBuildState& state, TreeProgress& progress);

/// The whole tree on one image named by the volume name.
void buildWholeTree(TreeBuildState& state, TreeProgress& progress);

/// The files of the source directory on as many numbered images as they
/// need.
void buildSingleDirectory(TreeBuildState& state, TreeProgress& progress);

// The dialogs of an interactive run (tree_dialogs.cpp).

/// SUBDIRS: 'Y' or 'N', or 0 when cancelled.
char askSubdirectories(TreeBuildState& state);
/// The same question for a MYDOS build.
char askSubdirectories(BuildSession& session);
/// VOLUME with `state.volumeName` as default; false when cancelled.
bool askVolumeName(TreeBuildState& state);
/// The ADDDISKS check: sets `diskNumber` (and `addMode`); false when the
/// dialog was cancelled.
bool checkAddDisks(TreeBuildState& state);
