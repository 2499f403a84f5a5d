/*
 * Finds the highest image number already in use at a command-line build's target. A target that is
 * a directory is searched by DOS name for numbered images; any other target is taken as image 1,
 * and its parent directory is searched for numbered siblings. Both ways leave the judging of
 * digits to imageNumberOf().
 */
#include "build/existing_images.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "build/image_numbering.h"
#include "platform/dos_view.h"

namespace {

std::uint32_t highestInDirectory(const std::string& directory, ContainerKind kind) {
    std::string extension(1, '.');
    extension += imageExtension(kind);
    std::uint32_t highest = 0;
    for (const platform::DosEntry& entry : platform::dosView(directory)->entries()) {
        const std::string& name = entry.dosName;
        if (entry.directory || name.size() <= extension.size() ||
            name.compare(name.size() - extension.size(), extension.size(), extension) != 0)
            continue;
        std::optional<std::uint32_t> number =
            imageNumberOf(std::string_view(name).substr(0, name.size() - extension.size()));
        if (number) highest = std::max(highest, *number);
    }
    return highest;
}

std::uint32_t highestBesideFile(const std::filesystem::path& target) {
    std::error_code error;
    // The first image carries the target's own name without a number, so its existence counts as
    // 1.
    std::uint32_t highest = std::filesystem::exists(target, error) ? 1 : 0;
    std::filesystem::path parent = target.parent_path();
    // A bare name such as "games.atr" has an empty parent path, which cannot be iterated.
    if (parent.empty()) parent = ".";
    std::string prefix = target.stem().string() + "_";
    std::string extension = target.extension().string();
    // If the directory cannot be opened, `error` is set, the loop is not entered and the result
    // stays 0 or 1.
    std::filesystem::directory_iterator it(parent, error);
    for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        std::string name = it->path().filename().string();
        // At least one character must remain between prefix and extension, which also keeps the
        // lengths below from wrapping: "games_.atr" is passed over.
        if (name.size() <= prefix.size() + extension.size() ||
            name.compare(0, prefix.size(), prefix) != 0 ||
            name.compare(name.size() - extension.size(), extension.size(), extension) != 0)
            continue;
        std::string_view digits = std::string_view(name).substr(
            prefix.size(), name.size() - prefix.size() - extension.size());
        // Numbers from 1000 on take more than three digits.
        if (digits.size() > 3 && digits[0] == '0') continue;
        std::optional<std::uint32_t> number = imageNumberOf(digits);
        if (number) highest = std::max(highest, *number);
    }
    return highest;
}

}  // namespace

std::uint32_t highestExistingImage(const BuildSettings& settings, ContainerKind kind) {
    std::string target = settings.imageTarget.trimmed();
    if (target.empty()) return 0;
    std::error_code error;
    if (std::filesystem::is_directory(target, error)) return highestInDirectory(target, kind);
    return highestBesideFile(target);
}
