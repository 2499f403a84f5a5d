/*
 * Loads a disk image through the converter's format classes, serves its sectors from memory, and
 * writes changed sectors back. The loader hands the probed ADisk to an ImageSource, which owns it
 * along with its path and format code. Saving and creating both pass an atarifs::Disk through
 * copySectors into an ADisk, which then writes the file. Saving reuses the loaded object, while
 * creating formats a fresh one first.
 */
#include "image_source.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "console.h"
#include "disk.h"
#include "driver.h"
#include "format_table.h"

namespace unpak {

namespace {

// The converter talks on standard output; unpak keeps its standard output
// for the listing, so the loader's words go to standard error. Repair
// questions still read their keys from the process console.
class ErrorSideConsole : public Console {
  public:
    void Print(std::string_view text) override { ProcessConsole().PrintError(text); }
    void PrintError(std::string_view text) override { ProcessConsole().PrintError(text); }
    int ReadKey() override { return ProcessConsole().ReadKey(); }
};

/// The format class's reason on one line: "DCM: EOF before end block."
std::string oneLine(const char* message) {
    // Line breaks become spaces before the trim, so a final newline disappears as well: "EOF\n"
    // gives "EOF". The message must not be null.
    std::string text(message);
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

}  // namespace

std::unique_ptr<ImageSource> ImageSource::load(const std::string& path, bool autoRepair,
                                               std::string& error) {
    ErrorSideConsole console;
    LoadedInput input = ProbeFormats(path, true, autoRepair, console);
    // Tested ahead of the general case, so that a damaged image reports the format's own reason.
    if (input.verdict == LoadedInput::kBroken) {
        error = "damaged image: " + oneLine(input.message.c_str());
        return nullptr;
    }
    if (input.verdict != LoadedInput::kLoaded) {
        error = "not a disk image of a known format";
        return nullptr;
    }
    std::unique_ptr<ADisk> disk = std::move(input.disk);
    const int format = input.format;
    const int n = disk->SectorCount();
    const int s = disk->SectorSize();
    // The accessors below cast both values to unsigned, so a count of zero or less has to be
    // refused here.
    if (n <= 0 || !atarifs::isSectorSize(static_cast<std::uint32_t>(s))) {
        error = "the image has no sectors of 128, 256 or 512 bytes";
        return nullptr;
    }
    auto source = std::unique_ptr<ImageSource>(new ImageSource());
    source->path_ = path;
    source->disk_ = std::move(disk);
    source->format_ = format;
    return source;
}

std::uint32_t ImageSource::sectorCount() const {
    return static_cast<std::uint32_t>(disk_->SectorCount());
}

std::uint32_t ImageSource::sectorSize() const {
    return static_cast<std::uint32_t>(disk_->SectorSize());
}

// Returns a view into the store of disk_, not a copy, so the span must not outlive this object.
// Sector 0, a number past the last sector, and a sector the store does not hold whole all give an
// empty span.
std::span<const std::uint8_t> ImageSource::sector(std::uint32_t s) const {
    if (s == 0 || s > sectorCount()) return {};
    const std::uint64_t size = sectorSize();
    // Sectors count from 1 and fill equal slots: with 256 bytes each, sector 4 starts at 3 * 256 =
    // 768. The 64-bit size keeps the product from wrapping.
    const std::uint64_t offset = (s - 1) * size;
    if (offset + size > disk_->StoreSize()) return {};
    return {disk_->Store() + offset, static_cast<std::size_t>(size)};
}

const char* ImageSource::formatName() const {
    return FormatName(format_);
}

namespace {

/// Puts the sectors of `disk` that differ into the image object; sectors
/// 1-3 keep the bytes past their 128 that the object holds on larger
/// sectors.
void copySectors(const atarifs::Disk& disk, ADisk& image) {
    const std::uint32_t size = disk.sectorSize();
    const std::uint8_t* store = image.Store();
    std::vector<std::uint8_t> buffer(size);
    for (std::uint32_t s = 1; s <= disk.sectorCount(); ++s) {
        const auto bytes = disk.sector(s);
        const std::uint64_t offset = static_cast<std::uint64_t>(s - 1) * size;
        if (store && offset + bytes.size() <= image.StoreSize() &&
            std::memcmp(store + offset, bytes.data(), bytes.size()) == 0)
            continue;
        // The old sector is read first because the new bytes may be fewer than the slot holds: 128
        // bytes copied over a 256-byte sector leave bytes 128 to 255 as they were.
        if (!image.ReadSector(buffer.data(), static_cast<std::int32_t>(s))) break;
        std::memcpy(buffer.data(), bytes.data(), std::min<std::size_t>(bytes.size(), size));
        image.WriteSector(static_cast<std::int32_t>(s), buffer.data());
    }
}

}  // namespace

bool ImageSource::save(const atarifs::Disk& disk, std::string& error) {
    // The loaded object takes the changes before the file is written, so it keeps them even when
    // Save fails.
    copySectors(disk, *disk_);
    if (disk_->Save(path_.c_str(), true)) return true;
    error = oneLine(disk_->Message());
    return false;
}

int ImageSource::formatForName(const std::string& path) {
    const std::string::size_type dot = path.rfind('.');
    // A dot that belongs to a directory does not count: "disks.atr/game" has a "/" after its last
    // dot and gives 0.
    if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return 0;
    std::string extension = path.substr(dot + 1);
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const int code : {kFormatAtr, kFormatXfd, kFormatScp, kFormatDcm, kFormatDi})
        if (extension == FormatExtension(code)) return code;
    return 0;
}

bool ImageSource::create(const std::string& path, int format, const atarifs::Disk& disk,
                         bool overwrite, std::string& error) {
    std::unique_ptr<ADisk> image = CreateDisk(format);
    const DiskGeometry geometry = DefaultGeometry(static_cast<std::int32_t>(disk.sectorCount()),
                                                  static_cast<std::int32_t>(disk.sectorSize()));
    // Formatting gives the new image its sectors, so it must come before copySectors, which then
    // writes only those that differ from the fresh ones.
    if (!image || !image->Format(geometry)) {
        error = image ? oneLine(image->Message()) : "no such image format";
        return false;
    }
    copySectors(disk, *image);
    if (image->Save(path.c_str(), overwrite)) return true;
    error = oneLine(image->Message());
    return false;
}

}  // namespace unpak
