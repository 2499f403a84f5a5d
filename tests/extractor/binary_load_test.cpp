/*
 * Checks the parser for binary-load files in two halves. One builds a well-formed file from
 * helper-made pieces and compares every segment found with hand-computed addresses and file
 * offsets. The other feeds in broken files and pins both the offset reported and the exact
 * message. The expected offsets count from the start of the file, headers included, so changing a
 * piece shifts the numbers for the pieces after it.
 */
#include "binary_load.h"

#include <gtest/gtest.h>

#include "loader_run.h"

namespace {

using loaderrun::append;
using loaderrun::segment;
using testsupport::Bytes;

TEST(BinaryLoad, ListsSegmentsAndSkipsRepeatedHeaders) {
    Bytes file = append({0xFF, 0xFF}, segment(0x2000, {1, 2, 3}));
    file = append(file, {0xFF, 0xFF, 0xFF, 0xFF});        // two headers in a row
    file = append(file, segment(0xFF00, Bytes(256, 7)));  // up to the last address
    file = append(file, segment(0x3000, {9}));
    file = append(file, {0xFF, 0xFF});  // a header at the very end loads nothing
    auto check = unboxkit::checkBinaryLoad(file);
    ASSERT_TRUE(check.ok) << check.problem;
    ASSERT_EQ(check.segments.size(), 3u);
    // Each row is start, end, offset, data offset. The first segment takes 4 address bytes and 3
    // data bytes from 2 to 9; two skipped headers move the next to 13, and 13 + 4 + 256 puts the
    // third at 273.
    const unboxkit::Segment expected[] = {
        {0x2000, 0x2002, 2, 6}, {0xFF00, 0xFFFF, 13, 17}, {0x3000, 0x3000, 273, 277}};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(check.segments[i].start, expected[i].start);
        EXPECT_EQ(check.segments[i].end, expected[i].end);
        EXPECT_EQ(check.segments[i].offset, expected[i].offset);
        EXPECT_EQ(check.segments[i].dataOffset, expected[i].dataOffset);
    }
    // The end address is inclusive, so $FFFF - $FF00 + 1 gives 256 without wrapping at 16 bits.
    EXPECT_EQ(check.segments[1].length(), 256u);
}

TEST(BinaryLoad, TellsWhereAFileBreaks) {
    const Bytes good = append({0xFF, 0xFF}, segment(0x2000, Bytes(10, 0xEA)));  // 16 bytes
    struct Case {
        const char* name;
        Bytes file;
        std::size_t offset;
        const char* problem;
    };
    // Offsets name the start of the broken segment, not the byte where data ran out: a cut first
    // segment gives 2, anything bad after the good file gives 16.
    const Case cases[] = {
        {"empty", {}, 0, "the file is empty"},
        {"one byte", {0xFF}, 0, "no $FF $FF header"},
        {"text", {'h', 'e', 'l', 'l', 'o'}, 0, "no $FF $FF header"},
        {"half a header", {0xFF, 0x00, 0x20, 0x00, 0x20, 0}, 0, "no $FF $FF header"},
        {"header only", {0xFF, 0xFF}, 2, "no segment follows the header"},
        {"headers only", {0xFF, 0xFF, 0xFF, 0xFF}, 4, "no segment follows the header"},
        {"a stray byte after a segment", append(good, {0x00}), 16,
         "a segment's start address is cut short"},
        {"start address without end", append(good, {0x00, 0x30, 0xFF}), 16,
         "a segment's end address is cut short"},
        {"end before start", append(good, {0x00, 0x30, 0xFF, 0x2F, 0}), 16,
         "the segment $3000-$2FFF ends before it starts"},
        {"data cut short", Bytes(good.begin(), good.end() - 1), 2,
         "the segment $2000-$2009 needs 10 data bytes, the file ends after 9"},
        {"second segment cut short", append(good, {0x00, 0x30, 0x01, 0x30, 0x55}), 16,
         "the segment $3000-$3001 needs 2 data bytes, the file ends after 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto check = unboxkit::checkBinaryLoad(c.file);
        EXPECT_FALSE(check.ok);
        EXPECT_EQ(check.offset, c.offset);
        EXPECT_EQ(check.problem, c.problem);
    }
}

}  // namespace
