/*
 * Detects when an image about to be written is the same host file as one of the build's sources,
 * and words the messages for it. Files are compared by device and inode rather than by path, so
 * different spellings, symbolic links and hard links to one file are recognised as the same.
 */
#include "build/image_identity.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <string_view>

#include "frontend/window.h"

std::optional<HostFileId> hostFileId(const std::string& hostPath) {
    // stat() follows symbolic links, so a link has the identity of its target.
    struct stat info {};
    if (hostPath.empty() || ::stat(hostPath.c_str(), &info) != 0) return std::nullopt;
    return HostFileId{info.st_dev, info.st_ino};
}

void noteReplacedByImage(BuildReport& report, const std::string& hostPath) {
    report.notes.push_back("left out: " + hostPath + " (an image of this build replaces it)");
}

namespace {

bool endsInExtension(const std::string& path, std::string_view extension) {
    if (path.size() < extension.size() + 1) return false;
    std::size_t dot = path.size() - extension.size() - 1;
    if (path[dot] != '.') return false;
    for (std::size_t i = 0; i < extension.size(); ++i) {
        // Only the path's character is raised to upper case, so `extension` must be given in
        // capitals. The cast keeps bytes above 127 from reaching toupper() as negative values.
        if (std::toupper(static_cast<unsigned char>(path[dot + 1 + i])) != extension[i])
            return false;
    }
    return true;
}

}  // namespace

std::optional<std::string> imagePathOverSource(
    const std::vector<std::string>& sourceHostPaths, ContainerKind kind, std::uint32_t imageCount,
    const std::function<std::string(std::uint32_t)>& imagePath) {
    std::vector<std::string> candidates;
    for (const std::string& path : sourceHostPaths)
        if (!endsInExtension(path, imageExtension(kind))) candidates.push_back(path);
    // With no source left that could clash, the image paths need not be looked up.
    if (candidates.empty()) return std::nullopt;
    // Most image paths name no file yet: the sources are looked up only once
    // one of them does.
    std::optional<std::vector<HostFileId>> sources;
    for (std::uint32_t n = 1; n <= imageCount; ++n) {
        std::string path = imagePath(n);
        std::optional<HostFileId> id = hostFileId(path);
        if (!id) continue;
        if (!sources) {
            sources.emplace();
            // A source whose identity cannot be taken is passed over.
            for (const std::string& candidate : candidates)
                if (std::optional<HostFileId> source = hostFileId(candidate))
                    sources->push_back(*source);
            // The binary search below needs this order; the list is built once and reused for
            // later images.
            std::sort(sources->begin(), sources->end());
        }
        if (std::binary_search(sources->begin(), sources->end(), *id)) return path;
    }
    return std::nullopt;
}

std::string imageOverSourceMessage(const std::string& hostPath) {
    return "the image " + hostPath +
           " is one of the files to be put onto the images; nothing was written (name another"
           " IMAGE)";
}

void reportImageOverSource(BuildSession& session, ScreenSet set, bool interactive,
                           const std::string& hostPath) {
    // A command-line run has nobody to answer a window, so the message goes into the report's
    // notes.
    if (!interactive) {
        session.report().notes.push_back(imageOverSourceMessage(hostPath));
        return;
    }
    runMessageWindow(session.screen(), set, "NOIMAGE",
                     {"The image file", endOfText(hostPath, 40),
                      "is one of the files to be converted;", "no image written."});
}
