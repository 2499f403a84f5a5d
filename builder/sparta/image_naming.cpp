#include "sparta/image_naming.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/dos_path.h"

std::string imageHostPath(const BuildSettings& settings, const platform::DriveMap& drives,
                          const std::string& fileName, std::uint32_t number) {
    if (!settings.commandLine) {
        std::string spec = settings.imageTarget.untilBlank();
        std::size_t slash = spec.find_last_of('\\');
        std::string dosPath =
            (slash == std::string::npos ? std::string() : spec.substr(0, slash + 1)) + fileName;
        std::optional<std::string> host = platform::dosToHostPath(drives, dosPath);
        return host ? *host : std::string();
    }
    // A host path keeps its blanks: only the field's padding is dropped.
    std::string target = settings.imageTarget.trimmed();
    if (target.empty()) return target;
    std::error_code error;
    if (std::filesystem::is_directory(target, error))
        return (std::filesystem::path(target) / fileName).string();
    if (number <= 1) return target;
    std::filesystem::path path(target);
    char digits[8];
    std::snprintf(digits, sizeof digits, "_%03u", number % 1000);
    std::filesystem::path named =
        path.parent_path() / (path.stem().string() + digits + path.extension().string());
    return named.string();
}
