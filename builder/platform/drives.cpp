/*
 * Answers the drive queries from a DriveMap: which letters exist, and what label or error a drive
 * gives. disketteEquipment and driveValidity give the raw answers, driveAvailable combines them
 * into a yes or no per letter, and availableDrives and mediaInformation build on that. The
 * functions keep no state. Directories, mounts and labels are looked up on the host at each media
 * query, so a medium that comes or goes is noticed at the next one.
 */
#include "platform/drives.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

namespace platform {

namespace {

constexpr std::size_t kLabelWidth = 11;

// Resolves symbolic links, so that two paths to the same place compare equal as text. A path that
// cannot be resolved is returned unchanged.
std::string canonicalOrSame(const std::string& path) {
    std::error_code error;
    std::filesystem::path canonical = std::filesystem::weakly_canonical(path, error);
    if (error) return path;
    std::string text = canonical.string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

// Names in /dev/disk/by-label escape awkward bytes as \xHH.
std::string decodeLabelName(const std::string& name) {
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        // "\x20" becomes 2 * 16 + 0 = 32, a blank; an incomplete escape is copied as it stands.
        if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x' && hex(name[i + 2]) >= 0 &&
            hex(name[i + 3]) >= 0) {
            out.push_back(static_cast<char>(hex(name[i + 2]) * 16 + hex(name[i + 3])));
            i += 3;
        } else {
            out.push_back(name[i]);
        }
    }
    return out;
}

// Works byte by byte, so a letter that takes two bytes in UTF-8 becomes two underscores. With
// capitals, "usb stick" gives "USB STICK" and two blanks.
std::string fitLabel(const std::string& text, bool capitals) {
    std::string label;
    for (char c : text) {
        if (label.size() == kLabelWidth) break;
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x7F) c = '_';
        if (capitals && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        label.push_back(c);
    }
    label.resize(kLabelWidth, ' ');
    return label;
}

std::string readWholeFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool readableDirectory(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
    // Listing the names needs read permission, and reaching the items needs search permission, so
    // both are asked for.
    return ::access(path.c_str(), R_OK | X_OK) == 0;
}

}  // namespace

DisketteEquipment disketteEquipment(const DriveMap& drives) {
    DisketteEquipment equipment;
    equipment.count = (drives.isMapped('A') ? 1 : 0) + (drives.isMapped('B') ? 1 : 0);
    // The byte matters only when the count is 1. With B: alone it is 1, and driveAvailable then
    // answers for B: and not for A:.
    equipment.singleDriveByte = drives.isMapped('A') ? 0 : 1;
    return equipment;
}

int driveValidity(const DriveMap& drives, char letter) {
    return drives.isMapped(letter) ? 0 : kErrorInvalidDrive;
}

bool driveAvailable(const DriveMap& drives, char letter) {
    // The letter is put in capitals first because the range tests below know capitals only.
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    if (letter == 'A' || letter == 'B') {
        DisketteEquipment equipment = disketteEquipment(drives);
        if (equipment.count == 0) return false;
        if (equipment.count >= 2) return true;
        return letter == (equipment.singleDriveByte == 0 ? 'A' : 'B');
    }
    if (letter < 'C' || letter > 'Z') return false;
    return driveValidity(drives, letter) == 0;
}

std::string availableDrives(const DriveMap& drives) {
    std::string out;
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        if (driveAvailable(drives, letter)) out.push_back(letter);
    }
    return out;
}

MediaInformation mediaInformation(const DriveMap& drives, char letter) {
    MediaInformation info;
    info.label.assign(kLabelWidth, ' ');
    if (!driveAvailable(drives, letter)) {
        info.error = kErrorInvalidDrive;
        return info;
    }
    const std::string& dir = drives.hostDirectory(letter);
    if (!readableDirectory(dir)) {
        // The letter arrives here as the caller typed it, so both cases are tested.
        bool diskette = letter == 'A' || letter == 'B' || letter == 'a' || letter == 'b';
        info.error = diskette ? kErrorAccessDenied : kErrorNotReady;
        return info;
    }
    info.label =
        volumeLabelFor(dir, parseMounts(readWholeFile("/proc/self/mounts")), "/dev/disk/by-label");
    return info;
}

std::string volumeLabelFor(const std::string& hostDirectory, const std::vector<MountEntry>& mounts,
                           const std::string& labelDirectory) {
    std::string canonical = canonicalOrSame(hostDirectory);
    const MountEntry* mount = nullptr;
    for (const MountEntry& entry : mounts) {
        // The loop goes on after a match, so the last mount on this point wins; it is the one that
        // covers the earlier ones.
        if (canonicalOrSame(entry.mountPoint) == canonical) mount = &entry;
    }
    // Sources such as "tmpfs" are not paths and have no device to look for among the labels.
    if (mount && !mount->source.empty() && mount->source[0] == '/') {
        std::string device = canonicalOrSame(mount->source);
        std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(labelDirectory.c_str()), ::closedir);
        if (dir) {
            while (const dirent* item = ::readdir(dir.get())) {
                std::string name = item->d_name;
                if (name == "." || name == "..") continue;
                // Both the label link and the mount source are resolved, so a source that is
                // itself a link, as under /dev/mapper, still matches.
                if (canonicalOrSame(labelDirectory + "/" + name) == device) {
                    return fitLabel(decodeLabelName(name), false);
                }
            }
        }
    }
    // The name comes from the path as given, not from the resolved one, so a directory reached
    // through a link is labelled with the name of the link.
    std::string path = hostDirectory;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    if (path == "/" || path.empty()) return fitLabel("ROOT", true);
    std::size_t slash = path.rfind('/');
    return fitLabel(slash == std::string::npos ? path : path.substr(slash + 1), true);
}

}  // namespace platform
