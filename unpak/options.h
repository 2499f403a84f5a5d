// The command line of unpak.
#pragma once

#include <string>
#include <vector>

namespace unpak {

struct Options {
    enum class Mode { kList, kExtract, kCheck };
    Mode mode = Mode::kList;
    bool force = false;       ///< -f: replace existing files
    bool lowerCase = false;   ///< -l: lower-case host names
    bool autoRepair = false;  ///< -autorepair: repair known image damage without asking
    std::string image;
    std::string directory;  ///< -x: where to extract; empty = the image's stem
    std::string mask;       ///< -x: only files whose Atari name matches
};

enum class ParseResult { kRun, kHelp, kError };

/// Parses argv[1..]; on kError `error` says what is wrong.
ParseResult parseOptions(const std::vector<std::string>& args, Options& options,
                         std::string& error);

/// The --help text.
const char* usageText();

}  // namespace unpak
