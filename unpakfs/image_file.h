// The image file behind a mount: loaded through unpak's image source (the
// converter's format classes) into a disk in memory, and saved back whole
// in its own format.
#pragma once

#include <memory>
#include <string>

#include "filesystems/writer.h"
#include "hostfile/host_file.h"
#include "image_source.h"

namespace unpakfs {

class ImageFile {
  public:
    /// Loads the image at `path`. Null with `error` set when no format
    /// accepts the file. The object keeps the image's directory open and
    /// reaches the image through it, so a later change of the working
    /// directory does not matter.
    static std::unique_ptr<ImageFile> load(const std::string& path, std::string& error);

    /// "ATR", "XFD", "SCP", "DCM" or "DI".
    const char* formatName() const { return source_->formatName(); }
    /// The sectors, as the editor and the readers change and read them.
    atarifs::Disk& disk() { return disk_; }
    const atarifs::Disk& disk() const { return disk_; }

    /// Writes disk() back over the image file, in the image's format: a
    /// new file beside it is written and renamed over it, so the file is
    /// either the old image or the new one, never a part of either. False
    /// with `error` set when that fails (the old image then stays).
    bool save(std::string& error) { return source_->save(disk_, error); }

  private:
    ImageFile() = default;

    hostfile::Fd directory_;
    std::unique_ptr<unpak::ImageSource> source_;
    atarifs::Disk disk_;
};

}  // namespace unpakfs
