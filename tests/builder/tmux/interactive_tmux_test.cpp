// The real treepak full-screen in tmux at 80 x 25: keys with send-keys,
// mouse presses as the terminal's own reports, the screen with
// capture-pane, and the terminal's state after the program has ended.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "filesystems/sector_source.h"
#include "filesystems/volume.h"
#include "test_support.h"
#include "tmux_session.h"

namespace {

using testsupport::shellQuote;
using testsupport::TempDir;
using testsupport::TmuxSession;

std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// One treepak run in a tmux pane. The shell around it notes the terminal
// modes before and after, the exit status and the program's pid.
class Treepak {
  public:
    Treepak(std::string tmux, const TempDir& dir, std::string drives, int columns = 80,
            int rows = 25)
        : dir_(dir),
          session_(std::move(tmux), dir),
          drives_(std::move(drives)),
          columns_(columns),
          rows_(rows) {
        std::filesystem::create_directories(home());
    }

    std::filesystem::path home() const { return dir_ / "home"; }
    /// The terminal type the program is told (xterm-256color unless set).
    void setTerm(std::string term) { term_ = std::move(term); }
    std::filesystem::path file(const std::string& name) const { return dir_ / name; }

    testsupport::RunResult start() {
        std::string q = shellQuote(dir_.path().string());
        std::string command =
            "cd " + q + " && stty -a > stty.before; env TERM=" + shellQuote(term_) +
            " LANG=C.UTF-8 HOME=" + shellQuote(home().string()) +
            " TREEPAK_DRIVES=" + shellQuote(drives_) + " sh -c 'echo $$ > pid; exec \"$0\"' " +
            shellQuote(PROGRAM_PATH) +
            " 2> stderr; echo $? > status; stty -a > stty.after; echo SHELL-IS-BACK; sleep 60";
        return session_.tmux({"new-session", "-d", "-s", "t", "-x", std::to_string(columns_), "-y",
                              std::to_string(rows_), command});
    }

    /// Writes `config` as the home's TREEPAK.CFG, starts the program and
    /// waits for its first window.
    ::testing::AssertionResult startWith(const std::string& config) {
        testsupport::writeText(home() / "TREEPAK.CFG", config);
        if (start().exitCode != 0) return ::testing::AssertionFailure() << "tmux did not start";
        if (waitFor("[Select Dir/Image]")) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "no \"[Select Dir/Image]\" on\n" << screen();
    }

    bool waitFor(const std::string& text) const { return session_.waitFor(text); }
    /// Waits until the screen no longer shows `text` (bounded as waitFor).
    bool waitWithout(const std::string& text) const { return session_.waitWithout(text); }
    /// Sends the keys `names`, then waits until the screen shows `text`.
    ::testing::AssertionResult keysThenSee(const std::vector<std::string>& names,
                                           const std::string& text) const {
        keys(names);
        if (waitFor(text)) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "no \"" << text << "\" on\n" << screen();
    }
    std::string screen() const { return session_.capture(); }
    /// Screen row `row` (1-based) with the terminal's attribute sequences.
    std::string rowWithAttributes(int row) const {
        std::istringstream lines(session_.tmux({"capture-pane", "-e", "-p", "-t", "t"}).out);
        std::string line;
        for (int i = 0; i < row && std::getline(lines, line); ++i) {
        }
        return line;
    }
    /// Screen row `row` (1-based) as UTF-8.
    std::string row(int row) const {
        std::istringstream lines(screen());
        std::string line;
        for (int i = 0; i < row && std::getline(lines, line); ++i) {
        }
        return line;
    }

    void keys(const std::vector<std::string>& names) const {
        std::vector<std::string> args = {"send-keys", "-t", "t"};
        args.insert(args.end(), names.begin(), names.end());
        session_.tmux(args);
        // Let the program take each batch before the next (the Esc delay
        // must not join an Escape to the following key).
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    /// A left-button press and release on the screen cell (row, column),
    /// 1-based, as an xterm reports it in SGR form.
    void click(int row, int column) const {
        std::string report = "\x1b[<0;" + std::to_string(column) + ";" + std::to_string(row);
        session_.tmux({"send-keys", "-t", "t", "-l", report + "M"});
        session_.tmux({"send-keys", "-t", "t", "-l", report + "m"});
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    void resize(int columns, int rows) const {
        session_.tmux({"resize-window", "-t", "t", "-x", std::to_string(columns), "-y",
                       std::to_string(rows)});
    }
    void signal(int number) const {
        pid_t pid = static_cast<pid_t>(std::stoi(readText(file("pid"))));
        ::kill(pid, number);
    }

    /// Waits for the program's end; its exit status, or -1 when it did not
    /// end.
    int waitForEnd() const {
        for (int i = 0; i < 200; ++i) {
            std::string text = readText(file("status"));
            if (!text.empty() && text.back() == '\n') {
                waitFor("SHELL-IS-BACK");
                return std::stoi(text);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return -1;
    }

    /// The terminal as the program left it: the same modes as before it
    /// started, the normal screen (not the alternate one), the mouse
    /// reports off.
    void expectTerminalGivenBack() const {
        // The first line holds the size, which a test may have changed.
        auto modes = [](std::string text) { return text.substr(text.find('\n') + 1); };
        EXPECT_EQ(modes(readText(file("stty.after"))), modes(readText(file("stty.before"))));
        EXPECT_EQ(session_.tmux({"display-message", "-p", "-t", "t", "#{alternate_on}"}).out,
                  "0\n");
        EXPECT_EQ(session_.tmux({"display-message", "-p", "-t", "t", "#{mouse_any_flag}"}).out,
                  "0\n");
        EXPECT_NE(screen().find("SHELL-IS-BACK"), std::string::npos) << screen();
    }

  private:
    const TempDir& dir_;
    TmuxSession session_;
    std::string drives_;
    std::string term_ = "xterm-256color";
    int columns_;
    int rows_;
};

// The files on an image as paths ("DOS.SYS", "SUB/INNER.DAT"), read with
// the project's file-system readers; fails the test on any problem.
std::vector<std::string> imageFiles(const std::filesystem::path& image, atarifs::Kind kind) {
    std::string error;
    auto source = atarifs::MemoryImage::fromImageBytes(testsupport::readFile(image), error);
    if (!source) {
        ADD_FAILURE() << image << ": " << error;
        return {};
    }
    atarifs::Volume volume = atarifs::readVolume(*source);
    EXPECT_EQ(volume.kind(), kind) << image;
    for (const auto& problem : volume.problems()) ADD_FAILURE() << atarifs::describe(problem);
    std::vector<std::string> paths;
    for (std::size_t i = 1; i < volume.nodes().size(); ++i)
        if (!volume.node(i).directory) paths.push_back(volume.path(i));
    return paths;
}

// A DOS folder under the home directory with the three files a DOS needs.
void dosFolder(const std::filesystem::path& home, const std::string& name) {
    std::filesystem::path folder = home / "TREEPAK" / name;
    std::filesystem::create_directories(folder);
    testsupport::Bytes boot(384, 0x60);
    if (name == "SPARTA") {
        // SpartaDOS boot code begins with its jump to 0x3080.
        boot[6] = 0x4C;
        boot[7] = 0x80;
        boot[8] = 0x30;
    }
    testsupport::writeFile(folder / "BOOTCODE", boot);
    testsupport::writeFile(folder / "DOS.SYS", testsupport::Bytes(4000, 0xD0));
    testsupport::writeFile(folder / "DUP.SYS", testsupport::Bytes(5000, 0xD1));
}

// The TREEPAK.CFG of the builds into D:\ below.
const char* const kBuildsToD = "*\r\nD:\\\r\nS\r\nA\r\nC:\\TREEPAK\\\r\nD\r\nN\r\nN\r\nY\r\n";

// From the first window: opens the folder on the second row (whose window
// shows `path`), takes D:\ as the destination, the medium and the first DOS
// offered, and waits for the build's error window.
::testing::AssertionResult buildUntilIoError(const Treepak& run, const std::string& path) {
    for (const auto& [keys, text] : std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"Down", "Enter"}, path},
             {{"F2"}, "Path: D:\\*.ATR"},
             {{"F2"}, "[Medium specification]"},
             {{"Enter"}, "[Include which DOS]"},
             {{"Enter"}, "[I / O   E r r o r]"}}) {
        ::testing::AssertionResult seen = run.keysThenSee(keys, text);
        if (!seen) return seen;
    }
    return ::testing::AssertionSuccess();
}

class InteractiveInTmux : public ::testing::Test {
  protected:
    void SetUp() override {
        tmux_ = testsupport::findTmux();
        if (tmux_.empty()) GTEST_SKIP() << "tmux is not installed";
    }
    std::string tmux_;
};

TEST_F(InteractiveInTmux, BrowsesDrivesAndDirectoriesAndEndsWithEsc) {
    TempDir dir;
    std::filesystem::create_directories(dir / "c" / "GAMES");
    testsupport::writeText(dir / "c" / "GAMES" / "PACMAN.XEX", "x");
    std::filesystem::create_directories(dir / "d");
    Treepak run(tmux_, dir, "C=" + (dir / "c").string() + ";D=" + (dir / "d").string());
    ASSERT_EQ(run.start().exitCode, 0);
    ASSERT_TRUE(run.waitFor("[Select Dir/Image]")) << run.screen();
    ASSERT_TRUE(run.waitFor("Path: C:\\*.*")) << run.screen();
    EXPECT_NE(run.row(4).find("TREEPAK - Convert pc dir into .ATRs - v05.07.00"),
              std::string::npos);
    EXPECT_NE(run.row(5).find("GAMES        <DIR>"), std::string::npos) << run.screen();

    ASSERT_TRUE(run.keysThenSee({"Down", "Enter"}, "Path: C:\\GAMES\\*.*"));
    EXPECT_NE(run.row(5).find("PACMAN.XEX"), std::string::npos) << run.screen();
    ASSERT_TRUE(run.keysThenSee({"F1"}, "[Dir/Image Help]"));
    run.keys({"x"});
    ASSERT_TRUE(run.keysThenSee({"F3"}, "[Select Drive]"));
    EXPECT_NE(run.row(4).find("C: [C          ]"), std::string::npos) << run.screen();
    EXPECT_NE(run.row(5).find("D: [D          ]"), std::string::npos) << run.screen();
    ASSERT_TRUE(run.keysThenSee({"End", "Enter"}, "Path: D:\\*.*"));
    // Ctrl-C is a key here (drive C), not the end of the program.
    ASSERT_TRUE(run.keysThenSee({"C-c"}, "Path: C:\\*.*"));
    run.keys({"Escape"});
    EXPECT_EQ(run.waitForEnd(), 0) << run.screen();
    run.expectTerminalGivenBack();
}

TEST_F(InteractiveInTmux, ClicksOnListRowsButtonsAndFrameArrows) {
    TempDir dir;
    std::filesystem::create_directories(dir / "c");
    for (int i = 1; i <= 30; ++i)
        testsupport::writeText(dir / "c" / ("F" + std::to_string(100 + i) + ".DAT"), "x");
    std::filesystem::create_directories(dir / "c" / "ZDIR");
    Treepak run(tmux_, dir, "C=" + (dir / "c").string());
    ASSERT_EQ(run.start().exitCode, 0);
    ASSERT_TRUE(run.waitFor("[Select Dir/Image]")) << run.screen();
    // The right arrow of the frame (row 3, column 26) is PgDn.
    run.click(3, 26);
    // "..", ZDIR, then the files: entry 18 is F116.
    ASSERT_TRUE(run.waitFor("F130.DAT")) << run.screen();
    EXPECT_NE(run.row(4).find("F116.DAT"), std::string::npos) << run.screen();
    // The left arrow is PgUp.
    run.click(3, 25);
    ASSERT_TRUE(run.waitFor("ZDIR")) << run.screen();
    EXPECT_NE(run.row(5).find("ZDIR"), std::string::npos) << run.screen();
    // A click on the path line does nothing while the list runs.
    run.click(2, 20);
    EXPECT_NE(run.row(5).find("ZDIR"), std::string::npos) << run.screen();
    // A click on the row of ZDIR enters it.
    run.click(5, 8);
    ASSERT_TRUE(run.waitFor("Path: C:\\ZDIR\\*.*")) << run.screen();
    // "F1=Help" is a button.
    run.click(23, 4);
    ASSERT_TRUE(run.waitFor("[Dir/Image Help]")) << run.screen();
    run.click(10, 10);
    ASSERT_TRUE(run.waitFor("[Select Dir/Image]")) << run.screen();
    // "Esc=Cancel" ends the program.
    run.click(22, 18);
    EXPECT_EQ(run.waitForEnd(), 0) << run.screen();
    run.expectTerminalGivenBack();
}

TEST_F(InteractiveInTmux, SetupScreenF2UpdatesTheConfigurationFile) {
    TempDir dir;
    Treepak run(tmux_, dir, "C=" + (dir / "home").string());
    ASSERT_TRUE(
        run.startWith("# mine\r\n*\r\n*\r\nM\r\nA\r\nC:\\TREEPAK\\\r\nD\r\nY\r\nY\r\nY\r\n"));
    ASSERT_TRUE(run.keysThenSee({"F4"}, "[Configuration Setup]"));
    EXPECT_NE(run.row(24).find("F2=Update Configuration File C:\\TREEPAK.CFG"), std::string::npos);
    // "C" into Startup Drives, two fields on "Q" into the density.
    run.keys({"C", "Tab", "Tab", "q"});
    ASSERT_TRUE(run.keysThenSee({"F2"}, "[Select Dir/Image]"));
    EXPECT_EQ(readText(run.home() / "TREEPAK.CFG"),
              "# mine\r\nC\r\n*\r\nQ\r\nA\r\nC:\\TREEPAK\\\r\nD\r\nY\r\nY\r\nY\r\n");
    run.keys({"Escape"});
    EXPECT_EQ(run.waitForEnd(), 0) << run.screen();
    run.expectTerminalGivenBack();
}

TEST_F(InteractiveInTmux, SmallTerminalShowsAMessageUntilItIsLargeEnough) {
    TempDir dir;
    Treepak run(tmux_, dir, "C=" + (dir / "home").string(), 70, 20);
    ASSERT_EQ(run.start().exitCode, 0);
    ASSERT_TRUE(run.waitFor("needs a terminal of at least 80 x 25")) << run.screen();
    EXPECT_EQ(run.screen().find("[Select Dir/Image]"), std::string::npos);
    run.resize(80, 25);
    ASSERT_TRUE(run.waitFor("[Select Dir/Image]")) << run.screen();
    EXPECT_NE(run.row(2).find("Path: C:\\*.*"), std::string::npos) << run.screen();
    // Below the size again, and back: the screen as it was.
    run.resize(60, 25);
    ASSERT_TRUE(run.waitFor("needs a terminal of at least 80 x 25")) << run.screen();
    run.resize(80, 25);
    ASSERT_TRUE(run.waitFor("[Select Dir/Image]")) << run.screen();
    EXPECT_NE(run.row(2).find("Path: C:\\*.*"), std::string::npos) << run.screen();
    run.keys({"Escape"});
    EXPECT_EQ(run.waitForEnd(), 0) << run.screen();
    run.expectTerminalGivenBack();
}

TEST_F(InteractiveInTmux, TerminalWithoutCursorAddressingIsRefused) {
    TempDir dir;
    Treepak run(tmux_, dir, "C=" + (dir / "home").string());
    run.setTerm("dumb");
    ASSERT_EQ(run.start().exitCode, 0);
    EXPECT_EQ(run.waitForEnd(), 1) << run.screen();
    EXPECT_NE(readText(run.file("stderr")).find("cannot drive this terminal"), std::string::npos)
        << readText(run.file("stderr"));
    EXPECT_EQ(run.screen().find("Path:"), std::string::npos) << run.screen();
    run.expectTerminalGivenBack();
}

TEST_F(InteractiveInTmux, EndingSignalsGiveTheTerminalBack) {
    for (int number : {SIGTERM, SIGHUP, SIGINT}) {
        TempDir dir;
        Treepak run(tmux_, dir, "C=" + (dir / "home").string());
        ASSERT_EQ(run.start().exitCode, 0);
        ASSERT_TRUE(run.waitFor("[Select Dir/Image]")) << run.screen();
        ASSERT_TRUE(run.keysThenSee({"F1"}, "[Dir/Image Help]"));
        run.signal(number);
        EXPECT_EQ(run.waitForEnd(), 128 + number) << strsignal(number) << "\n" << run.screen();
        run.expectTerminalGivenBack();
    }
}

TEST_F(InteractiveInTmux, Dos25BuildThroughEveryDialog) {
    TempDir dir;
    std::filesystem::create_directories(dir / "home" / "GAMES");
    std::filesystem::create_directories(dir / "d" / "ATARI");
    testsupport::writeFile(dir / "home" / "GAMES" / "JOUST.XEX", testsupport::Bytes(9000, 1));
    testsupport::writeFile(dir / "home" / "GAMES" / "PACMAN.XEX", testsupport::Bytes(7000, 2));
    testsupport::writeFile(dir / "d" / "ATARI" / "001.ATR", testsupport::Bytes(16, 0));
    Treepak run(tmux_, dir, "C=" + (dir / "home").string() + ";D=" + (dir / "d").string());
    dosFolder(run.home(), "DOS25");
    ASSERT_TRUE(
        run.startWith("*\r\nD:\\ATARI\\\r\nM\r\nA\r\nC:\\TREEPAK\\\r\nD\r\nY\r\nY\r\nY\r\n"));
    ASSERT_TRUE(run.keysThenSee({"Down", "Enter"}, "Path: C:\\GAMES\\*.*"));
    ASSERT_TRUE(run.keysThenSee({"F2"}, "Path: D:\\ATARI\\*.ATR"));
    EXPECT_NE(run.screen().find("(and Drive) to store the .ATR disk images."), std::string::npos);
    EXPECT_NE(run.row(5).find("001.ATR"), std::string::npos) << run.screen();

    ASSERT_TRUE(run.keysThenSee({"F2"}, "[Medium specification]"));
    EXPECT_NE(run.row(8).find("[X] MEDIUM   density"), std::string::npos) << run.screen();
    // An X typed into SINGLE beside the preset MEDIUM: two selections.
    ASSERT_TRUE(run.keysThenSee({"x", "Enter"}, "Too many selections!"));
    // Any key closes it (not Esc, which a quick next key could join).
    run.keys({"y"});
    ASSERT_TRUE(run.waitWithout("Too many selections!")) << run.screen();
    // A click on SINGLE marks it alone.
    run.click(7, 44);
    ASSERT_TRUE(run.waitFor("[X] SINGLE   density")) << run.screen();
    EXPECT_NE(run.row(8).find("[ ] MEDIUM   density"), std::string::npos) << run.screen();
    ASSERT_TRUE(run.keysThenSee({"Enter"}, "[Include which DOS]"));
    EXPECT_NE(run.row(7).find("[X] Disk type DOS 2.5"), std::string::npos) << run.screen();
    EXPECT_NE(run.row(15).find("[X] Write DOS Files"), std::string::npos) << run.screen();
    EXPECT_NE(run.row(17).find("[X] Include DUP.SYS"), std::string::npos) << run.screen();
    ASSERT_TRUE(run.keysThenSee({"Enter"}, "[Add from where]"));
    EXPECT_NE(run.row(12).find("[E] E=Add at end"), std::string::npos) << run.screen();
    ASSERT_TRUE(run.keysThenSee({"Enter"}, "Path: C:\\GAMES\\*.*"));
    EXPECT_NE(run.screen().find("to be converted into .ATR disks."), std::string::npos);
    run.keys({"Escape"});
    EXPECT_EQ(run.waitForEnd(), 0) << run.screen();
    run.expectTerminalGivenBack();

    std::filesystem::path image = dir / "d" / "ATARI" / "002.ATR";
    ASSERT_TRUE(std::filesystem::exists(image)) << run.screen();
    EXPECT_EQ(std::filesystem::file_size(image), 16u + 720u * 128u);
    EXPECT_EQ(imageFiles(image, atarifs::Kind::kDos2),
              (std::vector<std::string>{"DOS.SYS", "DUP.SYS", "JOUST.XEX", "PACMAN.XEX"}));
    EXPECT_EQ(std::filesystem::file_size(dir / "d" / "ATARI" / "001.ATR"), 16u);
    // What the build wrote is listed once the terminal is back.
    EXPECT_NE(run.screen().find("002.ATR: 4 files"), std::string::npos) << run.screen();
}

// The menu choice beside "Write DOS Files", clicked in a real terminal:
// the image boots into a menu of its programs and gets no DOS files.
TEST_F(InteractiveInTmux, AMenuDiskThroughTheDosDialog) {
    TempDir dir;
    std::filesystem::create_directories(dir / "home" / "GAMES");
    std::filesystem::create_directories(dir / "d" / "ATARI");
    // A binary-load file of one segment: $2000-$2003 and its four bytes.
    const testsupport::Bytes program = {0xFF, 0xFF, 0x00, 0x20, 0x03, 0x20, 1, 2, 3, 4};
    testsupport::writeFile(dir / "home" / "GAMES" / "JOUST.XEX", program);
    testsupport::writeFile(dir / "d" / "ATARI" / "001.ATR", testsupport::Bytes(16, 0));
    Treepak run(tmux_, dir, "C=" + (dir / "home").string() + ";D=" + (dir / "d").string());
    dosFolder(run.home(), "DOS25");
    ASSERT_TRUE(
        run.startWith("*\r\nD:\\ATARI\\\r\nS\r\nA\r\nC:\\TREEPAK\\\r\nD\r\nY\r\nY\r\nY\r\n"));
    ASSERT_TRUE(run.keysThenSee({"Down", "Enter"}, "Path: C:\\GAMES\\*.*"));
    ASSERT_TRUE(run.keysThenSee({"F2"}, "Path: D:\\ATARI\\*.ATR"));
    ASSERT_TRUE(run.keysThenSee({"F2"}, "[Medium specification]"));
    ASSERT_TRUE(run.keysThenSee({"Enter"}, "[Include which DOS]"));
    EXPECT_NE(run.row(15).find("[X] Write DOS Files"), std::string::npos) << run.screen();
    EXPECT_NE(run.row(19).find("[ ] Boot into a menu, no DOS"), std::string::npos) << run.screen();
    run.click(19, 42);
    ASSERT_TRUE(run.waitFor("[X] Boot into a menu, no DOS")) << run.screen();
    // The menu takes the DOS files' place.
    EXPECT_NE(run.row(15).find("[ ] Write DOS Files"), std::string::npos) << run.screen();
    ASSERT_TRUE(run.keysThenSee({"Enter"}, "[Add from where]"));
    ASSERT_TRUE(run.keysThenSee({"Enter"}, "Path: C:\\GAMES\\*.*"));
    run.keys({"Escape"});
    EXPECT_EQ(run.waitForEnd(), 0) << run.screen();
    run.expectTerminalGivenBack();

    const std::filesystem::path image = dir / "d" / "ATARI" / "002.ATR";
    ASSERT_TRUE(std::filesystem::exists(image)) << run.screen();
    EXPECT_EQ(imageFiles(image, atarifs::Kind::kDos2),
              (std::vector<std::string>{"MENU.SYS", "JOUST.XEX"}));
}

// A source with a subdirectory: after DOSMASK the subdirectories question,
// and Y puts the whole tree on one image. SpartaDOS asks for the volume
// name, which names the image; MYDOS names it after the source and makes
// the subdirectory a MYDOS folder.
TEST_F(InteractiveInTmux, TreeBuildsThroughTheSubdirectoriesQuestion) {
    struct Case {
        const char* name;
        const char* dosFolder;
        const char* settings;  // TREEPAK.CFG
        int dosRow;
        const char* dosBox;
        bool volume;          // the volume name question, answered MYVOL
        const char* image;    // in out/
        std::uintmax_t size;  // of the image file
        atarifs::Kind kind;
        std::vector<std::string> files;  // on the image, in the reader's order
    };
    const std::vector<Case> cases = {
        {"SpartaDOS 3.3a, medium density",
         "SPARTA",
         "*\r\nD:\\\r\nM\r\nA\r\nC:\\TREEPAK\\\r\nS\r\nY\r\nN\r\nY\r\n",
         11,
         "[X] Disk type SPARTADOS 3.3a",
         true,
         "MYVOL.ATR",
         16u + 1040u * 128u,
         atarifs::Kind::kSparta,
         {"DOS.SYS", "TOP.COM", "SUB/INNER.DAT"}},
        {"MYDOS 4.53, double density",
         "MYDOS",
         "*\r\nD:\\\r\nD\r\nA\r\nC:\\TREEPAK\\\r\nM\r\nY\r\nY\r\nY\r\n",
         8,
         "[X] Disk type MYDOS 4.53",
         false,
         "SRC.ATR",
         16u + 720u * 256u - 3u * 128u,
         atarifs::Kind::kMydos,
         {"DOS.SYS", "DUP.SYS", "TOP.COM", "SUB/INNER.DAT"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::filesystem::create_directories(dir / "home" / "SRC" / "SUB");
        std::filesystem::create_directories(dir / "out");
        testsupport::writeFile(dir / "home" / "SRC" / "TOP.COM", testsupport::Bytes(3000, 1));
        testsupport::writeFile(dir / "home" / "SRC" / "SUB" / "INNER.DAT",
                               testsupport::Bytes(2000, 2));
        Treepak run(tmux_, dir, "C=" + (dir / "home").string() + ";D=" + (dir / "out").string());
        dosFolder(run.home(), c.dosFolder);
        ASSERT_TRUE(run.startWith(c.settings));
        ASSERT_TRUE(run.keysThenSee({"Down", "Enter"}, "Path: C:\\SRC\\*.*"));
        ASSERT_TRUE(run.keysThenSee({"F2"}, "Path: D:\\*.ATR"));
        ASSERT_TRUE(run.keysThenSee({"F2"}, "[Medium specification]"));
        ASSERT_TRUE(run.keysThenSee({"Enter"}, "[Include which DOS]"));
        EXPECT_NE(run.row(c.dosRow).find(c.dosBox), std::string::npos) << run.screen();
        ASSERT_TRUE(run.keysThenSee({"Enter"}, "[Subdirectories]"));
        EXPECT_NE(run.screen().find("[Y] Y=Yes, all files and (sub)directories"), std::string::npos)
            << run.screen();
        if (c.volume) {
            ASSERT_TRUE(run.keysThenSee({"Enter"}, "[SpartaDos Volume Name]"));
            // The preset name is the directory's; replace it.
            run.keys({"DC", "DC", "DC"});
            run.keys({"M", "Y", "V", "O", "L"});
        }
        ASSERT_TRUE(run.keysThenSee({"Enter"}, "Path: C:\\SRC\\*.*"));
        run.keys({"Escape"});
        EXPECT_EQ(run.waitForEnd(), 0) << run.screen();
        run.expectTerminalGivenBack();

        std::filesystem::path image = dir / "out" / c.image;
        ASSERT_TRUE(std::filesystem::exists(image)) << run.screen();
        EXPECT_EQ(std::filesystem::file_size(image), c.size);
        EXPECT_EQ(imageFiles(image, c.kind), c.files);
    }
}

TEST_F(InteractiveInTmux, SigtermDuringABuildKeepsTheFinishedImage) {
    TempDir dir;
    std::filesystem::create_directories(dir / "home" / "BIG");
    // Three files of 40 KB: two single-density disks.
    for (const char* name : {"A.DAT", "B.DAT", "C.DAT"})
        testsupport::writeFile(dir / "home" / "BIG" / name, testsupport::Bytes(40000, 7));
    // The second image cannot be made: the build waits in its error window.
    std::filesystem::create_directories(dir / "out" / "002.ATR");
    Treepak run(tmux_, dir, "C=" + (dir / "home").string() + ";D=" + (dir / "out").string());
    dosFolder(run.home(), "DOS25");  // DOS 2.5 is offered only when its DOS.SYS is there
    ASSERT_TRUE(run.startWith(kBuildsToD));
    ASSERT_TRUE(buildUntilIoError(run, "Path: C:\\BIG\\*.*"));
    run.signal(SIGTERM);
    EXPECT_EQ(run.waitForEnd(), 128 + SIGTERM) << run.screen();
    run.expectTerminalGivenBack();

    std::filesystem::path image = dir / "out" / "001.ATR";
    ASSERT_TRUE(std::filesystem::exists(image));
    EXPECT_EQ(std::filesystem::file_size(image), 16u + 720u * 128u);
    // Two files fill the first single-density disk.
    EXPECT_EQ(imageFiles(image, atarifs::Kind::kDos2),
              (std::vector<std::string>{"A.DAT", "B.DAT"}));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "out" / "002.ATR"));
    EXPECT_FALSE(std::filesystem::exists(dir / "out" / "003.ATR"));
}

// With line 4 at A the destination lists *.ATR; X in MEDIUM writes XFD
// images, so the XFD images there are what ADDDISKS asks about. The kind
// stays X for the next build of the run, as the other boxes stay.
TEST_F(InteractiveInTmux, TheKindChosenInMediumCountsForAddDisksAndIsKept) {
    TempDir dir;
    std::filesystem::create_directories(dir / "home" / "GAMES");
    std::filesystem::create_directories(dir / "d" / "ATARI");
    testsupport::writeFile(dir / "home" / "GAMES" / "JOUST.XEX", testsupport::Bytes(9000, 1));
    const testsupport::Bytes earlier(4000, 0x77);
    testsupport::writeFile(dir / "d" / "ATARI" / "001.XFD", earlier);
    Treepak run(tmux_, dir, "C=" + (dir / "home").string() + ";D=" + (dir / "d").string());
    // MYDOS data disks: no DOS folder is needed, and the DOS is marked.
    ASSERT_TRUE(
        run.startWith("*\r\nD:\\ATARI\\\r\nS\r\nA\r\nC:\\TREEPAK\\\r\nM\r\nN\r\nN\r\nY\r\n"));
    ASSERT_TRUE(run.keysThenSee({"Down", "Enter"}, "Path: C:\\GAMES\\*.*"));
    ASSERT_TRUE(run.keysThenSee({"F2"}, "Path: D:\\ATARI\\*.ATR"));
    ASSERT_TRUE(run.keysThenSee({"F2"}, "[Medium specification]"));
    run.click(15, 44);  // the kind field: A becomes X
    ASSERT_TRUE(run.waitFor("[X] Disk Type Creation")) << run.screen();
    ASSERT_TRUE(run.keysThenSee({"Enter"}, "[Include which DOS]"));
    EXPECT_NE(run.row(8).find("[X] Disk type MYDOS 4.53"), std::string::npos) << run.screen();
    ASSERT_TRUE(run.keysThenSee({"Enter"}, "[Add from where]"));
    EXPECT_NE(run.row(12).find("[E] E=Add at end"), std::string::npos) << run.screen();
    ASSERT_TRUE(run.keysThenSee({"Enter"}, "Path: C:\\GAMES\\*.*"));
    EXPECT_EQ(testsupport::readFile(dir / "d" / "ATARI" / "001.XFD"), earlier);
    std::filesystem::path image = dir / "d" / "ATARI" / "002.XFD";
    ASSERT_TRUE(std::filesystem::exists(image)) << run.screen();
    // A single-density MYDOS disk has the DOS 2 layout.
    EXPECT_EQ(imageFiles(image, atarifs::Kind::kDos2), std::vector<std::string>{"JOUST.XEX"});

    // The next build lists the XFD images and MEDIUM shows X again.
    ASSERT_TRUE(run.keysThenSee({"F2"}, "Path: D:\\ATARI\\*.XFD"));
    EXPECT_NE(run.row(5).find("001.XFD"), std::string::npos) << run.screen();
    EXPECT_NE(run.row(6).find("002.XFD"), std::string::npos) << run.screen();
    ASSERT_TRUE(run.keysThenSee({"F2"}, "[Medium specification]"));
    EXPECT_NE(run.row(15).find("[X] Disk Type Creation"), std::string::npos) << run.screen();
    run.keys({"Escape"});
    ASSERT_TRUE(run.waitFor("Path: D:\\ATARI\\*.XFD")) << run.screen();
    run.keys({"Escape"});
    ASSERT_TRUE(run.waitFor("Path: C:\\GAMES\\*.*")) << run.screen();
    run.keys({"Escape"});
    EXPECT_EQ(run.waitForEnd(), 0) << run.screen();
    EXPECT_FALSE(std::filesystem::exists(dir / "d" / "ATARI" / "001.ATR"));
}

// On a terminal without colours the selection bar is reverse video on the
// plain list: it is on the selected row only.
TEST_F(InteractiveInTmux, TheSelectionBarShowsWithoutColours) {
    TempDir dir;
    std::filesystem::create_directories(dir / "c" / "ONE");
    std::filesystem::create_directories(dir / "c" / "TWO");
    Treepak run(tmux_, dir, "C=" + (dir / "c").string());
    run.setTerm("xterm-mono");
    ASSERT_EQ(run.start().exitCode, 0);
    ASSERT_TRUE(run.waitFor("[Select Dir/Image]")) << run.screen();
    ASSERT_TRUE(run.keysThenSee({"Down"}, "ONE")) << run.screen();
    // Screen rows 4 to 6: "..", "ONE" (selected), "TWO"; the list is
    // columns 3 to 26, the panel beside it is reverse video on every row.
    auto reverseBefore = [&](int row, const std::string& text) {
        std::string line = run.rowWithAttributes(row);
        std::size_t at = line.find(text);
        std::size_t reverse = line.find("7m");
        return at != std::string::npos && reverse != std::string::npos && reverse < at;
    };
    EXPECT_FALSE(reverseBefore(4, "..")) << run.rowWithAttributes(4);
    EXPECT_TRUE(reverseBefore(5, "ONE")) << run.rowWithAttributes(5);
    EXPECT_FALSE(reverseBefore(6, "TWO")) << run.rowWithAttributes(6);
    run.keys({"Escape"});
    EXPECT_EQ(run.waitForEnd(), 0) << run.screen();
}

// What a listing does not show is said: the items beyond its limit, and
// why a directory cannot be read (here: it is gone).
TEST_F(InteractiveInTmux, TheListSaysWhatItDoesNotShow) {
    TempDir dir;
    std::filesystem::create_directories(dir / "c" / "BIG");
    std::filesystem::create_directories(dir / "c" / "GONE");
    for (int i = 0; i < 2005; ++i)
        testsupport::writeText(dir / "c" / "BIG" / ("F" + std::to_string(10000 + i)), "x");
    Treepak run(tmux_, dir, "C=" + (dir / "c").string());
    ASSERT_EQ(run.start().exitCode, 0);
    ASSERT_TRUE(run.waitFor("[Select Dir/Image]")) << run.screen();
    ASSERT_TRUE(run.keysThenSee({"Down", "Enter"}, "Path: C:\\BIG\\*.*"));
    ASSERT_TRUE(run.keysThenSee({"End"}, "... 5 more not shown")) << run.screen();
    // The first 2000 in name order are listed, F10000 to F11999.
    EXPECT_NE(run.screen().find("F11999"), std::string::npos) << run.screen();
    EXPECT_EQ(run.screen().find("F12000"), std::string::npos) << run.screen();
    ASSERT_TRUE(run.keysThenSee({"Home", "Enter"}, "Path: C:\\*.*"));
    std::filesystem::remove(dir / "c" / "GONE");
    ASSERT_TRUE(run.keysThenSee({"Down", "Down", "Enter"}, "Path: C:\\GONE\\*.*"));
    // The reason under the parent entry, wrapped to the list's width.
    EXPECT_NE(run.row(5).find("(No such file or"), std::string::npos) << run.screen();
    EXPECT_NE(run.row(6).find("directory)"), std::string::npos) << run.screen();
    run.keys({"Escape"});
    EXPECT_EQ(run.waitForEnd(), 0) << run.screen();
}

// A deep path: the path line shows its end, with the directory one is in;
// a step that would pass the 255-character limit says so.
TEST_F(InteractiveInTmux, LongPathsShowTheirEndAndTheLimitIsSaid) {
    TempDir dir;
    // "C:\" and 27 levels of nine characters: the 27th passes the limit.
    std::filesystem::path deep = dir / "c";
    for (int level = 1; level <= 27; ++level) {
        char name[16];
        std::snprintf(name, sizeof name, "LEVEL_%02d", level);
        deep /= name;
    }
    std::filesystem::create_directories(deep);
    Treepak run(tmux_, dir, "C=" + (dir / "c").string());
    ASSERT_EQ(run.start().exitCode, 0);
    ASSERT_TRUE(run.waitFor("[Select Dir/Image]")) << run.screen();
    for (int level = 1; level <= 26; ++level) {
        char name[16];
        std::snprintf(name, sizeof name, "LEVEL_%02d\\*.*", level);
        ASSERT_TRUE(run.keysThenSee({"Down", "Enter"}, name)) << level;
    }
    std::string path = run.row(2);
    EXPECT_NE(path.find("Path: ..."), std::string::npos) << path;
    EXPECT_NE(path.find("\\LEVEL_25\\LEVEL_26\\*.*"), std::string::npos) << path;
    ASSERT_TRUE(run.keysThenSee({"Down", "Enter"}, "[Path Too Long]"));
    EXPECT_NE(run.screen().find("the 255-character limit"), std::string::npos) << run.screen();
    run.keys({"y"});
    ASSERT_TRUE(run.waitWithout("[Path Too Long]")) << run.screen();
    EXPECT_NE(run.row(2).find("LEVEL_26\\*.*"), std::string::npos) << run.screen();
    run.keys({"Escape"});
    EXPECT_EQ(run.waitForEnd(), 0) << run.screen();
}

// An interactive build that writes nothing says so in a window before the
// browser comes back: an empty source, and one that is gone by the build,
// in DOS 2.5 and in a SpartaDOS build of the source's own files (SUBDIRS
// answered N while the folder is there).
TEST_F(InteractiveInTmux, ABuildThatWritesNothingSaysSo) {
    for (char format : {'D', 'S'})
        for (bool gone : {false, true}) {
            SCOPED_TRACE(std::string(1, format) + (gone ? " gone" : " empty"));
            TempDir dir;
            std::filesystem::create_directories(dir / "home" / "EMPTY" / "SUB");
            std::filesystem::create_directories(dir / "d");
            Treepak run(tmux_, dir, "C=" + (dir / "home").string() + ";D=" + (dir / "d").string());
            std::string settings = kBuildsToD;
            settings[settings.find("\r\nD\r\n") + 2] = format;  // line 6, the format
            ASSERT_TRUE(run.startWith(settings));
            ASSERT_TRUE(run.keysThenSee({"Down", "Enter"}, "Path: C:\\EMPTY\\*.*"));
            ASSERT_TRUE(run.keysThenSee({"F2"}, "Path: D:\\*.ATR"));
            if (gone) std::filesystem::remove_all(dir / "home" / "EMPTY");
            ASSERT_TRUE(run.keysThenSee({"F2"}, "[Medium specification]"));
            ASSERT_TRUE(run.keysThenSee({"Enter"}, "[Include which DOS]"));
            if (format == 'S' && !gone) {
                ASSERT_TRUE(run.keysThenSee({"Enter"}, "[Subdirectories]"));
                run.keys({"n"});
            }
            ASSERT_TRUE(run.keysThenSee({"Enter"}, "[No Image Written]"));
            std::string screen = run.screen();
            EXPECT_NE(screen.find("No file matches"), std::string::npos) << screen;
            EXPECT_NE(screen.find("C:\\EMPTY\\*.*;"), std::string::npos) << screen;
            EXPECT_NE(screen.find("no image written."), std::string::npos) << screen;
            EXPECT_EQ(screen.find("(No such file or directory)") != std::string::npos, gone)
                << screen;
            run.keys({"y"});
            ASSERT_TRUE(run.waitFor("Path: C:\\EMPTY\\*.*")) << run.screen();
            run.keys({"Escape"});
            EXPECT_EQ(run.waitForEnd(), 0) << run.screen();
            EXPECT_TRUE(std::filesystem::is_empty(dir / "d"));
        }
}

// A destination image that is one of the source files (a hard link or a
// symbolic link to it) is refused in a window before the browser comes
// back, in both families; the file stays as it was.
TEST_F(InteractiveInTmux, AnImageThatIsASourceFileIsRefusedInAWindow) {
    struct Case {
        const char* name;
        char format;  // line 6 of the configuration
        bool symbolic;
    };
    const std::vector<Case> cases = {
        {"MYDOS, a hard link", 'M', false},
        {"SpartaDOS X, a symbolic link", 'X', true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::filesystem::create_directories(dir / "home" / "GAMES");
        std::filesystem::create_directories(dir / "d");
        const testsupport::Bytes game(9000, 0x5A);
        std::filesystem::path source = dir / "home" / "GAMES" / "JOUST.XEX";
        testsupport::writeFile(source, game);
        if (c.symbolic) {
            std::filesystem::create_symlink(source, dir / "d" / "001.ATR");
        } else {
            std::filesystem::create_hard_link(source, dir / "d" / "001.ATR");
        }
        Treepak run(tmux_, dir, "C=" + (dir / "home").string() + ";D=" + (dir / "d").string());
        ASSERT_TRUE(run.startWith(std::string("*\r\nD:\\\r\nS\r\nA\r\nC:\\TREEPAK\\\r\n") +
                                  c.format + "\r\nN\r\nN\r\nY\r\n"));
        ASSERT_TRUE(run.keysThenSee({"Down", "Enter"}, "Path: C:\\GAMES\\*.*"));
        ASSERT_TRUE(run.keysThenSee({"F2"}, "Path: D:\\*.ATR"));
        ASSERT_TRUE(run.keysThenSee({"F2"}, "[Medium specification]"));
        ASSERT_TRUE(run.keysThenSee({"Enter"}, "[Include which DOS]"));
        ASSERT_TRUE(run.keysThenSee({"Enter"}, "[Add from where]"));
        ASSERT_TRUE(run.keysThenSee({"b", "Enter"}, "[No Image Written]"));
        std::string screen = run.screen();
        EXPECT_NE(screen.find("/d/001.ATR"), std::string::npos) << screen;
        EXPECT_NE(screen.find("is one of the files to be converted;"), std::string::npos) << screen;
        run.keys({"y"});
        ASSERT_TRUE(run.waitFor("Path: C:\\GAMES\\*.*")) << run.screen();
        run.keys({"Escape"});
        EXPECT_EQ(run.waitForEnd(), 0) << run.screen();
        EXPECT_EQ(testsupport::readFile(source), game);
        EXPECT_EQ(std::filesystem::is_symlink(dir / "d" / "001.ATR"), c.symbolic);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "d"),
                                std::filesystem::directory_iterator()),
                  1);
    }
}

// A destination that cannot be written: the error window keeps its message
// and adds the host's reason on a line of its own, in the terminal.
TEST_F(InteractiveInTmux, AnUnwritableDestinationShowsTheHostsReason) {
    TempDir dir;
    std::filesystem::create_directories(dir / "home" / "GAMES");
    testsupport::writeFile(dir / "home" / "GAMES" / "A.XEX", testsupport::Bytes(300, 1));
    std::filesystem::create_directories(dir / "d");
    if (::mount("tmpfs", (dir / "d").c_str(), "tmpfs", MS_RDONLY, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a read-only tmpfs here";
    struct Unmount {
        std::filesystem::path path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{dir / "d"};
    Treepak run(tmux_, dir, "C=" + (dir / "home").string() + ";D=" + (dir / "d").string());
    ASSERT_TRUE(run.startWith(kBuildsToD));
    ASSERT_TRUE(buildUntilIoError(run, "Path: C:\\GAMES\\*.*"));
    // Window rows 4 and 5 are screen rows 12 and 13.
    EXPECT_NE(run.row(12).find("The destination drive is full!"), std::string::npos)
        << run.screen();
    EXPECT_NE(run.row(13).find("Read-only file system"), std::string::npos) << run.screen();
    run.keys({"y"});
    ASSERT_TRUE(run.waitFor("Path: C:\\GAMES\\*.*")) << run.screen();
    run.keys({"Escape"});
    EXPECT_EQ(run.waitForEnd(), 0) << run.screen();
}

}  // namespace
