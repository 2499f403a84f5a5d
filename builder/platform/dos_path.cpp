/*
 * Translates paths between DOS form and host form, looking up one component at a time in the
 * directory views that dosView() returns. The DOS to host direction runs through resolveDosPath(),
 * of which dosToHostPath() keeps only the path. The other direction picks the drive with the
 * longest matching directory and then collects the DOS name of each further component, trying the
 * path as written before its links are resolved. currentDosDirectory() repeats that search upwards
 * until a parent fits. Nothing is kept here between calls.
 */
#include "platform/dos_path.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <vector>

#include "platform/dos_view.h"

namespace platform {

namespace {

// Empty parts are dropped, so leading, doubled and trailing separators vanish: "A\\B\" gives A and
// B. The loop also runs with `start` at the end of the text, where it adds nothing and stops.
std::vector<std::string> splitComponents(std::string_view text, std::string_view separators) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find_first_of(separators, start);
        if (end == std::string_view::npos) end = text.size();
        if (end > start) parts.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// Without the test, a base of "/" would give "//name", which no longer compares equal to the paths
// built elsewhere.
std::string joinHost(const std::string& base, const std::string& name) {
    if (!base.empty() && base.back() == '/') return base + name;
    return base + "/" + name;
}

// weakly_canonical() resolves links in the part of the path that exists and tidies the rest as
// text. When it fails, the path is only tidied. Trailing slashes go because componentsBehind()
// compares whole strings; "/" itself stays.
std::string canonicalDirectory(const std::string& path) {
    std::error_code error;
    std::filesystem::path canonical = std::filesystem::weakly_canonical(path, error);
    std::string text =
        error ? std::filesystem::path(path).lexically_normal().string() : canonical.string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

// The components of `path` behind `prefix`, when `prefix` is a whole-component
// prefix of it.
std::optional<std::vector<std::string>> componentsBehind(const std::string& path,
                                                         const std::string& prefix) {
    // The root needs its own case: the test below wants a slash right behind the prefix, and in
    // "/srv" the character there is already "s".
    if (prefix == "/") return splitComponents(path, "/");
    if (path == prefix) return std::vector<std::string>{};
    // The slash test keeps "/srv/games2" from counting as lying under "/srv/games".
    if (path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0 &&
        path[prefix.size()] == '/') {
        return splitComponents(std::string_view(path).substr(prefix.size()), "/");
    }
    return std::nullopt;
}

}  // namespace

// "C:" and "C:GAMES" are refused because the backslash is required, and so is "C:/GAMES", although
// later separators may be slashes.
bool isDosPath(std::string_view text) {
    if (text.size() < 3 || text[1] != ':' || text[2] != '\\') return false;
    char letter = text[0];
    return (letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z');
}

std::string driveRoot(char letter) {
    return std::string(1, letter) + ":\\";
}

// `resolved` and `views` grow and shrink together, and `shown` never exceeds their length. While
// `shown` equals that length the whole path so far exists in the listings, and the next component
// may be looked up.
std::optional<ResolvedDosPath> resolveDosPath(const DriveMap& drives, std::string_view dosPath) {
    if (!isDosPath(dosPath) || !drives.isMapped(dosPath[0])) return std::nullopt;
    const std::string& root = drives.hostDirectory(dosPath[0]);
    std::vector<std::string> resolved;
    // The view each component was looked up in (null when it was not).
    std::vector<std::shared_ptr<const DirectoryView>> views;
    // The first `shown` components were found in their views; behind the
    // first one that was not, nothing is looked up.
    std::size_t shown = 0;
    // DOS takes a slash for a backslash; a component never holds either, so
    // ".." is the only way up and it stops at the drive's directory.
    for (const std::string& component : splitComponents(dosPath.substr(3), "\\/")) {
        if (component == ".") continue;
        if (component == "..") {
            if (!resolved.empty()) {
                resolved.pop_back();
                views.pop_back();
            }
            // Going up past a component that was not found makes lookups possible again. In
            // "GAMES\NEW\..\X" with NEW missing, `shown` is 1 of 2; the ".." leaves 1 of 1, so X
            // is looked up in GAMES. Going up past a found one has to lower `shown` instead.
            shown = std::min(shown, resolved.size());
            continue;
        }
        std::shared_ptr<const DirectoryView> view;
        const DosEntry* entry = nullptr;
        if (shown == resolved.size()) {
            std::string current = root;
            for (const std::string& part : resolved) current = joinHost(current, part);
            view = dosView(current);
            entry = view->find(component);
            if (entry) ++shown;
        }
        resolved.push_back(entry ? entry->hostName : component);
        views.push_back(std::move(view));
    }
    ResolvedDosPath result;
    if (!views.empty()) result.directoryView = std::move(views.back());
    result.shown = shown == resolved.size();
    // With GAMES found and NEW.XEX missing, `shown` is 1 of 2, so only the directory counts as
    // shown. For the root it is 0 of 0 and both flags are true.
    result.directoryShown = shown + 1 >= resolved.size();
    std::string host = root;
    for (std::size_t i = 0; i < resolved.size(); ++i) {
        // The directory is taken just before the last component is joined on.
        if (i + 1 == resolved.size()) result.hostDirectory = host;
        host = joinHost(host, resolved[i]);
    }
    if (resolved.empty()) {
        result.hostDirectory = root;
    } else {
        result.lastName = resolved.back();
    }
    result.hostPath = std::move(host);
    return result;
}

std::optional<std::string> dosToHostPath(const DriveMap& drives, std::string_view dosPath) {
    std::optional<ResolvedDosPath> resolved = resolveDosPath(drives, dosPath);
    if (!resolved) return std::nullopt;
    return std::move(resolved->hostPath);
}

namespace {

// Works on the text alone, so a link in the path stays as it was written, unlike in
// canonicalDirectory().
std::string lexicalDirectory(const std::string& path) {
    std::string text = std::filesystem::path(path).lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

// The DOS directory of `target` under the drive whose directory (as
// `rootOf` gives it) is the longest whole-component prefix of it, each
// component found as a listed directory.
template <typename RootOf>
std::optional<std::string> dosDirectoryThrough(const DriveMap& drives, const std::string& target,
                                               RootOf rootOf) {
    char bestLetter = 0;
    std::size_t bestLength = 0;
    std::string bestRoot;
    std::vector<std::string> bestRest;
    // With C on /srv and D on /srv/games, the target /srv/games/arcade matches both, and D wins
    // with only "arcade" left to look up. When two drives share a directory, the one that comes
    // first in letters() stays.
    for (char letter : drives.letters()) {
        std::string root = rootOf(drives.hostDirectory(letter));
        auto rest = componentsBehind(target, root);
        if (!rest) continue;
        if (bestLetter == 0 || root.size() > bestLength) {
            bestLetter = letter;
            bestLength = root.size();
            bestRoot = root;
            bestRest = std::move(*rest);
        }
    }
    if (bestLetter == 0) return std::nullopt;

    std::string dos = driveRoot(bestLetter);
    std::string current = bestRoot;
    for (const std::string& component : bestRest) {
        std::shared_ptr<const DirectoryView> view = dosView(current);
        const DosEntry* found = nullptr;
        // The search goes by exact host name, while find() goes by DOS name, so the entries are
        // walked directly.
        for (const DosEntry& entry : view->entries()) {
            if (entry.hostName == component && entry.directory) found = &entry;
        }
        if (!found) return std::nullopt;
        dos += found->dosName + "\\";
        current = joinHost(current, component);
    }
    return dos;
}

}  // namespace

std::optional<std::string> hostToDosDirectory(const DriveMap& drives, const std::string& hostPath,
                                              const std::string& workingDirectory) {
    std::filesystem::path path(hostPath);
    if (path.is_relative()) path = std::filesystem::path(workingDirectory) / path;
    // The target and the drive directories must be normalised by the same function, or a prefix
    // containing a link would not match.
    std::optional<std::string> typed =
        dosDirectoryThrough(drives, lexicalDirectory(path.string()), lexicalDirectory);
    if (typed) return typed;
    return dosDirectoryThrough(drives, canonicalDirectory(path.string()), canonicalDirectory);
}

std::string currentDosDirectory(const DriveMap& drives, const std::string& workingDirectory,
                                std::size_t maxLength) {
    std::filesystem::path path = std::filesystem::path(canonicalDirectory(workingDirectory));
    while (true) {
        auto dos = hostToDosDirectory(drives, path.string(), "/");
        // A directory whose DOS form is too long is treated like one that no drive reaches. With a
        // limit of 12, "C:\GAMES\ARCADE\" (16 characters) is passed over and "C:\GAMES\" (9) is
        // returned.
        if (dos && dos->size() <= maxLength) return *dos;
        // Only the root has no relative part, so the climb ends after "/" has been tried.
        if (!path.has_relative_path()) break;
        path = path.parent_path();
    }
    std::string letters = drives.letters();
    return driveRoot(letters.empty() ? 'C' : letters[0]);
}

}  // namespace platform
