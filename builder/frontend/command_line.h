// The command line of treepak:
//
//   treepak SOURCE IMAGE DENSITY KIND FORMAT SUBDIRS
//
// The arguments become a command tail (a blank, then the arguments separated
// by blanks), which is read parameter by parameter: blanks separate, several
// count as one, the four letter parameters count by their first character
// in capitals, parameters after the sixth are ignored.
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

/// The command tail of a list of arguments: empty for none, otherwise a
/// blank followed by the arguments separated by single blanks.
std::string commandTailFrom(const std::vector<std::string>& arguments);

/// Parses a command tail. The tail ends at its end or at its first carriage
/// return. Blanks at its start are skipped, so that they yield no empty
/// first parameter. Paths keep their case; the letters are capitals.
CommandLine parseCommandTail(std::string_view tail);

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
/// capitals. The result has at most `maxLength` characters.
SourceSpec sourceSpecFromArgument(std::string_view source, const platform::DriveMap& drives,
                                  const std::string& workingDirectory, const std::string& home,
                                  std::size_t maxLength);
