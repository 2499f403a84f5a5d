#include "platform/dos_view.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>

namespace platform {

namespace {

constexpr std::string_view kShortNamePunctuation = "!#$%&'()-@^_`{}~";

bool isShortNameCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           kShortNamePunctuation.find(c) != std::string_view::npos;
}

// Characters of a long name turned into short-name characters: capitals,
// blanks and dots dropped, a multi-byte UTF-8 character as one "_", every
// other character that a short name cannot hold as "_".
std::string shortNameCharacters(std::string_view part) {
    std::string out;
    for (char c : part) {
        auto byte = static_cast<unsigned char>(c);
        if (c == ' ' || c == '.') continue;
        if (byte >= 0x80 && byte < 0xC0) continue;  // UTF-8 continuation byte
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        out.push_back(isShortNameCharacter(c) ? c : '_');
    }
    return out;
}

struct AliasBasis {
    std::string name;
    std::string extension;
};

AliasBasis aliasBasis(std::string_view hostName) {
    AliasBasis basis;
    std::size_t dot = hostName.rfind('.');
    if (dot != std::string_view::npos && dot > 0) {
        basis.name = shortNameCharacters(hostName.substr(0, dot));
        basis.extension = shortNameCharacters(hostName.substr(dot + 1)).substr(0, 3);
    } else {
        basis.name = shortNameCharacters(hostName);
    }
    if (basis.name.empty()) basis.name = "_";
    return basis;
}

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

std::string toUpperAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

bool isShortName(std::string_view name) {
    std::size_t dot = name.find('.');
    std::string_view base = name.substr(0, dot);
    if (base.empty() || base.size() > 8) return false;
    if (!std::all_of(base.begin(), base.end(), isShortNameCharacter)) return false;
    if (dot == std::string_view::npos) return true;
    std::string_view ext = name.substr(dot + 1);
    if (ext.empty() || ext.size() > 3) return false;
    return std::all_of(ext.begin(), ext.end(), isShortNameCharacter);
}

std::vector<std::string> assignShortNames(const std::vector<std::string>& hostNames) {
    std::vector<std::string> result(hostNames.size());
    std::map<std::string, int> capitalsCount;
    for (const std::string& name : hostNames) ++capitalsCount[toUpperAscii(name)];

    std::set<std::string> taken;
    std::vector<std::size_t> needAlias;
    for (std::size_t i = 0; i < hostNames.size(); ++i) {
        std::string upper = toUpperAscii(hostNames[i]);
        if (isShortName(upper) && capitalsCount[upper] == 1) {
            result[i] = upper;
            taken.insert(upper);
        } else {
            needAlias.push_back(i);
        }
    }
    // Aliases are handed out in byte order of the host names, so that they do
    // not depend on the order in which the directory delivers its items.
    std::sort(needAlias.begin(), needAlias.end(),
              [&](std::size_t a, std::size_t b) { return hostNames[a] < hostNames[b]; });
    for (std::size_t index : needAlias) {
        AliasBasis basis = aliasBasis(hostNames[index]);
        for (unsigned number = 1;; ++number) {
            std::string suffix = "~" + std::to_string(number);
            std::string candidate = basis.name.substr(0, 8 - suffix.size()) + suffix;
            if (!basis.extension.empty()) candidate += "." + basis.extension;
            if (taken.insert(candidate).second) {
                result[index] = candidate;
                break;
            }
        }
    }
    return result;
}

DosTimestamp packDosTimestamp(std::time_t when) {
    std::tm local{};
    if (!::localtime_r(&when, &local)) return {0x21, 0};  // 1980-01-01
    int year = std::clamp(local.tm_year + 1900, 1980, 2107);
    DosTimestamp stamp;
    stamp.date = static_cast<std::uint16_t>(((year - 1980) << 9) | ((local.tm_mon + 1) << 5) |
                                            local.tm_mday);
    stamp.time = static_cast<std::uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) |
                                            (std::min(local.tm_sec, 59) / 2));
    return stamp;
}

std::vector<DosEntry> readDosDirectory(const std::string& hostDirectory, bool details) {
    std::vector<DosEntry> entries;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(hostDirectory.c_str()), ::closedir);
    if (!dir) return entries;
    int dirFd = ::dirfd(dir.get());
    while (const dirent* item = ::readdir(dir.get())) {
        std::string name = item->d_name;
        if (name.empty() || name[0] == '.') continue;
        bool known = !details && (item->d_type == DT_DIR || item->d_type == DT_REG);
        struct stat info {};
        if (!known && ::fstatat(dirFd, name.c_str(), &info, 0) != 0) continue;  // broken link
        bool directory = known ? item->d_type == DT_DIR : S_ISDIR(info.st_mode);
        if (!known && !directory && !S_ISREG(info.st_mode)) continue;
        DosEntry entry;
        entry.hostName = std::move(name);
        entry.directory = directory;
        if (!details) {
            entries.push_back(std::move(entry));
            continue;
        }
        if (!directory) {
            entry.size = info.st_size > 0xFFFFFFFFLL ? 0xFFFFFFFFu
                                                     : static_cast<std::uint32_t>(info.st_size);
        }
        DosTimestamp stamp = packDosTimestamp(info.st_mtime);
        entry.date = stamp.date;
        entry.time = stamp.time;
        entries.push_back(std::move(entry));
    }
    std::sort(entries.begin(), entries.end(),
              [](const DosEntry& a, const DosEntry& b) { return a.hostName < b.hostName; });
    std::vector<std::string> hostNames;
    hostNames.reserve(entries.size());
    for (const DosEntry& entry : entries) hostNames.push_back(entry.hostName);
    std::vector<std::string> dosNames = assignShortNames(hostNames);
    for (std::size_t i = 0; i < entries.size(); ++i) entries[i].dosName = std::move(dosNames[i]);
    return entries;
}

const DosEntry* findDosName(const std::vector<DosEntry>& entries, std::string_view name) {
    std::string upper = toUpperAscii(name);
    for (const DosEntry& entry : entries) {
        if (entry.dosName == upper) return &entry;
    }
    return nullptr;
}

std::optional<std::string> hostNameFor(const std::string& hostDirectory, std::string_view name) {
    std::string upper = toUpperAscii(name);
    if (upper.find('~') != std::string::npos || !isShortName(upper)) {
        std::vector<DosEntry> view = readDosDirectory(hostDirectory, false);
        const DosEntry* entry = findDosName(view, upper);
        if (!entry) return std::nullopt;
        return entry->hostName;
    }
    // Without "~" the DOS name is a host name in capitals that no other
    // listed item shares.
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(hostDirectory.c_str()), ::closedir);
    if (!dir) return std::nullopt;
    int dirFd = ::dirfd(dir.get());
    std::optional<std::string> found;
    int matches = 0;
    while (const dirent* item = ::readdir(dir.get())) {
        if (item->d_name[0] == '.' || toUpperAscii(item->d_name) != upper) continue;
        if (item->d_type != DT_DIR && item->d_type != DT_REG) {
            struct stat info {};
            if (::fstatat(dirFd, item->d_name, &info, 0) != 0) continue;
            if (!S_ISDIR(info.st_mode) && !S_ISREG(info.st_mode)) continue;
        }
        ++matches;
        found = item->d_name;
    }
    if (matches != 1) return std::nullopt;
    return found;
}

bool matchesDosMask(std::string_view mask, std::string_view dosName) {
    std::string pattern = expandToEleven(mask, true);
    std::string name = expandToEleven(dosName, false);
    for (std::size_t i = 0; i < 11; ++i) {
        if (pattern[i] != '?' && pattern[i] != name[i]) return false;
    }
    return true;
}

}  // namespace platform
