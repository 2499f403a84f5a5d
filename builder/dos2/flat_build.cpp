#include "dos2/flat_build.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

#include "build/image_identity.h"
#include "build/image_writer.h"
#include "build/io_error.h"
#include "build/unlisted_items.h"
#include "byteorder.h"
#include "dos2/dos2_layout.h"
#include "dos2/dos2_system_files.h"
#include "dos2/files_progress.h"
#include "frontend/listing.h"
#include "frontend/window.h"
#include "hostfile/host_file.h"
#include "platform/dos_path.h"
#include "platform/dos_view.h"
#include "platform/host_file.h"

using platform::HostFile;
using platform::WriteResult;

namespace {

constexpr std::size_t kProgressCells = filesprogress::kCells;
constexpr std::uint8_t kCellFilled = filesprogress::kCellFilled;
constexpr std::string_view kFormatting = "Formatting disk, please wait...";
constexpr std::string_view kProcessingFile = "Processing file: ";

// One entry of the source list. `entry` points into the caller's list, which must stay in place
// until the build is done. `fitsEmpty` is settled by prepare, once the room on an empty disk is
// known.
struct SourceFile {
    std::uint8_t* entry = nullptr;  ///< its listing entry (first byte zeroed when dealt with)
    std::string dosName;
    std::string hostPath;  ///< empty when the directory view does not show it
    std::uint32_t size = 0;
    std::uint32_t sectors = 0;
    bool fitsEmpty = false;

    bool dealt() const { return entry[0] == 0; }
    // Const because the mark goes into the caller's list, not into this object, so run can set it
    // through the const pointer from bestCandidate. A marked entry looks like the end of the list,
    // so the entries have to be counted before the first one is marked.
    void markDealt() const { entry[0] = 0; }
};

class FlatBuild {
  public:
    // Dereferences `density`, so the caller has to rule out null first. Any DOS letter but D
    // selects the MYDOS layout, and a command line build has no progress screen or message window
    // of its own.
    FlatBuild(const BuildSettings& settings, const FlatBuildOptions& options, BuildSession& session)
        : settings_(settings),
          options_(options),
          session_(session),
          density_(*options.density),
          kind_(containerKindOf(settings.imageKind)),
          dosKind_(options.dosLetter == 'D' ? DosKind::Dos25 : DosKind::MyDos),
          interactive_(settings.commandLine == 0),
          diskNumber_(options.firstDiskNumber) {}

    void run();

  private:
    bool prepare();
    bool loadSources();
    bool startDisk();
    bool finishDisk();
    bool placeFile(const SourceFile& file);
    /// Creating the image at `hostPath` replaces what is there: a source
    /// file not yet placed is left out rather than read back as the new
    /// image's bytes.
    void leaveOutSourceAt(const std::string& hostPath);
    /// Best fit: the largest file that fits on the disk in progress.
    const SourceFile* bestCandidate();

    void fail(std::string_view message, std::string_view detail = {});
    void stopRequested();
    /// Drops the disk in progress: its image is never renamed into place,
    /// so no file is left under its name and an earlier file of that name
    /// stays as it was.
    void abandonDisk();

    void addProgress(std::uint32_t sectors);
    void updateCells(bool force);
    void showBottomLine(std::string_view text);
    void openProgress();
    void closeProgress();

    const BuildSettings& settings_;
    const FlatBuildOptions& options_;
    BuildSession& session_;
    const DensitySpec& density_;
    const ContainerKind kind_;
    const DosKind dosKind_;
    const bool interactive_;

    std::string sourceDirectory_;  ///< DOS form, ending in a backslash
    std::string sourceHostDirectory_;
    std::vector<SourceFile> files_;
    // Runs parallel to files_ by index and stays empty until leaveOutSourceAt first needs it.
    std::vector<std::optional<HostFileId>> sourceIds_;  ///< device and inode of each source file

    std::string dosFolder_;
    BootArea boot_{};
    DosSystemFiles dosFiles_;
    std::uint32_t menuSectors_ = 0;  ///< MENU.SYS's sectors on each disk of a menu build
    // Data sectors an empty disk offers to source files, after the DOS files have taken theirs. It
    // decides `fitsEmpty`; the room left on the disk in progress comes from layout_.
    std::uint32_t room_ = 0;

    // Sectors the build expects to write. It starts with the source files that fit and grows by
    // the DOS files each time a disk is started, because the number of disks is not known
    // beforehand.
    std::uint32_t totalSectors_ = 0;
    std::uint32_t sectorsWritten_ = 0;
    std::uint32_t cellSize_ = 0;
    std::size_t cellsShown_ = 0;

    std::uint32_t diskNumber_ = 0;
    // True from a successful begin() until commit or discard. finishDisk and abandonDisk do
    // nothing without it, so run may call them on any path.
    bool diskOpen_ = false;
    bool stopped_ = false;
    std::string imagePath_;
    /// The image in progress, written to a temporary file beside its final
    /// name and renamed into place only when it is complete.
    ImageWriter imageFile_;
    DiskImage image_;
    Dos2Layout layout_;
    std::vector<std::uint8_t> readBuffer_;

    // Null in a command line build, when the screen is not usable, and after closeProgress. The
    // progress methods then return at once, so their callers need no check.
    ScreenRecord* cfiles_ = nullptr;
};

// Shows the error and ends the build. It does not touch the image: the caller returns false, and
// run abandons the open disk when it sees stopped_.
void FlatBuild::fail(std::string_view message, std::string_view detail) {
    showIoError(session_, ScreenSet::Destination, message, detail);
    session_.report().failed = true;
    stopped_ = true;
}

// Counts as a failed build but shows no message, since the user asked for the stop.
void FlatBuild::stopRequested() {
    session_.report().failed = true;
    stopped_ = true;
}

void FlatBuild::openProgress() {
    if (!interactive_) return;
    cfiles_ = openFilesWindow(session_.screen());
}

void FlatBuild::closeProgress() {
    if (!cfiles_) return;
    session_.screen().screenCommand(*cfiles_, 'C');
    cfiles_ = nullptr;
}

void FlatBuild::showBottomLine(std::string_view text) {
    if (!cfiles_) return;
    putFieldText(cfiles_->fields[2], text);
    session_.screen().screenCommand(*cfiles_, 'F');
}

void FlatBuild::updateCells(bool force) {
    if (!cfiles_) return;
    std::size_t cells = kProgressCells;
    if (!force) {
        // No sector to write at all: the bar stays empty until the end.
        cells =
            cellSize_ == 0 ? 0 : std::min<std::size_t>(sectorsWritten_ / cellSize_, kProgressCells);
    }
    if (cells == cellsShown_ && !force) return;
    cellsShown_ = cells;
    showBarCells(session_.screen(), *cfiles_, cells);
}

void FlatBuild::addProgress(std::uint32_t sectors) {
    sectorsWritten_ += sectors;
    updateCells(false);
}

// Turns the caller's list into files_. The directory is the part of the source spec up to its last
// backslash: "C:\DATA\*.TXT" gives "C:\DATA\", and a spec without a backslash gives an empty
// directory.
bool FlatBuild::loadSources() {
    std::string spec = settings_.sourceSpec.untilBlank();
    std::size_t slash = spec.find_last_of('\\');
    sourceDirectory_ = slash == std::string::npos ? std::string() : spec.substr(0, slash + 1);
    std::optional<std::string> host = platform::dosToHostPath(session_.drives(), sourceDirectory_);
    sourceHostDirectory_ = host.value_or(std::string());
    // The kept view of the directory that the listing was made from gives
    // the host names: the directory is not read again.
    std::shared_ptr<const platform::DirectoryView> view;
    if (!sourceHostDirectory_.empty()) view = platform::dosView(sourceHostDirectory_);
    std::size_t count = countEntries(options_.fileList);
    for (std::size_t i = 0; i < count; ++i) {
        SourceFile file;
        file.entry = options_.fileList.data() + i * kEntrySize;
        std::size_t length = 0;
        while (length < 12 && file.entry[length] != 0) ++length;
        // The name takes at most 12 bytes and ends early at a zero byte; the length follows at
        // offset 12, low byte first.
        file.dosName.assign(reinterpret_cast<const char*>(file.entry), length);
        file.size = bytes::getLe32(file.entry + 12);
        file.sectors = sectorsForLength(file.size, density_.dataBytes);
        const platform::DosEntry* item = view ? view->find(file.dosName) : nullptr;
        // A name the view does not know, or knows as a directory, keeps an empty host path. The
        // file stays in the list and placeFile reports it as an open error when its turn comes.
        if (item && !item->directory) file.hostPath = sourceHostDirectory_ + "/" + item->hostName;
        files_.push_back(std::move(file));
    }
    return true;
}

bool FlatBuild::prepare() {
    openProgress();
    dosFolder_ = dosFolderPath(settings_.dosFilePath.trimmed(), options_.dosLetter);
    room_ = layoutGeometry(dosKind_, density_).capacity;
    if (options_.writeDosFiles) {
        DosFileFailure failure = measureDosFiles(
            session_.drives(), dosFolder_, options_.writeDupSys, density_.dataBytes, dosFiles_);
        if (failure.status != DosFileStatus::Ok) {
            reportDosFileFailure(session_, failure);
            stopped_ = true;
            closeProgress();
            return false;
        }
        room_ = dosFiles_.sectors >= room_ ? 0 : room_ - dosFiles_.sectors;
    }
    if (options_.menu) {
        menuSectors_ = menuFileSectors(density_.dataBytes);
        room_ = menuSectors_ >= room_ ? 0 : room_ - menuSectors_;
    }
    loadSources();
    // The boot area of every disk, read once; its errors belong to the
    // start of a disk, so a build without files has none. A menu disk's
    // comes with its MENU.SYS.
    DosFileStatus boot =
        options_.menu ? DosFileStatus::Ok : loadBootArea(session_.drives(), dosFolder_, boot_);
    if (!files_.empty() && !bootAreaUsable(session_, boot, dosFolder_, options_.writeDosFiles)) {
        stopped_ = true;
        closeProgress();
        return false;
    }
    std::vector<std::string> placed;
    for (SourceFile& file : files_) {
        file.fitsEmpty = file.size < kLargestFileBytes && file.sectors <= room_;
        if (file.fitsEmpty) totalSectors_ += file.sectors;
        if (file.fitsEmpty) placed.push_back(file.hostPath);
    }
    // Every disk but the first holds at least one file: no more images than that.
    std::uint32_t images = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(placed.size()));
    std::optional<std::string> clash =
        imagePathOverSource(placed, kind_, images, [&](std::uint32_t n) {
            std::uint32_t number = options_.firstDiskNumber + n;
            return imageHostPath(settings_, session_.drives(), numberedImageName(number, kind_),
                                 number);
        });
    if (clash) {
        session_.report().failed = true;
        closeProgress();
        reportImageOverSource(session_, ScreenSet::Destination, interactive_, *clash);
        return false;
    }
    cellSize_ = (totalSectors_ + kProgressCells - 1) / kProgressCells;
    if (cfiles_) {
        putFieldText(cfiles_->fields[1], "");
        putFieldText(cfiles_->fields[2], "");
        session_.screen().screenCommand(*cfiles_, 'D');
    }
    return true;
}

bool FlatBuild::startDisk() {
    ++diskNumber_;
    std::string name = numberedImageName(diskNumber_, kind_);
    if (cfiles_) {
        putFieldText(cfiles_->fields[1], name);
        session_.screen().screenCommand(*cfiles_, 'F');
    }
    std::string host = imageHostPath(settings_, session_.drives(), name, diskNumber_);
    if (!host.empty()) leaveOutSourceAt(host);
    hostfile::Status begun = imageFile_.begin(host);
    if (!begun) {
        // A destination not found on the host is named as it was given.
        std::string shown =
            host.empty() ? flatImagePath(settings_, kind_, diskNumber_, diskNumber_ == 1) : host;
        session_.report().notes.push_back("cannot create the image " + shown + ": " +
                                          begun.reason());
        fail(ioerror::kDriveFull, begun.reason());
        return false;
    }
    imagePath_ = host;
    diskOpen_ = true;

    // A fresh image is zero already; later disks clear the one before.
    if (image_.bytes().empty()) {
        image_ = DiskImage(density_, kind_);
    } else {
        image_.clear();
    }
    layout_.beginLayout(dosKind_, image_);
    if (options_.menu) {
        // The title: IMAGE's name on the command line, the destination
        // folder's in the full-screen program; and the disk's number.
        std::string target = settings_.imageTarget.trimmed();
        std::string name;
        if (interactive_) {
            std::string folder = target.substr(0, target.find_last_of('\\'));
            name = folder.substr(folder.find_last_of("\\:") + 1);
        } else {
            while (target.size() > 1 && target.back() == '/') target.pop_back();
            name = std::filesystem::path(target).stem().string();
        }
        if (writeMenuFile(layout_, name, diskNumber_, density_, boot_) != LayoutStatus::Ok) {
            fail(ioerror::kAllocationError);
            return false;
        }
        totalSectors_ += menuSectors_;
        cellSize_ = (totalSectors_ + kProgressCells - 1) / kProgressCells;
        addProgress(menuSectors_);
    }
    showBottomLine(kFormatting);

    // Header and boot area now; the sectors are written once, when the disk
    // is finished. Reserving the whole length up front finds a full
    // destination before any file is placed.
    for (std::uint32_t s = 1; s <= 3; ++s)
        std::memcpy(image_.sector(s).data(), boot_.data() + (s - 1) * 128, 128);
    std::uint64_t bootEnd = headerLength(kind_) + kBootAreaBytes;
    hostfile::Status written = imageFile_.write(image_.bytes().data(), bootEnd);
    if (written) {
        int reserved = ::posix_fallocate(imageFile_.descriptor(), 0,
                                         static_cast<off_t>(image_.bytes().size()));
        if (reserved == ENOSPC || reserved == EFBIG || reserved == EDQUOT)
            written = hostfile::Status::failure(reserved, "write");
    }
    if (interactive_) {
        // The formatting bar: the sectors are zero in memory and reserved.
        if (ScreenRecord* format = findScreen(ScreenSet::Destination, "FORMAT")) {
            auto& bar = format->fields.front().buffer;
            std::fill(bar.begin(), bar.end(), kCellFilled);
            session_.screen().screenCommand(*format, 'O');
            session_.screen().screenCommand(*format, 'D');
            session_.screen().screenCommand(*format, 'C');
        }
    }
    if (!written) {
        fail(ioerror::kDriveFull, written.reason());
        return false;
    }
    showBottomLine(kProcessingFile);

    if (options_.writeDosFiles) {
        totalSectors_ += dosFiles_.sectors;
        cellSize_ = (totalSectors_ + kProgressCells - 1) / kProgressCells;
        if (writeDosSystemFiles(layout_, dosFiles_, density_.dataBytes) != LayoutStatus::Ok) {
            fail(ioerror::kAllocationError);
            return false;
        }
        addProgress(dosFiles_.sectors);
    }
    return true;
}

bool FlatBuild::finishDisk() {
    if (!diskOpen_) return true;
    layout_.finishLayout();
    std::span<const std::uint8_t> bytes = image_.bytes();
    const std::uint64_t from = headerLength(kind_) + kBootAreaBytes;
    imageFile_.writeAt(bytes.data() + from, bytes.size() - from, from);
    // The checked close and the rename: only a whole image gets its name.
    hostfile::Status committed = imageFile_.commit();
    diskOpen_ = false;
    if (!committed) {
        session_.report().unfinishedImage = imagePath_;
        fail(ioerror::kWritingError, committed.reason());
        return false;
    }
    session_.report().images.push_back({imagePath_, layout_.entriesUsed(), layout_.freeSectors()});
    session_.report().lastImageNumber = diskNumber_;
    return true;
}

void FlatBuild::abandonDisk() {
    if (!diskOpen_) return;
    imageFile_.discard();
    diskOpen_ = false;
    session_.report().unfinishedImage = imagePath_;
}

// Compares device and inode instead of paths, so a source reached under another name, such as a
// link, is also recognised. When nothing exists at `hostPath` there is nothing to replace.
void FlatBuild::leaveOutSourceAt(const std::string& hostPath) {
    std::optional<HostFileId> target = hostFileId(hostPath);
    if (!target) return;
    if (sourceIds_.empty()) {
        // Taken once, the first time an image replaces an existing file.
        sourceIds_.resize(files_.size());
        for (std::size_t i = 0; i < files_.size(); ++i)
            sourceIds_[i] = hostFileId(files_[i].hostPath);
    }
    for (std::size_t i = 0; i < files_.size(); ++i) {
        const SourceFile& file = files_[i];
        // Skips files already dealt with, and those too large for a disk, which run has put on the
        // list of files left out.
        if (file.dealt() || !file.fitsEmpty || sourceIds_[i] != target) continue;
        file.markDealt();
        noteReplacedByImage(session_.report(), file.hostPath);
    }
}

bool FlatBuild::placeFile(const SourceFile& file) {
    std::string dosPath = sourceDirectory_ + file.dosName;
    std::string reason = "not found";
    std::unique_ptr<HostFile> source;
    if (!file.hostPath.empty())
        source = HostFile::open(file.hostPath, HostFile::Mode::Read, reason);
    if (!source) {
        showSourceFileError(session_, ScreenSet::Destination, ioerror::kOpening, dosPath,
                            file.hostPath, reason);
        stopped_ = true;
        return false;
    }
    showBottomLine(std::string(kProcessingFile) + file.dosName);
    readBuffer_.resize(file.size);
    errno = 0;
    std::optional<std::size_t> got = source->read(readBuffer_.data(), file.size);
    int readError = got ? 0 : errno;
    source->close();
    if (!got || *got != file.size) {
        showSourceFileError(session_, ScreenSet::Destination, ioerror::kReading, dosPath,
                            file.hostPath, sourceReadReason(readError));
        stopped_ = true;
        return false;
    }
    if (options_.menu)
        noteMenuCollisions(session_.report(), file.hostPath.empty() ? dosPath : file.hostPath,
                           readBuffer_);
    std::uint32_t start = 0;
    if (layout_.writeFileChain(readBuffer_, file.sectors, start) != LayoutStatus::Ok) {
        fail(ioerror::kAllocationError);
        return false;
    }
    layout_.addEntry(atariNameOf(file.dosName), file.sectors, start);
    addProgress(file.sectors);
    return true;
}

// Only a strictly larger file replaces the best so far, so the first in the list wins a tie: with
// 50 sectors free and files of 60, 40 and 40, it returns the first 40. Null means that no
// remaining file fits this disk.
const SourceFile* FlatBuild::bestCandidate() {
    const SourceFile* best = nullptr;
    for (const SourceFile& file : files_) {
        if (file.dealt()) continue;
        if (!file.fitsEmpty) continue;
        if (file.sectors <= layout_.freeSectors() && (!best || file.sectors > best->sectors))
            best = &file;
    }
    return best;
}

void FlatBuild::run() {
    if (!prepare()) return;
    std::string spec = settings_.sourceSpec.untilBlank();
    noteUnlistedItems(session_.report(), sourceHostDirectory_, spec.substr(spec.rfind('\\') + 1),
                      false);
    for (const SourceFile& file : files_) {
        if (file.fitsEmpty) continue;
        session_.report().filesLeftOut.push_back(
            file.hostPath.empty() ? sourceDirectory_ + file.dosName : file.hostPath);
    }
    if (files_.empty()) {
        closeProgress();
        reportNoFileMatches(session_, interactive_, spec, sourceHostDirectory_);
        return;
    }
    session_.report().numberedSet = true;
    if (!startDisk()) {
        abandonDisk();
        closeProgress();
        return;
    }
    std::size_t next = 0;
    while (!stopped_) {
        if (session_.stopRequested()) {
            stopRequested();
            break;
        }
        const SourceFile* chosen = nullptr;
        if (!options_.bestFit) {
            while (next < files_.size() && files_[next].dealt()) ++next;
            if (next == files_.size()) break;
            chosen = &files_[next];
        } else {
            for (const SourceFile& file : files_)
                if (!file.dealt() && !file.fitsEmpty) file.markDealt();
            bool remaining = std::any_of(files_.begin(), files_.end(),
                                         [](const SourceFile& f) { return !f.dealt(); });
            if (!remaining) break;
            chosen = bestCandidate();
            if (!chosen) {
                // A fresh disk has room for every file that fits on an empty one.
                if (!finishDisk() || !startDisk()) break;
                continue;
            }
        }
        if (!chosen->fitsEmpty) {
            chosen->markDealt();
            continue;
        }
        if (chosen->sectors > layout_.freeSectors() || layout_.entriesUsed() >= kDirectoryEntries) {
            if (!finishDisk() || !startDisk()) break;
        }
        if (!placeFile(*chosen)) break;
        chosen->markDealt();
    }
    if (stopped_) {
        abandonDisk();
        closeProgress();
        return;
    }
    updateCells(true);
    finishDisk();
    closeProgress();
}

}  // namespace

void runFlatBuild(const BuildSettings& settings, const FlatBuildOptions& options,
                  BuildSession& session) {
    // Must come before the FlatBuild is made, because its constructor dereferences the density.
    if (options.density == nullptr) return;
    FlatBuild build(settings, options, session);
    build.run();
}
