// An ending signal at any moment of a large change: the image is the old
// one or the new one, and no temporary file is left beside it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "hostfile/host_file.h"
#include "test_support.h"
#include "unpak_run.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Bytes;
using testsupport::patternBytes;
using testsupport::TempDir;
using testsupport::writeFile;
using unpaktest::startUnpak;
using unpaktest::unpak;

// A whole image read at the system's speed (the images here are 16 MB).
Bytes imageBytes(const fs::path& path) {
    Bytes bytes;
    EXPECT_TRUE(hostfile::readWhole(path.string(), bytes, 64u << 20).ok()) << path;
    return bytes;
}

std::vector<std::string> strays(const fs::path& dir) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().filename().string().find(".tmp-") != std::string::npos)
            found.push_back(entry.path().filename());
    return found;
}

TEST(UnpakSignals, AnEndingSignalDuringAChangeLeavesTheOldOrTheNewImageAndNoTemporaryFile) {
    TempDir dir;
    // A 16 MB SpartaDOS disk and some hundreds of files to add to it: the
    // image written back is large enough for signals to land in its write.
    ASSERT_EQ(unpak({"-n", "disk.atr", "H", "S"}, dir.path()).exitCode, 0);
    fs::create_directory(dir / "src");
    for (unsigned i = 0; i < 300; ++i)
        writeFile(dir / "src" / ("f" + std::to_string(i)), patternBytes(1000 + 97 * i, i));
    fs::copy_file(dir / "disk.atr", dir / "old.atr");
    const Bytes old = imageBytes(dir / "old.atr");

    // The change made once whole: the new image, and how long it takes.
    const auto begun = std::chrono::steady_clock::now();
    const auto whole = unpak({"-a", "disk.atr", "src"}, dir.path());
    const auto took = std::chrono::steady_clock::now() - begun;
    ASSERT_EQ(whole.exitCode, 0) << whole.err;
    const Bytes fresh = imageBytes(dir / "disk.atr");
    ASSERT_NE(fresh, old);
    const auto span = std::chrono::duration_cast<std::chrono::microseconds>(took).count();

    std::mt19937 random(12345);
    std::uniform_int_distribution<long> moment(0, span + span / 5);
    struct Ending {
        const char* name;
        int signal;
    };
    for (const Ending e : {Ending{"SIGINT", SIGINT}, Ending{"SIGTERM", SIGTERM},
                           Ending{"SIGHUP", SIGHUP}}) {
        SCOPED_TRACE(e.name);
        int ended = 0;
        for (int runs = 0; runs < 50; ++runs) {
            fs::copy_file(dir / "old.atr", dir / "disk.atr", fs::copy_options::overwrite_existing);
            const pid_t pid = startUnpak({"-a", "disk.atr", "src"}, dir.path());
            ASSERT_GT(pid, 0);
            std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
            ::kill(pid, e.signal);
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            // Ended by the signal itself, or finished before it came.
            if (WIFSIGNALED(status)) {
                EXPECT_EQ(WTERMSIG(status), e.signal) << "run " << runs;
                ++ended;
            } else {
                ASSERT_TRUE(WIFEXITED(status));
                EXPECT_EQ(WEXITSTATUS(status), 0) << "run " << runs;
            }
            EXPECT_EQ(strays(dir.path()), std::vector<std::string>{}) << "run " << runs;
            const Bytes now = imageBytes(dir / "disk.atr");
            ASSERT_TRUE(now == old || now == fresh) << "run " << runs << ": a mixed image";
        }
        // The moments reach into the change, not only past its end.
        EXPECT_GT(ended, 0);
    }
    const auto check = unpak({"-c", "disk.atr"}, dir.path());
    EXPECT_EQ(check.exitCode, 0) << check.out;
}

}  // namespace
