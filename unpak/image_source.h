// An image file loaded through the converter's format classes (ATR, DI,
// DCM, SCP, XFD, in the converter's probe order, with its repairs), seen
// as a sector source by the file-system readers.
#pragma once

#include <memory>
#include <string>

#include "disk.h"
#include "filesystems/sector_source.h"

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

  private:
    std::unique_ptr<ADisk> disk_;
    int format_ = 0;
};

}  // namespace unpak
