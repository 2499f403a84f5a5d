// treepak: turns a PC directory into Atari disk images.
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <string>
#include <vector>

#include "frontend/build_session.h"
#include "frontend/interactive.h"
#include "frontend/startup.h"
#include "hostfile/host_file.h"
#include "options/build_options.h"
#include "platform/drive_map.h"
#include "platform/terminal.h"
#include "platform/termination.h"

int main(int argc, char** argv) {
    StartupEnvironment environment;
    environment.arguments.assign(argv + 1, argv + argc);
    environment.drives = platform::DriveMap::fromEnvironment();
    std::vector<char> cwd(4096);
    while (::getcwd(cwd.data(), cwd.size()) == nullptr) {
        if (errno != ERANGE || cwd.size() >= (1u << 20)) {
            cwd.assign(1, '\0');
            break;
        }
        cwd.resize(cwd.size() * 2);
    }
    environment.workingDirectory = cwd.data();
    environment.home = platform::homeDirectory();
    environment.hasTerminal = processHasTerminal();
    environment.openTerminal = [] { return openProcessTerminal(); };
    environment.out = &std::cout;
    environment.err = &std::cerr;
    ProgramSteps steps = unavailableSteps();
    steps.interactive = [](StartupState& state, const StartupEnvironment& env) {
        // One build options step for the whole run: its dialogs keep their
        // boxes from one build to the next.
        BuildOptionsStep options;
        return runInteractiveProgram(state, env,
                                     [&](BuildSettings& settings, ScreenEngine& screen,
                                         std::span<const std::uint8_t> destinationList,
                                         std::ostream& out, std::ostream& err) {
                                         BuildSession session(env.drives, screen, out, err);
                                         int key = options.run(settings, session, destinationList);
                                         printBuildReport(session.report(), out, err);
                                         return key;
                                     });
    };
    steps.build = [](BuildSettings& settings, const StartupEnvironment& env) {
        // Windows go to a terminal when the process has one, else their
        // text goes to standard error.
        std::function<std::unique_ptr<Terminal>()> open;
        if (env.hasTerminal) open = env.openTerminal;
        // SIGTERM, SIGINT and SIGHUP stop the build at its next file: the
        // images written so far stay whole and the unfinished one is named.
        platform::TerminationSignals signals;
        BuildReport report;
        {
            BuildSession session(env.drives, open, *env.out, *env.err);
            BuildOptionsStep step;
            step.run(settings, session);
            report = session.report();
        }  // the terminal is given back before the summary is printed
        printBuildReport(report, *env.out, *env.err);
        // A build ended by a signal says so in its status, as the
        // full-screen program does.
        if (int signal = platform::terminationSignal(); signal != 0) return 128 + signal;
        return report.failed ? 1 : 0;
    };
    return hostfile::exitStatus("treepak", runTreepak(environment, steps));
}
