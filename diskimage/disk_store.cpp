/*
 * Picks the store for a disk request and hands it back behind the DiskStore interface. Partition 0
 * loads a floppy image whole; any other number opens the hard-disk image first, loads that
 * partition from it and moves both objects into one store. A null from any of these steps ends the
 * open at once with a null result.
 */
#include "diskimage/disk_store.h"

#include "diskimage/apt_image.h"

namespace diskimage {

namespace {

/// A partition with the image it lives in.
class PartitionStore : public DiskStore {
  public:
    PartitionStore(std::unique_ptr<AptImage> image, std::unique_ptr<PartitionDisk> part)
        : image_(std::move(image)), part_(std::move(part)) {}
    atarifs::Disk& disk() override { return part_->disk(); }
    const atarifs::Disk& disk() const override { return part_->disk(); }
    bool save(std::string& error) override { return part_->save(error); }
    std::string readOnlyReason() const override { return part_->readOnlyReason(); }
    bool replacesFile() const override { return false; }

  private:
    // Declared before part_ because members are destroyed in reverse order: the partition goes
    // first, while the image it works over still exists.
    std::unique_ptr<AptImage> image_;
    std::unique_ptr<PartitionDisk> part_;  ///< over image_'s file
};

}  // namespace

std::unique_ptr<DiskStore> openDisk(const DiskRequest& request, std::string& error,
                                    std::string& note) {
    note.clear();
    if (request.partition == 0) {
        auto image = ImageFile::load(request.path, request.load, error, request.failure);
        if (!image) return nullptr;
        return std::make_unique<ImageFileStore>(std::move(image));
    }
    auto image = AptImage::open(
        request.path, {.writable = request.writable, .callerLocked = request.callerLocked}, error,
        note);
    if (!image) return nullptr;
    auto part = image->load(request.partition, error);
    if (!part) return nullptr;
    return std::make_unique<PartitionStore>(std::move(image), std::move(part));
}

}  // namespace diskimage
