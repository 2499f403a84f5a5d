// An image file loaded through the converter's format classes (ATR, DI,
// DCM, SCP, XFD, in the converter's probe order, with its repairs), seen
// as a sector source by the file-system readers and as an atarifs::Disk by
// the editors, and written back in its own format after a change.
//
//     std::string error;
//     auto image = diskimage::ImageFile::load("GAMES.ATR", {}, error);
//     if (!image) ...  // error: "damaged image: ...", "not a disk image of a known format"
//     atarifs::Status status;
//     auto editor = atarifs::Editor::open(image->disk(), status);
//     ...
//     if (!image->save(error)) ...  // the image file is as it was
//
// Loading never asks the user anything, on a terminal or not: an image
// with damage the converter repairs only on request is refused (see
// LoadFailure) unless LoadOptions.autoRepair is set.
//
// The Disk works on the format class's own sectors: no second copy of the
// image is held, and saving writes what the editor changed.
#pragma once

#include <memory>
#include <string>

#include "filesystems/sector_source.h"
#include "filesystems/writer.h"
#include "hostfile/host_file.h"

class ADisk;

namespace diskimage {

struct LoadOptions {
    /// Repairs the converter offers are made without asking (imorph -a);
    /// otherwise an image that needs one is refused as kNeedsRepair.
    bool autoRepair = false;
    /// Keeps the image's directory open and reaches the image through it,
    /// so that a later change of the working directory (a daemon that goes
    /// to "/") does not matter.
    bool holdDirectory = false;
};

/// Why load() gave no image.
enum class LoadFailure {
    kNone,
    /// Of a known format, with damage the converter repairs (a wrong
    /// length, full-size boot sectors) but refused because autoRepair was
    /// off: `error` names the damage, and a program can tell the user how
    /// to have it repaired.
    kNeedsRepair,
    kDamaged,        ///< of a known format and broken beyond the repairs
    kUnknownFormat,  ///< no format takes the file (or it cannot be opened)
    kNoSectors,      ///< loaded, but not with sectors of 128, 256 or 512 bytes
};

class ImageFile : public atarifs::SectorSource {
  public:
    /// Loads `path`; null with `error` set (and `failure`, when given, says
    /// which kind) when no format accepts it. Nothing is asked; the
    /// converter's other messages go to standard error.
    static std::unique_ptr<ImageFile> load(const std::string& path, const LoadOptions& options,
                                           std::string& error, LoadFailure* failure = nullptr);
    ~ImageFile() override;

    std::uint32_t sectorCount() const override;
    std::uint32_t sectorSize() const override;
    std::span<const std::uint8_t> sector(std::uint32_t s) const override;

    /// "ATR", "XFD", "SCP", "DCM" or "DI".
    const char* formatName() const;

    /// The loaded sectors, to read and change in place. An empty disk
    /// (sectorCount() 0) when the image has more sectors than a file
    /// system of the writers can span (65,535); it still reads as a sector
    /// source.
    atarifs::Disk& disk() { return disk_; }
    const atarifs::Disk& disk() const { return disk_; }

    /// Writes disk() over the image file in the image's own format. The
    /// format class writes a new file beside the image and renames it over
    /// the image only after every write and the close succeeded; false with
    /// `error` set (the format's words and the system's reason, "ATR: Can't
    /// write! (No space left on device)") when that fails, and the image
    /// file is then as it was.
    bool save(std::string& error);
    /// The errno of the last save's failed system call (ENOSPC, EACCES,
    /// EIO for a failure the system gave no number for); 0 after a save
    /// that succeeded or one that failed for no system reason (the format
    /// cannot hold the disk).
    int lastError() const { return lastError_; }

    /// The format code (format_table.h) for an image file name's extension
    /// (.atr .xfd .scp .dcm .di, letters in either case); 0 for any other.
    static int formatForName(const std::string& path);
    /// Writes `disk` as a new image file `path` of format `format`; an
    /// existing file is replaced only with `overwrite`, and only after the
    /// new one is whole. False with `error` set when the format cannot hold
    /// the disk or the file cannot be written.
    static bool create(const std::string& path, int format, const atarifs::Disk& disk,
                       bool overwrite, std::string& error);

  private:
    ImageFile() = default;

    /// The converter's words with the path the image is reached through
    /// (the held directory's "/proc/self/fd/N/NAME") given as the path the
    /// caller named.
    std::string inCallersWords(const char* message) const;

    std::string path_;
    std::string given_;  ///< the path as the caller gave it
    hostfile::Fd directory_;
    std::unique_ptr<ADisk> image_;
    int format_ = 0;
    int lastError_ = 0;
    atarifs::Disk disk_;  ///< over image_'s store
};

}  // namespace diskimage
