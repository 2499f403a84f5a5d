/*
 * Picks an eight-character, blank-padded image name by trying the chosen name, then the directory
 * name cut out of the source specification, then "ROOT", with namesAFile judging the first two.
 */
#include "build/tree_image_name.h"

#include <algorithm>
#include <string_view>

std::array<char, 8> defaultVolumeName(std::string_view spec) {
    std::array<char, 8> name;
    name.fill(' ');
    std::size_t last = spec.find_last_of('\\');
    if (last == std::string_view::npos) return name;
    std::string_view part;
    if (last >= 1 && spec[last - 1] == ':') {
        part = spec.substr(last + 1);  // a drive root: the mask stands in
    } else {
        // In "C:\SRC\*.*" the last backslash is at 6 and the one before it at 2, so the part is
        // the three characters from 3 on, "SRC".
        std::size_t before = spec.find_last_of('\\', last - 1);
        part = spec.substr(before == std::string_view::npos ? 0 : before + 1,
                           last - (before == std::string_view::npos ? 0 : before + 1));
    }
    for (std::size_t i = 0; i < part.size() && i < 8; ++i) {
        if (part[i] == ' ' || part[i] == '\\' || part[i] == '\0') break;
        name[i] = part[i];
    }
    return name;
}

namespace {

// Whether an 8-character volume name can name an image file: not blank,
// not hidden, no wildcard, drive or path character.
bool namesAFile(const std::array<char, 8>& name) {
    if (name[0] == ' ' || name[0] == '.') return false;
    return std::none_of(name.begin(), name.end(), [](char c) {
        // Where char is signed, a byte from 0x80 up would be negative and count as below 0x20.
        auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7F ||
               std::string_view("*?/\\:").find(c) != std::string_view::npos;
    });
}

}  // namespace

std::array<char, 8> imageVolumeName(const std::array<char, 8>& chosen, std::string_view spec) {
    if (namesAFile(chosen)) return chosen;
    std::array<char, 8> fallback{'R', 'O', 'O', 'T', ' ', ' ', ' ', ' '};
    std::size_t last = spec.find_last_of('\\');
    // Without a backslash there is no directory name to cut out either, so that case is treated as
    // a root.
    bool root = last == std::string_view::npos || (last >= 1 && spec[last - 1] == ':');
    if (!root) {
        std::array<char, 8> own = defaultVolumeName(spec);
        if (namesAFile(own)) return own;
    }
    return fallback;
}
