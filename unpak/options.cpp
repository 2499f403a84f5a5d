#include "options.h"

namespace unpak {

const char* usageText() {
    return "Usage: unpak [options] IMAGE              list the files\n"
           "       unpak -x [options] IMAGE [DIR] [MASK]  extract the files\n"
           "       unpak -c [options] IMAGE           check the file system\n"
           "\n"
           "Reads DOS 2.0S, DOS 2.5, MYDOS and SpartaDOS file systems on ATR, XFD,\n"
           "SCP, DCM and DI images.\n"
           "\n"
           "  -x           extract into DIR (default: a directory named after the\n"
           "               image, without its extension); SpartaDOS directories\n"
           "               become directories, SpartaDOS dates modification times\n"
           "  MASK         extract only files whose Atari name matches (* and ?)\n"
           "  -f           replace files that exist already\n"
           "  -l           lower-case host file names\n"
           "  -c           check the file system: one line per problem\n"
           "  -autorepair  repair known image damage without asking\n"
           "  -h, --help   this text\n"
           "\n"
           "Exit status: 0 when everything was read without a problem, 1 otherwise.\n";
}

ParseResult parseOptions(const std::vector<std::string>& args, Options& options,
                         std::string& error) {
    std::vector<std::string> operands;
    bool modeSet = false;
    bool endOfOptions = false;
    for (const std::string& arg : args) {
        if (endOfOptions || arg.size() < 2 || arg[0] != '-') {
            operands.push_back(arg);
            continue;
        }
        if (arg == "--") {
            endOfOptions = true;
        } else if (arg == "-h" || arg == "--help") {
            return ParseResult::kHelp;
        } else if (arg == "-autorepair") {
            options.autoRepair = true;
        } else if (arg == "-x" || arg == "-c") {
            const auto mode = arg == "-x" ? Options::Mode::kExtract : Options::Mode::kCheck;
            if (modeSet && options.mode != mode) {
                error = "-x and -c cannot be combined";
                return ParseResult::kError;
            }
            options.mode = mode;
            modeSet = true;
        } else if (arg == "-f") {
            options.force = true;
        } else if (arg == "-l") {
            options.lowerCase = true;
        } else {
            error = "unknown option '" + arg + "' (see unpak --help)";
            return ParseResult::kError;
        }
    }
    if (operands.empty()) {
        error = "no image given (see unpak --help)";
        return ParseResult::kError;
    }
    const std::size_t most = options.mode == Options::Mode::kExtract ? 3 : 1;
    if (operands.size() > most) {
        error = "too many arguments (see unpak --help)";
        return ParseResult::kError;
    }
    options.image = operands[0];
    if (operands.size() > 1) options.directory = operands[1];
    if (operands.size() > 2) options.mask = operands[2];
    if (options.mode != Options::Mode::kExtract && (options.force || options.lowerCase)) {
        error = "-f and -l belong to -x";
        return ParseResult::kError;
    }
    return ParseResult::kRun;
}

}  // namespace unpak
