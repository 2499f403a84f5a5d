// Taking the file out of a single-file boot ATR image.
//
// Layout of such an image: the 16-byte ATR header (only its magic is read),
// the 384-byte boot area (sectors 1 to 3) holding the boot loader with the
// file's length L at bytes 9 to 11, and from file offset 400 the file's L
// bytes as one run, whatever the sector size in the header says.
#pragma once

#include <cstdint>
#include <string>

#include "reference_boot.h"

namespace unboxkit {

constexpr std::size_t kCopyChunk = 384;  ///< largest piece copied at a time
constexpr std::uint32_t kFileOffset = container::kAtrHeaderSize + container::kBootAreaSize;

enum class ExtractStatus {
    kOk,  ///< all L bytes copied, L > 0
    kCannotOpenImage,
    kShortHeader,      ///< fewer than 16 bytes
    kNotAtr,           ///< no ATR magic
    kShortBootArea,    ///< fewer than 400 bytes
    kForeignBootArea,  ///< the boot area is not the reference
    kOutputIsImage,    ///< the output names the image itself
    kCannotCreateOutput,
    kEmptyFile,       ///< L = 0: the output was created and left empty
    kImageEndsEarly,  ///< fewer than L bytes behind the boot area
    kReadFailed,
    kWriteFailed,  ///< writing or closing the output failed
};

struct ExtractResult {
    ExtractStatus status = ExtractStatus::kCannotOpenImage;
    std::uint32_t length = 0;   ///< L from the boot area, once it was read
    std::uint64_t written = 0;  ///< bytes written to the output
    bool outputCreated = false;

    bool ok() const { return status == ExtractStatus::kOk; }
};

/// Checks the image against `reference` and, when it passes, copies its file
/// to `outputPath`, replacing a file of that name. The output is created only
/// after the checks have passed; after a failed copy it keeps what was
/// written. An output that names the image itself is refused before anything
/// is created, so the image is never truncated.
ExtractResult extractFile(const std::string& imagePath, const std::string& outputPath,
                          const BootArea& reference);

}  // namespace unboxkit
