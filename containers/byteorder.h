// Byte-order helpers: every multi-byte field of the image formats is read and
// written through these, never through pointer casts.
#pragma once

#include <cstdint>

namespace bytes {

// Low byte first: the bytes 34 12 give 0x1234. Reading byte by byte works at any address and on
// any host byte order.
inline std::uint16_t getLe16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t getLe24(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16);
}
inline std::uint32_t getLe32(const std::uint8_t* p) {
    // Cast before the shift: as a plain int, a top byte of 0x80 or more would be shifted into the
    // sign bit.
    return getLe24(p) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::uint16_t getBe16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

// Keeps the low 16 bits and silently drops the rest: 0x12345 is stored as 45 23.
inline void putLe16(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
// Writes exactly three bytes, so a neighbouring field at p[3] is untouched.
inline void putLe24(std::uint8_t* p, std::uint32_t v) {
    putLe16(p, v);
    p[2] = static_cast<std::uint8_t>(v >> 16);
}
inline void putLe32(std::uint8_t* p, std::uint32_t v) {
    putLe24(p, v);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}
inline void putBe16(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 8);
    p[1] = static_cast<std::uint8_t>(v);
}

}  // namespace bytes
