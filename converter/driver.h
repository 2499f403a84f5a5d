// The conversion driver of imorph: the command line, the conversion of one
// file, batch mode and the exit status. Everything the program prints goes
// through a Console.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "console.h"
#include "disk.h"
#include "format_table.h"

/// The settings of one run, filled by the command line.
struct ConverterSettings {
    int outputFormat = kFormatAtr;
    bool verbose = false;
    bool batch = false;
    bool stopOnError = false;  ///< batch mode: stop after the first failed file
    bool overwrite = false;
    bool autoRepair = false;
    bool repair = true;
    bool testOnly = false;
    bool classic = false;
    std::vector<std::string> files;  ///< the arguments that are not options, in order
    bool versionShown = false;       ///< --version was answered: the run ends with status 0
    bool gnuHelpShown = false;       ///< -h or --help was answered: the run ends with status 0
};

/// Parses argv[1..argc-1] into `settings`. False when the run must stop: the
/// usage text was asked for (-help, -?, and the GNU names -h and --help, which
/// set `gnuHelpShown`), an option is invalid, or --version printed "imorph"
/// and the version (`versionShown`); all printed here.
bool ParseOptions(int argc, const char* const* argv, ConverterSettings& settings, Console& console);

/// The banner and the option lines, on standard output.
void PrintUsage(Console& console);

/// The result of loading an input of unknown format.
struct LoadedInput {
    enum Verdict { kLoaded, kBroken, kUnknownFormat };
    Verdict verdict = kUnknownFormat;
    std::unique_ptr<ADisk> disk;  ///< the loaded image when kLoaded
    int format = 0;               ///< its format code when kLoaded or kBroken
    std::string message;          ///< the loader's message when kBroken
    /// kBroken only because a repair would have needed the user's answer
    /// (ProbeFormatsWithoutQuestions); the damage is one the converter
    /// repairs with auto-repair.
    bool repairDeclined = false;
};

/// Tries the formats in probe order, printing nothing but the repair menus
/// (on `console`): the first format that loads the file wins; one that
/// recognises the file but finds it broken ends the search (kBroken).
LoadedInput ProbeFormats(const std::string& source, bool repair, bool autoRepair, Console& console);

/// ProbeFormats that never asks, for programs that must not wait for a key:
/// with `autoRepair` the repairs are made as with imorph -a; without it a
/// file that would need an answer is refused as kBroken with the loader's
/// message naming the damage and `repairDeclined` set. `console` gets only
/// what the loaders print besides their questions.
LoadedInput ProbeFormatsWithoutQuestions(const std::string& source, bool autoRepair,
                                         Console& console);

/// ProbeFormats with the settings' repair switches; prints why when the
/// file is broken or of no known format.
LoadedInput LoadAnyFormat(const std::string& source, const ConverterSettings& settings,
                          Console& console);

/// Converts (or with testOnly, only loads) one file. True on success.
bool ConvertFile(const std::string& source, const std::string& destination,
                 const ConverterSettings& settings, Console& console);

/// The last component of `source` without its last extension ("out" when
/// nothing is left), then "." and `extension`: a name in the current directory.
std::string MakeOutputName(const std::string& source, const char* extension);

/// One whole run; returns the exit status.
int RunImorph(int argc, const char* const* argv, Console& console);

/// A run of this process: unbuffered standard streams and the process console.
int RunImorphProcess(int argc, const char* const* argv);
