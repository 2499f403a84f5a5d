// The unboxkit command: arguments in, messages out, exit status back.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace unboxkit {

constexpr const char* kBanner = "unboxkit 1.0 - takes the file out of a single-file boot ATR image";

/// Runs the command with its arguments (without the program name).
/// `bootOverride` is the value of UNBOXKIT_BOOT, null when unset. Prints to
/// `out` only and gives the exit status: 0 when the file was extracted,
/// 1 otherwise.
int runProgram(const std::vector<std::string>& args, const char* bootOverride, std::ostream& out);

}  // namespace unboxkit
