// An image file loaded through the converter's format classes (ATR, DI,
// DCM, SCP, XFD, in the converter's probe order, with its repairs), seen
// as a sector source by the file-system readers, and written back in its
// own format after a change.
#pragma once

#include <memory>
#include <string>

#include "disk.h"
#include "filesystems/sector_source.h"
#include "filesystems/writer.h"

namespace unpak {

class ImageSource : public atarifs::SectorSource {
  public:
    /// Loads `path`; null with `error` set when no format accepts it. The
    /// converter's messages and repair questions go to standard error.
    static std::unique_ptr<ImageSource> load(const std::string& path, bool autoRepair,
                                             std::string& error);

    std::uint32_t sectorCount() const override;
    std::uint32_t sectorSize() const override;
    std::span<const std::uint8_t> sector(std::uint32_t s) const override;

    /// "ATR", "XFD", "SCP", "DCM" or "DI".
    const char* formatName() const;

    /// Writes `disk` (this image's sectors, changed) over the image file in
    /// the image's own format. The format class writes a new file beside
    /// the image and renames it over the image only after every write and
    /// the close succeeded; false with `error` set (the format's words)
    /// when that fails, and the image file is then as it was.
    bool save(const atarifs::Disk& disk, std::string& error);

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
    std::string path_;
    std::unique_ptr<ADisk> disk_;
    int format_ = 0;
};

}  // namespace unpak
