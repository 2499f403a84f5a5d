// Start-up and the top of a treepak run: the command line, the
// configuration file, the current drive and directory, and the hand-over to
// a command-line build or to the interactive run.
#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "frontend/build_settings.h"
#include "frontend/config.h"
#include "frontend/fixed_text.h"
#include "platform/drive_map.h"
#include "platform/terminal.h"

/// What the process gives the run; tests fill it with their own drives,
/// directories, terminal and streams.
struct StartupEnvironment {
    std::vector<std::string> arguments;  ///< argv[1..]
    platform::DriveMap drives;
    std::string workingDirectory;
    std::string home;  ///< what "~" stands for in a host path
    bool hasTerminal = false;
    /// The terminal for windows; called at most once, when a window is shown.
    std::function<std::unique_ptr<Terminal>()> openTerminal;
    std::ostream* out = nullptr;
    std::ostream* err = nullptr;
};

/// What start-up has found out, handed to the step that follows.
struct StartupState {
    Configuration configuration;
    /// The current drive and directory at start ("C:\GAMES\"), which is also
    /// what a "Disk Images Location" of "*" stands for.
    FixedText<kPathFieldWidth> currentPath;
    FixedText<12> fileMask{"*.*"};
};

/// The steps after start-up. Each returns the process exit status.
struct ProgramSteps {
    /// A command-line run: the build options step and the build.
    std::function<int(BuildSettings& settings, const StartupEnvironment& environment)> build;
    /// An interactive run on a terminal: drive scan and the browsers.
    std::function<int(StartupState& state, const StartupEnvironment& environment)> interactive;
};

/// The steps of this version: both say on standard error that they are not
/// available and return 1.
ProgramSteps unavailableSteps();

/// The usage text of --help (without the window text that follows it).
std::string usageText();

/// Runs treepak: --help, the command line, the configuration file, the
/// current directory, then one of the steps. Returns the exit status.
int runTreepak(const StartupEnvironment& environment, const ProgramSteps& steps);

/// The settings that always come from the configuration: the DOS file path
/// and the three DOS-file flags.
void takeDosFileSettings(BuildSettings& settings, const Configuration& configuration);

/// Fills the settings of a command-line run from the parsed parameters (the
/// source already in the DOS form) and the configuration.
struct CommandLine;
BuildSettings commandLineSettings(const CommandLine& parameters, const std::string& sourceDosSpec,
                                  const Configuration& configuration);
