// The command line of unpakfs.
#pragma once

#include <string>
#include <vector>

namespace unpakfs {

struct Options {
    std::string image;
    std::string mountPoint;
    bool readOnly = false;    ///< -o ro
    bool foreground = false;  ///< -f (and -d)
    bool debug = false;       ///< -d: FUSE's own trace of every request
    /// The -o options that are not unpakfs's own, for FUSE ("allow_other", ...).
    std::vector<std::string> mountOptions;
};

enum class ParseResult { kRun, kHelp, kVersion, kError };

/// Parses argv[1..]; on kError `error` says what is wrong.
ParseResult parseOptions(const std::vector<std::string>& args, Options& options,
                         std::string& error);

/// The --help text.
const char* usageText();
/// "unpakfs 1.0": the program and the project's version.
std::string versionText();

}  // namespace unpakfs
