// The command line of treepak:
//
//   treepak [OPTION...] SOURCE IMAGE DENSITY KIND FORMAT SUBDIRS
//
// Each argument is one parameter: the four letter parameters count by their
// first character in capitals, parameters after the sixth are ignored (and
// named in a warning). The
// options before the parameters stand for a configuration line or a dialog
// answer of an interactive run, for this run only.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/build_settings.h"
#include "platform/drive_map.h"

/// What the options choose; nothing set keeps the configuration's value or
/// the command-line run's usual answer.
struct BuildChoices {
    std::optional<bool> writeDosFiles;     ///< --dos-files / --no-dos-files (line 7)
    std::optional<bool> writeDupSys;       ///< --dup-sys / --no-dup-sys (line 8)
    std::optional<bool> useSpartaMain;     ///< --main / --no-main (line 9)
    std::optional<std::string> dosFolder;  ///< --dos-folder, as typed (line 5)
    bool bestFit = false;                  ///< --best-fit
    bool addAtEnd = false;                 ///< --add-at-end (last of it and --from-first)
    bool menu = false;                     ///< --menu
    /// --volume in capitals, at most 8 characters; empty: the default name.
    std::string volumeName;
};

struct CommandLine {
    /// The tail was not empty: a command-line run (or too few parameters).
    bool commandLine = false;
    /// The tail ran out before the sixth parameter.
    bool tooFew = false;
    bool help = false;     ///< --help or -h among the options
    bool version = false;  ///< --version among the options
    /// Why the options were refused (an unknown option, a missing value),
    /// for the user; empty when they were not.
    std::string error;
    /// Arguments behind the sixth parameter that look like options: they
    /// are ignored as parameters are, and named in a warning.
    std::vector<std::string> ignoredOptions;
    /// The other arguments behind the sixth parameter, ignored and named.
    std::vector<std::string> ignoredParameters;
    BuildChoices choices;
    std::string source;  ///< as typed
    std::string image;   ///< as typed
    char density = ' ';
    char imageKind = ' ';
    char diskFormat = ' ';
    char processSubdirs = ' ';
};

/// The command line from the program's arguments. A run with arguments is a
/// command-line run. Options come first: each argument that begins with "-"
/// (and is more than "-") up to the first parameter, or up to "--", which
/// ends them; a value follows "=" or is the next argument ("--volume=GAMES",
/// "--volume GAMES"). An unknown option, a missing value or a value given to
/// an option without one sets `error`; --help, -h and --version end the
/// parsing there. Each further argument is one parameter, kept whole when it
/// holds blanks (a quoted path such as "~/My Games"); blanks around an
/// argument are dropped, and an argument of blanks only is no parameter.
/// Fewer than six parameters are too few; parameters after the sixth are
/// ignored. Paths keep their case; the four letter parameters count by their
/// first character, in capitals.
CommandLine parseArguments(const std::vector<std::string>& arguments);

/// "treepak 1.0": the program's name and version, for --version.
std::string versionText();

/// Puts the options' choices into the settings of a command-line run, over
/// what the configuration gave. A host path given to --dos-folder (relative
/// to `workingDirectory`, "~" standing for `home`) must name a directory and
/// is kept as an absolute host path; a DOS path is taken in capitals. Returns
/// why the choices cannot be used, or an empty text.
std::string applyChoices(BuildSettings& settings, const BuildChoices& choices,
                         const std::string& workingDirectory, const std::string& home);

/// The result of turning the SOURCE parameter into the DOS form.
struct SourceSpec {
    bool ok = false;
    std::string dosSpec;  ///< "C:\GAMES\*.*"
    std::string error;    ///< why it failed, for the user
};

/// SOURCE in the DOS form: a DOS path ("C:\GAMES\*.XEX") is taken in
/// capitals, a bare directory getting the mask "*.*"; a host path ("~/games",
/// "~/games/", "~/games/*.XEX", relative to `workingDirectory`, "~" standing
/// for `home`) names an existing directory, optionally followed by a mask,
/// and becomes that directory's DOS path through the drives and the mask in
/// capitals ("*" alone standing for every file, "*.*", as in a shell). The
/// result has at most `maxLength` characters.
SourceSpec sourceSpecFromArgument(std::string_view source, const platform::DriveMap& drives,
                                  const std::string& workingDirectory, const std::string& home,
                                  std::size_t maxLength);

/// The warning of a command-line run whose IMAGE (a host path as typed,
/// relative to `workingDirectory`) bears the extension of the other image
/// kind than KIND `imageKind` writes ("set.xfd" with KIND A, "set.atr" with
/// KIND X): the image is written as KIND says. Empty when they agree, when
/// IMAGE is a directory or has another extension.
std::string imageKindWarning(const std::string& image, char imageKind,
                             const std::string& workingDirectory);
