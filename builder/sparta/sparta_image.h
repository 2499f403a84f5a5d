// The SpartaDOS layout writer: one image at a time, built in memory and
// written to its file in one run when it is finished.
//
// Layout by sector: 1-3 boot area (128 bytes each in every density), 4 to
// 3 + B the free-sector bitmap, then the directory area of `dirReserve`
// sectors (the main directory first), then the data area. A file or a
// directory is a chain: a sector map, up to `mapEntries` data sectors, the
// next map, and so on. Sectors are handed out in order from two pointers
// that only move forward, one for directories and one for files.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "build/atari_name.h"
#include "build/image_writer.h"
#include "filesystems/sparta_layout.h"
#include "platform/host_file.h"
#include "sparta/tree_state.h"

class TreeProgress;

/// Entry statuses of a SpartaDOS directory.
namespace spartaentry {
constexpr std::uint8_t kFile = atarifs::sparta::kStatusFile;
constexpr std::uint8_t kDirectory =
    atarifs::sparta::kStatusDirectory;  ///< a subdirectory entry and every header
constexpr std::size_t kSize = atarifs::sparta::kEntrySize;
}  // namespace spartaentry

/// One 23-byte directory entry; entry 0 of a directory is its header.
struct SpartaDirEntry {
    std::uint8_t status = spartaentry::kFile;
    std::uint16_t firstMap = 0;  ///< file, subdirectory or (header) parent's first map
    std::uint32_t length = 0;    ///< 24 bits: file bytes, 0, or (header) entries x 23
    AtariName name{};
    std::uint8_t day = 0, month = 0, year = 0, hour = 0, minute = 0, second = 0;

    void encode(std::uint8_t* out) const;
};

/// Day, month, two-digit year, hour and minute of a DOS date and time; a
/// year after 2079 gives the last moment SpartaDOS can show.
void setDosDate(SpartaDirEntry& entry, std::uint16_t dosDate, std::uint16_t dosTime);
/// For an entry whose date setDosDate made from a listed DOS date: when the
/// host file or directory at `hostPath` was last modified before 1980, the
/// entry gets the first moment that SpartaDOS can show (1980-01-01
/// 00:00:00); a DOS date alone cannot tell a year before 1980, which the
/// listing holds at 1980. Only a date in 1980 is looked up on the host (the
/// years after 2079 setDosDate clamps itself). Nothing changes otherwise.
void clampSpartaDate(SpartaDirEntry& entry, const std::string& hostPath);

/// Byte offsets of the boot area fields.
namespace spartaboot = atarifs::sparta::boot;

/// The 8-character, blank-filled name of image `diskNumber` of a build: the
/// volume name for the whole tree, the number in three digits otherwise.
std::string spartaImageBaseName(const TreeBuildState& state, bool wholeTree,
                                std::uint32_t diskNumber);
/// The host path of image `diskNumber`; empty when the destination cannot
/// be resolved.
std::string spartaImageHostPath(const TreeBuildState& state, bool wholeTree,
                                std::uint32_t diskNumber);

class SpartaImage {
  public:
    SpartaImage(TreeBuildState& state, TreeProgress& progress);
    ~SpartaImage();
    SpartaImage(const SpartaImage&) = delete;
    SpartaImage& operator=(const SpartaImage&) = delete;

    /// Begins the next image: names it (the volume name for the whole tree,
    /// the three digits of the next disk number otherwise), creates its
    /// file, formats it and lays out the boot area. False (and
    /// `buildFailed`) on failure; no image is open then.
    bool createImage(bool wholeTree);
    /// Copies the PC file `pcPath` of `length` bytes into a new chain at the
    /// data pointer and returns the chain's first sector (an empty file's
    /// chain is one sector map without data sectors). `hostPath`, when known, is where the host
    /// keeps it; otherwise the DOS path is resolved. Sets `buildFailed` on failure.
    std::uint16_t copyFile(const std::string& pcPath, std::uint64_t length,
                           const std::string& hostPath = {});
    /// Writes DOS.SYS of the DOS folder as the next file and returns its
    /// entry. Sets `buildFailed` on failure.
    SpartaDirEntry writeDosSys();
    /// Writes a directory of `entries` entries from `buffer` (the header
    /// first; its length field is set here) as a chain at the directory
    /// pointer and returns its first sector.
    std::uint16_t writeDirectory(std::span<std::uint8_t> buffer, std::uint32_t entries);
    /// The bitmap and the boot area fields, in the image (no file write).
    void finishLayout();
    /// Writes the image to its file and closes it; the image counts as
    /// written with `fileEntries` files. False (ERROR2) on failure.
    bool writeOut(std::uint32_t fileEntries);
    /// finishLayout and writeOut.
    bool finishImage(std::uint32_t fileEntries) {
        finishLayout();
        return writeOut(fileEntries);
    }
    /// Drops an image that a failure stopped: nothing is left under its name
    /// (an earlier file of that name stays as it was) and the summary names
    /// the image as not written.
    void closeUnfinished();

    /// Whether a chain of `dataSectors` data sectors still fits between the
    /// data pointer and the last sector.
    bool roomFor(std::uint32_t dataSectors) const;
    /// Whether a directory of `entries` entries fits into the directory
    /// area from the directory pointer on.
    bool directoryRoomFor(std::uint32_t entries) const;

    /// The `length` bytes of the directory whose first map is `firstMap`,
    /// along its chain; empty when the chain is broken.
    std::vector<std::uint8_t> readChain(std::uint32_t firstMap, std::uint32_t length) const;
    /// Writes `bytes` back over the data sectors of that chain.
    bool rewriteChain(std::uint32_t firstMap, std::span<const std::uint8_t> bytes);

    bool imageOpen() const { return imageOpen_; }
    std::uint32_t nextDataSector() const { return nextDataSector_; }
    std::uint32_t nextDirSector() const { return nextDirSector_; }
    std::uint32_t freeCount() const { return freeCount_; }
    const std::string& hostPath() const { return hostPath_; }
    /// The 12-character image name ("001     .ATR").
    const std::string& imageName() const { return imageName_; }

  private:
    struct Chain {
        bool open = false;
        std::uint32_t mapSector = 0;
        std::uint32_t previousMap = 0;
        std::uint32_t freePlaces = 0;
        std::uint32_t firstSector = 0;
        std::vector<std::uint8_t> map;
    };

    std::uint8_t* sector(std::uint32_t s);
    const std::uint8_t* sector(std::uint32_t s) const;
    void markUsed(std::uint32_t s);
    /// The next data sector of the chain from `pointer` (a new map first
    /// when the one being filled is full); 0 when `limit` is passed.
    std::uint32_t allocate(Chain& chain, std::uint32_t& pointer, std::uint32_t limit);
    void endChain(Chain& chain);
    /// copyFile on a file already open (none: the opening failed, for the
    /// host's `reason`). `hostPath` names the file on standard error.
    std::uint16_t copyOpenFile(std::unique_ptr<platform::HostFile> file, const std::string& pcPath,
                               std::uint64_t length, const std::string& hostPath = {},
                               const std::string& reason = {});
    bool loadBootCode();
    /// The data sectors that hold the first `length` bytes of the chain whose
    /// first map is `firstMap`; nothing when the chain is broken or short.
    std::optional<std::vector<std::uint32_t>> chainDataSectors(std::uint32_t firstMap,
                                                               std::size_t length) const;

    TreeBuildState& state_;
    TreeProgress& progress_;
    const SpartaGeometry& geometry_;
    std::uint32_t headerBytes_ = 0;

    std::string imageName_;
    std::string hostPath_;
    /// The image in progress: a temporary file beside its name.
    ImageWriter file_;
    bool imageOpen_ = false;
    std::vector<std::uint8_t> image_;
    std::array<std::uint8_t, 384> bootArea_{};
    /// The boot area as loaded for the first image: the DOS folder's
    /// BOOTCODE is read once for all the images of a build.
    std::optional<std::array<std::uint8_t, 384>> loadedBootArea_;
    std::vector<std::uint8_t> bitmap_;
    std::uint32_t freeCount_ = 0;
    std::uint32_t nextDataSector_ = 0;
    std::uint32_t nextDirSector_ = 0;
    std::uint32_t dataAreaStart_ = 0;
    std::uint32_t lastDirSectors_ = 0;
};
