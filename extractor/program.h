// The unboxkit command: arguments in, messages out, exit status back.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace unboxkit {

/// Runs the command with its arguments (without the program name):
///   IMAGE FILE        takes FILE out of the single-file boot image IMAGE
///   -c FILE IMAGE     makes the boot image IMAGE of the binary-load FILE
///   -h, --help        the usage and a short help
///   --version         the program's name and version
/// The options count only as the first argument, so a file named "-h" is
/// reached as "./-h". `bootOverride` is the value of UNBOXKIT_BOOT, null when
/// unset. Prints to `out`, and the cause of a failed extraction as one line
/// to `err`; gives the exit status: 0 on success, 1 otherwise.
int runProgram(const std::vector<std::string>& args, const char* bootOverride, std::ostream& out,
               std::ostream& err);

}  // namespace unboxkit
