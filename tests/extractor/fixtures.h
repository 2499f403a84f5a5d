// Single-file boot images built by the tests from a boot area.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "byteorder.h"
#include "container.h"
#include "reference_boot.h"
#include "test_support.h"

namespace fixtures {

using testsupport::Bytes;

/// A recognisable byte for position `i` of a file's contents.
inline std::uint8_t contentByte(std::size_t i) {
    return static_cast<std::uint8_t>((i * 7 + i / 251) & 0xFF);
}

inline Bytes content(std::size_t length) {
    Bytes out(length);
    for (std::size_t i = 0; i < length; ++i) out[i] = contentByte(i);
    return out;
}

/// An ATR image: header (magic, body length of the bytes given, sector size),
/// `boot` with `length` in bytes 9 to 11, then `body` as the bytes from file
/// offset 400.
inline Bytes makeImage(const unboxkit::BootArea& boot, std::uint32_t length, const Bytes& body,
                       std::uint16_t sectorSize = 128) {
    const std::size_t bodyAt = container::kAtrHeaderSize + container::kBootAreaSize;
    Bytes image(bodyAt + body.size());
    bytes::putLe16(image.data(), container::kAtrMagic);
    std::uint64_t bodyLength = container::kBootAreaSize + body.size();
    std::uint32_t paragraphs = static_cast<std::uint32_t>(bodyLength / container::kParagraph);
    bytes::putLe16(image.data() + 2, paragraphs & 0xFFFF);
    bytes::putLe16(image.data() + 4, sectorSize);
    image[6] = static_cast<std::uint8_t>(paragraphs >> 16);
    std::copy(boot.begin(), boot.end(), image.begin() + container::kAtrHeaderSize);
    bytes::putLe24(image.data() + container::kAtrHeaderSize + unboxkit::kLengthOffset, length);
    std::copy(body.begin(), body.end(), image.begin() + static_cast<long>(bodyAt));
    return image;
}

/// A matching image whose file is `length` bytes of content() followed by
/// the padding of its last 128-byte sector (0xA5 bytes, which must never be
/// taken).
inline Bytes matchingImage(std::uint32_t length) {
    Bytes body = content(length);
    std::size_t padded = (length + 127) / 128 * 128;
    body.resize(padded, 0xA5);
    return makeImage(unboxkit::kBuiltInBootArea, length, body);
}

/// The first `length` bytes of a matching image of a 1,000-byte file.
inline Bytes imagePrefix(std::size_t length) {
    Bytes image = matchingImage(1000);
    image.resize(length);
    return image;
}

}  // namespace fixtures
