// Atari binary-load files (.XEX, .COM): a $FF $FF header, then segments of
// start address, end address (both inclusive, little-endian) and the
// end - start + 1 data bytes. Further $FF $FF headers may stand between
// segments, as DOS writes them when files are joined. A segment is only
// ever a whole one: the file may end between segments, never inside one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace unboxkit {

struct Segment {
    std::uint16_t start = 0;  ///< first address loaded
    std::uint16_t end = 0;    ///< last address loaded (inclusive)
    std::size_t offset = 0;   ///< file offset of the segment's start address
    std::size_t dataOffset = 0;

    std::size_t length() const { return static_cast<std::size_t>(end - start) + 1; }
};

struct BinaryLoadCheck {
    bool ok = false;
    std::vector<Segment> segments;  ///< in file order, when ok
    std::string problem;            ///< what is wrong, when !ok
    std::size_t offset = 0;         ///< file offset where the file breaks, when !ok
};

/// Checks that `file` is a binary-load file and lists its segments.
BinaryLoadCheck checkBinaryLoad(const std::vector<std::uint8_t>& file);

/// "$2000-$20FF": the addresses `first` to `last`, as the messages show them.
std::string addressRange(std::uint16_t first, std::uint16_t last);

}  // namespace unboxkit
