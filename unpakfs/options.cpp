/*
 * Turns the command line of unpakfs into an Options record and holds the help and version texts.
 * parseOptions walks the arguments once, sets switches as it meets them, collects everything else
 * as operands and hands each -o list to addMountOptions. That splits the list at its commas, keeps
 * the options meant for unpakfs and queues the unknown ones in mountOptions. Failures come back as
 * a text in the caller's error string, which must be empty at the start because one step reads it
 * to tell success from failure.
 */
#include "options.h"

#include <cerrno>
#include <cstdlib>
#include <optional>

#include "diskimage/apt.h"

namespace unpakfs {

// The text is a string literal, so the pointer stays good for the whole run and the caller must
// not free it.
const char* usageText() {
    return "Usage: unpakfs IMAGE MOUNTPOINT [-o OPTIONS] [-f]\n"
           "\n"
           "Mounts the DOS 2.0S, DOS 2.5, MYDOS or SpartaDOS file system of an ATR,\n"
           "XFD, SCP, DCM or DI image as a directory, for reading and writing. The\n"
           "image is written back whole, in its own format, within a second of the\n"
           "last change, on fsync and when unmounted (fusermount3 -u MOUNTPOINT).\n"
           "\n"
           "  -o OPTIONS     mount options, separated by commas:\n"
           "                   ro            mount read-only\n"
           "                   autorepair    repair a damaged image as imorph -a does\n"
           "                   partition=N   of a partitioned hard disk (APT), mount\n"
           "                                 partition N alone (its place as unpak\n"
           "                                 lists them)\n"
           "                   strictnames   refuse a name the DOS cannot hold instead\n"
           "                                 of storing it under an 8.3 name\n"
           "                   uid=N, gid=N  the owner and group the files show\n"
           "                   umask=M       the permission bits (octal) taken away\n"
           "                                 from files and directories\n"
           "                   fmask=M       from files only (default 0133)\n"
           "                   dmask=M       from directories only (default 0022)\n"
           "                 the others (allow_other, ...) go to FUSE\n"
           "  -f             stay in the foreground\n"
           "  -d             stay in the foreground and trace every FUSE request\n"
           "  -h, --help     this text\n"
           "  -V, --version  the version\n"
           "\n"
           "A partitioned hard disk (APT: a raw image whose first block or MBR says\n"
           "so) shows each partition with a file system as a folder named from its\n"
           "number and name (1-SPARTA512); a change is written into the image's\n"
           "blocks in place, through a journal beside it (IMAGE-journal), so that a\n"
           "crash leaves each partition as it was before or after the change.\n"
           "\n"
           "Exit status: 0 when the image was mounted and, once unmounted, every\n"
           "change was written back; 1 otherwise.\n";
}

std::string versionText() {
    // UNPAKFS_VERSION has to expand to a string, since it is appended to one; a bare number would
    // not compile.
    return std::string("unpakfs ") + UNPAKFS_VERSION + "\n";
}

namespace {

/// Splits "a,b\,c" at the commas that no backslash escapes; the escapes stay.
std::vector<std::string> splitOptions(const std::string& list) {
    // Starting with one empty part keeps back() valid from the first character, and an empty list
    // yields one empty part, which addMountOptions skips.
    std::vector<std::string> parts(1);
    for (std::size_t i = 0; i < list.size(); ++i) {
        // The backslash and the character after it are copied as a pair, so in "a\\,b" the two
        // backslashes belong together and the comma still splits. A backslash at the very end has
        // no partner and is copied as an ordinary character.
        if (list[i] == '\\' && i + 1 < list.size()) {
            parts.back() += list.substr(i, 2);
            ++i;
        } else if (list[i] == ',') {
            parts.emplace_back();
        } else {
            parts.back() += list[i];
        }
    }
    return parts;
}

/// The number after "name=" of `option`, when it is one of base `base` up to `limit`.
std::optional<unsigned long> optionNumber(const std::string& option, int base,
                                          unsigned long limit) {
    const std::string text = option.substr(option.find('=') + 1);
    // strtoul by itself would take leading blanks, a sign or trailing letters, so only digits of
    // the base may pass: "-1", "12x" and, in octal, "8" are refused here.
    if (text.empty() ||
        text.find_first_not_of(base == 8 ? "01234567" : "0123456789") != std::string::npos)
        return std::nullopt;
    // strtoul reports overflow through errno but does not clear it on success, so a value left by
    // an earlier call would make a good number look bad.
    errno = 0;
    const unsigned long value = std::strtoul(text.c_str(), nullptr, base);
    if (errno != 0 || value > limit) return std::nullopt;
    return value;
}

/// uid=, gid=, umask=, fmask=, dmask=: true when `option` is one of them,
/// with `error` set when its value is not a number it takes.
bool ownershipOption(const std::string& option, Ownership& ownership, std::string& error) {
    const std::string name = option.substr(0, option.find('='));
    // Without a '=' the name is the whole option. A bare "uid" is therefore not taken here and
    // ends up among the options passed on.
    if (name == option) return false;
    const bool id = name == "uid" || name == "gid";
    if (!id && name != "umask" && name != "fmask" && name != "dmask") return false;
    // The limit for ids stops one short of 0xFFFFFFFF, which as a uid_t or gid_t is -1, the value
    // chown reads as "leave unchanged". The masks are octal, so 0777 passes and 1000 is refused.
    const std::optional<unsigned long> value =
        id ? optionNumber(option, 10, 0xFFFFFFFEul) : optionNumber(option, 8, 0777);
    if (!value) {
        error = "the option '" + option + "' needs " +
                (id ? "a number" : "an octal mode of up to 0777");
        return true;
    }
    if (name == "uid") ownership.uid = static_cast<uid_t>(*value);
    if (name == "gid") ownership.gid = static_cast<gid_t>(*value);
    // umask sets both masks, so the order counts: "umask=022,fmask=0133" ends with 0133 for files
    // and 022 for directories, while the reverse order leaves 022 for both.
    if (name == "umask" || name == "fmask") ownership.fileMask = static_cast<mode_t>(*value);
    if (name == "umask" || name == "dmask") ownership.directoryMask = static_cast<mode_t>(*value);
    return true;
}

// Options are applied as they are met, so of "ro,rw" the last wins, and a list that fails midway
// leaves the earlier ones set.
bool addMountOptions(const std::string& list, Options& options, std::string& error) {
    for (const std::string& option : splitOptions(list)) {
        if (option.empty()) continue;
        if (option == "ro") {
            options.readOnly = true;
        } else if (option == "rw") {
            options.readOnly = false;
        } else if (option == "strictnames") {
            options.strictNames = true;
        } else if (option == "autorepair") {
            options.autoRepair = true;
        } else if (option.rfind("partition=", 0) == 0) {
            const std::string number = option.substr(10);
            options.partition = diskimage::apt::partitionNumber(number);
            // Zero is the answer for text that is no partition number, so it can't also name a
            // partition.
            if (options.partition == 0) {
                error = "partition= needs a partition number from 1 (see unpakfs --help)";
                return false;
            }
        } else if (ownershipOption(option, options.ownership, error)) {
            // ownershipOption returns true for a bad value too; only the error text tells the two
            // apart.
            if (!error.empty()) return false;
        } else if (option.rfind("fsname=", 0) == 0 || option.rfind("subtype=", 0) == 0) {
            error = "the option '" + option + "' is set by unpakfs itself";
            return false;
        } else {
            // Kept with its backslashes, so an escaped comma is still escaped for whoever reads
            // the list next.
            options.mountOptions.push_back(option);
        }
    }
    return true;
}

}  // namespace

ParseResult parseOptions(const std::vector<std::string>& args, Options& options,
                         std::string& error) {
    std::vector<std::string> operands;
    bool endOfOptions = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone "-" is too short to be an option and counts as an operand, as does everything
        // after "--".
        if (endOfOptions || arg.size() < 2 || arg[0] != '-') {
            operands.push_back(arg);
        } else if (arg == "--") {
            endOfOptions = true;
        } else if (arg == "-h" || arg == "--help") {
            // Returns at once, so later arguments go unchecked and no operands are needed; a
            // mistake earlier on the line is still reported first.
            return ParseResult::kHelp;
        } else if (arg == "-V" || arg == "--version") {
            return ParseResult::kVersion;
        } else if (arg == "-f") {
            options.foreground = true;
        } else if (arg == "-d") {
            options.foreground = true;
            options.debug = true;
        } else if (arg == "-s") {
            // Requests are always served one at a time; accepted as FUSE programs do.
        } else if (arg == "-o" || (arg.rfind("-o", 0) == 0 && arg.size() > 2)) {
            std::string list = arg.substr(2);
            // Both "-oro" and "-o ro" are taken. In the second form the next argument is the list
            // even if it begins with '-', and the ++i keeps the loop from reading it again.
            if (list.empty()) {
                if (i + 1 == args.size()) {
                    error = "-o needs a list of options (see unpakfs --help)";
                    return ParseResult::kError;
                }
                list = args[++i];
            }
            if (!addMountOptions(list, options, error)) return ParseResult::kError;
        } else {
            error = "unknown option '" + arg + "' (see unpakfs --help)";
            return ParseResult::kError;
        }
    }
    // Operands are counted only after the loop, so options may stand before, between or after the
    // image and the mount point.
    if (operands.size() < 2) {
        error = std::string(operands.empty() ? "no image" : "no mount point") +
                " given (see unpakfs --help)";
        return ParseResult::kError;
    }
    if (operands.size() > 2) {
        error = "too many arguments: '" + operands[2] + "' (see unpakfs --help)";
        return ParseResult::kError;
    }
    options.image = operands[0];
    options.mountPoint = operands[1];
    return ParseResult::kRun;
}

}  // namespace unpakfs
