// The interactive run: the source phase (background, browser, drive list,
// setup screen) and, on F2, the destination phase, whose F2 hands the
// settings to the build options step.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <span>

#include "frontend/build_settings.h"
#include "frontend/config.h"
#include "frontend/screen.h"
#include "frontend/startup.h"
#include "platform/drive_map.h"
#include "platform/terminal.h"

/// The build options step as the destination browser calls it: the
/// settings, the screen its windows go onto, the destination browser's
/// current list, and the streams for what a build reports in text (shown
/// after the terminal is given back). Returns the key that ended it (Esc:
/// cancelled).
using InteractiveBuildStep = std::function<int(BuildSettings& settings, ScreenEngine& screen,
                                               std::span<const std::uint8_t> destinationList,
                                               std::ostream& out, std::ostream& err)>;

/// The settings of an interactive build from the configuration, with the
/// source browser's search specification as the source.
BuildSettings interactiveSettings(const Configuration& configuration, std::string_view sourceSpec);

/// Runs the interactive run on `terminal` from the start-up state (the
/// configuration, the current drive and directory). Returns the exit status:
/// 1 when no drive is available, else 0.
int runInteractive(Terminal& terminal, StartupState& state, const platform::DriveMap& drives,
                   const InteractiveBuildStep& buildStep, std::ostream& out, std::ostream& err);

/// The interactive step of the program: SIGTERM, SIGHUP and SIGINT become
/// a request to end, the curses terminal is opened (an error when it cannot
/// be), the run goes on it, and the terminal is given back before what the
/// builds wrote to their streams is printed. Returns the exit status (128 +
/// the signal number when a signal ended the run).
int runInteractiveProgram(StartupState& state, const StartupEnvironment& environment,
                          const InteractiveBuildStep& buildStep);
