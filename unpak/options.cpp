/*
 * Turns the argument list into an Options record in two steps. First the loop in parseOptions()
 * sorts the arguments into flags, flag values and operands, remembering the command flag as a row
 * of kModes. After the loop the mode is settled, the operand count is checked against that row,
 * the operands are handed to their fields, and flags that do not fit the mode are refused. Those
 * checks come last because flags may stand in any order, before or after the command they belong
 * to.
 */
#include "options.h"

#include "diskimage/apt.h"

namespace unpak {

// The text is one literal with static lifetime, so callers free nothing. It is kept apart from
// kModes and parseOptions(): a new flag or operand limit has to be entered in both places.
const char* usageText() {
    return "Usage: unpak [options] IMAGE                  list the files\n"
           "       unpak -x [options] IMAGE [DIR] [MASK]   extract the files\n"
           "       unpak -c [options] IMAGE               check the file system\n"
           "       unpak -p [options] IMAGE NAME          a file's bytes to standard output\n"
           "       unpak -a [options] IMAGE PATH... [-C DIR]  add host files\n"
           "       unpak -d [options] IMAGE NAME...       delete files and empty directories\n"
           "       unpak -r [options] IMAGE OLD NEW       rename a file or directory\n"
           "       unpak -m [options] IMAGE DIR           make a directory\n"
           "       unpak -n [options] IMAGE DENSITY FORMAT [-B DIR | --menu]  make a blank disk\n"
           "       unpak --menu [options] IMAGE          boot into a menu of its programs\n"
           "       unpak --fix [options] IMAGE            mend the allocation\n"
           "       unpak --version\n"
           "       unpak [options] HARDDISK               list the partitions\n"
           "       unpak -P N [command] [options] HARDDISK ...  a command on partition N\n"
           "\n"
           "Reads and changes DOS 2.0S, DOS 2.5, DOS 3, MYDOS and SpartaDOS file systems\n"
           "and reads DOS 1 ones on ATR, XFD, SCP, DCM and DI images. NAME, OLD and DIR\n"
           "are paths as the listing shows them (GAMES/ARCADE/PAC.COM), letters in\n"
           "either case.\n"
           "\n"
           "  -x           extract into DIR (default: a directory named after the\n"
           "               image, without its extension); SpartaDOS and MYDOS\n"
           "               directories become directories, SpartaDOS dates\n"
           "               modification times\n"
           "  MASK         extract only files whose Atari name matches (* and ?)\n"
           "  -c           check the file system: one line per problem\n"
           "  -p           write the bytes of the file NAME to standard output\n"
           "  -a           add the host files PATH (directories with what they hold,\n"
           "               on MYDOS and SpartaDOS) under 8.3 names as treepak gives\n"
           "               them; symbolic links are not followed\n"
           "  -C DIR       with -a: add into the Atari directory DIR, not the main one\n"
           "  -d           delete the files NAME (the last name may be a mask with *\n"
           "               and ?) and empty directories\n"
           "  -r           give OLD the name NEW (a name, not a path) in its directory\n"
           "  -m           make the directory DIR (MYDOS, SpartaDOS)\n"
           "  -n           write a blank disk IMAGE, its container from the extension\n"
           "               (.atr .xfd .scp .dcm .di); DENSITY one of S (single),\n"
           "               M (medium), D (double), Q (quad), 7 (720 KB), 1 (1.44 MB),\n"
           "               H (16 MB); FORMAT one of D (DOS 2.5), M (MYDOS),\n"
           "               S (SpartaDOS 3.3a), X (SpartaDOS X), B (BeWe DOS),\n"
           "               3 (DOS 3, on S and M)\n"
           "  -B DIR       with -n: bootable, with BOOTCODE, DOS.SYS and DUP.SYS from DIR\n"
           "  --menu       DOS 2.5 and MYDOS: the disk boots into a menu of the programs\n"
           "               on it (MENU.SYS and the boot sectors); with -n a blank menu\n"
           "               disk; alone it changes IMAGE, refused when IMAGE boots a DOS\n"
           "               now unless -f is given\n"
           "  --fix        rebuild the free map and free counts from the files and\n"
           "               directories, one line per change; refused, naming the\n"
           "               files, when chains cross, loop or leave the disk\n"
           "  -f           -x: replace host files that exist; -a: replace Atari files\n"
           "               of the same name; -n: replace an existing IMAGE; --menu:\n"
           "               replace the boot sectors of a DOS\n"
           "  -l           with -x: lower-case host file names\n"
           "  -autorepair  repair known image damage without asking\n"
           "  -P N, --partition N\n"
           "               work on partition N (its place in the partition list, not\n"
           "               its drive) of a partitioned hard disk (APT) HARDDISK: a raw\n"
           "               image (.img, .hdd, .bin) whose first block or MBR says APT;\n"
           "               every command above works on it as on a floppy image\n"
           "  -h, --help   this text\n"
           "  --version    the version of unpak\n"
           "\n"
           "A change is written to a new file beside IMAGE, in IMAGE's own format,\n"
           "which then replaces it; on any error IMAGE stays as it was. An image\n"
           "whose file system has problems in its allocation is not changed (see\n"
           "unpak -c, and --fix); a name no DOS writes can be renamed or its file\n"
           "deleted. A read-only IMAGE (no write permission for the user, or no\n"
           "write bit at all, for root too) is not changed.\n"
           "\n"
           "Exit status: 0 on success; 1 when a file could not be read whole, -c\n"
           "found a problem, a change was refused, or the options are wrong.\n";
}

namespace {

// One command flag with the mode it selects and the operand counts parseOptions() accepts for it.
struct ModeFlag {
    const char* flag;
    Options::Mode mode;
    std::size_t fewest, most;  ///< operands including IMAGE
};

// The largest size_t, so the test for too many operands can never succeed for -a and -d.
constexpr std::size_t kAny = static_cast<std::size_t>(-1);

// Counts include IMAGE: -r takes exactly 3 (IMAGE OLD NEW), -x from 1 to 3. --menu has no row
// because it may be combined with -n, while two different rows are refused.
constexpr ModeFlag kModes[] = {
    {"-x", Options::Mode::kExtract, 1, 3}, {"-c", Options::Mode::kCheck, 1, 1},
    {"-a", Options::Mode::kAdd, 2, kAny},  {"-d", Options::Mode::kDelete, 2, kAny},
    {"-r", Options::Mode::kRename, 3, 3},  {"-m", Options::Mode::kMakeDirectory, 2, 2},
    {"-n", Options::Mode::kNew, 3, 3},     {"-p", Options::Mode::kPrint, 2, 2},
    {"--fix", Options::Mode::kFix, 1, 1},
};

// Returns a pointer into kModes, which lets the caller compare two flags by address; null means
// arg is no command flag.
const ModeFlag* modeFlag(const std::string& arg) {
    for (const ModeFlag& m : kModes)
        if (arg == m.flag) return &m;
    return nullptr;
}

}  // namespace

// Fields are written as their flags are met and nothing is reset, so options should come in with
// its defaults and may be half filled on kError. The first deciding argument wins: "-h --bogus"
// gives help, "--bogus -h" an error.
ParseResult parseOptions(const std::vector<std::string>& args, Options& options,
                         std::string& error) {
    std::vector<std::string> operands;
    const ModeFlag* mode = nullptr;
    bool endOfOptions = false;
    // Whether -C or -B was given is kept apart from its value, so that an empty directory argument
    // still counts as given in the checks below.
    bool intoSet = false, bootSet = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone "-" and the empty string are operands too, being shorter than two characters.
        // After "--" everything is, which lets an image or name begin with a dash.
        if (endOfOptions || arg.size() < 2 || arg[0] != '-') {
            operands.push_back(arg);
            continue;
        }
        if (arg == "--") {
            endOfOptions = true;
        } else if (arg == "-h" || arg == "--help") {
            return ParseResult::kHelp;
        } else if (arg == "--version") {
            return ParseResult::kVersion;
        } else if (arg == "-autorepair") {
            options.autoRepair = true;
        } else if (const ModeFlag* m = modeFlag(arg)) {
            // The same flag twice is accepted; only a different row conflicts.
            if (mode && mode != m) {
                error = std::string(mode->flag) + " and " + m->flag + " cannot be combined";
                return ParseResult::kError;
            }
            mode = m;
        } else if (arg == "-C" || arg == "-B") {
            // The next argument is taken as the directory whatever it looks like, even "-f"; when
            // repeated, the last one stands.
            if (i + 1 >= args.size()) {
                error = arg + " needs a directory (see unpak --help)";
                return ParseResult::kError;
            }
            (arg == "-C" ? options.into : options.bootFolder) = args[++i];
            (arg == "-C" ? intoSet : bootSet) = true;
        } else if (arg == "-P" || arg == "--partition" || arg.rfind("--partition=", 0) == 0) {
            std::string number;
            // "--partition" has 11 characters, so in "--partition=3" the "=" is at index 11 and
            // the number starts at 12. The other spellings take the next argument; when there is
            // none, number stays empty.
            if (arg.size() > 11 && arg[11] == '=') {
                number = arg.substr(12);
            } else if (i + 1 < args.size()) {
                number = args[++i];
            }
            options.partition = diskimage::apt::partitionNumber(number);
            // 0 stands for no partition in Options, so it cannot be accepted as a number.
            if (options.partition == 0) {
                error = "-P needs a partition number from 1 (see unpak --help)";
                return ParseResult::kError;
            }
        } else if (arg == "--menu") {
            options.menu = true;
        } else if (arg == "-f") {
            options.force = true;
        } else if (arg == "-l") {
            options.lowerCase = true;
        } else {
            error = "unknown option '" + arg + "' (see unpak --help)";
            return ParseResult::kError;
        }
    }
    // Without a command flag the default kList stays, unless --menu changes it below.
    if (mode) options.mode = mode->mode;
    // --menu alone is a change of its own; with -n it makes the blank disk a menu disk.
    if (options.menu && !mode) options.mode = Options::Mode::kMenu;
    if (options.menu && mode && mode->mode != Options::Mode::kNew) {
        error = std::string("--menu goes with -n or stands alone, not with ") + mode->flag;
        return ParseResult::kError;
    }
    // The listing and --menu alone have no row and take IMAGE only.
    const std::size_t fewest = mode ? mode->fewest : 1;
    const std::size_t most = mode ? mode->most : 1;
    if (operands.empty()) {
        error = "no image given (see unpak --help)";
        return ParseResult::kError;
    }
    // Here mode cannot be null: without one, fewest is 1 and the empty list was refused above. "-r
    // A.ATR OLD" ends here with 2 operands of 3.
    if (operands.size() < fewest) {
        error = std::string("too few arguments for ") + mode->flag + " (see unpak --help)";
        return ParseResult::kError;
    }
    if (operands.size() > most) {
        error = "too many arguments (see unpak --help)";
        return ParseResult::kError;
    }
    options.image = operands[0];
    // DIR comes before MASK, so a mask can be given only after a directory: a single operand after
    // IMAGE sets directory, even one like "*.COM".
    if (options.mode == Options::Mode::kExtract) {
        if (operands.size() > 1) options.directory = operands[1];
        if (operands.size() > 2) options.mask = operands[2];
    } else {
        // Empty for the modes that take IMAGE alone, such as -c, --fix and the listing.
        options.names.assign(operands.begin() + 1, operands.end());
    }
    const Options::Mode m = options.mode;
    const bool forceFits =
        m == Options::Mode::kExtract || m == Options::Mode::kAdd || m == Options::Mode::kNew ||
        m == Options::Mode::kMenu;
    // With no command flag the mode is kList here, as kMenu was accepted above; hence the words in
    // the message.
    if (options.force && !forceFits) {
        error = std::string("-f belongs to -x, -a, -n and --menu, not to ") +
                (mode ? mode->flag : "the listing");
        return ParseResult::kError;
    }
    if (options.lowerCase && m != Options::Mode::kExtract) {
        error = "-l belongs to -x";
        return ParseResult::kError;
    }
    if (intoSet && m != Options::Mode::kAdd) {
        error = "-C belongs to -a";
        return ParseResult::kError;
    }
    if (bootSet && m != Options::Mode::kNew) {
        error = "-B belongs to -n";
        return ParseResult::kError;
    }
    // Reached with bootSet only for -n, as any other mode was refused just above.
    if (bootSet && options.menu) {
        error = "-B and --menu cannot be combined: a menu disk boots no DOS";
        return ParseResult::kError;
    }
    // With options at its defaults, partition is 0 unless -P was given, for the loop refuses 0.
    if (options.partition != 0 && m == Options::Mode::kNew) {
        error = "-P belongs to the commands on an existing image, not to -n";
        return ParseResult::kError;
    }
    return ParseResult::kRun;
}

}  // namespace unpak
