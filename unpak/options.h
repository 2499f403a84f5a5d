// The command line of unpak.
#pragma once

#include <string>
#include <vector>

namespace unpak {

struct Options {
    enum class Mode {
        kList,
        kExtract,        ///< -x IMAGE [DIR] [MASK]
        kCheck,          ///< -c IMAGE
        kAdd,            ///< -a IMAGE PATH... [-C DIR]
        kDelete,         ///< -d IMAGE NAME...
        kRename,         ///< -r IMAGE OLD NEW
        kMakeDirectory,  ///< -m IMAGE DIR
        kNew,            ///< -n IMAGE DENSITY FORMAT [-B DIR]
        kPrint,          ///< -p IMAGE NAME
        kFix,            ///< --fix IMAGE
        kMenu,           ///< --menu IMAGE
    };
    Mode mode = Mode::kList;
    bool force = false;       ///< -f: replace existing files (-x, -a) or images (-n)
    bool lowerCase = false;   ///< -l: lower-case host names
    bool autoRepair = false;  ///< -autorepair: repair known image damage without asking
    bool menu = false;        ///< --menu: the disk boots into a menu of its programs
    std::string image;
    std::string directory;  ///< -x: where to extract; empty = the image's stem
    std::string mask;       ///< -x: only files whose Atari name matches
    /// The operands after IMAGE: -a host paths, -d names, -r OLD and NEW,
    /// -m the directory, -n density and format, -p the name.
    std::vector<std::string> names;
    std::string into;        ///< -a -C: the Atari directory to add into; empty = main
    std::string bootFolder;  ///< -n -B: the folder with BOOTCODE, DOS.SYS, DUP.SYS
    /// -P N: partition N (from 1, as listed) of a partitioned hard disk
    /// (APT); 0 for a floppy image.
    unsigned partition = 0;
};

enum class ParseResult { kRun, kHelp, kVersion, kError };

/// Parses argv[1..]; on kError `error` says what is wrong.
ParseResult parseOptions(const std::vector<std::string>& args, Options& options,
                         std::string& error);

/// The --help text.
const char* usageText();

}  // namespace unpak
