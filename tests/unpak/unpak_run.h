// unpak run as a process, the way the unpak tests call it.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"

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

}  // namespace unpaktest
