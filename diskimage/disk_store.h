// A disk the editors change in memory and that is written back to where it
// came from: a floppy image file (saved whole, by a safe replace) or one
// partition of a hard-disk image (only its changed blocks, through the
// image's journal). unpak and unpakfs change both through this.
#pragma once

#include <memory>
#include <string>

#include "diskimage/image_file.h"
#include "filesystems/sector_source.h"
#include "filesystems/writer.h"

namespace diskimage {

class DiskStore : public atarifs::SectorSource {
  public:
    /// The sectors, to read and change in place.
    virtual atarifs::Disk& disk() = 0;
    virtual const atarifs::Disk& disk() const = 0;
    /// Writes what changed; false with `error` set when it fails, and what
    /// was there before is then as it was.
    virtual bool save(std::string& error) = 0;
    /// Why save() cannot work at all (a write-protected partition, an image
    /// open for reading only); empty when it can.
    virtual std::string readOnlyReason() const { return {}; }
    /// The system's errno of the last failed save() when it was the
    /// system's doing (ENOSPC, EIO, ...); 0 otherwise.
    virtual int lastError() const { return 0; }
    /// Whether save() puts a new file in the image's place (so the image's
    /// other hard links keep the old disk), not only changed blocks into
    /// the file itself.
    virtual bool replacesFile() const { return true; }

    std::uint32_t sectorCount() const override { return disk().sectorCount(); }
    std::uint32_t sectorSize() const override { return disk().sectorSize(); }
    std::span<const std::uint8_t> sector(std::uint32_t s) const override {
        return disk().sector(s);
    }
};

/// A floppy image file as a DiskStore.
class ImageFileStore : public DiskStore {
  public:
    explicit ImageFileStore(std::unique_ptr<ImageFile> image) : image_(std::move(image)) {}
    atarifs::Disk& disk() override { return image_->disk(); }
    const atarifs::Disk& disk() const override { return image_->disk(); }
    bool save(std::string& error) override { return image_->save(error); }
    int lastError() const override { return image_->lastError(); }
    ImageFile& image() { return *image_; }

  private:
    std::unique_ptr<ImageFile> image_;
};

/// What openDisk() opens.
struct DiskRequest {
    std::string path;
    /// A partitioned hard disk's partition, from 1 as listed; 0 for a
    /// floppy image.
    unsigned partition = 0;
    /// The partition is to be changed (a floppy image is always loaded
    /// whole and may be saved).
    bool writable = false;
    /// The caller holds the image's exclusive lock (BlockFile::Options).
    bool callerLocked = false;
    LoadOptions load;
    /// For a floppy image: why it did not load (ImageFile::load).
    LoadFailure* failure = nullptr;
};

/// A floppy image (partition 0) through ImageFile, or partition N of an
/// APT hard-disk image, its image held open as long as the store lives.
/// Null with `error` set when it cannot be opened; `note` says what an
/// open did besides (an unfinished change rolled back).
std::unique_ptr<DiskStore> openDisk(const DiskRequest& request, std::string& error,
                                    std::string& note);

}  // namespace diskimage
