/*
 * Runs an interactive session as two nested browser phases on one screen engine. The source phase
 * picks what to build from; its choose action opens the destination phase from inside the source
 * run, and that phase's choose action hands the gathered settings to the build step. Run ties the
 * phases together: it refers to the engine, the start-up state and the streams, and remembers the
 * image kind between builds. The program entry wraps all this in signal handling and a curses
 * terminal, and holds back text output until that terminal is closed.
 */
#include "frontend/interactive.h"

#include <exception>
#include <ostream>
#include <sstream>

#include "frontend/browser.h"
#include "frontend/setup_screen.h"
#include "frontend/window.h"
#include "platform/terminal_curses.h"
#include "platform/terminal_keys.h"
#include "platform/termination.h"

namespace {

// Opens a phase's full-screen background over what is shown and draws it
// with the phase's panel.
ScreenRecord& openBackground(ScreenEngine& engine, ScreenSet set, std::string_view name) {
    ScreenRecord& background = definedScreen(set, name);
    // 'O' has to come first: it saves the cells beneath the background, which 'D' then overwrites.
    // The panel gets no 'O' of its own and so takes no save slot.
    engine.screenCommand(background, 'O');
    engine.screenCommand(background, 'D');
    engine.screenCommand(definedScreen(set, "FREEWARE"), 'D');
    return background;
}

// What both phases work on during one interactive run.
struct Run {
    ScreenEngine& engine;
    StartupState& state;
    const platform::DriveMap& drives;
    const InteractiveBuildStep& buildStep;
    std::ostream& out;
    std::ostream& err;
    /// The kind the MEDIUM dialog last left, kept for the next build of the
    /// run as the dialogs keep their other boxes; 0 before the first build.
    char imageKind = 0;

    // Builds the drive lists from the "Startup Drives" setting and selects
    // the current drive in them; 0 after the ERROR2 window.
    int rebuildDriveLists(BrowserPhase& phase) {
        buildDriveLists(phase.lists, state.configuration.startupDrives.view(), drives);
        int count = phase.selectCurrentDrive();
        if (count == 0) runMessageWindow(engine, ScreenSet::Source, "ERROR2");
        return count;
    }

    void configure(BrowserPhase& phase) {
        runSetupScreen(engine, state.configuration, phase.lists, drives, [&] {
            phase.mask.assign("*.*");
            return rebuildDriveLists(phase);
        });
    }

    void destinationPhase(const BrowserPhase& source) {
        BuildSettings settings = interactiveSettings(state.configuration, source.searchSpec());
        // Has to happen before the mask is formed below, since imageMask works from
        // settings.imageKind.
        if (imageKind != 0) settings.imageKind = imageKind;
        linkScreenSet(ScreenSet::Destination);
        BrowserPhase destination(engine, ScreenSet::Destination, drives, false);
        destination.mask.assign(imageMask(settings.imageKind));
        std::string location = settings.imageTarget.trimmed();
        // An empty location, or a mask alone such as *.*, names no directory, so the browser
        // starts in the current one.
        if (location.empty() || location[0] == '*') {
            destination.path = state.currentPath;
        } else {
            // A location written without its last backslash still names
            // the directory, not a prefix of the file names.
            if (location.back() != '\\') location += '\\';
            destination.path.assign(location.substr(0, kMaxCurrentPathLength));
        }
        // The drive lists are copied, not rebuilt, but the selection is made again because this
        // phase may stand on another drive.
        destination.lists = source.lists;
        destination.selectCurrentDrive();

        ScreenRecord& background = openBackground(engine, ScreenSet::Destination, "BG2");
        BrowserPhase::Actions actions;
        actions.chooseDirectory = [&](BrowserPhase& phase) {
            settings.imageTarget.assign(phase.path.trimmed() + phase.mask.trimmed());
            // Without a build step the choice counts as Esc.
            int key =
                buildStep ? buildStep(settings, engine, phase.list(), out, err) : keycode::kEsc;
            // Taken over after Esc as well, so a kind changed in a cancelled dialog is offered
            // again next time.
            imageKind = settings.imageKind;
            return key != keycode::kEsc;
        };
        destination.run(actions);
        // Puts the source browser's cells back and frees the save slot; otherwise the next 'O' for
        // BG2 would be refused as already saved.
        engine.screenCommand(background, 'C');
    }
};

}  // namespace

BuildSettings interactiveSettings(const Configuration& c, std::string_view sourceSpec) {
    BuildSettings settings;
    settings.sourceSpec.assign(sourceSpec);
    settings.imageTarget = c.imagesLocation;
    settings.density = c.density;
    settings.imageKind = c.imageKind;
    settings.diskFormat = c.diskFormat;
    takeDosFileSettings(settings, c);
    // Set after takeDosFileSettings, so these two values stand whatever it fills in.
    settings.processSubdirs = ' ';
    settings.commandLine = 0;
    return settings;
}

int runInteractive(Terminal& terminal, StartupState& state, const platform::DriveMap& drives,
                   const InteractiveBuildStep& buildStep, std::ostream& out, std::ostream& err) {
    ScreenEngine engine(terminal);
    if (!screenSetLinked(ScreenSet::Source)) linkScreenSet(ScreenSet::Source);
    Run run{engine, state, drives, buildStep, out, err};

    BrowserPhase source(engine, ScreenSet::Source, drives, true);
    source.path = state.currentPath;
    source.mask.assign("*.*");
    // Nothing has been opened yet at this point, so the early return leaves no background to
    // close.
    if (run.rebuildDriveLists(source) == 0) return 1;

    ScreenRecord& background = openBackground(engine, ScreenSet::Source, "BG");
    BrowserPhase::Actions actions;
    actions.chooseDirectory = [&](BrowserPhase& phase) {
        run.destinationPhase(phase);
        return false;
    };
    actions.configure = [&](BrowserPhase& phase) { run.configure(phase); };
    source.run(actions);
    engine.screenCommand(background, 'C');
    return 0;
}

int runInteractiveProgram(StartupState& state, const StartupEnvironment& environment,
                          const InteractiveBuildStep& buildStep) {
    platform::TerminationSignals signals;
    std::unique_ptr<CursesTerminal> terminal = CursesTerminal::open();
    if (!terminal) {
        *environment.err << "treepak: cannot drive this terminal (check TERM); give six"
                            " parameters for a command-line run (treepak --help)\n";
        return 1;
    }
    std::ostringstream out;
    std::ostringstream err;
    int status = 1;
    try {
        status = runInteractive(*terminal, state, environment.drives, buildStep, out, err);
    } catch (const std::exception& error) {
        // Whatever went wrong, the terminal is given back before it is told.
        err << "treepak: " << error.what() << '\n';
        status = 1;
    }
    // The terminal has to be gone before the collected text is written, or it would land on the
    // curses screen.
    terminal.reset();
    *environment.out << out.str();
    *environment.err << err.str();
    // A signal outranks the status of the run: SIGTERM, number 15, gives 143.
    if (int signal = platform::terminationSignal(); signal != 0) return 128 + signal;
    return status;
}
