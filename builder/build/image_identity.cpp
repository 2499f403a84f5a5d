#include "build/image_identity.h"

#include <sys/stat.h>

std::optional<HostFileId> hostFileId(const std::string& hostPath) {
    struct stat info {};
    if (hostPath.empty() || ::stat(hostPath.c_str(), &info) != 0) return std::nullopt;
    return HostFileId{info.st_dev, info.st_ino};
}

void noteReplacedByImage(BuildReport& report, const std::string& hostPath) {
    report.notes.push_back("left out: " + hostPath + " (an image of this build replaces it)");
}
