/*
 * Puts a whole directory tree onto one MYDOS image. The tree is first read from the listings with
 * its sectors and directory entries counted, so that one that cannot fit is refused before a
 * source file is opened. The image is then laid out in memory, menu or DOS files first and the
 * folders and files after them by recursion over indices into the tree's flat folder list, and is
 * written out and named at the end. Notes, failures and the finished image go into the session's
 * report. The image step does not look at the tree's refusal, so its caller must.
 */
#include "dos2/mydos_tree.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>

#include "build/image_identity.h"
#include "build/image_path.h"
#include "build/image_writer.h"
#include "build/io_error.h"
#include "build/tree_image_name.h"
#include "build/unlisted_items.h"
#include "byteorder.h"
#include "dos2/dos2_layout.h"
#include "dos2/files_progress.h"
#include "frontend/listing.h"
#include "frontend/window.h"
#include "platform/dos_path.h"
#include "platform/dos_view.h"
#include "platform/host_file.h"

namespace {

// The name takes up to 12 bytes and the file size follows at byte 12. A full name such as
// "LONGNAME.TXT" therefore has no zero behind it, and the count has to stop at 12 by itself.
std::string entryNameOf(const std::uint8_t* entry) {
    std::size_t length = 0;
    while (length < 12 && entry[length] != 0) ++length;
    return std::string(reinterpret_cast<const char*>(entry), length);
}

/// The names in a listing of the data form (the parent entry left out).
template <class Take>
void eachListed(const std::string& spec, bool directories, const platform::DriveMap& drives,
                Take take) {
    std::size_t limit = directories ? kMaxDirectoryEntries : kMaxFileEntries;
    // One zeroed entry more than the limit, since a list ends with an entry whose first byte is
    // zero and a full one needs room for it.
    std::vector<std::uint8_t> area((limit + 1) * kEntrySize, 0);
    if (directories) {
        listDirectories('1', spec.c_str(), area, drives);
    } else {
        listFiles('1', spec.c_str(), area, drives);
    }
    for (std::size_t i = 0; i < countEntries(area); ++i) {
        const std::uint8_t* entry = area.data() + i * kEntrySize;
        if (entry[0] == '.') continue;  // the parent entry
        take(entryNameOf(entry), bytes::getLe32(entry + 12));
    }
}

// "Or more", because the count ends with the folder that passes the limit, and a single file adds
// at most one sector more than the room.
std::string tooLargeText(std::uint32_t needed, std::uint32_t room) {
    return "the tree does not fit on one image of this density: it needs " +
           std::to_string(needed) + " or more sectors, the disk has " + std::to_string(room) +
           " for it (a larger DENSITY, or SUBDIRS N for the source's own files on numbered"
           " images)";
}

}  // namespace

// Walks the tree with an index over `tree.folders`, which grows at its end while the loop runs.
// `room` must already be less the DOS or menu files' sectors, and `entries` is what these take in
// the root directory. A tree that cannot be built comes back early and incomplete, with `refusal`
// set.
MydosTree readMydosTree(const platform::DriveMap& drives, const std::string& sourceSpec,
                        std::uint32_t dataBytes, std::uint32_t room, std::uint32_t entries) {
    MydosTree tree;
    std::size_t slash = sourceSpec.find_last_of('\\');
    const std::string mask = slash == std::string::npos ? sourceSpec : sourceSpec.substr(slash + 1);
    MydosFolder source;
    source.dosPath = slash == std::string::npos ? std::string() : sourceSpec.substr(0, slash + 1);
    tree.folders.push_back(std::move(source));
    // Breadth first: every folder is read once; the walk is bounded by the
    // room of the disk, since each folder takes 8 sectors.
    for (std::size_t k = 0; k < tree.folders.size(); ++k) {
        // The user's mask holds for the source folder alone; every folder below it is listed with
        // "*.*". The folder is reached by its index throughout, because adding a child can move
        // the vector's elements and leave a reference dangling.
        const std::string spec = tree.folders[k].dosPath + (k == 0 ? mask : "*.*");
        std::optional<std::string> host = platform::dosToHostPath(drives, tree.folders[k].dosPath);
        tree.folders[k].hostPath = host.value_or(std::string());
        std::shared_ptr<const platform::DirectoryView> view;
        if (!tree.folders[k].hostPath.empty()) view = platform::dosView(tree.folders[k].hostPath);
        auto hostPathOf = [&](const std::string& dosName, bool directory) {
            const platform::DosEntry* item = view ? view->find(dosName) : nullptr;
            // An empty path is kept rather than refused here; placeFile() later reports such a
            // file as not found.
            if (!item || item->directory != directory) return std::string();
            return tree.folders[k].hostPath + "/" + item->hostName;
        };
        // The DOS or menu files share the root directory with the source's own entries. With
        // DOS.SYS and DUP.SYS there, `used` starts at 2; the other folders start at 0.
        std::uint32_t used = k == 0 ? entries : 0;
        std::vector<std::size_t> children;
        // The 4 in the length check is for the "\*.*" that the child's own search will add to its
        // path. Only the first path that is too long is named.
        eachListed(spec, true, drives, [&](const std::string& name, std::uint32_t) {
            // A DOS search path has room for 255 characters.
            if (tree.folders[k].dosPath.size() + name.size() + 4 > kPathFieldWidth &&
                tree.refusal.empty())
                tree.refusal = "the path " + tree.folders[k].dosPath + name +
                               "\\ is longer than DOS paths can be (" +
                               std::to_string(kPathFieldWidth) + " characters)";
            MydosFolder child;
            child.dosName = name;
            child.dosPath = tree.folders[k].dosPath + name + "\\";
            // The index is taken before the child is added, so it is the child's own place in the
            // list.
            children.push_back(tree.folders.size());
            tree.folders.push_back(std::move(child));
            tree.sectors += atarifs::dos2::kDirectorySectors;
            ++used;
        });
        tree.folders[k].folders = children;
        // A path that is too long ends the walk here, before the files are listed. Otherwise the
        // text about file size further down would be added to its refusal.
        if (!tree.refusal.empty()) return tree;
        eachListed(spec, false, drives, [&](const std::string& name, std::uint32_t size) {
            MydosSourceFile file;
            file.dosName = name;
            file.hostPath = hostPathOf(name, false);
            file.size = size;
            file.sectors = sectorsForLength(size, dataBytes);
            if (size >= kLargestFileBytes && tree.refusal.empty())
                tree.refusal =
                    file.hostPath.empty() ? tree.folders[k].dosPath + name : file.hostPath;
            // The cap keeps the sum from overflowing and still passes the limit: with a room of
            // 700, a file of 5000 sectors adds 701, which is enough to refuse the tree.
            tree.sectors += std::min<std::uint32_t>(file.sectors, room + 1);
            ++tree.fileCount;
            ++used;
            tree.folders[k].files.push_back(std::move(file));
        });
        // At this point a refusal can only be the path of the first file that is too large, so the
        // rest of the sentence is added to it.
        if (!tree.refusal.empty()) {
            tree.refusal += " is too large for a MYDOS disk (8,060,928 bytes or more)";
            return tree;
        }
        // Folders and files count alike, since each takes one directory entry.
        if (used > kDirectoryEntries) {
            tree.refusal = tree.folders[k].dosPath + " holds " + std::to_string(used) +
                           " entries; a MYDOS directory takes " + std::to_string(kDirectoryEntries);
            tree.crowdedFolder = tree.folders[k].dosPath;
            return tree;
        }
        if (tree.sectors > room) {
            tree.refusal = tooLargeText(tree.sectors, room);
            return tree;
        }
    }
    return tree;
}

namespace {

// Builds one image in memory and hands it to the writer as a whole. The tree, the parts and the
// progress function are held by reference and must outlive the object.
class MydosImageBuild {
  public:
    MydosImageBuild(const MydosTree& tree, const MydosImageParts& parts, BuildSession& session,
                    ScreenSet set,
                    const std::function<void(const std::string&, std::uint32_t)>& progress)
        : tree_(tree), parts_(parts), session_(session), set_(set), progress_(progress) {}

    bool run(const std::string& hostPath);

  private:
    bool placeFolder(std::size_t folder, std::size_t directory);
    bool placeFile(const MydosFolder& folder, const MydosSourceFile& file);
    void noRoom();

    const MydosTree& tree_;
    const MydosImageParts& parts_;
    BuildSession& session_;
    const ScreenSet set_;
    const std::function<void(const std::string&, std::uint32_t)>& progress_;
    DiskImage image_;
    Dos2Layout layout_;
    // The file that has the image's name before the build, if there is one; it is how placeFile()
    // recognizes an earlier image among the sources.
    std::optional<HostFileId> imageId_;
    std::vector<std::uint8_t> buffer_;
    // The files on the image, for the report: run() sets it for the menu or DOS files and
    // placeFile() adds one for each source file placed. Folders are not counted.
    std::uint32_t files_ = 0;
};

// The tree's count leaves out the DOS files, so their sectors are added back before it is set
// against the whole capacity: 600 sectors of tree and 40 of DOS files are reported as 640.
void MydosImageBuild::noRoom() {
    showIoError(session_, set_, ioerror::kAllocationError);
    session_.report().notes.push_back(
        tooLargeText(tree_.sectors + (parts_.dosFiles ? parts_.dosFiles->sectors : 0),
                     layoutGeometry(DosKind::MyDos, *parts_.density).capacity));
}

// Returns true also for a file that is passed over, so that the build goes on; false ends the
// whole build. The caller must have entered the directory that gets the entry.
bool MydosImageBuild::placeFile(const MydosFolder& folder, const MydosSourceFile& file) {
    const std::string dosPath = folder.dosPath + file.dosName;
    // An image of an earlier run in the source, which this image replaces,
    // is no source of the build.
    if (imageId_ && !file.hostPath.empty() && hostFileId(file.hostPath) == imageId_) {
        noteReplacedByImage(session_.report(), file.hostPath);
        return true;
    }
    // Called before the file is opened, so the window already names the file when opening or
    // reading it fails.
    if (progress_) progress_(dosPath, file.sectors);
    std::string reason = "not found";
    std::unique_ptr<platform::HostFile> source;
    if (!file.hostPath.empty())
        source = platform::HostFile::open(file.hostPath, platform::HostFile::Mode::Read, reason);
    if (!source) {
        showSourceFileError(session_, set_, ioerror::kOpening, dosPath, file.hostPath, reason);
        return false;
    }
    // The listed size is binding, because the sectors were counted from it. A file that has become
    // shorter since then gives a short read and ends the build.
    buffer_.resize(file.size);
    // Cleared first, so that a failed read does not report an older error. The value is saved
    // before close(), which may change it; a short read without an error leaves 0.
    errno = 0;
    std::optional<std::size_t> got = source->read(buffer_.data(), file.size);
    int readError = got ? 0 : errno;
    source->close();
    if (!got || *got != file.size) {
        showSourceFileError(session_, set_, ioerror::kReading, dosPath, file.hostPath,
                            sourceReadReason(readError));
        return false;
    }
    if (parts_.menu)
        noteMenuCollisions(session_.report(), file.hostPath.empty() ? dosPath : file.hostPath,
                           buffer_);
    std::uint32_t start = 0;
    // The chain comes before the entry, since the entry needs the start sector that writing the
    // chain returns.
    if (file.sectors > layout_.freeSectors() ||
        layout_.writeFileChain(buffer_, file.sectors, start) != LayoutStatus::Ok) {
        noRoom();
        return false;
    }
    layout_.addEntry(atariNameOf(file.dosName), file.sectors, start);
    ++files_;
    return true;
}

// A folder's folders first (each takes its directory sectors as its entry
// is made), then its files, then what lies in each of its folders.
bool MydosImageBuild::placeFolder(std::size_t folder, std::size_t directory) {
    // `folder` is an index into the tree and `directory` the layout's number of the same folder on
    // the disk; both are 0 for the source. With folders A and B in the source, the root gets A, B
    // and its own files, then all of A is placed, then all of B.
    const MydosFolder& here = tree_.folders[folder];
    // Runs parallel to `here.folders`: the number at position i belongs to the child at position
    // i, which the recursion below relies on.
    std::vector<std::size_t> made;
    for (std::size_t child : here.folders) {
        layout_.enterDirectory(directory);
        std::optional<std::size_t> id =
            layout_.addSubdirectory(atariNameOf(tree_.folders[child].dosName));
        if (!id) {
            noRoom();
            return false;
        }
        made.push_back(*id);
    }
    for (const MydosSourceFile& file : here.files) {
        // A stop leaves without a message or a mark in the report; run() asks again and marks the
        // report as failed.
        if (session_.stopRequested()) return false;
        layout_.enterDirectory(directory);
        if (!placeFile(here, file)) return false;
    }
    for (std::size_t i = 0; i < here.folders.size(); ++i)
        if (!placeFolder(here.folders[i], made[i])) return false;
    return true;
}

// Every failure after the writer has begun is recorded as an unfinished image. Those before the
// commit also discard the writer, so nothing appears under the image's name.
bool MydosImageBuild::run(const std::string& hostPath) {
    BuildReport& report = session_.report();
    // Taken before the build replaces the file, while the old image can still be identified.
    imageId_ = hostFileId(hostPath);
    // The file first: a destination that cannot take it ends the build
    // before a source file is read. The image gets its name only when it
    // is whole.
    ImageWriter writer;
    hostfile::Status begun = writer.begin(hostPath);
    if (!begun) {
        report.notes.push_back("cannot create the image " + hostPath + ": " + begun.reason());
        showIoError(session_, set_, ioerror::kDriveFull, begun.reason());
        return false;
    }
    image_ = DiskImage(*parts_.density, parts_.kind);
    layout_.beginLayout(DosKind::MyDos, image_);
    // A copy, because the parts are constant and a menu build gets its boot sectors from
    // writeMenuFile().
    BootArea boot = parts_.boot;
    if (parts_.menu) {
        if (writeMenuFile(layout_, parts_.menuName, 0, *parts_.density, boot) != LayoutStatus::Ok) {
            noRoom();
            writer.discard();
            report.unfinishedImage = hostPath;
            return false;
        }
        files_ = 1;
    }
    // The boot area fills sectors 1 to 3 with 128 bytes each, so sector 2 gets bytes 128 to 255.
    // This has to follow the menu step, which fills `boot`.
    for (std::uint32_t s = 1; s <= 3; ++s)
        std::memcpy(image_.sector(s).data(), boot.data() + (s - 1) * 128, 128);
    // These must precede the tree, because DOS.SYS and DUP.SYS belong in entries 0 and 1 of the
    // root directory.
    if (parts_.dosFiles) {
        if (writeDosSystemFiles(layout_, *parts_.dosFiles, parts_.density->dataBytes) !=
            LayoutStatus::Ok) {
            noRoom();
            writer.discard();
            report.unfinishedImage = hostPath;
            return false;
        }
        files_ = parts_.dosFiles->withDup ? 2 : 1;
    }
    if (!placeFolder(0, 0)) {
        if (session_.stopRequested()) report.failed = true;
        writer.discard();
        report.unfinishedImage = hostPath;
        return false;
    }
    // The layout has to be finished before the bytes go out, as the whole image, header included,
    // is written in one piece.
    layout_.finishLayout();
    std::span<const std::uint8_t> bytes = image_.bytes();
    writer.write(bytes.data(), bytes.size());
    hostfile::Status committed = writer.commit();
    if (!committed) {
        report.unfinishedImage = hostPath;
        showIoError(session_, set_, ioerror::kWritingError, committed.reason());
        return false;
    }
    report.images.push_back({hostPath, files_, layout_.freeSectors()});
    report.lastImageNumber = 1;
    return true;
}

}  // namespace

bool buildMydosImage(
    const MydosTree& tree, const MydosImageParts& parts, const std::string& hostPath,
    BuildSession& session, ScreenSet set,
    const std::function<void(const std::string& dosPath, std::uint32_t sectors)>& progress) {
    // Folder 0 is the source and the recursion starts there, so a tree without folders cannot be
    // built.
    if (!parts.density || tree.folders.empty()) return false;
    MydosImageBuild build(tree, parts, session, set, progress);
    return build.run(hostPath);
}

namespace {

// The progress window of an interactive run: the image's name, the file
// being read and a bar over the sectors.
class TreeProgressWindow {
  public:
    // A total of at least 1 keeps the bar's division valid. Without an interactive run, or when
    // the window's record is missing, `record_` stays null and the methods do nothing.
    TreeProgressWindow(BuildSession& session, bool interactive, std::uint32_t total)
        : session_(session), total_(std::max<std::uint32_t>(1, total)) {
        if (interactive) record_ = openFilesWindow(session_.screen());
    }
    // Closing here takes the window down on whichever path the build ends.
    ~TreeProgressWindow() {
        if (record_) session_.screen().screenCommand(*record_, 'C');
    }
    TreeProgressWindow(const TreeProgressWindow&) = delete;
    TreeProgressWindow& operator=(const TreeProgressWindow&) = delete;

    void image(const std::string& name) {
        if (!record_) return;
        putFieldText(record_->fields[1], name);
        session_.screen().screenCommand(*record_, 'F');
    }
    // The bar shows the share of sectors in 32 cells: 100 of 400 sectors fill 8. The product is
    // taken in 64 bits so that it cannot overflow. A path without a backslash is shown whole,
    // since the failed search plus one gives position 0.
    void file(const std::string& dosPath, std::uint32_t sectors) {
        if (!record_) return;
        done_ += sectors;
        putFieldText(record_->fields[2],
                     "Processing file: " + dosPath.substr(dosPath.find_last_of('\\') + 1));
        showBarCells(
            session_.screen(), *record_,
            std::min<std::size_t>(
                filesprogress::kCells,
                static_cast<std::size_t>(std::uint64_t{done_} * filesprogress::kCells / total_)));
    }

  private:
    BuildSession& session_;
    ScreenRecord* record_ = nullptr;
    const std::uint32_t total_;
    std::uint32_t done_ = 0;
};

// "GAMES" padded with three blanks becomes "GAMES"; a name of blanks alone becomes empty, because
// the failed search plus one is 0.
std::string trimmedName(const std::array<char, 8>& name) {
    std::string text(name.begin(), name.end());
    return text.substr(0, text.find_last_not_of(' ') + 1);
}

void refuseTree(BuildSession& session, bool interactive, const MydosTree& tree) {
    session.report().failed = true;
    if (!interactive) {
        session.report().notes.push_back(tree.refusal + "; no image written");
        return;
    }
    std::vector<std::string> lines = {
        "The tree does not fit on ONE disk", "image; no image written.",
        "Take a larger density, or answer N", "to the subdirectories question."};
    // A crowded folder gets its own text, as a larger density would not give its directory more
    // entries.
    if (!tree.crowdedFolder.empty())
        lines = {"More than 64 entries in", endOfText(tree.crowdedFolder, 40), "no image written.",
                 ""};
    runMessageWindow(session.screen(), ScreenSet::Destination, "NOIMAGE", lines);
}

}  // namespace

// Settles everything that can refuse the build before the image is begun: DOS files, tree, boot
// area, destination, and last a clash between the image and a source file.
void runMydosTreeBuild(const BuildSettings& settings, const FlatBuildOptions& options,
                       BuildSession& session) {
    if (!options.density) return;
    const bool interactive = settings.commandLine == 0;
    const DensitySpec& density = *options.density;
    const ContainerKind kind = containerKindOf(settings.imageKind);
    const std::string spec = settings.sourceSpec.untilBlank();
    const std::string dosFolder = dosFolderPath(settings.dosFilePath.trimmed(), options.dosLetter);

    MydosImageParts parts;
    parts.density = &density;
    parts.kind = kind;
    // `parts` keeps only a pointer to this, so it has to live until the image is built.
    DosSystemFiles dosFiles;
    std::uint32_t room = layoutGeometry(DosKind::MyDos, density).capacity;
    std::uint32_t dosEntries = 0;
    if (options.writeDosFiles) {
        DosFileFailure failure = measureDosFiles(session.drives(), dosFolder, options.writeDupSys,
                                                 density.dataBytes, dosFiles);
        if (failure.status != DosFileStatus::Ok) {
            reportDosFileFailure(session, failure);
            return;
        }
        // Stops at zero instead of wrapping: 720 sectors of DOS files in a room of 700 would
        // otherwise leave more than four billion. With no room left, the first folder or file
        // sector refuses the tree.
        room = dosFiles.sectors >= room ? 0 : room - dosFiles.sectors;
        dosEntries = dosFiles.withDup ? 2 : 1;
        parts.dosFiles = &dosFiles;
    }
    if (options.menu) {
        const std::uint32_t menu = menuFileSectors(density.dataBytes);
        room = menu >= room ? 0 : room - menu;
        dosEntries = 1;
        parts.menu = true;
    }

    MydosTree tree = readMydosTree(session.drives(), spec, density.dataBytes, room, dosEntries);
    const MydosFolder& source = tree.folders.front();
    if (source.files.empty() && source.folders.empty()) {
        reportNoFileMatches(session, interactive, spec, source.hostPath);
        return;
    }
    if (!tree.refusal.empty()) {
        refuseTree(session, interactive, tree);
        return;
    }
    std::vector<std::string> sources;
    // Collects the host paths from every folder for the clash check below, and notes on the way
    // what the listings did not take in.
    for (const MydosFolder& folder : tree.folders) {
        if (std::string reason = unreadableReason(folder.hostPath);
            &folder != &tree.folders.front() && !reason.empty())
            session.report().notes.push_back(
                "left out: the files of " +
                (folder.hostPath.empty() ? folder.dosPath : folder.hostPath) + " (" + reason + ")");
        noteUnlistedItems(
            session.report(), folder.hostPath,
            &folder == &tree.folders.front() ? spec.substr(spec.rfind('\\') + 1) : "*.*", true);
        for (const MydosSourceFile& file : folder.files) sources.push_back(file.hostPath);
    }
    // Read only once the tree is known to fit, so an empty or refused source is reported first. A
    // menu build skips it, as its boot sectors come with the menu file.
    if (!options.menu) {
        DosFileStatus boot = loadBootArea(session.drives(), dosFolder, parts.boot);
        if (!bootAreaUsable(session, boot, dosFolder, options.writeDosFiles)) return;
    }

    // The image is named as IMAGE, or in a directory after the source
    // directory, as a SpartaDOS whole-tree image is after its volume.
    const std::string fileName = trimmedName(imageVolumeName(defaultVolumeName(spec), spec)) + "." +
                                 std::string(imageExtension(kind));
    const std::string hostPath = imageHostPath(settings, session.drives(), fileName, 1);
    parts.menuName = std::filesystem::path(hostPath).stem().string();
    // Without a host path there is nothing to create, so the note names the destination as the
    // settings give it.
    if (hostPath.empty()) {
        std::string shown = buildImagePath(settings, fileName, 1, true);
        session.report().notes.push_back("cannot create the image " + shown +
                                         ": the destination is not found");
        showIoError(session, ScreenSet::Destination, ioerror::kDriveFull);
        return;
    }
    // There is just one image, so the same path answers for any number asked.
    if (std::optional<std::string> clash =
            imagePathOverSource(sources, kind, 1, [&](std::uint32_t) { return hostPath; })) {
        session.report().failed = true;
        reportImageOverSource(session, ScreenSet::Destination, interactive, *clash);
        return;
    }
    std::error_code error;
    // The form with an error code does not throw: a target that does not exist yet simply counts
    // as no directory.
    session.report().numberedSet =
        !interactive && !std::filesystem::is_directory(settings.imageTarget.trimmed(), error);

    TreeProgressWindow progress(session, interactive, tree.sectors);
    progress.image(fileName);
    // The result can be dropped, because the build has already put its outcome into the session.
    buildMydosImage(tree, parts, hostPath, session, ScreenSet::Destination,
                    [&](const std::string& dosPath, std::uint32_t sectors) {
                        progress.file(dosPath, sectors);
                    });
}
