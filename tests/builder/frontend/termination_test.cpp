// The ending signals of the full-screen program: the first asks for the
// end, a second ends the process at once after the emergency restore.
#include "platform/termination.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>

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

// The file given to removeOnEnd goes when a signal ends the process at
// once; one no longer given stays.
TEST(TerminationSignals, AnEndBySignalRemovesTheFileInProgress) {
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("treepak-end-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    fs::path kept = dir / "kept.tmp-aaaaaa";
    fs::path removed = dir / "image.tmp-bbbbbb";
    std::ofstream(kept) << "x";
    std::ofstream(removed) << "x";
    platform::removeOnEnd(kept.string());
    platform::removeOnEnd({});
    EXPECT_EXIT(
        {
            platform::removeOnEnd(removed.string());
            platform::endBySignal(SIGTERM);
        },
        ::testing::KilledBySignal(SIGTERM), "");
    EXPECT_FALSE(fs::exists(removed));
    EXPECT_TRUE(fs::exists(kept));
    fs::remove_all(dir);
}

// A second signal that comes while a file is made, before it is handed to
// removeOnEnd, waits for the hand-over: the file goes with the process.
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
            platform::EndingSignalsHeld held;
            std::ofstream(made) << "x";
            std::raise(SIGINT);
            platform::removeOnEnd(made.string());
        },
        ::testing::KilledBySignal(SIGINT), "");
    EXPECT_FALSE(fs::exists(made));
    fs::remove_all(dir);
}

}  // namespace
