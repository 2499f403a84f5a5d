// One run of unpak: options, loading, then listing, checking or extraction.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace unpak {

/// Runs unpak with argv[1..] and gives the exit status: 0 when everything
/// was read, checked or written without a problem, 1 otherwise. The
/// listing and the check's lines go to `out`, errors to `err`.
int runUnpak(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace unpak
