// One run of unpakfs: options, loading the image, mounting it.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace unpakfs {

/// Runs unpakfs with argv[1..] and gives the exit status: 0 for --help and
/// --version, and for a mount that ran and wrote every change back; 1
/// otherwise. The help and version texts go to `out`, errors and notes
/// (an image mounted read-only and why) to `err`.
int runUnpakfs(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace unpakfs
