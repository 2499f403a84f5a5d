#include "host_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_map>

#include "filesystems/host_names.h"
#include "hostfile/host_file.h"

namespace unpak {

namespace {

/// Directories nested deeper than this are refused: no DOS path gets near
/// it, and every level keeps a descriptor open while its contents are read.
constexpr int kMaxDepth = 64;

class Reader {
  public:
    Reader(HostTree& tree, bool directories, std::uint64_t limit, const StoredNames& stored)
        : tree_(tree), directories_(directories), limit_(limit), room_(limit), stored_(stored) {}

    /// One operand: `at` and `name` locate it, `shown` is how it is named
    /// in messages, `atari` its Atari path.
    void take(int at, const std::string& name, const std::string& shown, const std::string& atari,
              bool named, int depth) {
        struct stat st;
        if (::fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            tree_.errors.push_back(shown + ": " + std::strerror(errno));
            return;
        }
        if (S_ISLNK(st.st_mode)) {
            if (named)
                tree_.errors.push_back(shown + ": a symbolic link; not followed");
            else
                tree_.notes.push_back(shown + ": a symbolic link; not added");
            return;
        }
        if (S_ISDIR(st.st_mode)) {
            takeDirectory(at, name, shown, atari, st, depth);
        } else if (S_ISREG(st.st_mode)) {
            takeFile(at, name, shown, atari, st);
        } else if (named) {
            tree_.errors.push_back(shown + ": not a regular file or directory");
        } else {
            tree_.notes.push_back(shown + ": not a regular file or directory; not added");
        }
    }

  private:
    void takeFile(int at, const std::string& name, const std::string& shown,
                  const std::string& atari, const struct stat& st) {
        HostItem item;
        item.hostPath = shown;
        item.atariPath = atari;
        item.modified = st.st_mtime;
        hostfile::Fd fd;
        hostfile::Status status = hostfile::openRead(fd, name, at, hostfile::Links::kNoFollow);
        struct stat opened;
        if (status && ::fstat(fd.get(), &opened) != 0) status = hostfile::Status::fromErrno("stat");
        if (status) item.size = static_cast<std::uint64_t>(opened.st_size);
        if (status && item.size > limit_)
            status = hostfile::Status::failure(hostfile::kTooLarge, "read");
        if (status && !tree_.unread && item.size <= room_) {
            status = hostfile::readAll(fd.get(), item.bytes, limit_);
            item.size = item.bytes.size();
        }
        if (status && item.size > room_) {
            // Past what any disk here holds: the run cannot succeed, and
            // the length is all it needs to say how much room is missing.
            item.bytes = {};
            tree_.unread = true;
        }
        if (status && !tree_.unread) room_ -= item.size;
        if (!status) {
            tree_.errors.push_back(shown + ": " +
                                   (status.error == hostfile::kTooLarge
                                        ? std::string("too large for the disk")
                                        : status.reason()));
            return;
        }
        tree_.items.push_back(std::move(item));
    }

    void takeDirectory(int at, const std::string& name, const std::string& shown,
                       const std::string& atari, const struct stat& st, int depth) {
        if (!directories_) {
            tree_.errors.push_back(shown + ": a directory, and this DOS has no directories");
            return;
        }
        if (depth >= kMaxDepth) {
            tree_.errors.push_back(shown + ": directories nested more than " +
                                   std::to_string(kMaxDepth) + " deep");
            return;
        }
        const int fd = ::openat(at, name.c_str(),
                                O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) {
            tree_.errors.push_back(shown + ": " + std::strerror(errno));
            return;
        }
        DIR* dir = ::fdopendir(fd);
        if (!dir) {
            ::close(fd);
            tree_.errors.push_back(shown + ": " + std::strerror(errno));
            return;
        }
        std::vector<std::string> names;
        errno = 0;
        while (const struct dirent* entry = ::readdir(dir)) {
            const std::string entryName = entry->d_name;
            if (entryName.empty() || entryName[0] == '.') continue;  // hidden, "." and ".."
            names.push_back(entryName);
        }
        const int readError = errno;
        if (readError != 0) {
            ::closedir(dir);
            tree_.errors.push_back(shown + ": " + std::strerror(readError));
            return;
        }
        std::sort(names.begin(), names.end());
        if (!atari.empty()) {
            HostItem item;
            item.hostPath = shown;
            item.atariPath = atari;
            item.directory = true;
            item.modified = st.st_mtime;
            tree_.items.push_back(std::move(item));
        }
        const std::vector<std::string> atariNames = atarifs::atariNamesForHost(
            names, stored_ ? stored_(atari) : std::vector<std::string>());
        const std::string prefix = shown.empty() || shown.back() == '/' ? shown : shown + "/";
        for (std::size_t i = 0; i < names.size(); ++i)
            take(::dirfd(dir), names[i], prefix + names[i],
                 atari.empty() ? atariNames[i] : atari + "/" + atariNames[i], false, depth + 1);
        ::closedir(dir);
    }

    HostTree& tree_;
    const bool directories_;
    const std::uint64_t limit_;
    std::uint64_t room_;  ///< bytes the files may still take in memory
    const StoredNames& stored_;
};

/// The last component of a host path ("games" of "a/games/"), "" for "/".
std::string lastName(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

HostTree readHostTree(const std::vector<std::string>& paths, bool directories,
                      std::uint64_t limit, const StoredNames& stored) {
    HostTree tree;
    Reader reader(tree, directories, limit, stored);
    // The operands land in one directory of the disk, so their names are
    // made together, as those of one host directory are: long names that
    // share a start get distinct aliases instead of clashing. One name
    // given twice (from two host directories) stays one name, and clashes.
    auto contentsOnly = [](const std::string& name) {
        // The directory itself ("." or "/"): what it holds goes in, under
        // no name of its own.
        return name.empty() || name == "/" || name == "." || name == "..";
    };
    std::vector<std::string> distinct;
    std::unordered_map<std::string, std::size_t> index;
    for (const std::string& path : paths) {
        const std::string name = lastName(path);
        if (!contentsOnly(name) && index.emplace(name, distinct.size()).second)
            distinct.push_back(name);
    }
    const std::vector<std::string> atariNames =
        atarifs::atariNamesForHost(distinct, stored ? stored("") : std::vector<std::string>());
    for (const std::string& path : paths) {
        const std::string name = lastName(path);
        const std::string atari = contentsOnly(name) ? "" : atariNames[index.at(name)];
        // The operand is opened by its path as typed; a link as its last
        // component is refused by the walk (fstatat without following).
        std::string opened = path;
        while (opened.size() > 1 && opened.back() == '/') opened.pop_back();
        reader.take(AT_FDCWD, opened, path, atari, true, 0);
    }
    return tree;
}

}  // namespace unpak
