// An ending signal during a replacement removes the temporary file and ends
// the process by that signal; checked in child processes.
#include "hostfile/ending_signals.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "hostfile/host_file.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Bytes;
using testsupport::patternBytes;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

// Runs `body` in a child; its wait status.
int inChild(const std::function<int()>& body) {
    const pid_t pid = ::fork();
    // _exit ends the child without unwinding the caller's frame, running atexit handlers or
    // flushing stdio buffers copied from the parent, so the test program does not go on twice.
    if (pid == 0) ::_exit(body());
    int status = 0;
    // A failed fork or wait gives -1, whose low bits match neither an exit nor a signal:
    // WIFSIGNALED and WIFEXITED are both false and the caller's assertion fails.
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
    return status;
}

// The names come in whatever order the directory gives them, so a caller that expects more than
// one has to sort before comparing.
std::vector<std::string> namesIn(const fs::path& dir) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(dir)) found.push_back(entry.path().filename());
    return found;
}

struct Ending {
    const char* name;
    int signal;
};
constexpr Ending kEndings[] = {{"SIGINT", SIGINT}, {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}};

TEST(EndingSignals, RemoveTheTemporaryFilesAndEndByTheSignal) {
    const Bytes old = patternBytes(4000, 1);
    for (const Ending& e : kEndings) {
        SCOPED_TRACE(e.name);
        TempDir dir;
        writeFile(dir / "img", old);
        writeFile(dir / "other", old);
        // The numbers returned tell which step failed. They show up in the raw wait status shifted
        // left by eight bits: a return of 11 is printed as 2816.
        const int status = inChild([&] {
            if (!hostfile::removeTemporariesOnEndingSignals()) return 10;
            // Two replacements at once, both covered.
            hostfile::ReplacingWriter first, second;
            if (!first.begin((dir / "img").string()) || !second.begin((dir / "other").string()))
                return 11;
            const Bytes fresh = patternBytes(9000, 2);
            first.write(fresh.data(), fresh.size());
            second.write(fresh.data(), fresh.size());
            // img, other and one temporary file for each of them make four names.
            if (namesIn(dir.path()).size() != 4) return 12;
            ::raise(e.signal);
            return 13;  // not reached: the signal ends the process
        });
        // WTERMSIG means something only when this holds, so the test stops here otherwise.
        ASSERT_TRUE(WIFSIGNALED(status)) << "wait status " << status;
        EXPECT_EQ(WTERMSIG(status), e.signal);
        std::vector<std::string> left = namesIn(dir.path());
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, (std::vector<std::string>{"img", "other"}));
        // The 9000 fresh bytes went to the temporary file, so the target still holds its 4000 old
        // ones.
        EXPECT_EQ(readFile(dir / "img"), old);
    }
}

// The signal is raised while both writer objects are still alive but neither has a temporary file
// left: one was committed, the other discarded. The clean-up must not remove the target that the
// commit put in place.
TEST(EndingSignals, AFinishedReplacementIsNotTouched) {
    TempDir dir;
    const Bytes fresh = patternBytes(3000, 5);
    writeFile(dir / "img", patternBytes(100, 4));
    const int status = inChild([&] {
        hostfile::removeTemporariesOnEndingSignals();
        hostfile::ReplacingWriter writer;
        if (!writer.begin((dir / "img").string())) return 10;
        writer.write(fresh.data(), fresh.size());
        if (!writer.commit()) return 11;
        // A discarded one leaves nothing named either.
        hostfile::ReplacingWriter dropped;
        if (!dropped.begin((dir / "img").string())) return 12;
        dropped.discard();
        ::raise(SIGTERM);
        return 13;
    });
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"img"});
    EXPECT_EQ(readFile(dir / "img"), fresh);
}

TEST(EndingSignals, ASignalIgnoredAtTheStartStaysIgnored) {
    TempDir dir;
    writeFile(dir / "img", patternBytes(100, 4));
    // SIGHUP is set to ignored before the clean-up is installed, and that order is the point: it
    // is the state a program started under nohup finds. Installing a handler over it would let a
    // hangup end the child.
    const int status = inChild([&] {
        ::signal(SIGHUP, SIG_IGN);
        hostfile::removeTemporariesOnEndingSignals();
        hostfile::ReplacingWriter writer;
        if (!writer.begin((dir / "img").string())) return 10;
        ::raise(SIGHUP);
        // Still running, and the temporary file still there to commit.
        return namesIn(dir.path()).size() == 2 && writer.commit() ? 0 : 11;
    });
    ASSERT_TRUE(WIFEXITED(status)) << "wait status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(EndingSignals, ASignalHeldBackDuringCreationComesAfterTheNaming) {
    TempDir dir;
    writeFile(dir / "img", patternBytes(100, 4));
    const int status = inChild([&] {
        hostfile::removeTemporariesOnEndingSignals();
        hostfile::ReplacingWriter writer;
        {
            // A SIGINT raised in this scope stays pending and is delivered when `held` is
            // destroyed at the closing brace. By then begin() has returned, so the temporary file
            // has a name that the clean-up can remove.
            hostfile::EndingSignalsBlocked held;
            if (!writer.begin((dir / "img").string())) return 10;
            ::raise(SIGINT);
            if (namesIn(dir.path()).size() != 2) return 11;
        }
        return 12;  // not reached: the held signal arrives above
    });
    ASSERT_TRUE(WIFSIGNALED(status)) << "wait status " << status;
    EXPECT_EQ(WTERMSIG(status), SIGINT);
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"img"});
}

}  // namespace

namespace {

// Runs in the test process itself, since the removal is called directly and no signal is raised.
TEST(EndingSignals, AProgramsOwnHandlerCanRemoveTheNamedFiles) {
    TempDir dir;
    const Bytes old = patternBytes(100, 4);
    writeFile(dir / "img", old);
    hostfile::ReplacingWriter writer;
    ASSERT_TRUE(writer.begin((dir / "img").string()).ok());
    ASSERT_EQ(namesIn(dir.path()).size(), 2u);
    // Takes the file away by name while the writer is still open, so the later commit has nothing
    // to put in the target's place.
    hostfile::removeNamedTemporaries();
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"img"});
    // The replacement cannot be finished any more, and the target stays.
    EXPECT_FALSE(writer.commit().ok());
    EXPECT_EQ(readFile(dir / "img"), old);
}

}  // namespace
