// The real treepak in a terminal: tmux runs it in a detached session, its
// screen is read with capture-pane and keys are typed with send-keys.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"
#include "tmux_session.h"

namespace {

using testsupport::findTmux;
using testsupport::shellQuote;
using testsupport::TmuxSession;

// The 0-based character column at which `text` starts in a UTF-8 line, or
// -1 when it is not there.
int columnOf(const std::string& line, const std::string& text) {
    std::size_t at = line.find(text);
    if (at == std::string::npos) return -1;
    int column = 0;
    for (std::size_t i = 0; i < at; ++i) {
        // A UTF-8 continuation byte has 10 as its top two bits, so only the first byte of each
        // character counts. With 17 blanks, one three-byte frame character and a blank ahead of
        // it, a text starts at byte 21 but in column 19.
        if ((static_cast<unsigned char>(line[i]) & 0xC0) != 0x80) ++column;
    }
    return column;
}

struct PaneSize {
    int columns;
    int rows;
};

class TreepakInTmux : public ::testing::TestWithParam<PaneSize> {};

TEST_P(TreepakInTmux, FiveParametersShowError3UntilAKey) {
    std::string tmux = findTmux();
    if (tmux.empty()) GTEST_SKIP() << "tmux is not installed";
    testsupport::TempDir dir;
    std::filesystem::create_directories(dir / "home");
    // The shell writes treepak's exit status here once the program has ended, so the file doubles
    // as the sign that it is over.
    std::filesystem::path status = dir / "status";
    TmuxSession session(tmux, dir);
    // The ";" before echo records the status even when it is not 0, and the final sleep keeps the
    // pane alive so that it can still be captured afterwards.
    std::string command =
        "cd " + shellQuote(dir.path().string()) +
        " && env TERM=xterm-256color LANG=C.UTF-8 HOME=" + shellQuote((dir / "home").string()) +
        " TREEPAK_DRIVES=" + shellQuote("C=" + (dir / "home").string()) + " " +
        shellQuote(PROGRAM_PATH) + " a b c d e; echo $? > " + shellQuote(status.string()) +
        "; sleep 60";
    PaneSize size = GetParam();
    auto started = session.tmux({"new-session", "-d", "-s", "t", "-x", std::to_string(size.columns),
                                 "-y", std::to_string(size.rows), command});
    ASSERT_EQ(started.exitCode, 0) << started.err;

    // The program draws on its own time, so the screen is read only after the prompt has appeared.
    ASSERT_TRUE(session.waitFor("Press any key to confirm")) << session.capture();
    std::string screen = session.capture();
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Blank lines are kept, so the index of a line is its 0-based screen row.
    while (start < screen.size()) {
        std::size_t end = screen.find('\n', start);
        if (end == std::string::npos) end = screen.size();
        lines.push_back(screen.substr(start, end - start));
        start = end + 1;
    }
    // The checks below index up to lines[16], so a shorter capture must stop the test here.
    ASSERT_GE(lines.size(), 17u) << screen;
    // The window sits at rows 9 to 17, columns 18 to 63 of the 80 x 25
    // screen, which is the top left of a larger pane.
    EXPECT_EQ(columnOf(lines[8], "╔═══════[Command Line Interface Error]═══════╗"), 17) << screen;
    EXPECT_EQ(columnOf(lines[10], "The number of specified CLI parameters is"), 19) << screen;
    EXPECT_EQ(columnOf(lines[13], "to the documentation file TREEPAK.TXT."), 19) << screen;
    EXPECT_EQ(columnOf(lines[16], "╚"), 17) << screen;
    EXPECT_FALSE(std::filesystem::exists(status)) << "ended before a key";

    session.tmux({"send-keys", "-t", "t", "x"});
    bool ended = false;
    // At most 200 polls 50 ms apart, about ten seconds, before the test gives up.
    for (int i = 0; i < 200 && !ended; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::ifstream in(status);
        std::string text;
        // The redirection creates the file before echo fills it, so existence alone is not enough:
        // a line with text must be there.
        ended = in && std::getline(in, text) && !text.empty();
    }
    ASSERT_TRUE(ended) << session.capture();
    std::ifstream in(status);
    int exitStatus = -1;
    in >> exitStatus;
    EXPECT_EQ(exitStatus, 1);
    EXPECT_EQ(session.capture().find("Command Line Interface Error"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Sizes, TreepakInTmux,
                         ::testing::Values(PaneSize{80, 25}, PaneSize{120, 40}),
                         [](const auto& info) {
                             // Gives test names such as 80x25; gtest accepts only letters, digits
                             // and underscores here.
                             return std::to_string(info.param.columns) + "x" +
                                    std::to_string(info.param.rows);
                         });

}  // namespace
