// treepak: turns a PC directory into Atari disk images.
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <string>
#include <vector>

#include "frontend/interactive.h"
#include "frontend/startup.h"
#include "platform/drive_map.h"
#include "platform/terminal.h"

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
        return runInteractiveProgram(state, env, {});
    };
    return runTreepak(environment, steps);
}
