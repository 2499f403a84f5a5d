#include "commands.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <unordered_map>

#include "filesystems/allocation_fix.h"
#include "filesystems/dos3.h"
#include "filesystems/paths.h"
#include "filesystems/writer.h"
#include "format_table.h"
#include "host_tree.h"
#include "hostfile/host_file.h"
#include "listing.h"
#include "lookup.h"
#include "menu_disk.h"
#include "names.h"

namespace unpak {

namespace {

std::string noRoom(std::uint64_t needed, std::uint64_t available) {
    return "no room: " + std::to_string(needed) + " sectors needed, " + std::to_string(available) +
           " free";
}

// An empty directory gives the bare name, so paths in the main directory carry no leading slash. A
// slash already at the end is not doubled: "GAMES/" and "CHESS" give "GAMES/CHESS".
std::string joinPath(const std::string& directory, const std::string& name) {
    if (directory.empty()) return name;
    return directory.back() == '/' ? directory + name : directory + "/" + name;
}

/// One change of an image: the editor over a copy of its sectors, the lines
/// to print once the image is written, and the first error.
class Change {
  public:
    // The free sectors are counted here, so a Change has to be built before the editor makes its
    // first change. Otherwise refused() would report too little as used.
    Change(const Options& options, atarifs::Editor& editor, const atarifs::Volume& before,
           std::ostream& err)
        : options_(options),
          editor_(editor),
          before_(before),
          err_(err),
          initialFree_(editor.freeSectors()) {}

    // A mode not listed returns false with no message of its own, which changeImage() turns into
    // exit status 1.
    bool run() {
        switch (options_.mode) {
            case Options::Mode::kAdd:
                return add();
            case Options::Mode::kDelete:
                return remove();
            case Options::Mode::kRename:
                return rename();
            case Options::Mode::kMakeDirectory:
                return makeDirectory();
            default:
                return false;
        }
    }

    // One line for each finished step. changeImage() prints them after the save, so a run that
    // fails late does not claim work that never reached the file.
    const std::vector<std::string>& done() const { return done_; }

  private:
    // Returns false in every case, so a check can report and leave in one return statement. The
    // text is printed as given; callers escape names that need it.
    bool error(const std::string& text) {
        err_ << "unpak: " << options_.image << ": " << text << "\n";
        return false;
    }

    /// The editor's refusal of the operation on `path`. Room is counted for
    /// the whole run: what the run has taken so far and what this step needs.
    bool refused(const std::string& path, const atarifs::Status& status) {
        // With 100 sectors free at the start and 30 taken so far, a step that needs 80 reports 110
        // needed and 100 free. The min() keeps the unsigned subtraction from wrapping when the run
        // has freed more than it took.
        if (status.kind == atarifs::ErrorKind::kNoRoom) {
            const std::uint64_t used = initialFree_ - std::min(initialFree_, editor_.freeSectors());
            return error(noRoom(used + status.needed, initialFree_));
        }
        if (status.kind == atarifs::ErrorKind::kDirectoryFull) {
            // The full directory is the one that holds the path, not the path itself:
            // "GAMES/CHESS" reports GAMES, and a path without a slash reports the main directory.
            const std::string::size_type slash = path.rfind('/');
            return error((slash == std::string::npos ? std::string("main directory")
                                                     : escaped(path.substr(0, slash))) +
                         ": " + escaped(status.message));
        }
        return error(escaped(status.message));
    }

    std::uint32_t newDirectorySectors(std::size_t entries) const {
        // SpartaDOS directories are sized in bytes like files, 23 for each entry and 23 more for
        // the header record. Five entries make 23 * 6 = 138 bytes, and an empty directory still
        // takes 23.
        if (editor_.kind() == atarifs::Kind::kSparta)
            return editor_.sectorsFor(23 * (static_cast<std::uint64_t>(entries) + 1));
        return 8;  // MYDOS: a directory is 8 sectors
    }

    bool add() {
        const std::string& into = options_.into;
        atarifs::EntryInfo target;
        atarifs::Status status = editor_.info(into, target);
        if (!status) return refused(into, status);
        if (!target.directory) return error(escaped(into) + ": not a directory");

        const std::uint64_t limit = static_cast<std::uint64_t>(editor_.totalSectors()) * 512;
        // Aliases are numbered past the names already on the image.
        const StoredNames stored = [&](const std::string& directory) {
            std::vector<atarifs::EntryInfo> entries;
            std::vector<std::string> names;
            if (editor_.list(joinPath(into, directory), entries))
                for (const atarifs::EntryInfo& entry : entries) names.push_back(entry.name);
            return names;
        };
        HostTree tree = readHostTree(options_.names, editor_.hasDirectories(), limit, stored);
        for (const std::string& note : tree.notes) err_ << "unpak: note: " << note << "\n";
        for (const std::string& line : tree.errors) error(line);
        if (!tree.errors.empty()) return false;

        // Everything is checked before the first change: names, what is
        // there already, and the room the whole run needs.
        std::unordered_map<std::string, const HostItem*> targets;
        std::unordered_map<std::string, std::size_t> children, newEntries;
        std::uint64_t needed = 0, freed = 0;
        // Each item's path on the image, and whether an entry of that path
        // is there already.
        std::vector<std::string> paths;
        std::vector<bool> present;
        paths.reserve(tree.items.size());
        present.reserve(tree.items.size());
        for (const HostItem& item : tree.items) {
            const std::string& path = paths.emplace_back(joinPath(into, item.atariPath));
            const auto [it, fresh] = targets.emplace(atarifs::capitals(path), &item);
            if (!fresh)
                return error(item.hostPath + " and " + it->second->hostPath + " both become " +
                             path);
            const std::string name = path.substr(path.rfind('/') + 1);
            if (!atarifs::isAtariName(name))
                return error(item.hostPath + ": " + escaped(name) +
                             " is a name the DOS cannot hold");
            const std::string parent = path.find('/') == std::string::npos
                                           ? std::string()
                                           : atarifs::capitals(path.substr(0, path.rfind('/')));
            ++children[parent];
            atarifs::EntryInfo there;
            present.push_back(static_cast<bool>(editor_.info(path, there)));
            if (present.back()) {
                if (there.directory != item.directory)
                    return error(path + ": exists on the image as a " +
                                 (there.directory ? "directory" : "file"));
                if (!item.directory && !options_.force)
                    return error(path + ": exists on the image; not replaced (use -f)");
                if (!item.directory) freed += there.sectors;
                continue;
            }
            ++newEntries[parent];
            if (!item.directory) needed += editor_.sectorsFor(item.size);
        }
        // Directories on the image that grow by the new entries.
        for (const auto& [parent, count] : newEntries) {
            atarifs::EntryInfo there;
            if (editor_.info(parent, there) && there.directory)
                needed += editor_.growthFor(parent, count);
        }
        for (std::size_t k = 0; k < tree.items.size(); ++k)
            if (tree.items[k].directory && !present[k])
                needed += newDirectorySectors(children[atarifs::capitals(paths[k])]);
        if (needed > freed + editor_.freeSectors() || tree.unread)
            return error(noRoom(needed - std::min(needed, freed), editor_.freeSectors()));

        for (std::size_t k = 0; k < tree.items.size(); ++k) {
            const HostItem& item = tree.items[k];
            const std::string& path = paths[k];
            const atarifs::Date date = atarifs::dateFromHostTime(item.modified);
            if (item.directory) {
                if (present[k]) continue;
                status = editor_.makeDirectory(path, date);
            } else {
                atarifs::AddOptions add;
                add.date = date;
                add.overwrite = options_.force;
                status = editor_.addFile(path, item.bytes, add);
            }
            if (!status) return refused(path, status);
            done_.push_back("added " + atarifs::capitals(path));
        }
        return true;
    }

    bool remove() {
        std::vector<std::size_t> files, directories;
        for (const std::string& name : options_.names) {
            const std::vector<std::size_t> found = findMatching(before_, name);
            if (found.empty()) return error(escaped(name) + ": no such file or directory");
            for (const std::size_t node : found) {
                auto& list = before_.node(node).directory ? directories : files;
                if (std::find(list.begin(), list.end(), node) == list.end()) list.push_back(node);
            }
        }
        // What directories hold goes first, and deeper directories before
        // those above them (a node's parent has a lower index).
        std::sort(directories.begin(), directories.end(), std::greater<>());
        for (const std::size_t node : files) {
            const atarifs::Status status = editor_.deleteFile(editorPath(before_, node));
            if (!status) return refused(before_.path(node), status);
            done_.push_back("deleted " + listedPath(before_, node));
        }
        for (const std::size_t node : directories) {
            const atarifs::Status status = editor_.removeDirectory(editorPath(before_, node));
            if (!status) return refused(before_.path(node), status);
            done_.push_back("deleted " + listedPath(before_, node) + "/");
        }
        return true;
    }

    bool rename() {
        const std::string& from = options_.names[0];
        const std::string& to = options_.names[1];
        if (to.find('/') != std::string::npos)
            return error(to + ": the new name is a name, not a path");
        const std::size_t node = findNode(before_, from);
        if (node == kNotFound || node == atarifs::Volume::kRoot)
            return error(escaped(from) + ": no such file or directory");
        if (!atarifs::isAtariName(to)) return error(escaped(to) + ": a name the DOS cannot hold");
        const atarifs::Status status = editor_.rename(editorPath(before_, node), to);
        if (!status) return refused(before_.path(node), status);
        done_.push_back("renamed " + listedPath(before_, node) + " to " + atarifs::capitals(to));
        return true;
    }

    bool makeDirectory() {
        // A directory as the listing shows it ("GAMES/") is the same path.
        std::string path = options_.names[0];
        while (!path.empty() && path.back() == '/') path.pop_back();
        if (!editor_.hasDirectories())
            return error("this DOS has no directories (MYDOS and SpartaDOS have)");
        const std::string name = path.substr(path.rfind('/') + 1);
        if (!atarifs::isAtariName(name))
            return error(escaped(name) + ": a name the DOS cannot hold");
        // No host file stands behind this directory, so it gets the current time, where add() uses
        // the host item's modification time.
        const atarifs::Status status =
            editor_.makeDirectory(path, atarifs::dateFromHostTime(std::time(nullptr)));
        if (!status) return refused(path, status);
        done_.push_back("made " + atarifs::capitals(path) + "/");
        return true;
    }

    // The four references are borrowed from changeImage() and have to outlive this object.
    const Options& options_;
    atarifs::Editor& editor_;
    // Filled for -d and -r alone. For -a and -m it is an empty volume, so add() and
    // makeDirectory() have to ask the editor instead.
    const atarifs::Volume& before_;
    std::ostream& err_;
    // The baseline for the room messages in refused(), fixed while the editor's own count moves
    // with each step.
    const std::uint32_t initialFree_;
    std::vector<std::string> done_;
};

/// Says that `others` other names of the replaced image keep the old disk.
void noteOtherHardLinks(const Options& options, std::uint64_t others, std::ostream& err) {
    if (others > 0)
        err << "unpak: " << options.image << ": " << others
            << (others == 1 ? " other hard link keeps" : " other hard links keep")
            << " the image as it was\n";
}

/// Writes the changed image over its file; false when it could not be
/// written (said on `err`, the file as it was). The other names of a file
/// with hard links keep the old disk: said too, once the image is written.
/// A partition of a hard disk is written in place, which its links see.
bool saveImage(const Options& options, diskimage::DiskStore& image, std::ostream& err) {
    std::uint64_t others = 0;
    if (image.replacesFile()) hostfile::otherHardLinks(options.image, others);
    std::string error;
    if (!image.save(error)) {
        err << "unpak: " << options.image << ": not changed: " << error << "\n";
        return false;
    }
    noteOtherHardLinks(options, others, err);
    return true;
}

/// The bytes of every file of `volume`, by path, and whether each read
/// whole.
std::vector<std::pair<std::string, atarifs::FileData>> everyFile(const atarifs::Volume& volume) {
    std::vector<std::pair<std::string, atarifs::FileData>> files;
    for (std::size_t i = 0; i < volume.nodes().size(); ++i)
        if (i != atarifs::Volume::kRoot && !volume.node(i).directory)
            files.emplace_back(volume.path(i), volume.readFile(i));
    return files;
}

bool sameFiles(const std::vector<std::pair<std::string, atarifs::FileData>>& a,
               const std::vector<std::pair<std::string, atarifs::FileData>>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].first != b[i].first || a[i].second.bytes != b[i].second.bytes ||
            a[i].second.complete != b[i].second.complete)
            return false;
    return true;
}

/// Reads the system files of a bootable disk from `folder`, each name
/// found in either case.
bool readBootFiles(const std::string& folder, atarifs::BootFiles& files, std::string& error) {
    struct Wanted {
        const char* name;
        std::vector<std::uint8_t>* bytes;
        bool required;
    };
    // The names are in capitals because they are looked up among capitalised keys. A missing
    // DUP.SYS is passed over and leaves its bytes as they were; a missing BOOTCODE or DOS.SYS ends
    // the read.
    const Wanted wanted[] = {{"BOOTCODE", &files.bootCode, true},
                             {"DOS.SYS", &files.dosSys, true},
                             {"DUP.SYS", &files.dupSys, false}};
    std::error_code ec;
    std::unordered_map<std::string, std::string> present;
    // Maps the capitalised name to the spelling on the host, so "dos.sys" is found as DOS.SYS. If
    // both spellings exist, emplace() keeps the one the directory gives first, and that order is
    // not specified.
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        present.emplace(atarifs::capitals(entry.path().filename().string()),
                        entry.path().filename().string());
    if (ec) {
        error = folder + ": " + ec.message();
        return false;
    }
    for (const Wanted& w : wanted) {
        const auto it = present.find(w.name);
        if (it == present.end()) {
            if (!w.required) continue;
            error = joinPath(folder, w.name) + ": no such file";
            return false;
        }
        // Opens the file by its spelling on the host, since a case-sensitive file system would not
        // find it under the capitals.
        const std::string path = joinPath(folder, it->second);
        const hostfile::Status status = hostfile::readWhole(path, *w.bytes, 16u << 20);
        if (!status) {
            error = path + ": " + status.reason();
            return false;
        }
    }
    return true;
}

/// -d on a disk the editor refuses for its damage: allowed when the damage
/// lies in the chains of the files deleted (they cross another file, loop,
/// leave the disk), which --fix refuses to mend while they are there. Only
/// their directory entries go; no sector is freed, since a damaged chain
/// may run through another file's sectors, and the free map is left to
/// --fix, which then mends it from the files that remain. Gives the exit
/// status, or -1 when the damage lies elsewhere (the caller refuses as for
/// any change).
int deleteDamaged(const Options& options, diskimage::DiskStore& image,
                  const atarifs::Volume& before, std::ostream& out, std::ostream& err) {
    auto fail = [&](const std::string& text) {
        err << "unpak: " << options.image << ": " << text << "\n";
        return 1;
    };
    atarifs::Disk& disk = image.disk();
    // Damage --fix can mend alone is mended first, as for any change.
    atarifs::Disk probe = atarifs::Disk::copyOf(disk);
    if (atarifs::fixAllocation(probe).refusals.empty()) return -1;
    std::vector<std::size_t> files;
    for (const std::string& name : options.names) {
        const std::vector<std::size_t> found = findMatching(before, name);
        if (found.empty()) return fail(escaped(name) + ": no such file or directory");
        for (const std::size_t node : found) {
            if (before.node(node).directory) return -1;
            if (std::find(files.begin(), files.end(), node) == files.end()) files.push_back(node);
        }
    }
    atarifs::Disk changed = atarifs::Disk::copyOf(disk);
    for (const std::size_t node : files) {
        const atarifs::Status status = atarifs::Editor::forgetFile(changed, editorPath(before, node));
        if (!status) return fail(escaped(status.message) + "; not changed");
    }
    // What remains must be whole and mendable, and read as it did.
    atarifs::Disk mended = atarifs::Disk::copyOf(changed);
    if (!atarifs::fixAllocation(mended).refusals.empty()) return -1;
    std::vector<std::pair<std::string, atarifs::FileData>> kept;
    for (auto& file : everyFile(before)) {
        const bool deleted = std::any_of(files.begin(), files.end(), [&](std::size_t node) {
            return before.path(node) == file.first;
        });
        if (!deleted) kept.push_back(std::move(file));
    }
    if (!sameFiles(kept, everyFile(atarifs::readVolume(mended)))) return -1;
    for (std::uint32_t s = 1; s <= disk.sectorCount(); ++s) {
        const auto from = changed.sector(s);
        std::copy(from.begin(), from.end(), disk.writableSector(s).begin());
    }
    if (!saveImage(options, image, err)) return 1;
    for (const std::size_t node : files)
        out << listedPath(before, node) << ": deleted; its sectors are left to unpak --fix\n";
    return 0;
}

}  // namespace

// Returns true with the lock held through fd_, or without one where the file system has no locks.
// False means that the image could not be opened or its identity could not be read. The lock is
// advisory: it holds back just those programs that call flock() too.
bool ImageLock::take(const std::string& path, std::string& error,
                     const std::function<void()>& waiting) {
    bool said = false;
    // The lock is on a file, the image a name: a run that replaced the
    // image while this one waited leaves the lock on a file that is no
    // longer the image, and the new one is locked in its turn.
    for (;;) {
        const hostfile::Status status = hostfile::openRead(fd_, path, AT_FDCWD);
        if (!status) {
            error = status.reason();
            return false;
        }
        // The first try does not block, so waiting() is called only when another holder is in the
        // way. said keeps that to one call, however many rounds the loop takes.
        int locked = ::flock(fd_.get(), LOCK_EX | LOCK_NB);
        if (locked != 0 && errno == EWOULDBLOCK) {
            // A mount holds its image until it is unmounted: a wait without
            // a word would look like a hang.
            if (!said && waiting) waiting();
            said = true;
            do {
                // A signal can interrupt the blocking call with EINTR. That is not a refusal, so
                // the wait starts again.
                locked = ::flock(fd_.get(), LOCK_EX);
            } while (locked != 0 && errno == EINTR);
        }
        // A file system that keeps no locks leaves the change to go on as
        // it did without them.
        if (locked != 0) return true;
        // Compared after the lock is held, because the name can move to another file during the
        // wait. If this run locked inode 10 and the name now leads to inode 11, the loop opens and
        // locks 11. The device is compared as well, since inode numbers are unique only within one
        // device.
        struct stat held, named;
        if (::fstat(fd_.get(), &held) != 0 || ::stat(path.c_str(), &named) != 0) {
            error = std::strerror(errno);
            return false;
        }
        if (held.st_dev == named.st_dev && held.st_ino == named.st_ino) return true;
    }
}

int changeImage(const Options& options, diskimage::DiskStore& image, std::ostream& out,
                std::ostream& err) {
    auto fail = [&](const std::string& text) {
        err << "unpak: " << options.image << ": " << text << "\n";
        return 1;
    };
    // The editor changes the loaded image's own sectors, which save() writes.
    atarifs::Disk& disk = image.disk();
    // -d and -r find their entries in the volume as listed; -a and -m go
    // by the editor alone.
    const bool byListing =
        options.mode == Options::Mode::kDelete || options.mode == Options::Mode::kRename;
    const atarifs::Volume before = byListing ? atarifs::readVolume(disk) : atarifs::Volume();
    atarifs::Status status;
    const std::unique_ptr<atarifs::Editor> editor =
        byListing ? atarifs::Editor::open(disk, before, status)
                  : atarifs::Editor::open(disk, status);
    if (!editor) {
        if (status.kind == atarifs::ErrorKind::kDamaged && options.mode == Options::Mode::kDelete &&
            disk.missingSectors() == 0) {
            const int deleted = deleteDamaged(options, image, before, out, err);
            if (deleted >= 0) return deleted;
        }
        if (status.kind == atarifs::ErrorKind::kDamaged) {
            const std::size_t n = status.problems.size();
            return fail("the file system has " + std::to_string(n) +
                        (n == 1 ? " problem" : " problems") + "; not changed (see unpak -c)");
        }
        return fail(escaped(status.message) + "; not changed");
    }
    Change change(options, *editor, before, err);
    if (!change.run()) return 1;
    // The image is written only as a file system the readers find whole.
    const std::vector<atarifs::Problem> problems = editor->check();
    if (!problems.empty())
        return fail("the change would leave a problem (" + escaped(atarifs::describe(problems[0])) +
                    "); not changed");
    if (!saveImage(options, image, err)) return 1;
    for (const std::string& line : change.done()) out << line << "\n";
    out << options.image << ": "
        << summaryLine(editor->kind(), disk.sectorCount(), disk.sectorSize(), editor->freeSectors())
        << "\n";
    return 0;
}

int fixImage(const Options& options, diskimage::DiskStore& image, std::ostream& out,
             std::ostream& err) {
    auto say = [&](const std::string& text) {
        err << "unpak: " << options.image << ": " << text << "\n";
    };
    atarifs::Disk& disk = image.disk();
    const auto before = everyFile(atarifs::readVolume(disk));
    const atarifs::AllocationFix fix = atarifs::fixAllocation(disk);
    if (!fix.known || !fix.refusals.empty()) {
        for (const std::string& line : fix.refusals) say(escaped(line));
        if (fix.known) say("not changed; delete or extract those files first");
        return 1;
    }
    const atarifs::Volume after = atarifs::readVolume(disk);
    if (fix.changes.empty()) {
        out << options.image << ": nothing to mend in the allocation\n";
        return 0;
    }
    // The mend touches the maps only: a file that reads otherwise now
    // would be lost by writing it.
    if (!sameFiles(before, everyFile(after))) {
        say("the mend would change a file's bytes; not changed");
        return 1;
    }
    if (!saveImage(options, image, err)) return 1;
    for (const std::string& line : fix.changes) out << escaped(line) << "\n";
    out << options.image << ": "
        << summaryLine(after.kind(), after.sectorCount(), after.sectorSize(), after.freeSectors())
        << "\n";
    return 0;
}

namespace {

/// The menu's title: the image file's name without its folder and extension.
menuboot::MenuOptions menuTitle(const std::string& image) {
    return {std::filesystem::path(image).stem().string(), 0};
}

}  // namespace

int menuImage(const Options& options, diskimage::DiskStore& image, std::ostream& out,
              std::ostream& err) {
    auto fail = [&](const std::string& text) {
        err << "unpak: " << options.image << ": " << text << "\n";
        return 1;
    };
    atarifs::Disk& disk = image.disk();
    bool dosSys = false;
    const atarifs::Volume before = atarifs::readVolume(disk);
    for (std::size_t i : before.node(atarifs::Volume::kRoot).children)
        if (before.node(i).name == "DOS.SYS") dosSys = true;
    const menuboot::BootKind boot = menuboot::bootKind(disk);
    // SpartaDOS is refused by the installer, whatever boots it.
    const bool dos2 = before.kind() != atarifs::Kind::kSparta;
    if (dos2 && !options.force && (dosSys || boot == menuboot::BootKind::kOther))
        return fail(std::string(dosSys ? "boots a DOS now (DOS.SYS is on it)"
                                       : "boots other code now (its boot sectors are not the "
                                         "menu's)") +
                    "; not changed (-f puts the menu's boot sectors in their place)");
    const atarifs::Status status = menuboot::installMenu(disk, menuTitle(options.image));
    if (!status) return fail(escaped(status.message) + "; not changed");
    if (!saveImage(options, image, err)) return 1;
    const atarifs::Volume after = atarifs::readVolume(disk);
    out << options.image << ": boots into the menu of its programs (MENU.SYS)\n";
    out << options.image << ": "
        << summaryLine(after.kind(), after.sectorCount(), after.sectorSize(), after.freeSectors())
        << "\n";
    return 0;
}

int newImage(const Options& options, std::ostream& out, std::ostream& err) {
    auto fail = [&](const std::string& text) {
        err << "unpak: " << options.image << ": " << text << "\n";
        return 1;
    };
    const std::string& density = options.names[0];
    const std::string& format = options.names[1];
    if (density.size() != 1 || format.size() != 1)
        return fail("DENSITY and FORMAT are one letter each (see unpak --help)");
    const int container = diskimage::ImageFile::formatForName(options.image);
    if (container == 0)
        return fail("no image format for that extension (use .atr, .xfd, .scp, .dcm or .di)");
    struct stat st;
    if (::lstat(options.image.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) return fail("exists and is not a regular file");
        if (!options.force) return fail("exists; not replaced (use -f)");
    }
    atarifs::FormatOptions settings;
    settings.density = atarifs::capital(density[0]);
    settings.format = atarifs::capital(format[0]);
    // DOS 3 has a formatter of its own; its boot record is no DOS.
    const bool dos3 = settings.format == '3';
    if (dos3 && !options.bootFolder.empty())
        return fail("-B: a blank DOS 3 disk is made without system files");
    if (!options.bootFolder.empty()) {
        atarifs::BootFiles files;
        std::string error;
        if (!readBootFiles(options.bootFolder, files, error)) return fail(error);
        settings.boot = std::move(files);
    }
    atarifs::Status status;
    atarifs::Disk disk = dos3 ? atarifs::formatDos3Disk(settings.density, status)
                              : atarifs::formatDisk(settings, status);
    if (!status || disk.sectorCount() == 0) return fail(status.message);
    if (options.menu) {
        status = menuboot::installMenu(disk, menuTitle(options.image));
        if (!status) return fail(status.message);
    }
    std::uint64_t others = 0;
    hostfile::otherHardLinks(options.image, others);
    std::string error;
    if (!diskimage::ImageFile::create(options.image, container, disk, options.force, error))
        return fail(std::string("cannot be written as ") + FormatName(container) + ": " + error);
    noteOtherHardLinks(options, others, err);
    const atarifs::Volume made = atarifs::readVolume(disk);
    out << options.image << ": "
        << summaryLine(made.kind(), made.sectorCount(), made.sectorSize(), made.freeSectors())
        << "\n";
    return 0;
}

// The file's bytes go to out unchanged, with no line end added, and messages go to err, so the
// output can be redirected to a file.
int printFile(const Options& options, const atarifs::Volume& volume, std::ostream& out,
              std::ostream& err) {
    const std::string& name = options.names[0];
    const std::size_t node = findNode(volume, name);
    auto fail = [&](const std::string& text) {
        err << "unpak: " << options.image << ": " << escaped(name) << ": " << text << "\n";
        return 1;
    };
    if (node == kNotFound) return fail("no such file");
    if (volume.node(node).directory) return fail("a directory");
    const atarifs::FileData data = volume.readFile(node);
    out.write(reinterpret_cast<const char*>(data.bytes.data()),
              static_cast<std::streamsize>(data.bytes.size()));
    // Flushed before a possible error message, so the bytes are out ahead of it. A broken chain
    // still delivers what was read, and the exit status of 1 marks it as incomplete.
    out.flush();
    if (!data.complete)
        return fail("the chain breaks; the " + std::to_string(data.bytes.size()) +
                    " bytes up to the break written");
    return 0;
}

}  // namespace unpak
