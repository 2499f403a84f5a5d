/*
 * Finds the numbered images of a set by walking the target's directory and passing each number and
 * host path to a visitor callback. existingImages chooses between two walks: an existing directory
 * is read through its DOS view, any other target through the host files beside it. The two public
 * functions differ in their visitor: one keeps the maximum, the other collects what lies above a
 * limit and sorts it.
 */
#include "build/existing_images.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "build/image_numbering.h"
#include "platform/dos_view.h"

namespace {

using ImageVisitor = std::function<void(std::uint32_t number, const std::string& path)>;

// Matches on the DOS name but reports a path built from the host name, since the two can differ
// and the path has to work on the host.
void imagesInDirectory(const std::string& directory, ContainerKind kind,
                       const ImageVisitor& visit) {
    std::string extension(1, '.');
    extension += imageExtension(kind);
    for (const platform::DosEntry& entry : platform::dosView(directory)->entries()) {
        const std::string& name = entry.dosName;
        // The name must be longer than the extension, which also keeps the size subtraction below
        // from wrapping around.
        if (entry.directory || name.size() <= extension.size() ||
            name.compare(name.size() - extension.size(), extension.size(), extension) != 0)
            continue;
        std::optional<std::uint32_t> number =
            imageNumberOf(std::string_view(name).substr(0, name.size() - extension.size()));
        if (number) visit(*number, (std::filesystem::path(directory) / entry.hostName).string());
    }
}

void imagesBesideFile(const std::filesystem::path& target, const ImageVisitor& visit) {
    std::error_code error;
    if (std::filesystem::exists(target, error)) visit(1, target.string());
    std::filesystem::path parent = target.parent_path();
    std::string prefix = target.stem().string() + "_";
    std::string extension = target.extension().string();
    // A bare file name has an empty parent, so the current directory is searched instead. An error
    // on opening or advancing ends the loop quietly; images visited before it still count.
    std::filesystem::directory_iterator it(parent.empty() ? "." : parent, error);
    for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        std::string name = it->path().filename().string();
        // For "games.atr" the prefix is "games_" and the extension ".atr", so "games_.atr",
        // exactly as long as both together, is skipped for having no digits.
        if (name.size() <= prefix.size() + extension.size() ||
            name.compare(0, prefix.size(), prefix) != 0 ||
            name.compare(name.size() - extension.size(), extension.size(), extension) != 0)
            continue;
        std::string_view digits = std::string_view(name).substr(
            prefix.size(), name.size() - prefix.size() - extension.size());
        // Numbers from 1000 on take more than three digits.
        if (digits.size() > 3 && digits[0] == '0') continue;
        // "games_004.atr" gives 4, while "games_0004.atr" was skipped above, so a number has one
        // spelling here.
        std::optional<std::uint32_t> number = imageNumberOf(digits);
        if (number) visit(*number, (parent / name).string());
    }
}

// Each image of a set already at a command-line run's target, with its
// number, in no particular order.
void existingImages(const BuildSettings& settings, ContainerKind kind, const ImageVisitor& visit) {
    std::string target = settings.imageTarget.trimmed();
    if (target.empty()) return;
    std::error_code error;
    if (std::filesystem::is_directory(target, error)) {
        imagesInDirectory(target, kind, visit);
    } else {
        imagesBesideFile(target, visit);
    }
}

}  // namespace

std::uint32_t highestExistingImage(const BuildSettings& settings, ContainerKind kind) {
    std::uint32_t highest = 0;
    existingImages(settings, kind, [&](std::uint32_t number, const std::string&) {
        highest = std::max(highest, number);
    });
    return highest;
}

std::vector<std::string> existingImagesAbove(const BuildSettings& settings, ContainerKind kind,
                                             std::uint32_t last) {
    std::vector<std::pair<std::uint32_t, std::string>> found;
    existingImages(settings, kind, [&](std::uint32_t number, const std::string& path) {
        if (number > last) found.emplace_back(number, path);
    });
    // Pairs sort by number before path, so 999 comes before 1000, which plain text order would
    // reverse.
    std::sort(found.begin(), found.end());
    std::vector<std::string> paths;
    for (auto& [number, path] : found) paths.push_back(std::move(path));
    return paths;
}
