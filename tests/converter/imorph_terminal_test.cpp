// imorph in a real terminal: tmux runs it in a detached session, keys are
// typed with send-keys and the screen is read with capture-pane. The repair
// menu takes its one key without Enter and without echo.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "image_fixtures.h"
#include "test_support.h"
#include "tmux_session.h"

namespace {

using testsupport::findTmux;
using testsupport::shellQuote;
using testsupport::TmuxSession;

TEST(ImorphInTerminal, RepairMenuTakesOneKeyWithoutEnterOrEcho) {
    std::string tmux = findTmux();
    if (tmux.empty()) GTEST_SKIP() << "tmux is not installed";
    testsupport::TempDir dir;
    testsupport::writeFile(dir / "full.xfd", fixtures::FullSizeBody(1100, 2));
    TmuxSession session(tmux, dir);
    // After imorph the shell shows whether the terminal echoes again.
    std::string command = "cd " + shellQuote(dir.path().string()) + " && " +
                          shellQuote(PROGRAM_PATH) +
                          " full.xfd; echo \"status $?\"; stty -a | grep -o -- '-\\?echo ' "
                          "| head -1 | sed 's/^/mode /'; sleep 60";
    auto started =
        session.tmux({"new-session", "-d", "-s", "t", "-x", "100", "-y", "30", command});
    ASSERT_EQ(started.exitCode, 0) << started.err;

    ASSERT_TRUE(session.waitFor("(Method 2 looks best)")) << session.capture();
    // A key that is no answer, then the answer; no Enter follows.
    ASSERT_EQ(session.tmux({"send-keys", "-t", "t", "x2"}).exitCode, 0);
    ASSERT_TRUE(session.waitFor("status ")) << session.capture();
    ASSERT_TRUE(session.waitFor("mode ")) << session.capture();
    std::string screen = session.capture();
    EXPECT_NE(screen.find("(Method 2 looks best)\n\nInput file 'full.xfd' (XFD)\n"
                          "Output file 'full.atr' (ATR)\nDone.\nstatus 0\nmode echo\n"),
              std::string::npos)
        << screen;
    EXPECT_EQ(screen.find("x2"), std::string::npos) << screen;
    EXPECT_EQ(testsupport::readFile(dir / "full.atr"),
              fixtures::WithAtrHeader(fixtures::PackedBody(1100, 256), 256));
}

}  // namespace
