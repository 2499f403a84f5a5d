#include "image_source.h"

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
    if (n <= 0 || (s != 128 && s != 256)) {
        error = "the image has no sectors of 128 or 256 bytes";
        return nullptr;
    }
    auto source = std::unique_ptr<ImageSource>(new ImageSource());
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

std::span<const std::uint8_t> ImageSource::sector(std::uint32_t s) const {
    if (s == 0 || s > sectorCount()) return {};
    const std::uint64_t size = sectorSize();
    const std::uint64_t offset = (s - 1) * size;
    if (offset + size > disk_->StoreSize()) return {};
    return {disk_->Store() + offset, static_cast<std::size_t>(size)};
}

const char* ImageSource::formatName() const {
    return FormatName(format_);
}

}  // namespace unpak
