/*
 * Builds the table that ties drive letters to host directories and answers look-ups in it. The
 * input is either the TREEPAK_DRIVES text, taken apart by parse, or the mount table, which
 * defaults filters through parseMounts and isRealFileSystem. Both ways end in set, which fills one
 * of 26 strings indexed by letter. An empty string means that the letter is unmapped, and the
 * look-ups rest on that. processDriveMap keeps one constant map, so mounts or environment changes
 * after its first use do not show up in it.
 */
#include "platform/drive_map.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace platform {

namespace {

// Both cases give 0 to 25, the index into directories_. Callers must test for -1 before they use
// the result as an index.
int letterIndex(char letter) {
    if (letter >= 'a' && letter <= 'z') return letter - 'a';
    if (letter >= 'A' && letter <= 'Z') return letter - 'A';
    return -1;
}

// Mount tables escape blanks, tabs, newlines and backslashes as \ooo.
std::string decodeMountField(std::string_view field) {
    auto octal = [](char c) { return c >= '0' && c <= '7'; };
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        // A backslash without three octal digits after it is kept as it stands. With them, "\040"
        // gives 0 * 64 + 4 * 8 + 0 = 32, a blank.
        if (field[i] == '\\' && i + 3 < field.size() && octal(field[i + 1]) &&
            octal(field[i + 2]) && octal(field[i + 3])) {
            int value = (field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0');
            out.push_back(static_cast<char>(value));
            i += 3;
            continue;
        }
        out.push_back(field[i]);
    }
    return out;
}

// The character after the prefix must be a slash, so "/media/usb" lies under "/media" but
// "/median" does not. `dir` has to come without a trailing slash.
bool underDirectory(const std::string& path, std::string_view dir) {
    return path == dir || (path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 &&
                           path[dir.size()] == '/');
}

std::string withoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

bool isDirectory(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// A file that cannot be opened gives an empty text, which parseMounts turns into an empty list.
std::string readWholeFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

std::vector<MountEntry> parseMounts(std::string_view text) {
    std::vector<MountEntry> entries;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // Without a newline the rest becomes empty, so a last line that is not terminated is still
        // parsed and the loop ends.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);

        std::vector<std::string_view> fields;
        std::size_t pos = 0;
        // Scanning stops after source, mount point and type; the options and numbers behind them
        // are ignored.
        while (pos < line.size() && fields.size() < 3) {
            while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
            std::size_t start = pos;
            while (pos < line.size() && line[pos] != ' ' && line[pos] != '\t') ++pos;
            if (pos > start) fields.push_back(line.substr(start, pos - start));
        }
        if (fields.size() < 3) continue;
        entries.push_back({decodeMountField(fields[0]), decodeMountField(fields[1]),
                           decodeMountField(fields[2])});
    }
    return entries;
}

bool isRealFileSystem(const MountEntry& entry) {
    static constexpr std::string_view kPseudoTypes[] = {
        "proc",       "sysfs",       "cgroup",    "cgroup2", "devpts",          "devtmpfs",
        "securityfs", "pstore",      "bpf",       "debugfs", "tracefs",         "configfs",
        "fusectl",    "mqueue",      "hugetlbfs", "autofs",  "binfmt_misc",     "efivarfs",
        "rpc_pipefs", "nsfs",        "selinuxfs", "ramfs",   "fuse.gvfsd-fuse", "fuse.portal",
        "nfsd",       "overlay_meta"};
    for (std::string_view type : kPseudoTypes) {
        if (entry.type == type) return false;
    }
    const std::string& point = entry.mountPoint;
    // These trees are ruled out by mount point whatever the type, which also catches a tmpfs on
    // /dev/shm.
    if (underDirectory(point, "/proc") || underDirectory(point, "/sys") ||
        underDirectory(point, "/dev")) {
        return false;
    }
    // A tmpfs elsewhere, such as on /tmp, still counts as real.
    if (entry.type == "tmpfs" && underDirectory(point, "/run")) return false;
    // Snap packages are read-only images mounted under /snap.
    if (underDirectory(point, "/snap") &&
        (entry.type == "squashfs" || entry.type == "fuse.snapfuse" || entry.type == "erofs" ||
         entry.type == "cramfs" || entry.type == "iso9660")) {
        return false;
    }
    return true;
}

DriveMap DriveMap::parse(std::string_view spec) {
    DriveMap map;
    while (!spec.empty()) {
        std::size_t end = spec.find(';');
        std::string_view item = spec.substr(0, end);
        spec = end == std::string_view::npos ? std::string_view{} : spec.substr(end + 1);
        // The shortest item that counts has three characters, "C=/"; "C=" is skipped and leaves an
        // earlier item for C: in force.
        if (item.size() < 3 || item[1] != '=') continue;
        if (letterIndex(item[0]) < 0) continue;
        map.set(item[0], std::string(item.substr(2)));
    }
    return map;
}

DriveMap DriveMap::defaults(const std::string& home, std::string_view mountsText) {
    DriveMap map;
    if (!home.empty()) map.set('C', home);
    map.set('D', "/");
    char next = 'E';
    std::vector<MountEntry> mounts = parseMounts(mountsText);
    auto isMedia = [](const MountEntry& entry) {
        std::string point = withoutTrailingSlashes(entry.mountPoint);
        return underDirectory(point, "/media") || underDirectory(point, "/run/media") ||
               underDirectory(point, "/mnt");
    };
    // Media mounts (USB sticks, cards, network shares) take the first
    // letters, the rest follow in mount order.
    for (bool media : {true, false}) {
        // With mounts "/", "/data" and "/media/usb" in this order, the first pass gives E: to
        // /media/usb. The second finds "/" already on D: and gives F: to /data.
        for (const MountEntry& entry : mounts) {
            if (next > 'Z') break;
            if (isMedia(entry) != media || !isRealFileSystem(entry)) continue;
            std::string point = withoutTrailingSlashes(entry.mountPoint);
            if (point.empty() || point[0] != '/') continue;
            bool known = false;
            for (const std::string& dir : map.directories_) {
                // The comparison covers C: and D: as well as the letters given out so far. It is
                // made on the path text without trailing slashes; symbolic links are not resolved.
                if (!dir.empty() && withoutTrailingSlashes(dir) == point) known = true;
            }
            if (known || !isDirectory(point)) continue;
            // The letter moves on only when a mount is accepted, so skipped mounts leave no gaps.
            map.set(next++, point);
        }
    }
    return map;
}

DriveMap DriveMap::fromEnvironment() {
    // A variable that is set but empty also counts: parse then gives a map without drives, and the
    // defaults are not used.
    if (const char* spec = std::getenv("TREEPAK_DRIVES")) return parse(spec);
    return defaults(homeDirectory(), readWholeFile("/proc/self/mounts"));
}

std::string homeDirectory() {
    // An empty HOME is treated like a missing one.
    if (const char* value = std::getenv("HOME"); value && *value) return value;
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) return entry->pw_dir;
    return {};
}

bool DriveMap::isMapped(char letter) const {
    int index = letterIndex(letter);
    return index >= 0 && !directories_[index].empty();
}

const std::string& DriveMap::hostDirectory(char letter) const {
    // The function returns a reference, so the empty answer for a non-letter needs an object that
    // outlives the call.
    static const std::string kNone;
    int index = letterIndex(letter);
    return index >= 0 ? directories_[index] : kNone;
}

void DriveMap::set(char letter, std::string hostDirectory) {
    int index = letterIndex(letter);
    // Setting an empty directory unmaps the letter; characters other than letters are ignored.
    if (index >= 0) directories_[index] = std::move(hostDirectory);
}

std::string DriveMap::letters() const {
    std::string out;
    for (int i = 0; i < 26; ++i) {
        if (!directories_[i].empty()) out.push_back(static_cast<char>('A' + i));
    }
    return out;
}

const DriveMap& processDriveMap() {
    // The static is initialised on the first call, once even when several threads make that call
    // together.
    static const DriveMap map = DriveMap::fromEnvironment();
    return map;
}

}  // namespace platform
