/*
 * Loads an image through the converter's probe, checks its shape and gives out two views of the
 * one sector store the format object owns: read-only sectors by number, and a Disk that is changed
 * in place. save() has that same object write itself out, so edits need no copying back. The
 * instance methods rely on load() having filled image_. The path used for file access may run
 * through a held directory, and messages are turned back into the caller's path. create() needs no
 * loaded image: it formats a fresh object, copies the sectors in and saves it.
 */
#include "diskimage/image_file.h"

#include <fcntl.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

#include "console.h"
#include "disk.h"
#include "driver.h"
#include "format_table.h"

namespace diskimage {

namespace {

// The converter talks on standard output; unpak keeps its standard output
// for the listing, so the loader's words go to standard error. No key is
// ever read: the probe takes no questions.
class ErrorSideConsole : public Console {
  public:
    void Print(std::string_view text) override { ProcessConsole().PrintError(text); }
    void PrintError(std::string_view text) override { ProcessConsole().PrintError(text); }
    int ReadKey() override { return kEndOfInput; }
};

/// The errno for a system error of the converter's file layer: its own
/// codes for "not a regular file" and the like count as EIO.
int errnoOf(std::int32_t systemError) {
    return systemError > 0 ? systemError : systemError < 0 ? EIO : 0;
}

/// The format class's reason on one line: "DCM: EOF before end block."
std::string oneLine(const char* message) {
    std::string text(message);
    // Line breaks turn into spaces before the end is trimmed, so a message that ends in a line
    // break loses it altogether, and one of nothing but breaks comes out empty.
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

/// A disk over the store of a loaded or formatted image object.
atarifs::Disk diskOver(ADisk& image) {
    // The result is a view of the image's own store, not a copy, so the image object must outlive
    // it.
    return atarifs::Disk::over({image.MutableStore(), static_cast<std::size_t>(image.StoreSize())},
                               static_cast<std::uint32_t>(image.SectorCount()),
                               static_cast<std::uint32_t>(image.SectorSize()));
}

}  // namespace

// Defined here, where ADisk is a complete type: the header only declares that class, and
// destroying the unique_ptr to it needs the full definition.
ImageFile::~ImageFile() = default;

std::unique_ptr<ImageFile> ImageFile::load(const std::string& path, const LoadOptions& options,
                                           std::string& error, LoadFailure* failure) {
    LoadFailure ignored = LoadFailure::kNone;
    // A caller may pass no `failure`; binding to a local then lets each exit below set the reason
    // without testing the pointer.
    LoadFailure& why = failure ? *failure : ignored;
    why = LoadFailure::kNone;
    auto file = std::unique_ptr<ImageFile>(new ImageFile());
    file->path_ = path;
    file->given_ = path;
    if (options.holdDirectory) {
        const std::string::size_type slash = path.rfind('/');
        // The slash stays with the directory, so "/a.atr" splits into "/" and "a.atr" and not into
        // an empty directory name. A path that ends in a slash leaves an empty name, which is
        // refused below.
        const std::string directory = slash == std::string::npos ? "." : path.substr(0, slash + 1);
        const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        file->directory_.reset(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!file->directory_ || name.empty()) {
            error = "cannot open the image's directory";
            why = LoadFailure::kUnknownFormat;
            return nullptr;
        }
        // Linux resolves this to the directory that is open, whatever the working directory is by
        // then. The path holds only while directory_ keeps the descriptor open, and save() goes
        // through it too.
        file->path_ = "/proc/self/fd/" + std::to_string(file->directory_.get()) + "/" + name;
    }
    ErrorSideConsole console;
    LoadedInput input = ProbeFormatsWithoutQuestions(file->path_, options.autoRepair, console);
    if (input.verdict == LoadedInput::kBroken) {
        error = "damaged image: " + file->inCallersWords(input.message.c_str());
        why = input.repairDeclined ? LoadFailure::kNeedsRepair : LoadFailure::kDamaged;
        return nullptr;
    }
    if (input.verdict != LoadedInput::kLoaded) {
        error = "not a disk image of a known format";
        why = LoadFailure::kUnknownFormat;
        return nullptr;
    }
    const int n = input.disk->SectorCount();
    const int s = input.disk->SectorSize();
    // sector() computes offsets from these two numbers without looking at the store's size again,
    // so the store must hold them all here: 720 sectors of 128 bytes need 92,160. The count is
    // known to be positive before it is widened to unsigned, and the product is taken in 64 bits.
    if (n <= 0 || !atarifs::isSectorSize(static_cast<std::uint32_t>(s)) ||
        input.disk->StoreSize() < static_cast<std::uint64_t>(n) * static_cast<std::uint64_t>(s)) {
        error = "the image has no sectors of 128, 256 or 512 bytes";
        why = LoadFailure::kNoSectors;
        return nullptr;
    }
    // The format object is not moved again, so the disk's view of its
    // store stays good.
    file->image_ = std::move(input.disk);
    file->format_ = input.format;
    file->disk_ = diskOver(*file->image_);
    return file;
}

std::uint32_t ImageFile::sectorCount() const {
    return static_cast<std::uint32_t>(image_->SectorCount());
}

std::uint32_t ImageFile::sectorSize() const {
    return static_cast<std::uint32_t>(image_->SectorSize());
}

std::span<const std::uint8_t> ImageFile::sector(std::uint32_t s) const {
    // Sectors count from 1. Without the test for 0, s - 1 would wrap round to a huge offset.
    if (s == 0 || s > sectorCount()) return {};
    const std::uint64_t size = sectorSize();
    const std::uint64_t offset = (s - 1) * size;
    return {image_->Store() + offset, static_cast<std::size_t>(size)};
}

std::string ImageFile::inCallersWords(const char* message) const {
    std::string text = oneLine(message);
    if (path_ == given_) return text;
    // The search goes on behind the text just put in, so a path already replaced is not looked at
    // again and the loop ends.
    for (std::size_t at = text.find(path_); at != std::string::npos;
         at = text.find(path_, at + given_.size()))
        text.replace(at, path_.size(), given_);
    return text;
}

const char* ImageFile::formatName() const {
    return FormatName(format_);
}

bool ImageFile::save(std::string& error) {
    // Cleared first, so that a save that succeeds does not leave the errno of an earlier failure
    // behind.
    lastError_ = 0;
    if (image_->Save(path_.c_str(), true)) return true;
    error = inCallersWords(image_->Message());
    lastError_ = errnoOf(image_->SystemError());
    return false;
}

int ImageFile::formatForName(const std::string& path) {
    const std::string::size_type dot = path.rfind('.');
    // A dot that has a slash after it belongs to a folder: "disks.atr/game" has no extension and
    // gives 0.
    if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return 0;
    std::string extension = path.substr(dot + 1);
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const int code : {kFormatAtr, kFormatXfd, kFormatScp, kFormatDcm, kFormatDi})
        if (extension == FormatExtension(code)) return code;
    return 0;
}

bool ImageFile::create(const std::string& path, int format, const atarifs::Disk& disk,
                       bool overwrite, std::string& error) {
    std::unique_ptr<ADisk> image = CreateDisk(format);
    const DiskGeometry geometry = DefaultGeometry(static_cast<std::int32_t>(disk.sectorCount()),
                                                  static_cast<std::int32_t>(disk.sectorSize()));
    if (!image || !image->Format(geometry)) {
        error = image ? oneLine(image->Message()) : "no such image format";
        return false;
    }
    atarifs::Disk target = diskOver(*image);
    // The formatted image has its own geometry, so both sector counts bound the loop and the
    // shorter of the two sectors bounds each copy. Neither side is overrun.
    for (std::uint32_t s = 1; s <= disk.sectorCount() && s <= target.sectorCount(); ++s) {
        const auto from = disk.sector(s);
        const auto to = target.writableSector(s);
        std::copy_n(from.begin(), std::min(from.size(), to.size()), to.begin());
    }
    if (image->Save(path.c_str(), overwrite)) return true;
    error = oneLine(image->Message());
    return false;
}

}  // namespace diskimage
