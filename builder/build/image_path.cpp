/*
 * Works out where each image of a build is written. buildImagePath() holds the naming rule;
 * flatImagePath() supplies it with a numbered file name, and imageHostPath() turns its result into
 * a host path. Interactive targets are DOS search paths, while command-line targets are host paths
 * whose treatment depends on whether they name an existing directory.
 */
#include "build/image_path.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/dos_path.h"

std::string numberedImageName(std::uint32_t diskNumber, ContainerKind kind) {
    // Three digits at least; a build that reaches disk 1000 goes on with
    // four rather than replace image 000, 001, ...
    char digits[16];
    std::snprintf(digits, sizeof digits, "%03u", static_cast<unsigned>(diskNumber));
    return std::string(digits) + "." + std::string(imageExtension(kind));
}

std::string buildImagePath(const BuildSettings& settings, const std::string& fileName,
                           std::uint32_t number, bool firstOfBuild) {
    if (!settings.commandLine) {
        std::string spec = settings.imageTarget.untilBlank();
        std::size_t slash = spec.find_last_of('\\');
        // Without a backslash there is no directory part, and the file name stands alone.
        return (slash == std::string::npos ? std::string() : spec.substr(0, slash + 1)) + fileName;
    }
    // A host path as typed: blanks belong to it.
    std::string target = settings.imageTarget.trimmed();
    if (target.empty()) return target;
    std::error_code error;
    if (std::filesystem::is_directory(target, error)) {
        if (target.back() != '/') target += '/';
        return target + fileName;
    }
    // Decided by the flag and not by `number`, so the first image keeps the typed name whatever
    // its number is.
    if (firstOfBuild) return target;
    std::filesystem::path path(target);
    std::string stem = path.stem().string();
    std::string extension = path.extension().string();
    char digits[16];
    // Image 2 of "games.atr" becomes "games_002.atr", and image 1000 "games_1000.atr".
    std::snprintf(digits, sizeof digits, "_%03u", static_cast<unsigned>(number));
    return (path.parent_path() / (stem + digits + extension)).string();
}

std::string imageHostPath(const BuildSettings& settings, const platform::DriveMap& drives,
                          const std::string& fileName, std::uint32_t number) {
    // Here the number alone decides: only image 1 (or 0) takes the target's own name.
    std::string path = buildImagePath(settings, fileName, number, number <= 1);
    if (settings.commandLine) return path;
    std::optional<std::string> host = platform::dosToHostPath(drives, path);
    return host ? *host : std::string();
}

std::string flatImagePath(const BuildSettings& settings, ContainerKind kind,
                          std::uint32_t diskNumber, bool firstOfBuild) {
    return buildImagePath(settings, numberedImageName(diskNumber, kind), diskNumber, firstOfBuild);
}
