// unboxkit's host files: what is not a file to read is refused at once.
#include "host_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "test_support.h"

namespace {

using testsupport::TempDir;

TEST(HostFile, AFifoOrADeviceIsRefusedWithoutWaiting) {
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "pipe.atr").c_str(), 0600), 0);
    for (std::string path : {(dir / "pipe.atr").string(), std::string("/dev/null")}) {
        SCOPED_TRACE(path);
        unboxkit::HostFile file;
        EXPECT_FALSE(file.openRead(path));
        EXPECT_FALSE(file.isOpen());
        EXPECT_EQ(file.lastError(), EINVAL);
    }
}

TEST(HostFile, ADirectoryOpensAndFailsAtTheFirstRead) {
    TempDir dir;
    unboxkit::HostFile file;
    ASSERT_TRUE(file.openRead(dir.path().string()));
    std::uint8_t byte = 0;
    EXPECT_EQ(file.read(&byte, 1), -1);
    EXPECT_EQ(file.lastError(), EISDIR);
}

// A FIFO as the image ends the run with the one error, and no output.
TEST(HostFile, UnboxkitGivesUpOnAFifoImage) {
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "pipe.atr").c_str(), 0600), 0);
    testsupport::RunOptions options;
    options.cwd = dir.path();
    options.unsetEnv = {"UNBOXKIT_BOOT"};
    options.timeoutSeconds = 20;  // only a safety net: the run ends at once
    testsupport::RunResult r = testsupport::run(PROGRAM_PATH, {"pipe.atr", "out.xex"}, options);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("Error encountered in extracting"), std::string::npos) << r.out;
    EXPECT_FALSE(std::filesystem::exists(dir / "out.xex"));
}

}  // namespace
