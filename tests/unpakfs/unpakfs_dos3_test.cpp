// unpakfs on DOS 3, DOS 1 and the disks of DOSes it only names: a DOS 3
// disk mounted writable takes files that unpak reads back clean, a DOS 1
// disk is served read-only with the reason, a named one is not mounted.
#include <gtest/gtest.h>

#include <filesystem>

#include "../filesystems/dos3_fixtures.h"
#include "mount_harness.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using mountharness::Mount;
using mountharness::quoted;
using mountharness::shell;
using testsupport::patternBytes;
using testsupport::readFile;
using testsupport::RunResult;
using testsupport::TempDir;
using testsupport::writeFile;

// GTEST_SKIP returns from the function it stands in, so this has to be a macro used directly in
// the test body; a helper function would only leave itself and the test would run on.
#define SKIP_WITHOUT_MOUNTS()           \
    if (!mountharness::fuseAvailable()) \
    GTEST_SKIP() << "no usable /dev/fuse: mounts cannot be made here"

RunResult unpak(const std::vector<std::string>& args) {
    return testsupport::run(UNPAK_PATH, args, {});
}

TEST(UnpakfsDos3, FilesCopiedInReadBackClean) {
    SKIP_WITHOUT_MOUNTS();
    TempDir dir;
    const fs::path image = dir / "d3.atr";
    ASSERT_EQ(unpak({"-n", image.string(), "S", "3"}).exitCode, 0);
    // 70000 is past 65536, so a length cut to 16 bits anywhere on the way would show up as 4464
    // bytes.
    writeFile(dir / "big", patternBytes(70000, 1));
    {
        Mount mount(image, dir / "mnt");
        ASSERT_TRUE(mount.mounted()) << mount.log();
        // One exit code covers the whole chain: cmp is silent when the bytes agree, the negated
        // mkdir passes only if the directory is refused, and ls runs last, so its listing is all
        // that reaches stdout.
        const RunResult r =
            shell("cp " + quoted(dir / "big") + " " + quoted(mount / "BIG.BIN") + " && cmp " +
                  quoted(dir / "big") + " " + quoted(mount / "BIG.BIN") + " && ! mkdir " +
                  quoted(mount / "SUB") + " 2>/dev/null && ls " + quoted(mount.point()));
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, "BIG.BIN\n");
        // Unmounting comes before the unpak calls below, which read the image file itself and not
        // the mount.
        EXPECT_EQ(mount.unmount(), 0) << mount.log();
    }
    EXPECT_EQ(unpak({"-c", image.string()}).exitCode, 0);
    const RunResult p = unpak({"-p", image.string(), "BIG.BIN"});
    EXPECT_EQ(testsupport::Bytes(p.out.begin(), p.out.end()), patternBytes(70000, 1));
}

TEST(UnpakfsDos1, ServedReadOnlyWithTheReason) {
    SKIP_WITHOUT_MOUNTS();
    TempDir dir;
    fsfix::Dos1Image disk;
    disk.add(0, "README", fsfix::pattern(1000, 3));
    disk.finish();
    const fs::path image = dir / "d1.atr";
    writeFile(image, disk.disk.image(true));
    // Taken before the mount and compared after the unmount, so a write-back at the very end would
    // be caught too.
    const auto before = readFile(image);
    Mount mount(image, dir / "mnt");
    ASSERT_TRUE(mount.mounted()) << mount.log();
    // The newline belongs to the match: the reason has to end the line.
    EXPECT_NE(mount.log().find("unpakfs: " + image.string() +
                               ": mounted read-only: DOS 1 disks are read only here\n"),
              std::string::npos)
        << mount.log();
    EXPECT_EQ(readFile(mount / "README"), fsfix::pattern(1000, 3));
    EXPECT_NE(shell("touch " + quoted(mount / "NEW") + " 2>/dev/null").exitCode, 0);
    EXPECT_EQ(mount.unmount(), 0) << mount.log();
    EXPECT_EQ(readFile(image), before);
}

TEST(UnpakfsOtherKinds, NotMounted) {
    SKIP_WITHOUT_MOUNTS();
    TempDir dir;
    const fs::path image = dir / "xe.atr";
    writeFile(image, fsfix::dosXeBlank(720, 128).image(true));
    Mount mount(image, dir / "mnt");
    EXPECT_FALSE(mount.mounted());
    // Waiting for the exit first means the log is searched once the daemon has finished writing
    // it.
    EXPECT_EQ(mount.wait(std::chrono::seconds(20)), 1);
    EXPECT_NE(mount.log().find("unpakfs: " + image.string() + ": DOS XE disk: not supported\n"),
              std::string::npos)
        << mount.log();
}

}  // namespace
