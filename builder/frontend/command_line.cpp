/*
 * Reads the arguments of a run into a CommandLine and turns its pieces into what a build takes.
 * parseArguments first lets parseOptions consume the leading options, each looked up in one table
 * whose entry writes into the result, and then collects six positional parameters.
 * sourceSpecFromArgument, applyChoices and imageKindWarning work on the parsed values and resolve
 * relative host paths against a working directory handed in. Nothing is printed here: problems
 * travel back as text, and an empty text means there was none.
 */
#include "frontend/command_line.h"

#include <sys/stat.h>

#include <algorithm>

#include "frontend/screen.h"
#include "platform/dos_path.h"
#include "platform/dos_view.h"

#ifndef TREEPAK_VERSION
// Used when the build defines no version. A definition given from outside has to be a quoted
// string, since versionText joins it to other text.
#define TREEPAK_VERSION "unknown"
#endif

namespace {

// Only the first character counts, so "medium" and "M" both give 'M'. An empty parameter gives a
// blank; a character outside a to z passes unchanged.
char firstInCapitals(const std::string& parameter) {
    char c = parameter.empty() ? ' ' : parameter[0];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return c;
}

// stat follows symbolic links, so a link to a directory counts as one. Every failure, a missing
// path as well as a forbidden one, reads as "no directory".
bool isHostDirectory(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Handles "~" and "~/..." only; "~name/x" comes back as typed. Dropping just the tilde keeps the
// slash: with home "/home/u", "~/games" becomes "/home/u/games".
std::string expandHome(std::string_view path, const std::string& home) {
    if (path == "~") return home;
    if (path.size() >= 2 && path[0] == '~' && path[1] == '/') {
        return home + std::string(path.substr(1));
    }
    return std::string(path);
}

// Has to agree with the width of BuildSettings::Answers::volumeName, which receives the name in
// applyChoices.
constexpr std::size_t kVolumeNameWidth = 8;

// Strips spaces at both ends, not tabs, and keeps those inside. An argument of blanks only becomes
// empty, which the callers treat as not given.
std::string trimBlanks(const std::string& argument) {
    std::size_t first = argument.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    std::size_t last = argument.find_last_not_of(' ');
    return argument.substr(first, last - first + 1);
}

// The VOLUME dialog's field takes the characters of the path class, in
// capitals, without a gap (its editing keeps the text contiguous).
std::string volumeNameError(std::string& name) {
    // The capitals go back to the caller through the reference, even when an error follows.
    name = platform::toUpperAscii(name);
    // The length is counted in bytes, so a two-byte UTF-8 letter uses up two of the eight.
    if (name.size() > kVolumeNameWidth)
        return "treepak: --volume takes at most 8 characters: " + name;
    // The allowed set is asked of the screen code instead of being listed here, so the option and
    // the dialog's field accept the same characters. The blank is refused separately below.
    FieldEntry field;
    field.characterClass = 6;
    CharacterSet allowed = allowedCharactersFor(field);
    for (char c : name) {
        auto byte = static_cast<std::uint8_t>(c);
        if (allowed.contains(byte) && c != ' ') continue;
        // A byte of a longer UTF-8 character is not shown on its own.
        std::string shown = byte >= 0x80 ? "a character" : std::string("'") + c + "'";
        return "treepak: --volume: " + shown +
               " cannot stand in a SpartaDOS volume name (letters, digits, _-.!#$%&'()~^): " + name;
    }
    return {};
}

enum class OptionKind { Flag, Value };

// One row of the option table. `apply` is a plain function pointer, so a lambda in the table must
// not capture anything; for a Flag its value argument is empty.
struct OptionEntry {
    std::string_view name;
    OptionKind kind;
    void (*apply)(CommandLine&, const std::string& value);
};

// An option that sets the choice `field` to `value`.
template <auto field, bool value>
void setChoice(CommandLine& c, const std::string&) {
    // Opposite options such as --main and --no-main write the same field, so the one given last
    // wins.
    c.choices.*field = value;
}

// Names are compared whole and with their case; there are no abbreviations. A new option needs
// only a row here, and its kind decides whether parseOptions looks for a value.
const OptionEntry kOptions[] = {
    {"--help", OptionKind::Flag, [](CommandLine& c, const std::string&) { c.help = true; }},
    {"-h", OptionKind::Flag, [](CommandLine& c, const std::string&) { c.help = true; }},
    {"--version", OptionKind::Flag, [](CommandLine& c, const std::string&) { c.version = true; }},
    {"--dos-files", OptionKind::Flag, setChoice<&BuildChoices::writeDosFiles, true>},
    {"--no-dos-files", OptionKind::Flag, setChoice<&BuildChoices::writeDosFiles, false>},
    {"--dup-sys", OptionKind::Flag, setChoice<&BuildChoices::writeDupSys, true>},
    {"--no-dup-sys", OptionKind::Flag, setChoice<&BuildChoices::writeDupSys, false>},
    {"--main", OptionKind::Flag, setChoice<&BuildChoices::useSpartaMain, true>},
    {"--no-main", OptionKind::Flag, setChoice<&BuildChoices::useSpartaMain, false>},
    {"--best-fit", OptionKind::Flag, setChoice<&BuildChoices::bestFit, true>},
    {"--menu", OptionKind::Flag, setChoice<&BuildChoices::menu, true>},
    {"--add-at-end", OptionKind::Flag, setChoice<&BuildChoices::addAtEnd, true>},
    {"--from-first", OptionKind::Flag, setChoice<&BuildChoices::addAtEnd, false>},
    {"--dos-folder", OptionKind::Value,
     [](CommandLine& c, const std::string& value) { c.choices.dosFolder = value; }},
    {"--volume", OptionKind::Value,
     [](CommandLine& c, const std::string& value) {
         std::string name = trimBlanks(value);
         // Must run before the name is stored, because it also turns it into capitals.
         c.error = volumeNameError(name);
         c.choices.volumeName = name;
     }},
};

// Takes the options from the front of `arguments`; returns the index of the
// first argument that is no option. Stops early on an error or on --help,
// -h or --version.
std::size_t parseOptions(const std::vector<std::string>& arguments, CommandLine& result) {
    std::size_t i = 0;
    for (; i < arguments.size(); ++i) {
        std::string argument = trimBlanks(arguments[i]);
        if (argument.empty()) continue;  // no parameter, as further on
        // The "--" itself is consumed, so a parameter after it may begin with a dash.
        if (argument == "--") return i + 1;
        // The first parameter ends the options, and a lone "-" counts as a parameter. An option
        // typed further back is therefore not applied.
        if (argument.size() < 2 || argument[0] != '-') return i;

        // Split at the first '=', so a value may hold more of them. "--volume=GAMES" has it at 8:
        // the name is the 8 characters before it and the value starts at 9. Without '=' the whole
        // argument is the name.
        std::size_t equals = argument.find('=');
        std::string name = argument.substr(0, equals);
        const OptionEntry* option = nullptr;
        for (const OptionEntry& entry : kOptions)
            if (entry.name == name) option = &entry;
        if (!option) {
            result.error = "treepak: unknown option " + name + " (treepak --help lists them)";
            return i;
        }
        std::string value;
        if (option->kind == OptionKind::Flag) {
            if (equals != std::string::npos) {
                result.error = "treepak: option " + name + " takes no value: " + argument;
                return i;
            }
        } else if (equals != std::string::npos) {
            value = argument.substr(equals + 1);
        } else if (i + 1 < arguments.size()) {
            // An option in the value's place means the value is missing
            // ("--dos-folder --no-dos-files"); "--dos-folder=--odd" gives
            // such a value.
            const std::string next = trimBlanks(arguments[i + 1]);
            // Advancing `i` here keeps the value from being read again as the next argument. A
            // lone "-" is accepted as a value.
            if (next.size() < 2 || next[0] != '-') value = arguments[++i];
        }
        // Catches all forms of a missing value at once: "--volume=", a blank argument, the end of
        // the line, or another option in its place.
        if (option->kind == OptionKind::Value && trimBlanks(value).empty()) {
            result.error = "treepak: option " + name + " needs a value";
            return i;
        }
        option->apply(result, value);
        // The first of these to occur decides: "--help --bogus" shows the help, "--bogus --help"
        // reports the unknown option.
        if (!result.error.empty() || result.help || result.version) return i;
    }
    return i;
}

}  // namespace

std::string versionText() {
    return std::string("treepak ") + TREEPAK_VERSION + "\n";
}

CommandLine parseArguments(const std::vector<std::string>& arguments) {
    CommandLine result;
    // Without arguments `commandLine` is not set, which tells this run from a command-line one.
    if (arguments.empty()) return result;
    result.commandLine = true;

    std::size_t firstParameter = parseOptions(arguments, result);
    // Leaves before the parameters are counted, so a lone --help is not reported as having too
    // few.
    if (!result.error.empty() || result.help || result.version) return result;

    std::vector<std::string> parameters;
    for (std::size_t i = firstParameter; i < arguments.size(); ++i) {
        std::string parameter = trimBlanks(arguments[i]);
        // Tested before the blank check: a blank among the first six is skipped and takes no
        // place, while one after them is reported as ignored.
        if (parameters.size() == 6) {
            // An empty one is named too, as the shell's quotes show it.
            if (parameter.size() > 2 && parameter.compare(0, 2, "--") == 0)
                result.ignoredOptions.push_back(parameter);
            else
                result.ignoredParameters.push_back(parameter.empty() ? "''" : parameter);
            continue;
        }
        if (parameter.empty()) continue;
        parameters.push_back(parameter);
    }
    if (parameters.size() < 6) {
        result.tooFew = true;
        return result;
    }
    result.source = parameters[0];
    result.image = parameters[1];
    // Whether a letter is a known density, kind or format is not checked here.
    result.density = firstInCapitals(parameters[2]);
    result.imageKind = firstInCapitals(parameters[3]);
    result.diskFormat = firstInCapitals(parameters[4]);
    result.processSubdirs = firstInCapitals(parameters[5]);
    return result;
}

// Accepts a DOS path or a host path. A DOS path is only put in capitals and completed, without a
// look at the disk; a host path is split into directory and mask, checked, and mapped to a drive.
// `ok` is set only at the end, and each earlier return carries an error.
SourceSpec sourceSpecFromArgument(std::string_view source, const platform::DriveMap& drives,
                                  const std::string& workingDirectory, const std::string& home,
                                  std::size_t maxLength) {
    SourceSpec result;
    std::string text(source);
    if (platform::isDosPath(text)) {
        result.dosSpec = platform::toUpperAscii(text);
        if (result.dosSpec.back() == '\\') result.dosSpec += "*.*";
    } else {
        std::string path = expandHome(text, home);
        std::string directory;
        std::string mask;
        std::string fromWorkingDirectory =
            path.empty() || path[0] == '/' ? path : workingDirectory + "/" + path;
        // A trailing slash marks a directory even when none is there, so the message further down
        // names a missing directory, not a missing file.
        if (isHostDirectory(fromWorkingDirectory) || (!path.empty() && path.back() == '/')) {
            directory = path;
            mask = "*.*";
        } else {
            std::size_t slash = path.rfind('/');
            directory = slash == std::string::npos ? "." : path.substr(0, slash + 1);
            std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
            // Only the last component is searched for wildcards; one in the directory part is
            // taken literally. Whether a wildcard matches anything is not checked here.
            bool wildcard = last.find_first_of("*?") != std::string::npos;
            std::string hostDirectory =
                directory[0] == '/' ? directory : workingDirectory + "/" + directory;
            mask = platform::toUpperAscii(last);
            // As in a shell, "*" alone is every file; in DOS it would be the
            // names without an extension only.
            if (last == "*") mask = "*.*";
            if (!wildcard) {
                // A single file stands for itself: its DOS name is the mask.
                // A name that is neither a file nor a directory is a mistake.
                mask.clear();
                for (const platform::DosEntry& entry :
                     platform::dosView(hostDirectory)->entries()) {
                    if (entry.hostName == last && !entry.directory) mask = entry.dosName;
                }
                if (mask.empty()) {
                    result.error = "treepak: source not found: " + text;
                    return result;
                }
            }
        }
        std::string hostDirectory =
            directory[0] == '/' ? directory : workingDirectory + "/" + directory;
        if (!isHostDirectory(hostDirectory)) {
            result.error = "treepak: source directory not found: " + directory;
            return result;
        }
        std::optional<std::string> dos =
            platform::hostToDosDirectory(drives, hostDirectory, workingDirectory);
        if (!dos) {
            result.error =
                "treepak: source directory cannot be reached through the drives (C: home, D: root, "
                "or TREEPAK_DRIVES): " +
                directory;
            return result;
        }
        // Joined without a separator, so the mapped directory has to end in a backslash.
        result.dosSpec = *dos + mask;
    }
    // Checked after both branches, so the limit covers the finished specification with its mask,
    // not the text as typed.
    if (result.dosSpec.size() > maxLength) {
        result.error = "treepak: source path longer than " + std::to_string(maxLength) +
                       " characters: " + result.dosSpec;
        return result;
    }
    result.ok = true;
    return result;
}

// Returns an error text, empty on success. The DOS file, DUP.SYS and main directory settings
// change only when their option was given, while best fit, add at end and the volume name are
// overwritten each time. An error about the DOS folder comes after these changes, so `settings` is
// then partly updated.
std::string applyChoices(BuildSettings& settings, const BuildChoices& choices,
                         const std::string& workingDirectory, const std::string& home) {
    if (choices.writeDosFiles) settings.writeDosFiles = *choices.writeDosFiles ? 1 : 0;
    if (choices.writeDupSys) settings.writeDupSys = *choices.writeDupSys ? 1 : 0;
    if (choices.useSpartaMain) settings.useSpartaMain = *choices.useSpartaMain ? 1 : 0;
    settings.answers.bestFit = choices.bestFit;
    settings.answers.addAtEnd = choices.addAtEnd;
    settings.answers.volumeName.assign(choices.volumeName);
    if (choices.menu) settings.writeMenu = 1;
    if (choices.useSpartaMain)
        settings.answers.mainOption = *choices.useSpartaMain ? "--main" : "--no-main";
    if (!choices.dosFolder) return {};

    std::string folder = trimBlanks(*choices.dosFolder);
    // A DOS path is taken over in capitals without testing that the folder exists.
    if (platform::isDosPath(folder)) {
        folder = platform::toUpperAscii(folder);
    } else {
        folder = expandHome(folder, home);
        if (folder[0] != '/') folder = workingDirectory + "/" + folder;
        // Data disks take no DOS file: only the boot code, when the folder
        // has one, so a folder that is not there is no mistake then.
        if (settings.writeDosFiles && !isHostDirectory(folder))
            return "treepak: DOS folder not found: " + *choices.dosFolder;
        // Added before the length check, so the slash counts towards the field's width.
        if (folder.back() != '/') folder += '/';
    }
    if (folder.size() > kPathFieldWidth) {
        return "treepak: DOS folder path longer than " + std::to_string(kPathFieldWidth) +
               " characters: " + folder;
    }
    settings.dosFilePath.assign(folder);
    return {};
}

// Returns a warning when the name's extension belongs to the other image kind, otherwise an empty
// text. KIND A with "disks/games.xfd" warns, as the extension becomes "XFD"; "games.img" does not.
// Neither the kind nor the name is changed.
std::string imageKindWarning(const std::string& image, char imageKind,
                             const std::string& workingDirectory) {
    if (imageKind != 'A' && imageKind != 'X') return {};
    std::string path = image.empty() || image[0] == '/' ? image : workingDirectory + "/" + image;
    // An existing directory is exempt: its own name may end in ".xfd" without naming an image.
    if (image.empty() || isHostDirectory(path)) return {};
    std::size_t dot = image.rfind('.');
    std::size_t slash = image.rfind('/');
    // A dot before the last slash belongs to a directory: in "my.disks/games" the dot is at 2 and
    // the slash at 8, so the image has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string extension = platform::toUpperAscii(image.substr(dot + 1));
    const char* written = imageKind == 'A' ? "ATR" : "XFD";
    const char* named = imageKind == 'A' ? "XFD" : "ATR";
    if (extension != named) return {};
    return std::string("treepak: KIND ") + imageKind + " writes " + written +
           (imageKind == 'A' ? " images (with a 16-byte header)" : " images (no header)") +
           ", but IMAGE " + image + " is named as an " + named + " image";
}
