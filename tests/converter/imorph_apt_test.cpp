// imorph given a partitioned hard disk (APT): it says what the file is and
// which programs read it, converts nothing and exits 1, whatever the
// disk's length would fit.
#include <gtest/gtest.h>

#include <filesystem>

#include "../diskimage/apt_fixture.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;

TEST(ImorphApt, APartitionedHardDiskIsNamedAndNotConverted) {
    struct Case {
        const char* what;
        bool mbr;
        std::uint64_t blocks;  ///< 180 blocks are 92,160 bytes: an XFD's length
    };
    const Case cases[] = {{"bare table", false, 4096},
                          {"behind an MBR", true, 4096},
                          {"the length of an XFD", false, 180}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        aptfixture::Layout layout;
        layout.diskBlocks = c.blocks;
        layout.mbr = c.mbr;
        layout.tableBlock = c.mbr ? 1 : 0;
        layout.mappings.resize(15);
        layout.list = {aptfixture::partition(64, 512, 0, 100, 1, "PART")};
        aptfixture::writeImage(dir / "disk.img", layout);
        testsupport::RunOptions options;
        options.cwd = dir.path();
        const auto r = testsupport::run(PROGRAM_PATH, {"disk.img", "out.atr"}, options);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.out.find("'disk.img' is a partitioned hard disk (APT), not a floppy image"),
                  std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find("unpak -P N"), std::string::npos);
        EXPECT_NE(r.out.find("unpakfs"), std::string::npos);
        EXPECT_EQ(r.out.find("Unable to determine"), std::string::npos);
        EXPECT_FALSE(fs::exists(dir / "out.atr"));
    }
}

}  // namespace
