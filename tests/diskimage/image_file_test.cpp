// The shared image file: loaded through the converter's formats, changed in
// place through its Disk, saved back byte for byte in its own format.
#include "diskimage/image_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "container.h"
#include "format_table.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace testsupport;

/// An ATR file of `n` sectors of `size` bytes, the body a pattern.
Bytes atrFile(std::uint32_t n, std::uint32_t size) {
    const auto header = container::encodeAtrHeader(container::makeAtrHeader(n, size, 1));
    Bytes file(header.begin(), header.end());
    const Bytes body = patternBytes(container::packedBodyLength(n, size), n + size);
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

std::unique_ptr<diskimage::ImageFile> load(const fs::path& path,
                                           const diskimage::LoadOptions& options = {}) {
    std::string error;
    auto image = diskimage::ImageFile::load(path.string(), options, error);
    EXPECT_TRUE(image) << error;
    return image;
}

struct Geometry {
    std::uint32_t sectors, size;
};

class ImageFileGeometry : public testing::TestWithParam<Geometry> {};

// A change through disk() is what the sector source shows and what save()
// writes; every other byte of the file stays, sectors 1-3 and the header too.
TEST_P(ImageFileGeometry, ChangesInPlaceAndSavesByteForByte) {
    const auto [n, size] = GetParam();
    TempDir dir;
    const Bytes original = atrFile(n, size);
    writeFile(dir / "d.atr", original);
    auto image = load(dir / "d.atr");
    ASSERT_TRUE(image);
    EXPECT_STREQ(image->formatName(), "ATR");
    ASSERT_EQ(image->disk().sectorCount(), n);
    ASSERT_EQ(image->disk().sectorSize(), size);
    // The disk reads what the file holds, packed as in the file.
    EXPECT_EQ(image->disk().xfdBytes(), Bytes(original.begin() + 16, original.end()));

    for (const std::uint32_t s : {1u, 3u, 4u, n}) {
        image->disk().writableSector(s)[0] ^= 0xFF;
        EXPECT_EQ(image->sector(s)[0], image->disk().sector(s)[0]);
    }
    // A copy owns its bytes: changing it leaves the image alone.
    atarifs::Disk copy = image->disk();
    copy.writableSector(5)[0] ^= 0xFF;
    EXPECT_NE(copy.sector(5)[0], image->disk().sector(5)[0]);

    std::string error;
    ASSERT_TRUE(image->save(error)) << error;
    Bytes expected = original;
    for (const std::uint32_t s : {1u, 3u, 4u, n})
        expected[container::atrSectorOffset(s, size)] ^= 0xFF;
    EXPECT_EQ(readFile(dir / "d.atr"), expected);
    // Nothing is left beside the image.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator{}), 1);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ImageFileGeometry,
                         testing::Values(Geometry{720, 128}, Geometry{720, 256},
                                         Geometry{4000, 512}));

TEST(ImageFile, AHeldDirectoryKeepsTheImageAfterTheWorkingDirectoryChanges) {
    TempDir dir;
    writeFile(dir / "d.atr", atrFile(720, 128));
    const fs::path before = fs::current_path();
    fs::current_path(dir.path());
    auto image = load("d.atr", {.holdDirectory = true});
    fs::current_path("/");
    ASSERT_TRUE(image);
    image->disk().writableSector(100)[7] = 0x5A;
    std::string error;
    const bool saved = image->save(error);
    fs::current_path(before);
    ASSERT_TRUE(saved) << error;
    EXPECT_EQ(readFile(dir / "d.atr")[container::atrSectorOffset(100, 128) + 7], 0x5A);
}

TEST(ImageFile, RefusesWhatNoFormatTakes) {
    TempDir dir;
    writeFile(dir / "text.atr", Bytes(1000, 'x'));
    writeFile(dir / "cut.dcm", Bytes{0xFA, 0x01, 0x00});  // a DCM archive cut short
    std::string error;
    EXPECT_FALSE(diskimage::ImageFile::load((dir / "text.atr").string(), {}, error));
    EXPECT_EQ(error, "not a disk image of a known format");
    EXPECT_FALSE(diskimage::ImageFile::load((dir / "cut.dcm").string(), {}, error));
    EXPECT_EQ(error, "damaged image: DCM: EOF before end block.");
}

TEST(ImageFile, CreateWritesTheFormatAndReplacesOnlyWhenAsked) {
    TempDir dir;
    atarifs::Disk disk = atarifs::Disk::blank(720, 256);
    disk.writableSector(2)[0] = 0x11;
    disk.writableSector(720)[255] = 0x22;
    std::string error;
    const fs::path path = dir / "new.xfd";
    ASSERT_EQ(diskimage::ImageFile::formatForName(path.string()), kFormatXfd);
    ASSERT_TRUE(diskimage::ImageFile::create(path.string(), kFormatXfd, disk, false, error))
        << error;
    EXPECT_EQ(readFile(path), disk.xfdBytes());
    writeFile(path, Bytes{1, 2, 3});
    EXPECT_FALSE(diskimage::ImageFile::create(path.string(), kFormatXfd, disk, false, error));
    EXPECT_EQ(readFile(path), (Bytes{1, 2, 3}));
    ASSERT_TRUE(diskimage::ImageFile::create(path.string(), kFormatXfd, disk, true, error));
    EXPECT_EQ(readFile(path), disk.xfdBytes());
}

}  // namespace
