#include "lookup.h"

#include <string>

#include "filesystems/paths.h"
#include "names.h"

namespace unpak {

namespace {

bool nameIs(const std::string& stored, std::string_view typed) {
    // A name written as the listing shows it differs from the stored one
    // only by its "\x" escapes: without a backslash typed, the stored bytes
    // decide, and no escaped copy is made for every entry compared.
    return atarifs::sameInCapitals(stored, typed) ||
           (typed.find('\\') != std::string_view::npos &&
            atarifs::sameInCapitals(listedName(stored), typed));
}

/// The directory `parts` name, from the root; kNotFound when one is
/// missing or a file.
std::size_t walk(const atarifs::Volume& volume, const std::vector<std::string>& parts,
                 std::size_t count) {
    std::size_t at = atarifs::Volume::kRoot;
    for (std::size_t k = 0; k < count; ++k) {
        if (!volume.node(at).directory) return kNotFound;
        std::size_t next = kNotFound;
        for (const std::size_t child : volume.node(at).children)
            if (nameIs(volume.node(child).name, parts[k])) {
                next = child;
                break;
            }
        if (next == kNotFound) return kNotFound;
        at = next;
    }
    return at;
}

}  // namespace

std::string editorPath(const atarifs::Volume& volume, std::size_t node) {
    std::vector<std::string> names;
    // Bounded by the number of nodes: a node's parent comes before it.
    for (std::size_t guard = 0; node != atarifs::Volume::kRoot && guard < volume.nodes().size();
         ++guard) {
        // Readers that keep no stored bytes give the name as it is.
        const atarifs::Node& n = volume.node(node);
        names.push_back(n.rawName.size() == 11 ? atarifs::entryPathName(n.rawName) : n.name);
        node = n.parent;
    }
    std::string path;
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        if (!path.empty()) path += '/';
        path += *it;
    }
    return path;
}

std::string listedPath(const atarifs::Volume& volume, std::size_t node) {
    return volume.shownPath(node, listedName);
}

std::size_t findNode(const atarifs::Volume& volume, std::string_view path) {
    const std::vector<std::string> parts = atarifs::splitPath(path);
    return walk(volume, parts, parts.size());
}

std::vector<std::size_t> findMatching(const atarifs::Volume& volume, std::string_view pattern) {
    std::vector<std::size_t> found;
    const std::vector<std::string> parts = atarifs::splitPath(pattern);
    if (parts.empty()) return found;
    const std::string& last = parts.back();
    if (last.find_first_of("*?") == std::string::npos) {
        const std::size_t node = findNode(volume, pattern);
        if (node != kNotFound && node != atarifs::Volume::kRoot) found.push_back(node);
        return found;
    }
    const std::size_t dir = walk(volume, parts, parts.size() - 1);
    if (dir == kNotFound || !volume.node(dir).directory) return found;
    for (const std::size_t child : volume.node(dir).children) {
        const std::string& name = volume.node(child).name;
        // As on DOS, "*.*" takes names without an extension too.
        if (nameMatches(name, last) ||
            (name.find('.') == std::string::npos && nameMatches(name + ".", last)))
            found.push_back(child);
    }
    return found;
}

}  // namespace unpak
