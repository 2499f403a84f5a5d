/*
 * Runs extractFile on disk images built in memory and written to a temporary directory, then
 * compares the status, the counts and the output bytes. An image is a 16-byte ATR header, a
 * 384-byte boot area with the file length in bytes 9 to 11, and the file itself from offset 400.
 * The boot area must match the reference given as third argument before an output is created.
 * Refusals up to that point leave no output, while an empty or shortened file leaves one behind.
 */
#include "extract.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "fixtures.h"

namespace {

namespace fs = std::filesystem;
using fixtures::Bytes;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;
using unboxkit::extractFile;
using unboxkit::ExtractStatus;
using unboxkit::kBuiltInBootArea;

// Nothing is checked here: begin + length must not pass from.size(). A length of 0 at the very end
// is allowed and gives an empty vector.
Bytes slice(const Bytes& from, std::size_t begin, std::size_t length) {
    return Bytes(from.begin() + static_cast<long>(begin),
                 from.begin() + static_cast<long>(begin + length));
}

TEST(Extract, CopiesTheFileFromOffset400AndIgnoresThePadding) {
    TempDir dir;
    Bytes image = fixtures::matchingImage(1000);
    // The 1000 bytes are padded to eight 128-byte sectors. Without those 24 spare bytes the test
    // could not tell a copy by length from a copy up to the end of the image.
    ASSERT_EQ(image.size(), 400u + 1024u);
    writeFile(dir / "in.atr", image);

    auto result = extractFile(dir / "in.atr", dir / "out.bin", kBuiltInBootArea);
    EXPECT_EQ(result.status, ExtractStatus::kOk);
    EXPECT_TRUE(result.ok());
    EXPECT_EQ(result.length, 1000u);
    EXPECT_EQ(result.written, 1000u);
    EXPECT_EQ(readFile(dir / "out.bin"), slice(image, unboxkit::kFileOffset, 1000));
}

TEST(Extract, LengthUsesAllThreeBytes) {
    TempDir dir;
    // A different value in each byte exposes a dropped high byte as well as a wrong byte order.
    // Reading just two bytes would give 0x2345, or 9029.
    const std::uint32_t length = 0x012345;  // 74565 bytes
    Bytes image = fixtures::matchingImage(length);
    writeFile(dir / "in.atr", image);
    EXPECT_EQ(image[16 + 9], 0x45);
    EXPECT_EQ(image[16 + 10], 0x23);
    EXPECT_EQ(image[16 + 11], 0x01);

    auto result = extractFile(dir / "in.atr", dir / "out.bin", kBuiltInBootArea);
    EXPECT_EQ(result.status, ExtractStatus::kOk);
    EXPECT_EQ(result.length, length);
    EXPECT_EQ(readFile(dir / "out.bin"), fixtures::content(length));
}

TEST(Extract, ByteTwelveAndTheHeaderFieldsArePassedOver) {
    // Sector size 256, an odd body length in the header, flag byte set and
    // byte 12 of the boot area changed: the file still comes from offset 400
    // as one run.
    TempDir dir;
    // The body holds 900 bytes but the declared length is 600, so the last 300 must stay behind.
    // content() derives each byte from its position alone, which makes content(600) the exact
    // start of content(900).
    Bytes image = fixtures::makeImage(kBuiltInBootArea, 600, fixtures::content(900), 256);
    image[2] = 0x33;
    image[3] = 0x01;
    image[6] = 0x07;
    image[15] = 0xFF;
    image[16 + 12] = 0x5A;
    writeFile(dir / "in.atr", image);

    auto result = extractFile(dir / "in.atr", dir / "out.bin", kBuiltInBootArea);
    EXPECT_EQ(result.status, ExtractStatus::kOk);
    EXPECT_EQ(readFile(dir / "out.bin"), fixtures::content(600));
}

TEST(Extract, LengthZeroLeavesAnEmptyOutputAndFails) {
    TempDir dir;
    writeFile(dir / "in.atr", fixtures::matchingImage(0));

    auto result = extractFile(dir / "in.atr", dir / "out.bin", kBuiltInBootArea);
    EXPECT_EQ(result.status, ExtractStatus::kEmptyFile);
    EXPECT_FALSE(result.ok());
    // The output exists although the run failed, so a caller must go by the status and not by the
    // file's presence.
    EXPECT_TRUE(result.outputCreated);
    ASSERT_TRUE(fs::exists(dir / "out.bin"));
    EXPECT_EQ(fs::file_size(dir / "out.bin"), 0u);
}

TEST(Extract, ImageThatEndsEarlyKeepsWhatWasThere) {
    // The copy goes in chunks of 384: whole chunks and the short last one
    // are written before the shortfall is noticed.
    const std::size_t present[] = {0, 1, 383, 384, 385, 700, 768, 999};
    for (std::size_t have : present) {
        SCOPED_TRACE(have);
        TempDir dir;
        // The boot area promises 1000 bytes while the body holds only `have`. With 700, one whole
        // chunk and a rest of 316 are written; with 768, two whole chunks and no rest.
        Bytes image = fixtures::makeImage(kBuiltInBootArea, 1000, fixtures::content(have));
        writeFile(dir / "in.atr", image);

        auto result = extractFile(dir / "in.atr", dir / "out.bin", kBuiltInBootArea);
        EXPECT_EQ(result.status, ExtractStatus::kImageEndsEarly);
        EXPECT_FALSE(result.ok());
        EXPECT_EQ(result.length, 1000u);
        EXPECT_EQ(result.written, have);
        EXPECT_EQ(readFile(dir / "out.bin"), fixtures::content(have));
    }
}

TEST(Extract, ExactlyLBytesBehindTheBootAreaIsEnough) {
    TempDir dir;
    // 768 is two full chunks and six full sectors, so the image ends with the file's last byte. A
    // copy that insisted on padding would fail here.
    writeFile(dir / "in.atr", fixtures::makeImage(kBuiltInBootArea, 768, fixtures::content(768)));
    auto result = extractFile(dir / "in.atr", dir / "out.bin", kBuiltInBootArea);
    EXPECT_EQ(result.status, ExtractStatus::kOk);
    EXPECT_EQ(readFile(dir / "out.bin"), fixtures::content(768));
}

TEST(Extract, ForeignBootAreaIsRefusedWithoutCreatingTheOutput) {
    // One changed byte anywhere outside bytes 9 to 12 is enough.
    const std::size_t offsets[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 13, 14, 100, 268, 269, 383};
    for (std::size_t offset : offsets) {
        SCOPED_TRACE(offset);
        TempDir dir;
        unboxkit::BootArea other = kBuiltInBootArea;
        // Flipping one bit guarantees a changed byte whatever the reference holds there. Offsets 8
        // and 13 sit directly beside the ignored range, and 383 is the last byte of the boot area.
        other[offset] ^= 0x01;
        writeFile(dir / "in.atr", fixtures::makeImage(other, 100, fixtures::content(128)));

        auto result = extractFile(dir / "in.atr", dir / "out.bin", kBuiltInBootArea);
        EXPECT_EQ(result.status, ExtractStatus::kForeignBootArea);
        EXPECT_FALSE(result.outputCreated);
        EXPECT_FALSE(fs::exists(dir / "out.bin"));
    }
}

TEST(Extract, DosBootAreaIsRefused) {
    // A boot area as a DOS writes it: another loader altogether.
    TempDir dir;
    unboxkit::BootArea dos{};
    const std::uint8_t start[] = {0x00, 0x03, 0x00, 0x07, 0x40, 0x15, 0x4C, 0x14, 0x07};
    std::copy(std::begin(start), std::end(start), dos.begin());
    // Starts at 13 because bytes 9 to 12 are not compared, and makeImage puts the length into 9 to
    // 11 anyway.
    for (std::size_t i = 13; i < dos.size(); ++i) dos[i] = static_cast<std::uint8_t>(i * 3);
    // The length is 0 as well, yet kForeignBootArea is expected: a foreign boot area takes
    // precedence over an empty file.
    writeFile(dir / "in.atr", fixtures::makeImage(dos, 0, Bytes(720 * 128 - 384, 0)));

    auto result = extractFile(dir / "in.atr", dir / "out.bin", kBuiltInBootArea);
    EXPECT_EQ(result.status, ExtractStatus::kForeignBootArea);
    EXPECT_FALSE(fs::exists(dir / "out.bin"));
}

TEST(Extract, BadImagesAreRefusedBeforeTheOutputIsMade) {
    struct Case {
        const char* name;
        Bytes bytes;
        ExtractStatus expected;
    };
    Bytes good = fixtures::matchingImage(200);
    Bytes noMagic = good;
    noMagic[0] = 0x97;
    Bytes wrongSecond = good;
    wrongSecond[1] = 0x03;
    Bytes swapped = good;
    swapped[0] = 0x02;
    swapped[1] = 0x96;
    // The cuts sit at the limits: 15 bytes miss the header by one, 16 complete it without any boot
    // area, 399 miss the boot area by one. The magic cases are long enough for both, so their
    // first two bytes decide.
    const Case cases[] = {
        {"empty", {}, ExtractStatus::kShortHeader},
        {"one byte", slice(good, 0, 1), ExtractStatus::kShortHeader},
        {"15 bytes", slice(good, 0, 15), ExtractStatus::kShortHeader},
        {"header only", slice(good, 0, 16), ExtractStatus::kShortBootArea},
        {"399 bytes", slice(good, 0, 399), ExtractStatus::kShortBootArea},
        {"first magic byte", noMagic, ExtractStatus::kNotAtr},
        {"second magic byte", wrongSecond, ExtractStatus::kNotAtr},
        {"magic swapped", swapped, ExtractStatus::kNotAtr},
        {"no image format at all", Bytes(1000, 0x41), ExtractStatus::kNotAtr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        writeFile(dir / "in.atr", c.bytes);
        auto result = extractFile(dir / "in.atr", dir / "out.bin", kBuiltInBootArea);
        EXPECT_EQ(result.status, c.expected);
        EXPECT_FALSE(fs::exists(dir / "out.bin"));
    }
}

// An image without the ATR header is read through the converter's formats:
// the XFD body of a matching image carries the same file, from sector 4 on,
// and one that ends early keeps what it had, as an ATR does.
TEST(Extract, AnXfdImageIsReadThroughItsSectors) {
    struct Case {
        const char* name;
        Bytes image;
        ExtractStatus expected;
        std::size_t written;
    };
    const Bytes atr = fixtures::matchingImage(1000);
    const Bytes xfd = slice(atr, 16, atr.size() - 16);
    // Declares 1128 bytes over a body of 1024. The 24 padding bytes now lie inside the declared
    // length and count as contents, hence 1024 written and not 1000.
    const Bytes longer =
        fixtures::makeImage(kBuiltInBootArea, 1000 + 128, slice(atr, 400, atr.size() - 400));
    const Bytes zero = fixtures::matchingImage(0);
    const Case cases[] = {
        {"whole", xfd, ExtractStatus::kOk, 1000},
        {"ends early", slice(longer, 16, longer.size() - 16), ExtractStatus::kImageEndsEarly, 1024},
        {"length zero", slice(zero, 16, zero.size() - 16), ExtractStatus::kEmptyFile, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        writeFile(dir / "in.xfd", c.image);
        auto result = extractFile(dir / "in.xfd", dir / "out.bin", kBuiltInBootArea);
        EXPECT_EQ(result.status, c.expected);
        EXPECT_EQ(result.written, c.written);
        // Without a header the file starts at 384 instead of 400. For length zero the image ends
        // right there, and both sides are empty.
        EXPECT_EQ(readFile(dir / "out.bin"), slice(c.image, 384, c.written));
    }
}

TEST(Extract, ImageThatCannotBeReadIsRefused) {
    TempDir dir;
    auto missing = extractFile(dir / "none.atr", dir / "out.bin", kBuiltInBootArea);
    EXPECT_EQ(missing.status, ExtractStatus::kCannotOpenImage);

    fs::create_directory(dir / "folder.atr");
    auto folder = extractFile(dir / "folder.atr", dir / "out.bin", kBuiltInBootArea);
    // A directory can be opened for reading and fails at the first read, so its status differs
    // from that of a missing file.
    EXPECT_EQ(folder.status, ExtractStatus::kReadFailed);
    EXPECT_FALSE(fs::exists(dir / "out.bin"));
}

TEST(Extract, ReplacesAnExistingOutputFile) {
    TempDir dir;
    writeFile(dir / "in.atr", fixtures::matchingImage(300));
    // The old output is longer than the new file: without truncation, 4700 stale bytes would
    // follow the 300 extracted ones.
    writeFile(dir / "out.bin", Bytes(5000, 0xEE));

    auto result = extractFile(dir / "in.atr", dir / "out.bin", kBuiltInBootArea);
    EXPECT_EQ(result.status, ExtractStatus::kOk);
    EXPECT_EQ(readFile(dir / "out.bin"), fixtures::content(300));
}

TEST(Extract, OutputThatIsTheImageItselfLeavesTheImageAlone) {
    TempDir dir;
    Bytes image = fixtures::matchingImage(1000);
    writeFile(dir / "in.atr", image);
    // Both links reach the image under other names, so comparing paths is not enough. Truncating
    // such an output would destroy the data still to be copied.
    fs::create_hard_link(dir / "in.atr", dir / "link.atr");
    fs::create_symlink(dir / "in.atr", dir / "sym.atr");

    for (const char* name : {"in.atr", "link.atr", "sym.atr"}) {
        SCOPED_TRACE(name);
        auto result = extractFile(dir / "in.atr", dir / name, kBuiltInBootArea);
        EXPECT_EQ(result.status, ExtractStatus::kOutputIsImage);
        EXPECT_FALSE(result.outputCreated);
        EXPECT_EQ(readFile(dir / "in.atr"), image);
    }
}

TEST(Extract, OutputThatCannotBeCreatedFails) {
    TempDir dir;
    writeFile(dir / "in.atr", fixtures::matchingImage(100));
    auto result = extractFile(dir / "in.atr", dir / "no-such-dir" / "out.bin", kBuiltInBootArea);
    EXPECT_EQ(result.status, ExtractStatus::kCannotCreateOutput);
    EXPECT_FALSE(result.outputCreated);
}

TEST(Extract, FailedWriteIsNeverASuccess) {
    // /dev/full can be opened for writing, but writes to it fail for lack of space.
    if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "/dev/full is not available here";
    TempDir dir;
    writeFile(dir / "in.atr", fixtures::matchingImage(1000));
    auto result = extractFile(dir / "in.atr", "/dev/full", kBuiltInBootArea);
    EXPECT_EQ(result.status, ExtractStatus::kWriteFailed);
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(result.written, 0u);
}

TEST(Extract, ImageFromAnotherReferenceNeedsThatReference) {
    TempDir dir;
    unboxkit::BootArea other = kBuiltInBootArea;
    other[20] = 0xEA;
    other[300] = 0x12;
    writeFile(dir / "in.atr", fixtures::makeImage(other, 50, fixtures::content(128)));

    EXPECT_EQ(extractFile(dir / "in.atr", dir / "a.bin", kBuiltInBootArea).status,
              ExtractStatus::kForeignBootArea);
    // The reference's own bytes 9 to 12 play no part.
    other[9] = 0x77;
    other[12] = 0x66;
    // The reference now differs from the image in bytes 9 and 12. The length must still come from
    // the image: 50 bytes, not a value built from 0x77.
    auto result = extractFile(dir / "in.atr", dir / "b.bin", other);
    EXPECT_EQ(result.status, ExtractStatus::kOk);
    EXPECT_EQ(readFile(dir / "b.bin"), fixtures::content(50));
}

}  // namespace
