/*
 * Presents host directories as DOS listings and keeps those listings for reuse. scanDirectory()
 * reads a directory, leaves out what DOS should not see and gives each remaining entry a DOS name;
 * ViewCache hands the same view out again while the directory's identity, times and size are
 * unchanged. Views are immutable and shared, so a caller may hold one after the cache has dropped
 * it. Sizes and dates are not part of the scan: fillDosDetails() adds them to a caller's own copy.
 * The cache has no lock and relies on being used from one thread.
 */
#include "platform/dos_view.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "filesystems/host_names.h"

namespace platform {

namespace {

// Splits a mask or name into the 11 characters of its name and extension.
std::string expandToEleven(std::string_view text, bool mask) {
    std::string out(11, ' ');
    std::size_t dot = text.find('.');
    std::string_view name = text.substr(0, dot);
    std::string_view ext =
        dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
    auto fill = [&](std::string_view part, std::size_t start, std::size_t width) {
        for (std::size_t i = 0; i < part.size() && i < width; ++i) {
            char c = part[i];
            // A star fills the rest of its own field and ends it, so "A*B" means the same as "A*".
            // Outside a mask it is an ordinary character.
            if (mask && c == '*') {
                std::fill(out.begin() + static_cast<long>(start + i),
                          out.begin() + static_cast<long>(start + width), '?');
                return;
            }
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            out[start + i] = c;
        }
    };
    fill(name, 0, 8);
    fill(ext, 8, 3);
    return out;
}

}  // namespace

// Only a to z change, whatever the locale; the bytes of accented letters pass through untouched.
std::string toUpperAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

bool isShortName(std::string_view name) {
    return atarifs::isShortName(name);
}

std::vector<std::string> assignShortNames(const std::vector<std::string>& hostNames) {
    return atarifs::dosViewNames(hostNames);
}

// The date holds the years since 1980 from bit 9, the month from bit 5 and the day below; the time
// holds hours from bit 11, minutes from bit 5 and units of two seconds. 2024-03-15 14:30:20 local
// time gives 0x586F and 0x73CA.
DosTimestamp packDosTimestamp(std::time_t when) {
    std::tm local{};
    if (!::localtime_r(&when, &local)) return {0x21, 0};  // 1980-01-01
    // Seven bits hold the years 0 to 127, hence 1980 to 2107. Only the year is clamped; month and
    // day stay as they are.
    int year = std::clamp(local.tm_year + 1900, 1980, 2107);
    DosTimestamp stamp;
    stamp.date = static_cast<std::uint16_t>(((year - 1980) << 9) | ((local.tm_mon + 1) << 5) |
                                            local.tm_mday);
    // A leap second may arrive as 60, which would give 30 where DOS allows at most 29.
    stamp.time = static_cast<std::uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) |
                                            (std::min(local.tm_sec, 59) / 2));
    return stamp;
}

namespace {

// Inode numbers repeat between file systems, so only the pair with the device identifies a
// directory.
struct DirectoryIdentity {
    dev_t device = 0;
    ino_t inode = 0;
};

bool sameObject(const struct stat& a, const DirectoryIdentity& b) {
    return a.st_dev == b.device && a.st_ino == b.inode;
}

std::string absolutePath(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    std::error_code error;
    std::filesystem::path cwd = std::filesystem::current_path(error);
    return error ? path : (cwd / path).string();
}

// The directory and all its ancestors, both along the path as written and
// along the path with its links resolved.
std::vector<DirectoryIdentity> selfAndAncestors(const std::string& hostDirectory) {
    // Both routes are needed when the directory was itself reached through a link. If /a/link
    // leads to /b/c, the written path contributes /a, and only the resolved one contributes /b.
    std::vector<DirectoryIdentity> found;
    auto addPrefixes = [&](const std::string& path) {
        std::filesystem::path current = std::filesystem::path(path).lexically_normal();
        while (true) {
            struct stat info {};
            if (::stat(current.c_str(), &info) == 0) found.push_back({info.st_dev, info.st_ino});
            if (!current.has_relative_path()) break;
            std::filesystem::path parent = current.parent_path();
            if (parent == current) break;
            current = parent;
        }
    };
    std::string absolute = absolutePath(hostDirectory);
    addPrefixes(absolute);
    std::error_code error;
    std::filesystem::path canonical = std::filesystem::canonical(absolute, error);
    if (!error) addPrefixes(canonical.string());
    return found;
}

// Reads a directory into its view: names, kinds and DOS names.
std::shared_ptr<const DirectoryView> scanDirectory(const std::string& hostDirectory) {
    std::vector<DosEntry> entries;
    std::vector<std::string> allNames;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(hostDirectory.c_str()), ::closedir);
    // A directory that cannot be opened looks the same as an empty one.
    if (!dir) return std::make_shared<const DirectoryView>(std::move(entries));
    int dirFd = ::dirfd(dir.get());
    // Collected at the first link to a directory and reused for the rest of the scan, since most
    // directories need no such walk up the tree.
    std::optional<std::vector<DirectoryIdentity>> ancestors;
    while (const dirent* item = ::readdir(dir.get())) {
        std::string name = item->d_name;
        if (name == "." || name == "..") continue;
        // Recorded before any filtering, so that clashesInCapitals() also knows the hidden and
        // skipped names.
        allNames.push_back(name);
        if (name.empty() || name[0] == '.') continue;
        bool directory = item->d_type == DT_DIR;
        // Links, and entries whose type the file system does not report, need a stat to learn
        // their kind. It follows links, so a link takes the kind of its target; devices, pipes and
        // sockets are left out.
        if (item->d_type != DT_DIR && item->d_type != DT_REG) {
            struct stat info {};
            if (::fstatat(dirFd, name.c_str(), &info, 0) != 0) continue;  // broken link
            directory = S_ISDIR(info.st_mode);
            if (!directory && !S_ISREG(info.st_mode)) continue;
            if (directory) {
                struct stat own {};
                // A real directory of unreported type gets here too, so the entry itself is
                // checked before it is treated as a link.
                bool link = ::fstatat(dirFd, name.c_str(), &own, AT_SYMLINK_NOFOLLOW) == 0 &&
                            S_ISLNK(own.st_mode);
                if (link) {
                    if (!ancestors) ancestors = selfAndAncestors(hostDirectory);
                    bool loop = std::any_of(
                        ancestors->begin(), ancestors->end(),
                        [&](const DirectoryIdentity& id) { return sameObject(info, id); });
                    // A link back to this directory or one above it would make a recursive walk
                    // endless.
                    if (loop) continue;
                }
            }
        }
        DosEntry entry;
        entry.hostName = std::move(name);
        entry.directory = directory;
        entries.push_back(std::move(entry));
    }
    // readdir() returns names in no fixed order. Sorting first hands assignShortNames() the same
    // sequence for the same set of files, and the results are matched back by position.
    std::sort(entries.begin(), entries.end(),
              [](const DosEntry& a, const DosEntry& b) { return a.hostName < b.hostName; });
    std::vector<std::string> hostNames;
    hostNames.reserve(entries.size());
    for (const DosEntry& entry : entries) hostNames.push_back(entry.hostName);
    std::vector<std::string> dosNames = assignShortNames(hostNames);
    for (std::size_t i = 0; i < entries.size(); ++i) entries[i].dosName = std::move(dosNames[i]);
    return std::make_shared<const DirectoryView>(std::move(entries), allNames);
}

// "/games/" and "/games" share one kept view. A link and its target still have separate keys.
std::string cacheKey(const std::string& hostDirectory) {
    std::string key = hostDirectory;
    while (key.size() > 1 && key.back() == '/') key.pop_back();
    return key;
}

std::int64_t nanoseconds(const timespec& when) {
    return static_cast<std::int64_t>(when.tv_sec) * 1'000'000'000 + when.tv_nsec;
}

// A directory changed this recently may change again within the same tick
// of the file system's clock, unseen in its times; its view is read again
// until the change is that old.
constexpr std::int64_t kSettleNanoseconds = 50'000'000;
// Views kept at most; beyond this the oldest half is dropped.
constexpr std::size_t kMaxKeptViews = 4096;

struct KeptView {
    std::shared_ptr<const DirectoryView> view;
    DirectoryIdentity identity;
    std::int64_t modified = 0;
    std::int64_t changed = 0;
    off_t size = 0;
    // A directory changed 20 ms before its scan leaves this false, so the next get() scans again;
    // from 50 ms on, the view may be reused. A change time ahead of the clock counts as unsettled.
    bool settled = false;
    std::uint64_t madeAt = 0;  ///< order of making, for dropping the oldest
};

class ViewCache {
  public:
    std::shared_ptr<const DirectoryView> get(const std::string& hostDirectory) {
        std::string key = cacheKey(hostDirectory);
        struct stat info {};
        // A directory that is gone, or is now something else, loses its kept view and reads as
        // empty.
        if (::stat(key.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
            views_.erase(key);
            return empty();
        }
        auto found = views_.find(key);
        if (found != views_.end() && found->second.settled &&
            sameObject(info, found->second.identity) &&
            nanoseconds(info.st_mtim) == found->second.modified &&
            nanoseconds(info.st_ctim) == found->second.changed &&
            info.st_size == found->second.size) {
            return found->second.view;
        }
        // The times in `info` and the clock are taken before the scan. A change made while the
        // scan runs therefore shows as a difference at the next get(), instead of being stored as
        // already seen.
        KeptView kept;
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        kept.view = scanDirectory(key);
        kept.identity = {info.st_dev, info.st_ino};
        kept.modified = nanoseconds(info.st_mtim);
        kept.changed = nanoseconds(info.st_ctim);
        kept.size = info.st_size;
        // The change time follows every change of the entries and, unlike
        // the modification time, cannot be set into the future by a user.
        kept.settled = nanoseconds(now) - kept.changed >= kSettleNanoseconds;
        kept.madeAt = ++made_;
        if (views_.size() >= kMaxKeptViews) dropOldest();
        // Copied first, because the next line moves `kept` into the map.
        std::shared_ptr<const DirectoryView> view = kept.view;
        views_[key] = std::move(kept);
        return view;
    }

    // The key goes first, which works even when the directory no longer exists. The second pass
    // drops views of the same directory kept under other paths, such as through a link.
    void forget(const std::string& hostDirectory) {
        views_.erase(cacheKey(hostDirectory));
        struct stat info {};
        if (::stat(hostDirectory.c_str(), &info) != 0) return;
        std::erase_if(views_,
                      [&](const auto& item) { return sameObject(info, item.second.identity); });
    }

  private:
    std::shared_ptr<const DirectoryView> empty() {
        static const auto kEmpty = std::make_shared<const DirectoryView>(std::vector<DosEntry>{});
        return kEmpty;
    }
    void dropOldest() {
        // `made_` already counts the view about to be added. With views 1 to 4096 kept, it is 4097
        // and `middle` is 2049, so 2047 stay. Views read again in between leave gaps in the
        // numbers, and then fewer stay.
        std::uint64_t middle = made_ - views_.size() / 2;
        std::erase_if(views_, [&](const auto& item) { return item.second.madeAt <= middle; });
    }

    std::unordered_map<std::string, KeptView> views_;
    std::uint64_t made_ = 0;
};

// The process's kept views; the builder runs in one thread.
ViewCache& viewCache() {
    static ViewCache cache;
    return cache;
}

}  // namespace

// The index holds positions in `entries_`, so the order must not change afterwards. If two entries
// had the same DOS name, the first would be the one found.
DirectoryView::DirectoryView(std::vector<DosEntry> entries,
                             const std::vector<std::string>& hostNames)
    : entries_(std::move(entries)) {
    byDosName_.reserve(entries_.size());
    for (std::size_t i = 0; i < entries_.size(); ++i) byDosName_.emplace(entries_[i].dosName, i);
    capitals_.reserve(hostNames.size());
    for (const std::string& name : hostNames) capitals_.insert(toUpperAscii(name));
}

// The pointer leads into this view and is valid only while the caller holds the view.
const DosEntry* DirectoryView::find(std::string_view name) const {
    auto found = byDosName_.find(toUpperAscii(name));
    return found == byDosName_.end() ? nullptr : &entries_[found->second];
}

bool DirectoryView::clashesInCapitals(std::string_view hostName) const {
    return capitals_.count(toUpperAscii(hostName)) != 0;
}

std::shared_ptr<const DirectoryView> dosView(const std::string& hostDirectory) {
    return viewCache().get(hostDirectory);
}

void forgetDosView(const std::string& hostDirectory) {
    viewCache().forget(hostDirectory);
}

// "a/b" forgets "a", "/b" forgets the root, and a bare name forgets the current directory.
void forgetDosViewOfFile(const std::string& hostPath) {
    std::size_t slash = hostPath.rfind('/');
    if (slash == std::string::npos) {
        forgetDosView(".");
    } else {
        forgetDosView(slash == 0 ? std::string("/") : hostPath.substr(0, slash));
    }
}

// The entries may come from an older view, so each is checked against the disk, and those that
// vanished or changed kind are removed. Going through one open descriptor keeps all lookups in the
// same directory even if its path is renamed meanwhile.
void fillDosDetails(const std::string& hostDirectory, std::vector<DosEntry>& entries) {
    int dirFd = ::open(hostDirectory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) {
        // An unreadable directory empties the list rather than leaving entries without details.
        entries.clear();
        return;
    }
    std::erase_if(entries, [&](DosEntry& entry) {
        struct stat info {};
        if (::fstatat(dirFd, entry.hostName.c_str(), &info, 0) != 0) return true;
        if (S_ISDIR(info.st_mode) != entry.directory) return true;
        if (!entry.directory && !S_ISREG(info.st_mode)) return true;
        entry.size = 0;
        if (!entry.directory) {
            // The size field has 32 bits, so a larger file shows 0xFFFFFFFF instead of a wrapped,
            // small number.
            entry.size = info.st_size > 0xFFFFFFFFLL ? 0xFFFFFFFFu
                                                     : static_cast<std::uint32_t>(info.st_size);
        }
        DosTimestamp stamp = packDosTimestamp(info.st_mtime);
        entry.date = stamp.date;
        entry.time = stamp.time;
        return false;
    });
    ::close(dirFd);
}

std::vector<DosEntry> readDosDirectory(const std::string& hostDirectory, bool details) {
    // This must be a copy: fillDosDetails() erases and changes entries, and the view is shared
    // with other callers.
    std::vector<DosEntry> entries = dosView(hostDirectory)->entries();
    if (details) fillDosDetails(hostDirectory, entries);
    return entries;
}

// Returns a pointer into the caller's list, so it lasts only until that list changes.
const DosEntry* findDosName(const std::vector<DosEntry>& entries, std::string_view name) {
    std::string upper = toUpperAscii(name);
    for (const DosEntry& entry : entries) {
        if (entry.dosName == upper) return &entry;
    }
    return nullptr;
}

std::optional<std::string> hostNameFor(const std::string& hostDirectory, std::string_view name) {
    std::shared_ptr<const DirectoryView> view = dosView(hostDirectory);
    const DosEntry* entry = view->find(name);
    if (!entry) return std::nullopt;
    return entry->hostName;
}

// Blanks take part in the comparison. "PAC?.XEX" matches PAC.XEX, since "?" accepts padding, while
// "*" alone leaves the extension blank and so matches PACMAN but not PACMAN.XEX; "*.*" matches
// both.
bool matchesDosMask(std::string_view mask, std::string_view dosName) {
    std::string pattern = expandToEleven(mask, true);
    std::string name = expandToEleven(dosName, false);
    for (std::size_t i = 0; i < 11; ++i) {
        if (pattern[i] != '?' && pattern[i] != name[i]) return false;
    }
    return true;
}

}  // namespace platform
