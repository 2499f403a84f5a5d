// The ending signals of the full-screen program: the first asks for the
// end, a second ends the process at once after the emergency restore.
#include "platform/termination.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "hostfile/ending_signals.h"
#include "hostfile/host_file.h"

namespace {

extern "C" void sayRestored() {
    const char text[] = "terminal restored\n";
    ssize_t ignored = write(STDERR_FILENO, text, sizeof text - 1);
    (void)ignored;
}

struct sigaction currentAction(int signal) {
    struct sigaction action {};
    sigaction(signal, nullptr, &action);
    return action;
}

TEST(TerminationSignals, FirstSignalAsksForTheEndASecondEndsTheProcess) {
    platform::clearTerminationRequest();
    {
        platform::TerminationSignals signals;
        EXPECT_TRUE(platform::TerminationSignals::installed());
        std::raise(SIGTERM);
        EXPECT_TRUE(platform::terminationRequested());
        EXPECT_EQ(platform::terminationSignal(), SIGTERM);
        platform::setEmergencyRestore(sayRestored);
        EXPECT_EXIT(std::raise(SIGHUP), ::testing::KilledBySignal(SIGHUP), "terminal restored");
        platform::setEmergencyRestore(nullptr);
    }
    platform::clearTerminationRequest();
    EXPECT_FALSE(platform::TerminationSignals::installed());
    for (int signal : {SIGTERM, SIGHUP, SIGINT})
        EXPECT_EQ(currentAction(signal).sa_handler, SIG_DFL) << strsignal(signal);
}

// The temporary file of an image being written goes when a signal ends
// the process at once; the file of a finished image stays.
TEST(TerminationSignals, AnEndBySignalRemovesTheFileInProgress) {
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("treepak-end-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path kept = dir / "kept.atr";
    const fs::path image = dir / "image.atr";
    hostfile::ReplacingWriter finished;
    ASSERT_TRUE(finished.begin(kept.string()).ok());
    ASSERT_TRUE(finished.write("x", 1).ok());
    ASSERT_TRUE(finished.commit().ok());
    EXPECT_EXIT(
        {
            hostfile::ReplacingWriter writer;
            if (!writer.begin(image.string()).ok()) std::_Exit(2);
            platform::endBySignal(SIGTERM);
        },
        ::testing::KilledBySignal(SIGTERM), "");
    std::vector<fs::path> left;
    for (const auto& entry : fs::directory_iterator(dir)) left.push_back(entry.path());
    EXPECT_EQ(left, std::vector<fs::path>{kept});
    fs::remove_all(dir);
}

// A second signal that comes while a file is made, before it is named for
// removal, waits until it is named: the file goes with the process.
TEST(TerminationSignals, ASignalWhileTheFileIsMadeWaitsUntilItIsNamed) {
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("treepak-held-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    fs::path made = dir / "image.tmp-cccccc";
    EXPECT_EXIT(
        {
            platform::clearTerminationRequest();
            platform::TerminationSignals signals;
            std::raise(SIGTERM);  // the first only asks for the end
            const int directory = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
            hostfile::EndingSignalsBlocked held;
            std::ofstream(made) << "x";
            std::raise(SIGINT);
            hostfile::nameForRemoval(directory, made.filename().c_str());
        },
        ::testing::KilledBySignal(SIGINT), "");
    EXPECT_FALSE(fs::exists(made));
    fs::remove_all(dir);
}

}  // namespace
