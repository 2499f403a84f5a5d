/*
 * Walks a binary-load file from segment to segment and records where each one lies. `at` stands at
 * the start of a segment or a repeated header, and each step first checks that the bytes it needs
 * are there. The first violation ends the walk with its offset and a message.
 */
#include "binary_load.h"

#include <cstdio>

#include "byteorder.h"

namespace unboxkit {

namespace {

constexpr std::uint16_t kHeaderMark = 0xFFFF;

BinaryLoadCheck broken(std::size_t offset, std::string problem) {
    // A fresh result keeps ok false and carries none of the segments found before the break.
    BinaryLoadCheck check;
    check.offset = offset;
    check.problem = std::move(problem);
    return check;
}

}  // namespace

std::string addressRange(std::uint16_t first, std::uint16_t last) {
    char text[16];
    std::snprintf(text, sizeof text, "$%04X-$%04X", first, last);
    return text;
}

BinaryLoadCheck checkBinaryLoad(const std::vector<std::uint8_t>& file) {
    const std::size_t size = file.size();
    if (size == 0) return broken(0, "the file is empty");
    if (size < 2 || bytes::getLe16(file.data()) != kHeaderMark)
        return broken(0, "no $FF $FF header");

    BinaryLoadCheck check;
    std::size_t at = 2;
    while (at < size) {
        if (size - at < 2) return broken(at, "a segment's start address is cut short");
        const std::uint16_t start = bytes::getLe16(&file[at]);
        // A start address of $FFFF is read as a repeated header, by DOS and
        // by the boot loader alike.
        if (start == kHeaderMark) {
            // Only the two mark bytes are skipped, so several headers in a row are accepted.
            at += 2;
            continue;
        }
        if (size - at < 4) return broken(at, "a segment's end address is cut short");
        const std::uint16_t end = bytes::getLe16(&file[at + 2]);
        if (end < start)
            return broken(at, "the segment " + addressRange(start, end) + " ends before it starts");
        // With `at` 2 and the range $2000-$20FF, the data starts at 6, is 256 bytes long and the
        // next segment begins at 262.
        Segment segment{start, end, at, at + 4};
        // The subtraction can't wrap, because four address bytes were found above.
        if (size - segment.dataOffset < segment.length())
            return broken(at, "the segment " + addressRange(start, end) + " needs " +
                                  std::to_string(segment.length()) +
                                  " data bytes, the file ends after " +
                                  std::to_string(size - segment.dataOffset));
        check.segments.push_back(segment);
        at = segment.dataOffset + segment.length();
    }
    // Reached by a file that holds nothing but headers.
    if (check.segments.empty()) return broken(size, "no segment follows the header");
    check.ok = true;
    return check;
}

}  // namespace unboxkit
