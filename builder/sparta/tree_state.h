// The working state of one tree build: the geometry of the SpartaDOS layout,
// the directory table that the analysis fills and the builds follow, and
// the counters shared by the analysis, the two builds and the layout writer.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "build/density.h"
#include "build/image_identity.h"
#include "frontend/build_session.h"
#include "frontend/build_settings.h"
#include "platform/dos_view.h"
#include "sparta/tree_build.h"

/// Sector-level geometry of a SpartaDOS disk of one density.
struct SpartaGeometry {
    std::uint32_t sectorCount = 720;  ///< N; sectors are 1..N
    std::uint32_t sectorSize = 128;   ///< S
    std::uint32_t bitmapSectors = 1;  ///< B
    std::uint32_t mapEntries = 62;    ///< sector numbers one sector map holds
};

/// The geometry of `density`. The bitmap takes N div (8 x S) + 1 sectors, so
/// that every sector has its bit (medium density 2, 1.44 MB 3, 16 MB 32).
SpartaGeometry spartaGeometry(const DensitySpec& density);

/// Data sectors of a file of `length` bytes (0 for an empty file).
std::uint32_t dataSectorsOf(std::uint64_t length, std::uint32_t sectorSize);
/// Sectors of a chain of `dataSectors` data sectors, its sector maps
/// included (an empty file's chain is its one map).
std::uint32_t chainSectors(std::uint32_t dataSectors, std::uint32_t mapEntries);
/// Sectors of a directory of `entries` 23-byte entries with its maps, as the
/// analysis sizes it.
std::uint32_t directorySectors(std::uint32_t entries, const SpartaGeometry& geometry);

/// Files of 0x7B0000 bytes and more never go onto an image.
constexpr std::uint64_t kTooBigLength = 8060928;
/// The main directory of a single-directory image keeps to this reserve:
/// 12 sectors of 128 bytes or 6 of 256 bytes, its map included.
std::uint32_t singleDirectoryReserve(std::uint32_t sectorSize);

struct TreeBuildState;
/// The reserve of a single-directory image's main directory that takes
/// `files` files (at most the DOS's limit less the header; DOS.SYS besides
/// when it is written), its map included; never below
/// singleDirectoryReserve.
std::uint32_t mainDirectoryReserve(const TreeBuildState& state, std::uint32_t files);

/// One directory of the tree, in breadth-first order.
struct DirRecord {
    /// Search specification: the DOS path, a backslash and "*.*" (record 1:
    /// the source specification as given).
    std::string path;
    std::uint32_t number = 0;        ///< position in the table, from 1
    std::uint32_t parentNumber = 0;  ///< 0 for record 1
    std::uint32_t mapSector = 0;     ///< first sector map on the image, once written
    /// The listings of the analysis, kept so that the build lists no
    /// directory again: 24-byte data-form entries (parent entry dropped).
    std::vector<std::uint8_t> subdirectories;
    std::vector<std::uint8_t> files;
    /// The host directory and its DOS view, found once for all its files.
    bool hostResolved = false;
    std::string hostDirectory;
    std::shared_ptr<const platform::DirectoryView> view;
};

/// The directory table: no fixed limit, every directory of the tree gets
/// its record.
using DirTable = std::vector<DirRecord>;

/// Why a file was not put onto an image, for the summary.
enum class LeftOutReason { TooBig, TooManyEntries };

struct TreeBuildState {
    TreeBuildState(BuildSettings& settings, const TreeBuildOptions& options, BuildSession& session);

    BuildSettings& settings;
    const TreeBuildOptions& options;
    BuildSession& session;
    const DensitySpec& density;
    SpartaGeometry geometry;
    ContainerKind kind = ContainerKind::Atr;
    bool commandLine = false;

    std::uint32_t sectorSize = 128;
    std::string dosFolder;  ///< dosFilePath and the DOS's folder, ending in its separator
    std::uint32_t maxDirEntries = 126;
    char subdirAnswer = 'N';
    std::array<char, 8> volumeName{' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    char addMode = 'B';
    bool buildFailed = false;

    std::uint64_t sectorsTotal = 0;
    std::uint64_t sectorsDone = 0;
    std::uint64_t progressStep = 0;
    bool tooManyShown = false;
    bool overflow = false;

    // Counters of the analysis.
    std::uint32_t usedSectors = 0;
    std::uint32_t dirSectors = 0;
    std::uint32_t dirReserve = 0;
    std::uint32_t maxFileSectors = 0;
    std::uint64_t dosSysLength = 0;  ///< measured by the analysis

    DirTable dirTable;
    /// The listing of the source's subdirectories made for the SUBDIRS
    /// question; the walk takes it for record 1.
    std::vector<std::uint8_t> sourceSubdirectories;
    bool sourceListed = false;

    std::uint32_t diskNumber = 0;
    std::uint32_t highestNumber = 0;

    /// A file that the build leaves out: into the summary.
    void leaveOut(const std::string& pcPath, LeftOutReason reason);
    /// The host directory of `record` (found once); empty when it has none.
    const std::string& hostDirectoryOf(DirRecord& record);
    /// The host path of the listed file (or with `directory`, the listed
    /// subdirectory) `entry` of `record`, through the directory's DOS view;
    /// empty when it cannot be found.
    std::string hostPathOf(DirRecord& record, const std::uint8_t* entry, bool directory = false);
    /// Whether the source file at `hostPath` is one of the images this
    /// build has created (its own output, not a source): it is then left
    /// out and named in the summary.
    bool isImageOfThisBuild(const std::string& hostPath);
    /// The device and inode of each image created so far.
    std::vector<HostFileId> imageIds;
    /// Whether a file of `length` bytes is too big for this build.
    bool tooBig(std::uint64_t length) const;
    /// Sets `buildFailed` when the process was asked to end; true then.
    bool checkStop();
    /// The length of the DOS folder's file `name` ("DOS.SYS", "BOOTCODE"),
    /// taken by opening it; nothing when it cannot be opened. Shows nothing.
    std::optional<std::uint64_t> dosFileLength(const std::string& name);
};

/// The 24-byte entries of a listing, up to its end.
std::vector<std::uint8_t> listingEntries(std::span<const std::uint8_t> list, bool directories);
/// Number of 24-byte entries in a kept listing.
inline std::size_t entryCount(const std::vector<std::uint8_t>& list) {
    return list.size() / 24;
}
/// The name of a data-form entry (up to 12 characters).
std::string entryName(const std::uint8_t* entry);
/// `path` up to and including its last backslash.
std::string directoryPart(const std::string& path);
