/*
 * Makes the write, the close and the rename of an image fail in turn with ENOSPC and checks that
 * the old image survives each time.
 */
#include "make_image.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "hostfile/host_file.h"
#include "loader_run.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Bytes;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

TEST(MakeImage, AFailedWriteLeavesTheOldImageAndNoOther) {
    for (const char* step : {"write", "close", "rename"}) {
        SCOPED_TRACE(step);
        TempDir dir;
        // The input is a valid file, so the injected error is the only reason to fail.
        writeFile(dir / "game.xex",
                  loaderrun::append({0xFF, 0xFF}, loaderrun::segment(0x2000, Bytes(5000, 1))));
        writeFile(dir / "game.atr", Bytes(3, 0x33));
        hostfile::injectFailureForTest(step, ENOSPC);
        auto result = unboxkit::makeImageFile(dir / "game.xex", dir / "game.atr");
        hostfile::injectFailureForTest(step, 0, 0);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.message, (dir / "game.atr").string() +
                                      ": cannot write the image (No space left on device)");
        EXPECT_EQ(readFile(dir / "game.atr"), Bytes(3, 0x33));
        std::size_t files = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++files;
        // Only game.xex and the old game.atr may remain; a third entry would be a left-over
        // temporary file.
        EXPECT_EQ(files, 2u);
    }
}

}  // namespace
