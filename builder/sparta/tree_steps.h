// The steps of a tree build, in the order treeBuild runs them: the
// questions and the analysis, then one of the two builds.
#pragma once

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
/// The default volume name of a source specification: the directory's own
/// name (8 characters, ending early at a blank or a backslash), or in a
/// drive root the text after the backslash.
std::array<char, 8> defaultVolumeName(std::string_view sourceSpec);
/// The volume name that names the whole-tree image: `chosen`, unless it
/// cannot name a file (blank, hidden, or holding "*", "?", "/", "\\" or
/// ":"), as the default of a drive root ("*.*") cannot. Then the source
/// directory's own name, or "ROOT" for a drive root.
std::array<char, 8> imageVolumeName(const std::array<char, 8>& chosen, std::string_view sourceSpec);
