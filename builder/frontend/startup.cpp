/*
 * Takes a treepak run from its arguments to an exit status. The parsed command line is sifted in a
 * fixed order: version and help answer at once, errors and too few parameters end the run with 1,
 * and only then are the configuration and the current directory read. A run with parameters has
 * them checked and turned into build settings for the build step; otherwise the interactive step
 * gets the start-up state. Both steps come in from the caller, and what they return becomes the
 * exit status.
 */
#include "frontend/startup.h"

#include <ostream>

#include "frontend/command_line.h"
#include "frontend/screen.h"
#include "frontend/window.h"
#include "platform/dos_path.h"

#ifndef TREEPAK_DOC_DIR
// Has to be a string literal, because the usage text joins it to its neighbours by literal
// concatenation.
#define TREEPAK_DOC_DIR "/usr/share/doc/atari-image-tools"
#endif

namespace {

// Room for the file mask behind the current path in a 255-character
// search path.
constexpr std::size_t kMaxCurrentPath = kPathFieldWidth - 12;

// Shows ERROR3 as a window when a terminal can be had and as plain lines on the error stream
// otherwise. The exit status is 1 either way.
int showCommandLineError(const StartupEnvironment& environment) {
    // Calling an empty std::function throws, so an unset openTerminal is turned into a null
    // pointer and shares the plain-text path with a terminal that could not be opened.
    std::unique_ptr<Terminal> terminal =
        environment.openTerminal ? environment.openTerminal() : nullptr;
    if (!terminal) {
        for (const std::string& line : windowTextLines(ScreenSet::Source, "ERROR3")) {
            *environment.err << line << '\n';
        }
        return 1;
    }
    // The engine keeps a reference to the terminal, so the terminal is declared first and
    // destroyed last.
    ScreenEngine engine(*terminal);
    runMessageWindow(engine, ScreenSet::Source, "ERROR3");
    return 1;
}

}  // namespace

std::string usageText() {
    return "Usage: treepak SOURCE IMAGE DENSITY KIND FORMAT SUBDIRS\n"
           "       treepak [OPTION...] SOURCE IMAGE DENSITY KIND FORMAT SUBDIRS\n"
           "       treepak                 (full-screen browser, in a terminal)\n"
           "       treepak --version\n"
           "\n"
           "  SOURCE   directory to convert, with an optional file mask:\n"
           "           a DOS path (C:\\GAMES\\*.*) or a host path (~/games, '~/games/*.XEX')\n"
           "  IMAGE    image file to write, as typed; further images get _002, _003, ...\n"
           "  DENSITY  S single, M medium, D double, Q quad density,\n"
           "           7 720 KB disk, 1 1.44 MB disk, H 16 MB hard disk\n"
           "  KIND     A ATR image, X XFD image\n"
           "  FORMAT   D DOS 2.5, M MYDOS 4.53, B BeWe DOS, O own DOS (MYDOS layout),\n"
           "           S SpartaDOS 3.3a, X SpartaDOS X, Y own DOS (SpartaDOS layout)\n"
           "  SUBDIRS  Y or N: put the subdirectories on the image too, the whole tree\n"
           "           on one image (M, O as MYDOS folders; B, S, X, Y)\n"
           "\n"
           "Options, before the six parameters, for this run only (~/TREEPAK.CFG stays\n"
           "as it is); a value follows '=' or a blank (--volume=GAMES, --volume GAMES),\n"
           "and '--' ends the options:\n"
           "  --dos-files, --no-dos-files  write the DOS files, or make data disks (line 7)\n"
           "  --dup-sys, --no-dup-sys      DUP.SYS on DOS 2.5 and MYDOS disks (line 8)\n"
           "  --menu                       DOS 2.5 and MYDOS images boot into a menu of\n"
           "                               their programs instead of a DOS\n"
           "  --dos-folder DIR             the DOS folder, a DOS or host path (line 5)\n"
           "  --best-fit                   put as many files on a disk as possible\n"
           "  --add-at-end, --from-first   number the images after those already there,\n"
           "                               or from 001 (the default)\n"
           "  --volume NAME                the SpartaDOS volume name of a whole-tree image\n"
           "  --main, --no-main            the main directory named MAIN (line 9)\n"
           "  -h, --help                   this text;  --version  the version\n"
           "\n"
           "Masks: a DOS mask matches the 8.3 names that the listings show, without regard\n"
           "to case: '*' stands for the rest of the name or of the extension, '?' for one\n"
           "character or none (C:\\GAMES\\*.XEX, '~/games/GAME?.*'). A host directory\n"
           "without a mask, or with the mask '*', means every file (*.*), as in a shell.\n"
           "Long host names are shown and matched as their short aliases (LONGNA~1.TXT).\n"
           "\n"
           "Letters may be typed in either case. Drives: C: is the home directory, D: the\n"
           "root directory, E: onwards the other mounted file systems; TREEPAK_DRIVES\n"
           "('C=/home/ann;D=/media/usb') replaces them. Settings: C:\\TREEPAK.CFG, that is\n"
           "~/TREEPAK.CFG.\n"
           "\n"
           "More in the documentation file TREEPAK.TXT\n"
           "(" TREEPAK_DOC_DIR "/TREEPAK.TXT) and in treepak(1).\n";
}

// The lambdas capture nothing and write through the environment they are given, so the returned
// steps can be copied and kept freely.
ProgramSteps unavailableSteps() {
    ProgramSteps steps;
    steps.build = [](BuildSettings&, const StartupEnvironment& environment) {
        *environment.err << "treepak: image building is not available yet\n";
        return 1;
    };
    steps.interactive = [](StartupState&, const StartupEnvironment& environment) {
        *environment.err << "treepak: the interactive browser is not available yet;"
                            " give six parameters for a command-line run (treepak --help)\n";
        return 1;
    };
    return steps;
}

// Copies the computed flags, not the letters edited on the setup screen, so a changed letter
// counts here only after updateFlags has run.
void takeDosFileSettings(BuildSettings& settings, const Configuration& configuration) {
    settings.dosFilePath = configuration.dosFilePath;
    settings.writeDosFiles = configuration.writeDosFilesFlag;
    settings.writeDupSys = configuration.writeDupSysFlag;
    settings.useSpartaMain = configuration.useSpartaMainFlag;
}

// Does no length checks itself: runTreepak limits source and image to kPathFieldWidth beforehand.
// Options such as --no-dos-files are not looked at here; they are laid over the result afterwards.
BuildSettings commandLineSettings(const CommandLine& parameters, const std::string& sourceDosSpec,
                                  const Configuration& configuration) {
    BuildSettings settings;
    settings.sourceSpec.assign(sourceDosSpec);
    settings.imageTarget.assign(parameters.image);
    settings.density = parameters.density;
    settings.imageKind = parameters.imageKind;
    settings.diskFormat = parameters.diskFormat;
    takeDosFileSettings(settings, configuration);
    settings.processSubdirs = parameters.processSubdirs;
    settings.commandLine = 1;
    return settings;
}

// Both environment.out and environment.err must be set, since they are written to without a null
// test.
int runTreepak(const StartupEnvironment& environment, const ProgramSteps& steps) {
    // Only the options before the parameters ask for help: "--help" further
    // on may be a file's name.
    CommandLine parameters = parseArguments(environment.arguments);
    // Version and help are tested before parameters.error, so either of them still gives exit
    // status 0 when an error was recorded too.
    if (parameters.version) {
        *environment.out << versionText();
        return 0;
    }
    if (parameters.help) {
        *environment.out << usageText() << '\n'
                         << "Fewer than six parameters end the run (exit status 1) with:\n\n";
        for (const std::string& line : windowTextLines(ScreenSet::Source, "ERROR3")) {
            *environment.out << line << '\n';
        }
        return 0;
    }

    // Holds a pointer to the environment's drive map, so it must not outlive the environment.
    FileRequest configRequest;
    configRequest.name = kConfigFileName;
    configRequest.drives = &environment.drives;

    if (!parameters.error.empty()) {
        *environment.err << parameters.error << '\n';
        return 1;
    }
    // Ignored arguments only cause a message; the run goes on with the rest. With seven
    // parameters, the seventh is named here and the first six are used.
    for (const std::string& ignored : parameters.ignoredOptions) {
        *environment.err << "treepak: options go before the six parameters; ignored: " << ignored
                         << '\n';
    }
    for (const std::string& ignored : parameters.ignoredParameters) {
        *environment.err << "treepak: a parameter after the sixth is ignored: " << ignored << '\n';
    }

    // Linking builds fresh records, so a record pointer obtained from this set earlier is no
    // longer valid after this call.
    linkScreenSet(ScreenSet::Source);

    // Tested before the configuration is read, so a command line that is too short never gets as
    // far as the file.
    if (parameters.tooFew) return showCommandLineError(environment);

    StartupState state;
    readConfiguration(state.configuration, configRequest);

    // The path is limited to 12 characters less than the field, the length of a full 8.3 mask (8 +
    // 1 + 3). In a 255-character field that leaves 243 for the path.
    state.currentPath.assign(platform::currentDosDirectory(
        environment.drives, environment.workingDirectory, kMaxCurrentPath));
    state.fileMask.assign("*.*");

    if (parameters.commandLine) {
        SourceSpec source =
            sourceSpecFromArgument(parameters.source, environment.drives,
                                   environment.workingDirectory, environment.home, kPathFieldWidth);
        if (!source.ok) {
            *environment.err << source.error << '\n';
            return 1;
        }
        // The limit is inclusive: with a 255-character field, a path of 255 passes and one of 256
        // is refused. The test must precede commandLineSettings, which assigns the path to the
        // settings.
        if (parameters.image.size() > kPathFieldWidth) {
            *environment.err << "treepak: image path longer than " << kPathFieldWidth
                             << " characters: " << parameters.image << '\n';
            return 1;
        }
        BuildSettings settings =
            commandLineSettings(parameters, source.dosSpec, state.configuration);
        // Needs settings already filled from the configuration, so that the options have the last
        // word. It gets the settings and not state.configuration, which keeps an option to this
        // run. A non-empty answer is the message to print, and nothing is built.
        std::string refused = applyChoices(settings, parameters.choices,
                                           environment.workingDirectory, environment.home);
        if (!refused.empty()) {
            *environment.err << refused << '\n';
            return 1;
        }
        // Unlike a refused option, a doubtful image kind is only reported, and the build still
        // starts.
        std::string kindWarning =
            imageKindWarning(parameters.image, parameters.imageKind, environment.workingDirectory);
        if (!kindWarning.empty()) *environment.err << kindWarning << '\n';
        return steps.build(settings, environment);
    }

    // Reached only without a command-line build, which has returned above and so works with
    // redirected input and output.
    if (!environment.hasTerminal) {
        *environment.err << "treepak: the full-screen browser needs a terminal (standard input"
                            " and output); give six parameters for a command-line run"
                            " (treepak --help)\n";
        return 1;
    }
    // The state is local to this call: the step may change it but must not keep a reference to it
    // after returning.
    return steps.interactive(state, environment);
}
