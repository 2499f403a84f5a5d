/*
 * Splits the path into directory and name, opens the directory, loads the image source through
 * that descriptor, then fills the in-memory disk from the source.
 */
#include "image_file.h"

#include <fcntl.h>

namespace unpakfs {

std::unique_ptr<ImageFile> ImageFile::load(const std::string& path, std::string& error) {
    auto image = std::unique_ptr<ImageFile>(new ImageFile());
    // The slash stays with the directory: "disks/a.atr" gives "disks/" and "a.atr", "/a.atr" gives
    // "/", and a bare "a.atr" gives ".".
    const std::string::size_type slash = path.rfind('/');
    const std::string directory = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    image->directory_.reset(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // A path ending in a slash leaves no name and fails here too.
    if (!image->directory_ || name.empty()) {
        error = "cannot open the image's directory";
        return nullptr;
    }
    // The image by way of its directory's descriptor: the path stays good
    // after the daemon changes to "/".
    const std::string inside =
        "/proc/self/fd/" + std::to_string(image->directory_.get()) + "/" + name;
    image->source_ = unpak::ImageSource::load(inside, false, error);
    if (!image->source_) return nullptr;
    image->disk_ = atarifs::Disk::copyOf(*image->source_);
    return image;
}

}  // namespace unpakfs
