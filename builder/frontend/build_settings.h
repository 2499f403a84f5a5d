// The settings of one build, handed from the front end to the build options
// step and the builders. Text fields are fixed-width and blank-filled;
// letters are single characters; flags are 1 or 0.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "frontend/fixed_text.h"

constexpr std::size_t kPathFieldWidth = 255;

struct BuildSettings {
    /// Source directory and file mask in DOS form ("C:\GAMES\*.*").
    FixedText<kPathFieldWidth> sourceSpec;
    /// Command-line run: the image file's path as typed. Interactive run:
    /// the destination search path ("D:\ATARI\*.ATR").
    FixedText<kPathFieldWidth> imageTarget;
    char density = 'M';    ///< one of "SMDQ71H"
    char imageKind = 'A';  ///< A ATR, X XFD
    /// Directory that holds the DOS folders ("C:\TREEPAK\").
    FixedText<kPathFieldWidth> dosFilePath;
    char diskFormat = 'D';  ///< one of "DMBOSXY"
    std::uint8_t writeDosFiles = 1;
    std::uint8_t writeDupSys = 1;
    std::uint8_t useSpartaMain = 1;
    /// DOS 2.5 and MYDOS: every image boots into the menu of its programs
    /// (MENU.SYS and the menu's boot sectors) and takes no DOS files.
    std::uint8_t writeMenu = 0;
    char processSubdirs = ' ';  ///< Y or N; blank in an interactive run
    std::uint8_t commandLine = 0;

    /// Command-line run: the answers that an interactive run gives in its
    /// dialogs, as the options choose them.
    struct Answers {
        bool bestFit = false;   ///< MEDIUM's "Put as many files on a disk as possible"
        bool addAtEnd = false;  ///< ADDDISKS answered E: after the images already there
        /// The VOLUME answer; all blanks: the default name.
        FixedText<8> volumeName;
        /// "--main" or "--no-main", the one given last; empty when neither
        /// was. A build without a SpartaDOS main directory names it as
        /// ignored.
        std::string mainOption;
    };
    Answers answers;
};

/// The note of a command-line run whose --volume names no image: only a
/// whole-tree SpartaDOS build has a volume name to ask for.
inline constexpr std::string_view kVolumeIgnored =
    "--volume ignored: it names a whole-tree SpartaDOS image (FORMAT B, S, X or Y, SUBDIRS Y,"
    " a source with subdirectories)";
/// The note of a DOS 2.5 or MYDOS command-line build given --main or
/// --no-main, after the option's name.
inline constexpr std::string_view kMainIgnored =
    " ignored: it names the main directory of a SpartaDOS image (FORMAT B, S, X or Y)";
/// The note of a command-line run whose --add-at-end numbers nothing.
inline constexpr std::string_view kAddAtEndIgnored =
    "--add-at-end ignored: a whole tree goes onto one image, which is not numbered";
