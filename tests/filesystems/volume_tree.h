// Compares a volume with a tree on the host: the check that a disk holds
// exactly the files of a directory (a builder's source, or what unpak
// extracted), byte for byte, under the Atari names.
//
//     const auto v = atarifs::readVolume(*image);
//     EXPECT_TRUE(v.problems().empty());
//     EXPECT_EQ(volumetree::differences(v, sourceDir, {}), std::vector<std::string>{});
#pragma once

#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "filesystems/volume.h"

namespace volumetree {

struct CompareOptions {
    bool dates = false;      ///< the host files' modification times equal the volume's dates
    bool lowerCase = false;  ///< host names are the Atari names in lower case
};

/// One line per difference; empty when the host tree under `root` holds
/// every directory and file of `volume` and nothing else.
inline std::vector<std::string> differences(const atarifs::Volume& volume,
                                            const std::filesystem::path& root,
                                            const CompareOptions& options) {
    namespace fs = std::filesystem;
    std::vector<std::string> out;
    std::set<fs::path> expected;
    for (std::size_t i = 1; i < volume.nodes().size(); ++i) {
        const atarifs::Node& node = volume.node(i);
        std::string relative = volume.path(i);
        if (options.lowerCase)
            for (char& c : relative)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const fs::path path = root / relative;
        expected.insert(path);
        if (node.directory) {
            if (!fs::is_directory(path)) out.push_back(relative + ": no such directory");
            continue;
        }
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            out.push_back(relative + ": no such file");
            continue;
        }
        const std::vector<std::uint8_t> host((std::istreambuf_iterator<char>(in)),
                                             std::istreambuf_iterator<char>());
        const atarifs::FileData data = volume.readFile(i);
        if (!data.complete) out.push_back(relative + ": broken chain on the disk");
        if (host != data.bytes)
            out.push_back(relative + ": " + std::to_string(host.size()) + " bytes on the host, " +
                          std::to_string(data.bytes.size()) + " on the disk, or other bytes");
        if (options.dates && node.date) {
            std::tm tm{};
            tm.tm_year = node.date->year - 1900;
            tm.tm_mon = node.date->month - 1;
            tm.tm_mday = node.date->day;
            tm.tm_hour = node.date->hour;
            tm.tm_min = node.date->minute;
            tm.tm_sec = node.date->second;
            tm.tm_isdst = -1;
            struct stat st {};
            if (::stat(path.c_str(), &st) != 0 || st.st_mtime != std::mktime(&tm))
                out.push_back(relative + ": modification time differs from the disk's date");
        }
    }
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (!expected.count(entry.path()))
            out.push_back(fs::relative(entry.path(), root).string() + ": not on the disk");
    return out;
}

}  // namespace volumetree
