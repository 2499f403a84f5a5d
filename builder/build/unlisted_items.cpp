/*
 * Compares a raw listing of a directory with its DOS view and puts the items missing from the view
 * into the build report as notes, one for each path.
 */
#include "build/unlisted_items.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <unordered_set>

#include "platform/dos_view.h"

std::vector<std::string> unlistedItems(const std::string& hostDirectory, const std::string& mask,
                                       bool directories) {
    std::vector<std::string> out;
    if (hostDirectory.empty()) return out;
    std::unordered_set<std::string> listed;
    for (const platform::DosEntry& entry : platform::dosView(hostDirectory)->entries())
        listed.insert(entry.hostName);
    std::unique_ptr<DIR, int (*)(DIR*)> directory(::opendir(hostDirectory.c_str()), ::closedir);
    if (!directory) return out;
    std::string base = hostDirectory;
    if (base.back() != '/') base += '/';
    std::vector<std::string> names;
    while (const dirent* item = ::readdir(directory.get())) {
        std::string name = item->d_name;
        // Names beginning with a dot are skipped, which also covers the directory's own entries
        // "." and "..".
        if (name.empty() || name[0] == '.' || listed.count(name)) continue;
        if (!platform::matchesDosMask(mask, platform::toUpperAscii(name))) continue;
        struct stat info {};
        // A link that leads nowhere (or round in a loop) cannot be followed.
        bool followed = ::stat((base + name).c_str(), &info) == 0;
        if (followed && S_ISREG(info.st_mode)) continue;  // listed meanwhile
        // stat follows links, so a link to a directory counts as a directory here; FIFOs, sockets,
        // devices and links that cannot be followed pass both tests and are kept.
        if (followed && S_ISDIR(info.st_mode) && !directories) continue;
        names.push_back(name);
    }
    // readdir promises no order, so sorting keeps the notes the same from run to run.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) out.push_back(base + name);
    return out;
}

void noteUnlistedItems(BuildReport& report, const std::string& hostDirectory,
                       const std::string& mask, bool directories) {
    for (const std::string& path : unlistedItems(hostDirectory, mask, directories))
        report.notes.push_back("left out: " + path + " (not a regular file)");
}
