// `unboxkit -c`: a binary-load file in, a single-file boot image out.
#pragma once

#include <string>

namespace unboxkit {

struct MakeImageResult {
    bool ok = false;
    std::string message;  ///< the line to show, success or failure
};

/// Reads the binary-load file `filePath`, checks it, and writes the boot
/// image `imagePath` (XFD for a ".xfd" name, ATR otherwise), replacing a file
/// of that name only once the whole image is written. A refused file or a
/// failed write leaves no image and an existing one as it was.
MakeImageResult makeImageFile(const std::string& filePath, const std::string& imagePath);

}  // namespace unboxkit
