/*
 * Builds an image's path by the shared naming rule, keeps it as it is in a command-line run and
 * otherwise translates it from DOS to host form.
 */
#include "sparta/image_naming.h"

#include "build/image_path.h"
#include "platform/dos_path.h"

std::string imageHostPath(const BuildSettings& settings, const platform::DriveMap& drives,
                          const std::string& fileName, std::uint32_t number) {
    std::string path = buildImagePath(settings, fileName, number, number <= 1);
    if (settings.commandLine) return path;
    std::optional<std::string> host = platform::dosToHostPath(drives, path);
    return host ? *host : std::string();
}
