#include "extract.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <set>

#include "hostfile/host_file.h"
#include "names.h"

namespace unpak {

namespace fs = std::filesystem;

namespace {

std::string systemError() {
    return std::strerror(errno);
}

bool setTime(const fs::path& path, const atarifs::Date& date) {
    std::tm tm{};
    tm.tm_year = date.year - 1900;
    tm.tm_mon = date.month - 1;
    tm.tm_mday = date.day;
    tm.tm_hour = date.hour;
    tm.tm_min = date.minute;
    tm.tm_sec = date.second;
    tm.tm_isdst = -1;  // the DOS keeps local time
    const std::time_t when = std::mktime(&tm);
    if (when == static_cast<std::time_t>(-1)) return false;
    const struct timespec times[2] = {{when, 0}, {when, 0}};
    return ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

enum class Presence { kNone, kDirectory, kFile, kLink, kOther };

Presence presence(const fs::path& path) {
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(path, ec);
    if (ec || status.type() == fs::file_type::not_found) return Presence::kNone;
    if (status.type() == fs::file_type::symlink) return Presence::kLink;
    if (status.type() == fs::file_type::directory) return Presence::kDirectory;
    if (status.type() == fs::file_type::regular) return Presence::kFile;
    return Presence::kOther;
}

class Extractor {
  public:
    Extractor(const atarifs::Volume& volume, const fs::path& directory,
              const ExtractSettings& settings)
        : volume_(volume), root_(directory), settings_(settings) {}

    ExtractReport run() {
        // The target directory is the user's own path: its missing parents
        // are made as mkdir -p makes them.
        if (presence(root_) == Presence::kNone && root_.has_parent_path()) {
            std::error_code ignored;
            fs::create_directories(root_.parent_path(), ignored);
        }
        if (!makeDirectory(root_)) return std::move(report_);
        hostPaths_.assign(volume_.nodes().size(), fs::path());
        doneDirs_.assign(volume_.nodes().size(), false);
        hostPaths_[atarifs::Volume::kRoot] = root_;
        doneDirs_[atarifs::Volume::kRoot] = true;
        for (const std::size_t i : volume_.treeOrder()) {
            const atarifs::Node& node = volume_.node(i);
            if (node.directory) {
                // Without a mask every directory is made, empty ones too.
                if (settings_.mask.empty()) ensureDirectory(i);
            } else if (matchesMask(node.name, settings_.mask)) {
                writeFile(i);
            }
        }
        // Directory times last: writing into a directory changes its own.
        for (std::size_t i = 1; i < volume_.nodes().size(); ++i) {
            const atarifs::Node& node = volume_.node(i);
            if (node.directory && doneDirs_[i] && node.date) setTime(hostPaths_[i], *node.date);
        }
        return std::move(report_);
    }

  private:
    void error(const std::string& text) { report_.errors.push_back(text); }

    bool makeDirectory(const fs::path& path) {
        switch (presence(path)) {
            case Presence::kDirectory:
                return true;
            case Presence::kNone:
                if (::mkdir(path.c_str(), 0755) == 0) return true;
                error(path.string() + ": cannot create the directory: " + systemError());
                return false;
            case Presence::kLink:
                error(path.string() + ": is a symbolic link; not followed");
                return false;
            default:
                error(path.string() + ": exists and is not a directory");
                return false;
        }
    }

    /// A host name under `parent` not yet taken in this run.
    fs::path freshName(const fs::path& parent, const std::string& name, std::size_t node) {
        fs::path candidate = parent / name;
        for (int n = 2; taken_.count(candidate.string()); ++n)
            candidate = parent / (name + "~" + std::to_string(n));
        if (candidate != parent / name)
            report_.notes.push_back(volume_.path(node) +
                                    ": a second entry of that name, written as " +
                                    candidate.filename().string());
        taken_.insert(candidate.string());
        return candidate;
    }

    /// Makes the host directory of node i and those above it; false when
    /// one of them cannot be made (already reported). Parents always have
    /// lower indexes, so the walk up ends at the root.
    bool ensureDirectory(std::size_t i) {
        std::vector<std::size_t> chain;
        for (std::size_t j = i; !doneDirs_[j]; j = volume_.node(j).parent) chain.push_back(j);
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            const std::size_t j = *it;
            doneDirs_[j] = true;
            const std::size_t parent = volume_.node(j).parent;
            if (hostPaths_[parent].empty()) continue;  // the parent failed
            const fs::path path = freshName(hostPaths_[parent],
                                            hostName(volume_.node(j).name, settings_.lowerCase), j);
            if (makeDirectory(path)) hostPaths_[j] = path;
        }
        return !hostPaths_[i].empty();
    }

    void writeFile(std::size_t i) {
        const atarifs::Node& node = volume_.node(i);
        if (!ensureDirectory(node.parent)) return;
        const fs::path target =
            freshName(hostPaths_[node.parent], hostName(node.name, settings_.lowerCase), i);
        const std::string shown = volume_.path(i);
        switch (presence(target)) {
            case Presence::kNone:
                break;
            case Presence::kFile:
            case Presence::kLink:
                if (settings_.force) break;  // the rename replaces the entry, never a link's target
                error(target.string() + ": exists; not replaced (use -f)");
                return;
            default:
                error(target.string() + ": exists and is not a file");
                return;
        }
        const atarifs::FileData data = volume_.readFile(i);
        // Written beside its place and renamed over it; an entry there (a
        // link too) gives way, and nothing is left behind on a failure.
        hostfile::Fd directory(
            ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        hostfile::ReplacingWriter file;
        hostfile::ReplacingWriter::Options options;
        options.keepMode = false;
        options.throughLinks = false;
        hostfile::Status status = directory
                                      ? file.begin(target.filename(), options, directory.get())
                                      : hostfile::Status::fromErrno("open");
        if (!status) {
            error(target.string() + ": cannot create: " + status.reason());
            return;
        }
        if (::fchmod(file.descriptor(), 0644) != 0) status = hostfile::Status::fromErrno("chmod");
        if (status) status = file.write(data.bytes.data(), data.bytes.size());
        if (status) status = file.commit();
        if (!status) {
            error(target.string() + ": cannot write: " + status.reason());
            return;
        }
        ++report_.filesWritten;
        if (node.date) setTime(target, *node.date);
        if (!data.complete)
            error(shown + ": the chain breaks; " + std::to_string(data.bytes.size()) +
                  " bytes up to the break written to " + target.string());
    }

    const atarifs::Volume& volume_;
    const fs::path root_;
    const ExtractSettings& settings_;
    ExtractReport report_;
    std::vector<fs::path> hostPaths_;
    std::vector<bool> doneDirs_;
    std::set<std::string> taken_;
};

}  // namespace

ExtractReport extractVolume(const atarifs::Volume& volume, const fs::path& directory,
                            const ExtractSettings& settings) {
    return Extractor(volume, directory, settings).run();
}

}  // namespace unpak
