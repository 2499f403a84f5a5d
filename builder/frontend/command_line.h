// The command line of treepak:
//
//   treepak SOURCE IMAGE DENSITY KIND FORMAT SUBDIRS
//
// Each argument is one parameter: the four letter parameters count by their
// first character in capitals, parameters after the sixth are ignored.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/drive_map.h"

struct CommandLine {
    /// The tail was not empty: a command-line run (or too few parameters).
    bool commandLine = false;
    /// The tail ran out before the sixth parameter.
    bool tooFew = false;
    std::string source;  ///< as typed
    std::string image;   ///< as typed
    char density = ' ';
    char imageKind = ' ';
    char diskFormat = ' ';
    char processSubdirs = ' ';
};

/// The command line from the program's arguments. A run with arguments is a
/// command-line run. Each argument is one parameter, kept whole when it holds
/// blanks (a quoted path such as "~/My Games"); blanks around an argument are
/// dropped, and an argument of blanks only is no parameter. Fewer than six
/// parameters are too few; parameters after the sixth are ignored. Paths keep
/// their case; the four letter parameters count by their first character, in
/// capitals.
CommandLine parseArguments(const std::vector<std::string>& arguments);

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
