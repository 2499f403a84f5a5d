#include "extract.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <set>

#include "filesystems/host_names.h"
#include "filesystems/writer.h"
#include "hostfile/host_file.h"
#include "lookup.h"
#include "names.h"

namespace unpak {

namespace fs = std::filesystem;

namespace {

std::string systemError(int error = errno) {
    return std::strerror(error);
}

void setTimes(int fd, const std::optional<atarifs::Date>& date) {
    if (!date) return;
    const std::optional<std::time_t> when = atarifs::hostTimeFromDate(*date);
    if (!when) return;
    const struct timespec times[2] = {{*when, 0}, {*when, 0}};
    ::futimens(fd, times);
}

enum class Presence { kNone, kDirectory, kFile, kLink, kOther };

/// What `name` is in the directory `at`, never following a link.
Presence presenceAt(int at, const std::string& name) {
    struct stat st;
    if (::fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return Presence::kNone;
    if (S_ISLNK(st.st_mode)) return Presence::kLink;
    if (S_ISDIR(st.st_mode)) return Presence::kDirectory;
    if (S_ISREG(st.st_mode)) return Presence::kFile;
    return Presence::kOther;
}

/// Directories nested deeper than this below the target are not made: no
/// DOS gets near it, and each level of the walk holds a descriptor open.
constexpr std::size_t kMaxDepth = 256;

// The walk goes down from the target with directory descriptors: every
// directory is made with mkdirat() in its parent's descriptor and opened
// with O_NOFOLLOW | O_DIRECTORY, every file is written with the same
// descriptor, so a directory swapped for a symbolic link while the run
// goes on never receives a file; no path string built from the image is
// ever opened.
class Extractor {
  public:
    Extractor(const atarifs::Volume& volume, const fs::path& directory,
              const ExtractSettings& settings)
        : volume_(volume), root_(directory), settings_(settings) {}

    ExtractReport run() {
        if (!openRoot()) return std::move(report_);
        chain_.push_back({atarifs::Volume::kRoot, std::move(rootFd_), "", State::kMade});
        for (const std::size_t i : volume_.treeOrder()) {
            const atarifs::Node& node = volume_.node(i);
            closeUntil(node.parent);
            if (node.directory) {
                chain_.push_back({i, hostfile::Fd(), "", State::kPending});
                // Without a mask every directory is made, empty ones too.
                if (settings_.mask.empty()) ensureTop();
            } else if (nameMatches(node.name, settings_.mask)) {
                writeFile(i);
            }
        }
        closeUntil(atarifs::Volume::kRoot);
        return std::move(report_);
    }

  private:
    enum class State { kPending, kMade, kFailed };
    struct Level {
        std::size_t node;
        hostfile::Fd fd;
        std::string hostName;  ///< its name in the parent's host directory
        State state;
    };

    void error(const std::string& text) { report_.errors.push_back(text); }

    /// The target directory is the user's own path: its missing parents
    /// are made as mkdir -p makes them; the target itself is no link.
    bool openRoot() {
        const std::string root = root_.string();
        std::error_code ec;
        if (!fs::exists(fs::symlink_status(root_, ec)) && root_.has_parent_path())
            fs::create_directories(root_.parent_path(), ec);
        if (::mkdir(root.c_str(), 0755) != 0 && errno != EEXIST) {
            error(root + ": cannot create the directory: " + systemError());
            return false;
        }
        rootFd_.reset(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (rootFd_) return true;
        const int why = errno;
        const Presence kind = presenceAt(AT_FDCWD, root);
        if (kind == Presence::kLink)
            error(root + ": is a symbolic link; not followed");
        else if (kind != Presence::kDirectory)
            error(root + ": exists and is not a directory");
        else
            error(root + ": cannot open the directory: " + systemError(why));
        return false;
    }

    /// The host path of `name` in the directory at chain level `level`,
    /// for messages only.
    std::string hostPath(std::size_t level, const std::string& name) const {
        std::string path = root_.string();
        for (std::size_t k = 1; k <= level && k < chain_.size(); ++k)
            path += "/" + chain_[k].hostName;
        return name.empty() ? path : path + "/" + name;
    }

    /// Leaves the directories below `node`: their times are set now that
    /// nothing more is written into them.
    void closeUntil(std::size_t node) {
        while (chain_.size() > 1 && chain_.back().node != node) {
            Level& top = chain_.back();
            if (top.state == State::kMade) setTimes(top.fd.get(), volume_.node(top.node).date);
            chain_.pop_back();
        }
    }

    /// A host name in the directory at `level` not yet taken in this run;
    /// entries that get another name than their own are named.
    std::string freshName(std::size_t level, std::size_t node) {
        const std::string& atari = volume_.node(node).name;
        const std::string base = atarifs::hostName(atari, settings_.lowerCase);
        const std::size_t parent = chain_[level].node;
        std::string candidate = base;
        for (int n = 2; taken_.count({parent, candidate}); ++n)
            candidate = base + "~" + std::to_string(n);
        taken_.insert({parent, candidate});
        std::string plain = atari;
        if (settings_.lowerCase)
            for (char& c : plain)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (candidate != plain) {
            const std::string shown = listedPath(volume_, node);
            report_.notes.push_back(
                base == plain ? shown + ": a second entry of that name, written as " + candidate
                              : shown + ": written as " + candidate);
        }
        return candidate;
    }

    /// Makes and opens the directories of the chain that are still to be
    /// made, from the top down; false when the last one is not there
    /// (the first failure on the way is reported once).
    bool ensureTop() {
        std::size_t k = chain_.size() - 1;
        while (chain_[k].state == State::kPending) --k;
        for (++k; k < chain_.size(); ++k) {
            Level& level = chain_[k];
            if (chain_[k - 1].state == State::kFailed) {
                level.state = State::kFailed;  // its parent is reported already
                continue;
            }
            level.hostName = freshName(k - 1, level.node);
            level.state = State::kFailed;
            if (k > kMaxDepth) {
                error(hostPath(k - 1, level.hostName) + ": nested more than " +
                      std::to_string(kMaxDepth) + " directories deep; not made");
                continue;
            }
            const int parent = chain_[k - 1].fd.get();
            if (::mkdirat(parent, level.hostName.c_str(), 0755) != 0 && errno != EEXIST) {
                error(hostPath(k - 1, level.hostName) +
                      ": cannot create the directory: " + systemError());
                continue;
            }
            level.fd.reset(::openat(parent, level.hostName.c_str(),
                                    O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (level.fd) {
                level.state = State::kMade;
                continue;
            }
            const int why = errno;
            switch (presenceAt(parent, level.hostName)) {
                case Presence::kLink:
                    error(hostPath(k - 1, level.hostName) + ": is a symbolic link; not followed");
                    break;
                case Presence::kDirectory:
                    error(hostPath(k - 1, level.hostName) +
                          ": cannot open the directory: " + systemError(why));
                    break;
                default:
                    error(hostPath(k - 1, level.hostName) + ": exists and is not a directory");
                    break;
            }
        }
        return chain_.back().state == State::kMade;
    }

    void writeFile(std::size_t i) {
        const atarifs::Node& node = volume_.node(i);
        const std::string shown = listedPath(volume_, i);
        if (!ensureTop()) {
            error(shown + ": not extracted, its directory could not be made");
            return;
        }
        const std::size_t level = chain_.size() - 1;
        const int directory = chain_[level].fd.get();
        const std::string name = freshName(level, i);
        switch (presenceAt(directory, name)) {
            case Presence::kNone:
                break;
            case Presence::kFile:
            case Presence::kLink:
                if (settings_.force) break;  // the rename replaces the entry, never a link's target
                error(hostPath(level, name) + ": exists; not replaced (use -f)");
                return;
            default:
                error(hostPath(level, name) + ": exists and is not a file");
                return;
        }
        const atarifs::FileData data = volume_.readFile(i);
        // Written beside its place and renamed over it; an entry there (a
        // link too) gives way, and nothing is left behind on a failure.
        hostfile::ReplacingWriter file;
        hostfile::ReplacingWriter::Options options;
        options.keepMode = false;
        options.throughLinks = false;
        hostfile::Status status = file.begin(name, options, directory);
        if (!status) {
            error(hostPath(level, name) + ": cannot create: " + status.reason());
            return;
        }
        if (::fchmod(file.descriptor(), 0644) != 0) status = hostfile::Status::fromErrno("chmod");
        if (status) status = file.write(data.bytes.data(), data.bytes.size());
        if (status) setTimes(file.descriptor(), node.date);
        if (status) status = file.commit();
        if (!status) {
            error(hostPath(level, name) + ": cannot write: " + status.reason());
            return;
        }
        ++report_.filesWritten;
        if (!data.complete)
            error(shown + ": the chain breaks; " + std::to_string(data.bytes.size()) +
                  " bytes up to the break written to " + hostPath(level, name));
    }

    const atarifs::Volume& volume_;
    const fs::path root_;
    const ExtractSettings& settings_;
    ExtractReport report_;
    hostfile::Fd rootFd_;
    std::vector<Level> chain_;  ///< the directories from the target down to the current one
    std::set<std::pair<std::size_t, std::string>> taken_;  ///< (directory node, host name)
};

}  // namespace

ExtractReport extractVolume(const atarifs::Volume& volume, const fs::path& directory,
                            const ExtractSettings& settings) {
    return Extractor(volume, directory, settings).run();
}

}  // namespace unpak
