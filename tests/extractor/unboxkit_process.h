// The unboxkit program run as a process, in a directory of the test's own.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "test_support.h"

namespace unboxkitprocess {

/// The first line of every run but --version.
inline const std::string kBanner =
    "unboxkit 1.0 - takes the file out of a single-file boot ATR image\n";

/// Runs unboxkit in `dir` with `args` and the environment `env`;
/// UNBOXKIT_BOOT is unset unless `env` sets it.
inline testsupport::RunResult unboxkit(const testsupport::TempDir& dir,
                                       const std::vector<std::string>& args,
                                       const std::map<std::string, std::string>& env = {}) {
    testsupport::RunOptions options;
    options.cwd = dir.path();
    options.env = env;
    if (env.find("UNBOXKIT_BOOT") == env.end()) options.unsetEnv = {"UNBOXKIT_BOOT"};
    return testsupport::run(PROGRAM_PATH, args, options);
}

}  // namespace unboxkitprocess
