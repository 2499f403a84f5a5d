// Saving through the image file: an ATR keeps its flag byte (byte 15, the
// write protection emulators read), a new ATR is writable, and a save that
// fails says the system's reason, gives its errno and leaves the image as
// it was.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "container.h"
#include "diskimage/image_file.h"
#include "format_table.h"
#include "hostfile/host_file.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using diskimage::ImageFile;
using namespace testsupport;

constexpr std::size_t kFlagByte = 15;

Bytes atrFile(std::uint32_t n, std::uint32_t size, std::uint8_t flags) {
    const auto header = container::encodeAtrHeader(container::makeAtrHeader(n, size, flags));
    Bytes file(header.begin(), header.end());
    const Bytes body = patternBytes(container::packedBodyLength(n, size), n + size);
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

TEST(ImageFileSave, AChangedAtrKeepsItsFlagByte) {
    for (const std::uint8_t flags : {0x00, 0x01, 0x80}) {
        SCOPED_TRACE(static_cast<int>(flags));
        TempDir dir;
        const Bytes original = atrFile(720, 128, flags);
        writeFile(dir / "d.atr", original);
        std::string error;
        auto image = ImageFile::load((dir / "d.atr").string(), {}, error);
        ASSERT_TRUE(image) << error;
        image->disk().writableSector(10)[0] ^= 0xFF;
        ASSERT_TRUE(image->save(error)) << error;
        EXPECT_EQ(image->lastError(), 0);
        Bytes expected = original;
        expected[container::atrSectorOffset(10, 128)] ^= 0xFF;
        EXPECT_EQ(readFile(dir / "d.atr"), expected);
    }
}

TEST(ImageFileSave, ANewAtrIsWritable) {
    for (const auto& [n, size] : {std::pair{720u, 128u}, std::pair{1440u, 256u}}) {
        SCOPED_TRACE(n);
        TempDir dir;
        std::string error;
        const fs::path path = dir / "new.atr";
        ASSERT_TRUE(ImageFile::create(path.string(), kFormatAtr, atarifs::Disk::blank(n, size),
                                      false, error))
            << error;
        const Bytes file = readFile(path);
        ASSERT_EQ(file.size(), 16 + container::packedBodyLength(n, size));
        EXPECT_EQ(file[kFlagByte], 0);
    }
}

// The write of the new file fails as on a full disk: the message keeps the
// format's words and adds the system's, the errno is there for a caller that
// reports it, and the image file is untouched with nothing beside it.
TEST(ImageFileSave, AFailedSaveGivesTheSystemsReasonAndKeepsTheImage) {
    struct Case {
        const char* file;
        int format;
        const char* step;
        int error;
        const char* message;  ///< %s stands for the image's path
    };
    const Case cases[] = {
        {"d.atr", kFormatAtr, "write", ENOSPC, "ATR: Can't write! (No space left on device)"},
        {"d.xfd", kFormatXfd, "write", ENOSPC, "XFD: Can't write! (No space left on device)"},
        {"d.scp", kFormatScp, "write", EDQUOT, "SCP: Error writing to '%s' (Disk quota exceeded)"},
        {"d.dcm", kFormatDcm, "write", ENOSPC, "DCM: Can't write! (No space left on device)"},
        {"d.di", kFormatDi, "write", EIO, "DI: Can't write! (Input/output error)"},
        {"e.atr", kFormatAtr, "rename", EACCES, "ATR: Can't write! (Permission denied)"},
        {"e.dcm", kFormatDcm, "close", ENOSPC, "DCM: Can't write! (No space left on device)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        TempDir dir;
        const fs::path path = dir / c.file;
        atarifs::Disk blank = atarifs::Disk::blank(720, 128);
        for (std::uint32_t s = 1; s <= 720; s += 7) blank.writableSector(s)[3] = 0x42;
        std::string error;
        ASSERT_TRUE(ImageFile::create(path.string(), c.format, blank, false, error)) << error;
        const Bytes before = readFile(path);

        auto image = ImageFile::load(path.string(), {}, error);
        ASSERT_TRUE(image) << error;
        image->disk().writableSector(200)[0] = 0x99;
        hostfile::injectFailureForTest(c.step, c.error, 1000);
        const bool saved = image->save(error);
        hostfile::injectFailureForTest(c.step, 0, 0);
        ASSERT_FALSE(saved);
        std::string want = c.message;
        if (const auto at = want.find("%s"); at != std::string::npos)
            want.replace(at, 2, path.string());
        EXPECT_EQ(error, want);
        EXPECT_EQ(image->lastError(), c.error);
        EXPECT_EQ(readFile(path), before);
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator{}), 1);

        // The next save that works clears the error.
        ASSERT_TRUE(image->save(error)) << error;
        EXPECT_EQ(image->lastError(), 0);
        EXPECT_NE(readFile(path), before);
    }
}

}  // namespace
