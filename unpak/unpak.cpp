#include "unpak.h"

#include <filesystem>

#include "commands.h"
#include "diskimage/apt_image.h"
#include "diskimage/image_file.h"
#include "extract.h"
#include "filesystems/dos3.h"
#include "filesystems/volume.h"
#include "hostfile/host_file.h"
#include "listing.h"
#include "names.h"
#include "options.h"
#include "partitions.h"

namespace unpak {

namespace {

/// The image's file name without its last extension ("disk" for
/// "/tmp/disk.atr"); "unpacked" when nothing is left.
std::string imageStem(const std::string& image) {
    // Only the last extension goes: "disk.tar.atr" gives "disk.tar". A name like "...atr" has the
    // stem "..", which as a default target would extract into the parent directory, hence the
    // replacement.
    std::string stem = std::filesystem::path(image).stem().string();
    if (stem.empty() || stem == "." || stem == "..") stem = "unpacked";
    return stem;
}

/// Why a change may not replace the image file.
std::string notReplaceable(const hostfile::Status& status) {
    if (status.error == hostfile::kReadOnly) return "read-only image";
    if (status.error == hostfile::kNotOwner)
        return "another user's image; only its owner may change it";
    if (std::string(status.step) == "directory")
        return "its folder cannot be written (" + status.reason() + ")";
    return status.reason();
}

// Prints one line per problem and then the verdict, all on out, since the problems are the result
// asked for here. Returns 1 if there are any.
int check(const atarifs::Volume& volume, const std::string& image, std::ostream& out) {
    for (const atarifs::Problem& p : volume.problems())
        out << escaped(atarifs::describe(p)) << "\n";
    out << image << ": " << atarifs::kindName(volume.kind()) << ", "
        << atarifs::densityName(volume.sectorCount(), volume.sectorSize()) << ": ";
    if (volume.problems().empty()) {
        out << "no problems found\n";
        return 0;
    }
    out << volume.problems().size()
        << (volume.problems().size() == 1 ? " problem found\n" : " problems found\n");
    return 1;
}

/// For the list and extract runs: damage is named on standard error but
/// does not stop the run. It fails the run (1) only when some file or
/// directory could not be read whole; problems in the free map alone leave
/// every file intact.
int reportProblems(const atarifs::Volume& volume, const std::string& image, std::ostream& err) {
    if (volume.problems().empty()) return 0;
    err << "unpak: " << image << ": " << volume.problems().size()
        << " problem(s) in the file system (see unpak -c)\n";
    // One incomplete node is enough to fail the run. If there is none, the problems were still
    // announced above but the status stays 0.
    for (const atarifs::Node& node : volume.nodes())
        if (!node.complete) return 1;
    return 0;
}

int extract(const Options& options, const atarifs::Volume& volume, std::ostream& out,
            std::ostream& err) {
    ExtractSettings settings;
    settings.force = options.force;
    settings.lowerCase = options.lowerCase;
    settings.mask = options.mask;
    const std::string directory =
        options.directory.empty() ? imageStem(options.image) : options.directory;
    const ExtractReport report = extractVolume(volume, directory, settings);
    for (const std::string& note : report.notes) err << "unpak: note: " << note << "\n";
    for (const std::string& line : report.errors) err << "unpak: " << line << "\n";
    // The volume's damage sets the status first, and extraction errors can only raise it to 1, so
    // neither hides the other.
    int status = reportProblems(volume, options.image, err);
    if (!report.errors.empty()) status = 1;
    // A run that wrote nothing because it failed says only why.
    if (report.filesWritten > 0 || report.errors.empty())
        out << report.filesWritten << (report.filesWritten == 1 ? " file" : " files")
            << " extracted to " << directory << "\n";
    return status;
}

}  // namespace

int runUnpak(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    Options options;
    std::string error;
    switch (parseOptions(args, options, error)) {
        case ParseResult::kHelp:
            out << usageText();
            return 0;
        case ParseResult::kVersion:
            out << "unpak " << UNPAK_VERSION << "\n";
            return 0;
        case ParseResult::kError:
            err << "unpak: " << error << "\n";
            return 1;
        case ParseResult::kRun:
            break;
    }
    ImageLock lock;
    // Lets a change replace the image file: refused when the user may not
    // replace it, and locked so that changes of one image take turns.
    auto guard = [&] {
        const hostfile::Status replaceable = hostfile::checkReplaceable(options.image);
        if (!replaceable) {
            err << "unpak: " << options.image << ": " << notReplaceable(replaceable) << "\n";
            return false;
        }
        auto waiting = [&] {
            err << "unpak: " << options.image
                << ": waiting for the image's other user (another change, or a writable unpakfs "
                   "mount until it is unmounted)\n";
            err.flush();
        };
        if (!lock.take(options.image, error, waiting)) {
            err << "unpak: " << options.image << ": " << error << "\n";
            return false;
        }
        return true;
    };
    std::error_code ec;
    if (options.mode == Options::Mode::kNew) {
        // -f over an image is a change of that image like any other.
        if (options.force && std::filesystem::is_regular_file(options.image, ec) && !guard())
            return 1;
        return newImage(options, out, err);
    }
    if (!std::filesystem::is_regular_file(options.image, ec)) {
        err << "unpak: " << options.image
            << (std::filesystem::exists(options.image, ec) ? ": not a regular file\n"
                                                           : ": no such image file\n");
        return 1;
    }
    const bool hardDisk = diskimage::AptImage::isApt(options.image);
    if (options.partition != 0 && !hardDisk) {
        err << "unpak: " << options.image
            << ": not a partitioned hard disk (APT); -P is for those\n";
        return 1;
    }
    if (hardDisk && options.partition == 0) {
        if (options.mode == Options::Mode::kList) return listPartitions(options, out, err);
        err << "unpak: " << options.image
            << ": a partitioned hard disk (APT): choose a partition with -P N (unpak "
            << options.image << " lists them)\n";
        return 1;
    }
    using Mode = Options::Mode;
    const bool changes = options.mode == Mode::kAdd || options.mode == Mode::kDelete ||
                         options.mode == Mode::kRename || options.mode == Mode::kMakeDirectory ||
                         options.mode == Mode::kFix || options.mode == Mode::kMenu;
    if (changes && !guard()) return 1;
    const auto source = openImage(options, changes, err);
    if (!source) return 1;
    // A change reads the volume through the editor, which checks it whole;
    // reading it here as well would cost a second walk of every chain.
    const atarifs::Volume volume = changes ? atarifs::Volume() : atarifs::readVolume(*source);
    const atarifs::Kind kind = changes ? atarifs::detectKind(*source) : volume.kind();
    if (kind == atarifs::Kind::kUnknown) {
        err << "unpak: " << options.image << ": no DOS 2, MYDOS or SpartaDOS file system found\n";
        return 1;
    }
    if (!atarifs::readable(kind)) {
        err << "unpak: " << options.image << ": " << atarifs::notSupportedText(kind) << "\n";
        return 1;
    }
    switch (options.mode) {
        case Options::Mode::kCheck:
            return check(volume, options.image, out);
        case Options::Mode::kList:
            writeListing(volume, out);
            return reportProblems(volume, options.image, err);
        case Options::Mode::kPrint:
            return printFile(options, volume, out, err);
        case Options::Mode::kExtract:
            return extract(options, volume, out, err);
        case Options::Mode::kFix:
            return fixImage(options, *source, out, err);
        case Options::Mode::kMenu:
            return menuImage(options, *source, out, err);
        default:
            return changeImage(options, *source, out, err);
    }
}

}  // namespace unpak
