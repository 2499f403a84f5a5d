// unpak run as a process, the way the unpak tests call it.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"

extern char** environ;

namespace unpaktest {

/// Runs unpak with `args` in `cwd`; `input` is piped to standard input.
inline testsupport::RunResult unpak(const std::vector<std::string>& args,
                                    const std::filesystem::path& cwd,
                                    const std::string& input = "") {
    testsupport::RunOptions options;
    options.cwd = cwd;
    options.input = input;
    return testsupport::run(PROGRAM_PATH, args, options);
}

/// The names in `dir`, sorted: what a run left beside an image.
inline std::vector<std::string> namesIn(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// unpak started in `cwd` with the ending signals at their defaults and
// none held back, its output thrown away.
inline pid_t startUnpak(const std::vector<std::string>& args, const std::filesystem::path& cwd) {
    std::vector<std::string> words = {PROGRAM_PATH};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    for (int fd : {0, 1, 2}) posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_RDWR, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t ending, none;
    sigemptyset(&ending);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&ending, s);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &ending);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    if (posix_spawn(&pid, PROGRAM_PATH, &actions, &attributes, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return pid;
}

}  // namespace unpaktest
