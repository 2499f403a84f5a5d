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
    auto started = session.tmux({"new-session", "-d", "-s", "t", "-x", "100", "-y", "30", command});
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

// Cursor, editing and function keys arrive as escape sequences (CSI, and
// SS3 for F1). At either menu they are no answer, however many digits their
// bytes hold; the menu waits on, and "1" then chooses the first answer.
// Nothing of the sequences is left for the shell to read afterwards.
TEST(ImorphInTerminal, KeysSentAsSequencesAreNoAnswerAtEitherMenu) {
    std::string tmux = findTmux();
    if (tmux.empty()) GTEST_SKIP() << "tmux is not installed";
    fixtures::Bytes longAtr = fixtures::WithAtrHeader(fixtures::PackedBody(720, 128), 128);
    fixtures::Bytes packedAtr = longAtr;
    longAtr.resize(longAtr.size() + 200, 0x55);
    struct Case {
        const char* name;
        const char* input;
        fixtures::Bytes image;
        const char* menuEnd;
        const char* output;
        fixtures::Bytes expected;
    };
    const Case cases[] = {
        {"full-size method menu", "full.xfd", fixtures::FullSizeBody(1100, 1), "looks best)",
         "full.atr", fixtures::WithAtrHeader(fixtures::PackedBody(1100, 256), 256)},
        {"length menu", "long.atr", longAtr, "3) Don't repair", "fixed.atr", packedAtr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir dir;
        testsupport::writeFile(dir / c.input, c.image);
        TmuxSession session(tmux, dir);
        // After imorph the shell reads for a moment whatever the terminal
        // still holds and shows it in hex.
        std::string command =
            "cd " + shellQuote(dir.path().string()) + " && " + shellQuote(PROGRAM_PATH) + " " +
            std::string(c.input) + " " + c.output +
            "; echo \"status $?\"; stty -icanon min 0 time 5; "
            "echo \"left[$(dd bs=256 count=1 2>/dev/null | od -An -tx1 | tr -d ' \\n')]\"; "
            "sleep 60";
        auto started =
            session.tmux({"new-session", "-d", "-s", "t", "-x", "100", "-y", "40", command});
        ASSERT_EQ(started.exitCode, 0) << started.err;
        ASSERT_TRUE(session.waitFor(c.menuEnd)) << session.capture();

        for (const char* key : {"IC", "DC", "F5", "Up", "Down", "Left", "Right", "F1", "F12"})
            ASSERT_EQ(session.tmux({"send-keys", "-t", "t", key}).exitCode, 0) << key;
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        std::string waiting = session.capture();
        EXPECT_EQ(waiting.find("Input file"), std::string::npos) << waiting;
        EXPECT_EQ(waiting.find("status "), std::string::npos) << waiting;

        ASSERT_EQ(session.tmux({"send-keys", "-t", "t", "1"}).exitCode, 0);
        ASSERT_TRUE(session.waitFor("left[")) << session.capture();
        std::string screen = session.capture();
        EXPECT_NE(screen.find("Done.\nstatus 0\nleft[]"), std::string::npos) << screen;
        EXPECT_EQ(testsupport::readFile(dir / c.output), c.expected);
    }
}

}  // namespace
