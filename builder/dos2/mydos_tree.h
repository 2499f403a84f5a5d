// The MYDOS folder build: a source directory and every directory below it
// on ONE MYDOS image, each PC directory a MYDOS folder (an entry with flag
// 0x10 pointing at a directory of 8 sectors of its own, laid out as the
// main directory). Like the SpartaDOS whole-tree build, the tree is
// measured first: a tree that does not fit on one image, or a directory of
// more than 64 entries, is refused before anything is written.
//
// The steps are apart so that a build of several images can lay out each
// of them from a tree of its own: readMydosTree takes a tree from the
// host, buildMydosImage writes one image of a tree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "build/density.h"
#include "build/dos_files.h"
#include "dos2/dos2_system_files.h"
#include "dos2/flat_build.h"
#include "frontend/build_session.h"
#include "frontend/build_settings.h"
#include "frontend/screen.h"

struct MydosSourceFile {
    std::string dosName;   ///< "NAME.EXT" as the DOS view shows it
    std::string hostPath;  ///< empty when the view does not show it
    std::uint32_t size = 0;
    std::uint32_t sectors = 0;  ///< data sectors on the density of the tree
};

struct MydosFolder {
    std::string dosPath;               ///< "C:\GAMES\ARCADE\", ending in a backslash
    std::string hostPath;              ///< its host directory; empty when not found
    std::string dosName;               ///< its own 8.3 name; empty for the source directory
    std::vector<std::size_t> folders;  ///< the folders in it, as indexes into the tree
    std::vector<MydosSourceFile> files;
};

struct MydosTree {
    /// The source directory first, then the folders breadth first.
    std::vector<MydosFolder> folders;
    /// Data sectors of every file and the directory sectors of every
    /// folder (the DOS files not included).
    std::uint32_t sectors = 0;
    std::uint32_t fileCount = 0;
    /// Why the tree cannot go onto one image, for the user; empty when the
    /// measure shows no reason.
    std::string refusal;
    /// The directory of a refusal for more than 64 entries; empty for a
    /// tree too large for the disk.
    std::string crowdedFolder;
};

/// Reads the tree of `sourceSpec` ("C:\GAMES\*.*": the mask chooses the
/// source directory's files and folders, every folder below gives all of
/// its own) with the data sectors of `dataBytes`-byte sectors. `room` is
/// the data sectors of an empty image less what the DOS files take, and
/// `entries` the entries the main directory keeps for them: the walk stops
/// with a refusal once the tree needs more, so a huge tree is not read
/// whole, or when a directory would hold more than 64 entries.
MydosTree readMydosTree(const platform::DriveMap& drives, const std::string& sourceSpec,
                        std::uint32_t dataBytes, std::uint32_t room, std::uint32_t entries);

/// What one MYDOS image is made of besides its tree.
struct MydosImageParts {
    const DensitySpec* density = nullptr;
    ContainerKind kind = ContainerKind::Atr;
    BootArea boot{};
    /// DOS.SYS and DUP.SYS, the first entries of the main directory; null:
    /// a data disk.
    const DosSystemFiles* dosFiles = nullptr;
    /// A menu disk: MENU.SYS, titled `menuName`, first in the main
    /// directory and the menu's boot sectors in the place of `boot`.
    bool menu = false;
    std::string menuName;
};

/// Builds one MYDOS image of `tree` and writes it to `hostPath`: the image
/// is laid out in memory (the DOS files first in the main directory, then
/// in each folder its folders and its files, a folder's directory sectors
/// taken as its entry is made) and gets its name only when it is whole.
/// Errors are shown in ERROR2 of `set` and named in the report, which also
/// gets the image written. `progress` is told each file's DOS path and
/// data sectors before it is read. Returns whether the image was written.
bool buildMydosImage(
    const MydosTree& tree, const MydosImageParts& parts, const std::string& hostPath,
    BuildSession& session, ScreenSet set,
    const std::function<void(const std::string& dosPath, std::uint32_t sectors)>& progress = {});

/// The whole MYDOS folder build of a command-line or interactive run:
/// the tree of `settings.sourceSpec` onto one image named as IMAGE (or,
/// in a directory, after the source directory: GAMES.ATR). A tree that does
/// not fit, or holds nothing, writes no image and says why.
void runMydosTreeBuild(const BuildSettings& settings, const FlatBuildOptions& options,
                       BuildSession& session);
