// Making a single-file boot disk: the boot loader of bootloader.s in sectors
// 1 to 3, with the file's length at boot-area bytes 9 to 11, and the
// binary-load file as one run of bytes from sector 4 on, 128 bytes a sector.
// The disk is single density (720 sectors) when the file fits, enhanced
// density (1040 sectors) when it needs more.
#pragma once

#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "binary_load.h"
#include "reference_boot.h"

namespace unboxkit {

/// Memory the loader needs until the file's last byte is in and it jumps
/// through RUNAD (its code and state run to the very end, and it reads every
/// sector through its buffer): no segment may load over any of it.
struct LoaderArea {
    std::uint16_t first;
    std::uint16_t last;  ///< inclusive
    const char* what;
};
inline constexpr LoaderArea kLoaderAreas[] = {
    {0x0043, 0x0046, "the boot loader's pointers"},
    {0x0400, 0x047F, "the boot loader's sector buffer"},
    {0x0700, 0x087F, "the boot loader"},
};

struct BootDensity {
    const char* name;
    std::uint32_t sectors;

    /// File bytes that fit: sectors 4 to N, 128 bytes each.
    constexpr std::uint32_t capacity() const { return (sectors - container::kBootSectors) * 128; }
};
inline constexpr BootDensity kBootDensities[] = {{"single", 720}, {"enhanced", 1040}};
/// The largest file a boot disk carries: 132,736 bytes.
inline constexpr std::uint32_t kMaxBootFile = std::end(kBootDensities)[-1].capacity();

/// Why a file of `size` bytes is refused, for sizes above kMaxBootFile.
std::string tooLargeForBootDisk(std::uint64_t size);

enum class ImageContainer { kAtr, kXfd };

/// XFD when `imagePath` ends in ".xfd" (any case), ATR otherwise.
ImageContainer containerFor(const std::string& imagePath);

struct BootDisk {
    bool ok = false;
    std::vector<std::uint8_t> image;       ///< the whole image file, when ok
    const BootDensity* density = nullptr;  ///< when ok
    std::string problem;                   ///< why the file was refused, when !ok
};

/// The image of a boot disk carrying `file`, whose segments are `segments`
/// (as checkBinaryLoad gave them). Refuses a file too large for enhanced
/// density and a segment over a LoaderArea.
BootDisk makeBootDisk(const std::vector<std::uint8_t>& file, const std::vector<Segment>& segments,
                      ImageContainer container);

}  // namespace unboxkit
