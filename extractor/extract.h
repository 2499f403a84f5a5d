// Taking the file out of a single-file boot image.
//
// Layout of such an image as an ATR file: the 16-byte ATR header (only its
// magic is read), the 384-byte boot area (sectors 1 to 3) holding the boot
// loader with the file's length L at bytes 9 to 11, and from file offset 400
// the file's L bytes as one run, whatever the sector size in the header
// says. An image in another format the converter loads (XFD, SCP, DCM, DI)
// is read through its sectors: the first 128 bytes of sectors 1 to 3 are the
// boot area, and the file's bytes run from sector 4 on, sector after sector,
// as they lie in an ATR body.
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
    kNotAtr,           ///< no ATR magic, and no other image format takes the file
    kDamagedImage,     ///< of another image format, and broken (`imageProblem`)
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
    int systemError = 0;  ///< errno (or hostfile code) of the call that failed
    /// The image loader's words when another format refused the file
    /// (kDamagedImage), e.g. "damaged image: DCM: EOF before end block.".
    std::string imageProblem;
    /// kDamagedImage with damage imorph repairs (a wrong length, full-size
    /// boot sectors).
    bool repairable = false;

    bool ok() const { return status == ExtractStatus::kOk; }
};

/// Checks the image against `reference` and, when it passes, copies its file
/// to `outputPath`, replacing a file of that name. The output is created only
/// after the checks have passed; after a failed copy it keeps what was
/// written. An output that names the image itself is refused before anything
/// is created, so the image is never truncated.
ExtractResult extractFile(const std::string& imagePath, const std::string& outputPath,
                          const BootArea& reference);

/// Why a failed extraction failed, as one line that names the file it is
/// about: "games.atr: No such file or directory", "games.atr: not a
/// single-file boot disk of this loader", "out/game.xex: Permission denied".
std::string failureCause(const ExtractResult& result, const std::string& imagePath,
                         const std::string& outputPath);

}  // namespace unboxkit
