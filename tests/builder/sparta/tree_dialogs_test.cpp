// The questions of an interactive tree build, driven through the scripted
// terminal: SUBDIRS, VOLUME and ADDDISKS, and the windows closed afterwards.
#include <gtest/gtest.h>

#include "frontend/screen.h"
#include "platform/terminal_scripted.h"
#include "sparta/tree_steps.h"
#include "sparta_reader.h"
#include "tree_fixture.h"

using spartatest::TreeFixture;

namespace {

// What one scripted run leaves behind for the checks. savedWindows starts at -1 because 0 is the
// value the tests expect after the last window has closed, so the default cannot pass for it.
struct Interactive {
    TreeBuildResult result = TreeBuildResult::Done;
    BuildReport report;
    int savedWindows = -1;
};

// Runs one build to its end against the scripted terminal. Keys, clicks and snapshot requests must
// be queued before the call, since treeBuild() returns only when the dialogs are over; the
// snapshots are read afterwards. The blank passed for subdirs leaves that answer open for the
// dialog.
Interactive runInteractive(TreeFixture& f, ScriptedTerminal& terminal, char kind = 'A') {
    BuildSettings s = f.settings("", 'S', ' ', kind);
    // settings() fills in a command-line build, so the switch to interactive and the wildcard
    // target replace its values here. The extension has to agree with kind: X goes with *.XFD,
    // anything else with *.ATR.
    s.commandLine = 0;
    s.imageTarget.assign(kind == 'X' ? "C:\\OUT\\*.XFD" : "C:\\OUT\\*.ATR");
    ScreenEngine engine(terminal);
    std::ostringstream out, err;
    BuildSession session(f.drives, engine, out, err);
    TreeBuildOptions options;
    options.density = findDensity('S');
    options.dosLetter = 'S';
    Interactive run;
    run.result = treeBuild(s, options, session);
    run.report = session.report();
    // Read after treeBuild() has returned and while the engine still exists; a count above 0 means
    // that a dialog left its window open.
    run.savedWindows = engine.savedWindows();
    return run;
}

// A snapshot that was not taken counts as not showing the text, so the expectation simply fails.
bool shows(const ScriptedTerminal& t, std::size_t snapshot, const std::string& text) {
    return snapshot < t.snapshots().size() &&
           t.snapshots()[snapshot].text().find(text) != std::string::npos;
}

}  // namespace

// Each snapshot is queued ahead of the key that answers the window, so it holds the question with
// its preset answer: snapshot 0 is SUBDIRS, snapshot 1 is VOLUME.
TEST(TreeDialogs, EnterTwiceBuildsTheWholeTreeUnderTheVolumeName) {
    TreeFixture f;
    f.addFile("SUB/A.TXT", 10);
    ScriptedTerminal t;
    t.pushSnapshot();
    t.pushCommand(keycode::kEnter);
    t.pushSnapshot();
    t.pushCommand(keycode::kEnter);
    auto run = runInteractive(f, t);
    EXPECT_EQ(run.result, TreeBuildResult::Done);
    EXPECT_FALSE(run.report.failed);
    EXPECT_TRUE(shows(t, 0, "Process the (sub)directories as well?"));
    EXPECT_EQ(t.snapshots().at(0).textAt(12, 35, 1), "Y");
    EXPECT_TRUE(shows(t, 1, "Please specify the SpartaDos Volume Name:"));
    // The field is eight characters wide and filled with blanks: SRC, taken from C:\SRC\*.*, plus
    // five spaces. The file name drops the blanks.
    EXPECT_EQ(t.snapshots().at(1).textAt(13, 51, 8), "SRC     ");
    EXPECT_TRUE(std::filesystem::exists(f.home() / "OUT" / "SRC.ATR"));
    EXPECT_EQ(run.savedWindows, 0);
}

TEST(TreeDialogs, ATypedVolumeNameNamesImageAndBootArea) {
    TreeFixture f;
    f.addFile("SUB/A.TXT", 10);
    ScriptedTerminal t;
    t.pushCommand(keycode::kEnter);
    // The five letters cover the three of the preset SRC, so nothing has to be deleted first.
    t.pushText("GAMES");
    t.pushCommand(keycode::kEnter);
    auto run = runInteractive(f, t);
    ASSERT_FALSE(run.report.failed);
    auto image = f.home() / "OUT" / "GAMES.ATR";
    ASSERT_TRUE(std::filesystem::exists(image));
    spartatest::SpartaReader r(testsupport::readFile(image));
    // The volume name lies at bytes 22 to 29 of the first boot sector, padded with blanks and
    // without a terminator, hence the explicit length of 8.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.sector(1)) + 22, 8), "GAMES   ");
}

// The first two clicks hit the cell where the answer is drawn: one turns Y into N, the next turns
// it back. Each snapshot follows its click and so shows the effect.
TEST(TreeDialogs, ClicksOnTheAnswerSwitchItAndEscCancels) {
    TreeFixture f;
    f.addFile("SUB/A.TXT", 10);
    ScriptedTerminal t;
    t.pushClick(12, 35);
    t.pushSnapshot();
    t.pushClick(12, 35);
    t.pushSnapshot();
    t.pushClick(17, 50);  // "Esc=Cancel"
    auto run = runInteractive(f, t);
    EXPECT_EQ(run.result, TreeBuildResult::Cancelled);
    EXPECT_EQ(t.snapshots().at(0).textAt(12, 35, 1), "N");
    EXPECT_EQ(t.snapshots().at(1).textAt(12, 35, 1), "Y");
    EXPECT_FALSE(run.report.failed);
    // Cancelling comes before anything is written, so the OUT directory made by the fixture is
    // still empty.
    EXPECT_TRUE(std::filesystem::is_empty(f.home() / "OUT"));
    EXPECT_EQ(run.savedWindows, 0);
}

// Esc in VOLUME is one step back, not a cancel: SUBDIRS opens again with the Y given before. The N
// typed over it leads down the other path, which asks for no volume name.
TEST(TreeDialogs, EscInVolumeAsksSubdirectoriesAgain) {
    TreeFixture f;
    f.addFile("SUB/A.TXT", 10);
    f.addFile("TOP.TXT", 10);
    ScriptedTerminal t;
    t.pushCommand(keycode::kEnter);  // Y
    t.pushCommand(keycode::kEsc);    // VOLUME
    t.pushSnapshot();
    t.pushText("N");
    t.pushCommand(keycode::kEnter);
    auto run = runInteractive(f, t);
    EXPECT_EQ(run.result, TreeBuildResult::Done);
    EXPECT_TRUE(shows(t, 0, "[Subdirectories]"));
    EXPECT_EQ(t.snapshots().at(0).textAt(12, 35, 1), "Y");
    // N: the source's own files on numbered images.
    auto image = f.home() / "OUT" / "001.ATR";
    ASSERT_TRUE(std::filesystem::exists(image));
    spartatest::SpartaReader r(testsupport::readFile(image));
    EXPECT_EQ(r.files().size(), 1u);
    EXPECT_TRUE(r.files().count("TOP.TXT"));
}

// Without a subdirectory there is nothing to ask in SUBDIRS or VOLUME, and with an empty OUT
// nothing to continue in ADDDISKS. No key is queued, and 0 waits show that none was asked for.
TEST(TreeDialogs, ASourceWithoutSubdirectoriesAsksNothing) {
    TreeFixture f;
    f.addFile("A.TXT", 10);
    ScriptedTerminal t;
    auto run = runInteractive(f, t);
    EXPECT_EQ(run.result, TreeBuildResult::Done);
    EXPECT_EQ(t.waits(), 0);
    EXPECT_TRUE(std::filesystem::exists(f.home() / "OUT" / "001.ATR"));
}

// Images 001 to 004 exist beforehand. Enter alone takes the preset E and continues with 005; B
// starts over and writes 001 again.
TEST(TreeDialogs, AddDisksContinuesOrRestartsTheNumbering) {
    struct Case {
        const char* keys;
        const char* expected;
    };
    for (Case c : {Case{"", "005.ATR"}, Case{"B", "001.ATR"}}) {
        // Each case needs its own fixture: in a shared one the 005.ATR of the first run would
        // still be there in the second.
        TreeFixture f;
        f.addFile("A.TXT", 10);
        for (int i = 1; i <= 4; ++i)
            testsupport::writeText(f.home() / "OUT" / ("00" + std::to_string(i) + ".ATR"), "x");
        ScriptedTerminal t;
        t.pushSnapshot();
        t.pushText(c.keys);
        t.pushCommand(keycode::kEnter);
        auto run = runInteractive(f, t);
        EXPECT_EQ(run.result, TreeBuildResult::Done);
        EXPECT_TRUE(shows(t, 0, "[Add from where]"));
        EXPECT_EQ(t.snapshots().at(0).textAt(12, 44, 1), "E");
        ASSERT_EQ(run.report.images.size(), 1u);
        EXPECT_EQ(run.report.images[0].path, (f.home() / "OUT" / c.expected).string());
        // The files placed beforehand hold one byte, so a size above 1000 proves that 001.ATR was
        // replaced in the B case.
        EXPECT_GT(std::filesystem::file_size(f.home() / "OUT" / c.expected), 1000u);
    }
}

// Adding at the end of 999 goes on with 1000, never back to 000 or 001.
TEST(TreeDialogs, AddingAfterImage999KeepsAllDigits) {
    TreeFixture f;
    f.addFile("A.TXT", 10);
    testsupport::writeText(f.home() / "OUT" / "001.ATR", "first");
    testsupport::writeText(f.home() / "OUT" / "999.ATR", "last");
    ScriptedTerminal t;
    t.pushCommand(keycode::kEnter);  // E
    auto run = runInteractive(f, t);
    EXPECT_EQ(run.result, TreeBuildResult::Done);
    ASSERT_EQ(run.report.images.size(), 1u);
    EXPECT_EQ(run.report.images[0].path, (f.home() / "OUT" / "1000.ATR").string());
    // Five bytes is the length of "first", so image 001 was not overwritten.
    EXPECT_EQ(testsupport::readFile(f.home() / "OUT" / "001.ATR").size(), 5u);
    EXPECT_FALSE(std::filesystem::exists(f.home() / "OUT" / "000.ATR"));
    auto bytes = testsupport::readFile(f.home() / "OUT" / "1000.ATR");
    // Stops the test before the next line could read past the end: the name ends at 16 + 22 + 8 =
    // 46, within the 56 bytes required here. The 16 are the ATR header ahead of sector 1.
    ASSERT_GT(bytes.size(), 16u + 40u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()) + 16 + 22, 8), "1000    ");
}

// An earlier build that reached 1000: adding at the end goes on after it
// and leaves every image there as it was.
TEST(TreeDialogs, AddingAtTheEndCountsImagesOfFourDigits) {
    TreeFixture f;
    f.addFile("A.TXT", 10);
    // Each file holds its own name, so its size later tells whether it was replaced: 7 bytes for
    // 001.ATR, 8 for 1000.ATR. The numbers must be compared as numbers; in text order 999 would
    // come last and the build would go on with 1000, which exists.
    for (const char* name : {"001.ATR", "999.ATR", "1000.ATR", "1001.ATR"})
        testsupport::writeText(f.home() / "OUT" / name, name);
    ScriptedTerminal t;
    t.pushCommand(keycode::kEnter);  // E
    auto run = runInteractive(f, t);
    EXPECT_EQ(run.result, TreeBuildResult::Done);
    ASSERT_EQ(run.report.images.size(), 1u);
    EXPECT_EQ(run.report.images[0].path, (f.home() / "OUT" / "1002.ATR").string());
    for (const char* name : {"001.ATR", "999.ATR", "1000.ATR", "1001.ATR"})
        EXPECT_EQ(testsupport::readFile(f.home() / "OUT" / name).size(), std::string(name).size())
            << name;
}

// Image 000 does not count as an earlier one to continue from, so there is no question and the
// numbering starts at 001.
TEST(TreeDialogs, OnlyImageZeroShowsNoAddDisks) {
    TreeFixture f;
    f.addFile("A.TXT", 10);
    testsupport::writeText(f.home() / "OUT" / "000.ATR", "x");
    ScriptedTerminal t;
    auto run = runInteractive(f, t);
    EXPECT_EQ(t.waits(), 0);
    ASSERT_EQ(run.report.images.size(), 1u);
    EXPECT_EQ(run.report.images[0].path, (f.home() / "OUT" / "001.ATR").string());
}

// The first window here is ADDDISKS. Going back from it leads to SUBDIRS although that question
// was skipped on the way in; a second Esc there cancels the build.
TEST(TreeDialogs, EscInAddDisksShowsSubdirectoriesEvenWithoutSubdirectories) {
    TreeFixture f;
    f.addFile("A.TXT", 10);
    testsupport::writeText(f.home() / "OUT" / "001.ATR", "x");
    ScriptedTerminal t;
    t.pushCommand(keycode::kEsc);
    t.pushSnapshot();
    t.pushCommand(keycode::kEsc);
    auto run = runInteractive(f, t);
    EXPECT_EQ(run.result, TreeBuildResult::Cancelled);
    EXPECT_TRUE(shows(t, 0, "[Subdirectories]"));
}

TEST(TreeDialogs, VolumeNamesThatCannotNameAFileGiveWayToASafeOne) {
    struct Case {
        const char* spec;
        const char* chosen;  // 8 characters
        const char* image;   // the volume name the image gets
    };
    const Case cases[] = {
        {"C:\\SRC\\*.*", "GAMES   ", "GAMES   "}, {"C:\\SRC\\*.*", "MY GAME ", "MY GAME "},
        {"C:\\*.*", "*.*     ", "ROOT    "},  // a drive root's default
        {"C:\\*.COM", "*.COM   ", "ROOT    "},    {"C:\\SRC\\*.*", "        ", "SRC     "},
        {"C:\\SRC\\*.*", ".HIDDEN ", "SRC     "}, {"C:\\SRC\\*.*", "A?B     ", "SRC     "},
        {"C:\\SRC\\*.*", "A/B     ", "SRC     "}, {"C:\\SRC\\*.*", "A\\B     ", "SRC     "},
        {"C:\\SRC\\*.*", "D:X     ", "SRC     "}, {"C:\\*.*", "        ", "ROOT    "},
    };
    // Copies exactly eight characters, so the texts passed in must be padded to that length; a
    // shorter one would be read past its end.
    auto array = [](const char* text) {
        std::array<char, 8> a;
        std::copy(text, text + 8, a.begin());
        return a;
    };
    for (const Case& c : cases) {
        std::array<char, 8> got = imageVolumeName(array(c.chosen), c.spec);
        EXPECT_EQ(std::string(got.begin(), got.end()), c.image) << c.spec << " " << c.chosen;
    }
    // The default is the last directory, or the file pattern when the path has none. ATARI gets
    // three blanks, LONGNA~1 fills all eight places.
    EXPECT_EQ(defaultVolumeName("C:\\*.*"), array("*.*     "));
    EXPECT_EQ(defaultVolumeName("C:\\GAMES\\ATARI\\*.*"), array("ATARI   "));
    EXPECT_EQ(defaultVolumeName("C:\\LONGNA~1\\*.*"), array("LONGNA~1"));
}
