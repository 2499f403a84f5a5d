/*
 * Checks runTreepak inside the test process, with drives, folders, streams and terminal all
 * supplied through the StartupEnvironment. TreepakRun prepares that environment and replaces both
 * program steps with ones that only record what they receive, so an empty record means the step
 * was never reached. Tests that need a configuration write TREEPAK.CFG into the home folder before
 * calling the object. What happened on the terminal is read from a record that outlives it.
 */
#include "frontend/startup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <sstream>
#include <string>

#include "platform/terminal_scripted.h"
#include "test_support.h"

using testsupport::TempDir;

namespace {

// Filled only when the terminal is destroyed; until then it holds its initial values.
struct TerminalRecord {
    std::vector<CellRect> drawnWindows;
    std::size_t remaining = 0;
    int waits = 0;
};

// Start-up owns the terminal it opens; this one leaves its record behind.
class RecordingTerminal : public ScriptedTerminal {
  public:
    // Only a reference is kept, so the record must live longer than the terminal.
    explicit RecordingTerminal(TerminalRecord& record) : record_(record) {}
    ~RecordingTerminal() override {
        // The base class part still exists while this destructor runs, so its counters can be read
        // here for the last time.
        record_.drawnWindows = drawnWindows();
        record_.remaining = remaining();
        record_.waits = waits();
    }

  private:
    TerminalRecord& record_;
};

// The environment holds pointers to out and err, and the terminal callback captures this. The
// object must therefore stay where it was constructed.
struct TreepakRun {
    TempDir tmp;
    std::ostringstream out;
    std::ostringstream err;
    StartupEnvironment environment;
    // An optional separates a step that never ran from one that ran with default values.
    std::optional<BuildSettings> built;
    std::optional<StartupState> interactiveState;
    TerminalRecord terminal;
    int terminalsOpened = 0;

    TreepakRun() {
        std::filesystem::create_directories(tmp / "home" / "games");
        environment.drives = platform::DriveMap::parse("C=" + (tmp / "home").string());
        environment.workingDirectory = (tmp / "home" / "games").string();
        environment.home = (tmp / "home").string();
        environment.out = &out;
        environment.err = &err;
        environment.openTerminal = [this] {
            ++terminalsOpened;
            auto scripted = std::make_unique<RecordingTerminal>(terminal);
            // One waiting Enter key lets a window that waits for input close instead of blocking
            // the test.
            scripted->pushCommand(0x0D);
            return std::unique_ptr<Terminal>(std::move(scripted));
        };
    }

    // Replaces the arguments and keeps the rest of the environment. Both recording steps return 0,
    // so any other result comes from runTreepak itself.
    int operator()(std::vector<std::string> arguments) {
        environment.arguments = std::move(arguments);
        ProgramSteps steps;
        steps.build = [this](BuildSettings& settings, const StartupEnvironment&) {
            // Copied, because the settings are inspected after runTreepak has returned.
            built = settings;
            return 0;
        };
        steps.interactive = [this](StartupState& state, const StartupEnvironment&) {
            interactiveState = state;
            return 0;
        };
        return runTreepak(environment, steps);
    }
};

}  // namespace

TEST(Startup, SixParametersFillTheSettingsFromTheConfiguration) {
    TreepakRun run;
    // The file and the command line disagree on purpose, to show which one wins for each setting.
    testsupport::writeText(run.tmp / "home" / "TREEPAK.CFG",
                           "# mine\r\nC\r\n*\r\nS\r\nA\r\nC:\\MYDOSES\\\r\nD\r\nN\r\nY\r\nN\r\n");
    // Only the first letter of a choice counts, in either case: "dd" gives 'D' and "sparta" gives
    // 'S'. The seventh parameter is ignored.
    EXPECT_EQ(run({"~/games/*.xex", "Out.atr", "dd", "x", "sparta", "yes", "seventh"}), 0);
    ASSERT_TRUE(run.built.has_value());
    EXPECT_EQ(run.built->sourceSpec.trimmed(), "C:\\GAMES\\*.XEX");
    EXPECT_EQ(run.built->imageTarget.trimmed(), "Out.atr");
    EXPECT_EQ(run.built->density, 'D');
    EXPECT_EQ(run.built->imageKind, 'X');
    EXPECT_EQ(run.built->diskFormat, 'S');
    EXPECT_EQ(run.built->processSubdirs, 'Y');
    EXPECT_EQ(run.built->dosFilePath.trimmed(), "C:\\MYDOSES\\");
    // These switches have no parameter and come from the file, whose closing N, Y, N arrives as 0,
    // 1, 0.
    EXPECT_EQ(run.built->writeDosFiles, 0);
    EXPECT_EQ(run.built->writeDupSys, 1);
    EXPECT_EQ(run.built->useSpartaMain, 0);
    EXPECT_EQ(run.built->commandLine, 1);
    EXPECT_EQ(run.terminalsOpened, 0) << "a command-line run opens no window";
}

TEST(Startup, WithoutAConfigurationFileTheDefaultsHold) {
    TreepakRun run;
    EXPECT_EQ(run({"C:\\GAMES\\", "x.atr", "s", "a", "d", "n"}), 0);
    ASSERT_TRUE(run.built.has_value());
    // A source that ends in a separator gets the mask for all files appended.
    EXPECT_EQ(run.built->sourceSpec.trimmed(), "C:\\GAMES\\*.*");
    EXPECT_EQ(run.built->dosFilePath.trimmed(), "C:\\TREEPAK\\");
    EXPECT_EQ(run.built->writeDosFiles, 1);
}

TEST(Startup, TooFewParametersShowTheErrorWindowAndBuildNothing) {
    // Empty and blank parameters lead to the error window like five real ones do. They are not
    // treated as an empty command line, which would ask for the interactive mode.
    for (std::vector<std::string> arguments :
         {std::vector<std::string>{"a", "b", "c", "d", "e"}, std::vector<std::string>{""},
          std::vector<std::string>{" ", " "}}) {
        TreepakRun run;
        EXPECT_EQ(run(arguments), 1);
        EXPECT_FALSE(run.built.has_value());
        EXPECT_EQ(run.terminalsOpened, 1);
        EXPECT_EQ(run.terminal.remaining, 0u) << "the window waits for a key";
        EXPECT_GE(run.terminal.waits, 1);
        bool shown = false;
        // Other windows may be drawn as well; it is enough that one has exactly this area.
        for (const CellRect& area : run.terminal.drawnWindows) {
            if (area == CellRect{9, 18, 17, 63}) shown = true;
        }
        EXPECT_TRUE(shown);
    }
}

TEST(Startup, BadSourceIsReportedBeforeAnyBuild) {
    TreepakRun run;
    EXPECT_EQ(run({"~/nothing-here", "x.atr", "s", "a", "d", "n"}), 1);
    EXPECT_FALSE(run.built.has_value());
    EXPECT_NE(run.err.str().find("treepak: source not found: ~/nothing-here"), std::string::npos)
        << run.err.str();
    TreepakRun longImage;
    // 256 is the first length above the limit. The source is valid here, so only the image path
    // can cause the error.
    EXPECT_EQ(longImage({"~/games", std::string(256, 'i'), "s", "a", "d", "n"}), 1);
    EXPECT_FALSE(longImage.built.has_value());
    EXPECT_NE(longImage.err.str().find("image path longer than 255"), std::string::npos);
}

TEST(Startup, InteractiveRunNeedsATerminal) {
    TreepakRun run;
    EXPECT_EQ(run({}), 1);
    EXPECT_FALSE(run.interactiveState.has_value());
    EXPECT_NE(run.err.str().find("needs a terminal"), std::string::npos);

    TreepakRun withTerminal;
    // Without this flag the run ends with the message checked above, before the interactive step.
    withTerminal.environment.hasTerminal = true;
    testsupport::writeText(withTerminal.tmp / "home" / "TREEPAK.CFG", "CD\n");
    EXPECT_EQ(withTerminal({}), 0);
    ASSERT_TRUE(withTerminal.interactiveState.has_value());
    // The starting path comes from the working directory: home/games below drive C is shown as
    // C:\GAMES\.
    EXPECT_EQ(withTerminal.interactiveState->currentPath.trimmed(), "C:\\GAMES\\");
    EXPECT_EQ(withTerminal.interactiveState->fileMask.trimmed(), "*.*");
    EXPECT_EQ(withTerminal.interactiveState->configuration.startupDrives.trimmed(), "CD");
}

TEST(Startup, HelpPrintsTheSyntaxAndTheErrorText) {
    for (const char* asking : {"--help", "-h"}) {
        TreepakRun run;
        EXPECT_EQ(run({asking}), 0) << asking;
        EXPECT_NE(run.out.str().find("Usage: treepak SOURCE IMAGE DENSITY KIND FORMAT SUBDIRS"),
                  std::string::npos);
        // The window's text is introduced, so that help does not read as an error.
        EXPECT_NE(run.out.str().find("Fewer than six parameters end the run (exit status 1) "
                                     "with:\n\n[Command Line Interface Error]\n"
                                     "The number of specified CLI parameters is"),
                  std::string::npos);
        EXPECT_NE(run.out.str().find("the mask '*', means every file"), std::string::npos);
        EXPECT_FALSE(run.built.has_value());
    }
}

TEST(Startup, HelpFurtherOnIsAnOrdinaryParameter) {
    TreepakRun seventh;
    // Standing behind the six parameters that are read, "--help" neither prints the usage nor
    // stops the build.
    EXPECT_EQ(seventh({"~/games", "x.atr", "s", "a", "d", "n", "--help"}), 0);
    ASSERT_TRUE(seventh.built.has_value());
    EXPECT_EQ(seventh.built->imageTarget.trimmed(), "x.atr");
    EXPECT_EQ(seventh.out.str().find("Usage:"), std::string::npos);

    TreepakRun second;
    // As the second of two parameters it counts as an image path, so the run fails for lack of
    // parameters.
    EXPECT_EQ(second({"~/games", "--help"}), 1);  // too few parameters
    EXPECT_FALSE(second.built.has_value());
    EXPECT_EQ(second.out.str().find("Usage:"), std::string::npos);
}

TEST(Startup, UnavailableStepsSaySo) {
    TreepakRun run;
    run.environment.arguments = {"~/games", "x.atr", "s", "a", "d", "n"};
    // Calls runTreepak directly because the call operator would install the recording steps.
    EXPECT_EQ(runTreepak(run.environment, unavailableSteps()), 1);
    // Compared as a whole, so no further message may accompany this one.
    EXPECT_EQ(run.err.str(), "treepak: image building is not available yet\n");
    TreepakRun interactive;
    // Lets the run get past the terminal check, so that the message comes from the step itself.
    interactive.environment.hasTerminal = true;
    EXPECT_EQ(runTreepak(interactive.environment, unavailableSteps()), 1);
    EXPECT_NE(interactive.err.str().find("interactive browser is not available yet"),
              std::string::npos);
}
