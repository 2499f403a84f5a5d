// The boot area that a single-file boot image must carry: the three boot
// sectors, 384 bytes. Bytes 9 to 11 hold the file's length and byte 12 is
// free for the image maker; those four bytes are never compared.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "container.h"

namespace unboxkit {

using BootArea = std::array<std::uint8_t, container::kBootAreaSize>;

/// Offsets within the boot area.
constexpr std::size_t kLengthOffset = 9;   ///< 24-bit file length, little-endian
constexpr std::size_t kVariableBegin = 9;  ///< first byte taken from the image
constexpr std::size_t kVariableEnd = 13;   ///< one past the last such byte

/// The boot sectors of this project's own loader (bootloader.s).
extern const BootArea kBuiltInBootArea;
/// The same loader as it was before it switched BASIC off, whose images the
/// built-in reference recognises too.
extern const BootArea kEarlierBootArea;

/// Where the reference comes from, or why it could not be had.
struct ReferenceLoad {
    bool ok = false;
    BootArea bootArea{};
    std::string error;  ///< the message to show when !ok
};

/// The reference boot area. `overridePath` null or empty: the built-in one.
/// Otherwise the named file gives it: a file that starts with the ATR magic
/// and holds at least 400 bytes is an image, and its bytes 16 to 399 are
/// taken; a file of exactly 384 bytes is a bare boot area. Anything else,
/// or a file that cannot be read, is an error.
ReferenceLoad loadReference(const char* overridePath);

/// Whether `candidate` equals `reference` outside bytes 9 to 12; for the
/// built-in reference, kEarlierBootArea matches too.
bool matchesReference(const BootArea& candidate, const BootArea& reference);

}  // namespace unboxkit
