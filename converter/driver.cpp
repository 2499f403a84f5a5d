/*
 * Runs the converter from the command line: arguments become settings, and each input file is
 * loaded, copied into a disk of the output format and saved. The input format is found by trying
 * the loaders in a fixed order until one accepts the file or reports it as recognised but broken.
 * ConvertLoaded does the steps for one file, ConvertFile adds the guard against exhausted memory,
 * and RunImorph chooses between one file and a batch. Messages go through the Console passed in,
 * so the same code runs on a terminal or on a console in memory. Success or failure travels up as
 * a bool and becomes the exit status.
 */
#include "driver.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "diskimage/apt.h"
#include "hostfile/host_file.h"

#ifndef IMORPH_VERSION
// A build that sets its own value must give a string literal, because ParseOptions joins it to its
// neighbours at compile time.
#define IMORPH_VERSION "unknown"
#endif

namespace {

// A new action needs an entry in kOptionNames, a case in the switch of ParseOptions and a line in
// kUsage. The help text is not made from the table.
enum class Action {
    kHelp,
    kVerbose,
    kFormat,
    kBatch,
    kStopOnError,
    kOverwrite,
    kAutoRepair,
    kNoRepair,
    kTestOnly,
    kClassic,
};

struct OptionName {
    const char* name;
    Action action;
    int format;  ///< for kFormat
};

// Names stand without their leading "-" or "/" and are compared whole and case by case, so "a" and
// "atr" need an entry each. The number is read only for kFormat.
const OptionName kOptionNames[] = {
    {"help", Action::kHelp, 0},
    {"?", Action::kHelp, 0},
    {"v", Action::kVerbose, 0},
    {"atr", Action::kFormat, kFormatAtr},
    {"a", Action::kFormat, kFormatAtr},
    {"di", Action::kFormat, kFormatDi},
    {"xfd", Action::kFormat, kFormatXfd},
    {"x", Action::kFormat, kFormatXfd},
    {"scp", Action::kFormat, kFormatScp},
    {"s", Action::kFormat, kFormatScp},
    {"dcm", Action::kFormat, kFormatDcm},
    {"d", Action::kFormat, kFormatDcm},
    {"batch", Action::kBatch, 0},
    {"batchmode", Action::kBatch, 0},
    {"b", Action::kBatch, 0},
    {"errstop", Action::kStopOnError, 0},
    {"over", Action::kOverwrite, 0},
    {"overwrite", Action::kOverwrite, 0},
    {"autorepair", Action::kAutoRepair, 0},
    {"norepair", Action::kNoRepair, 0},
    {"test", Action::kTestOnly, 0},
    {"classic", Action::kClassic, 0},
};

const char kUsage[] =
    "Imorph v1.07\n"
    "Converts between XFD-SCP-ATR-DCM-DI formats.\n"
    "\n"
    "Usage:  Imorph [options] sourcefile [destfile]\n"
    "-help         -this help\n"
    "-v            -verbose output\n"
    "-atr          -output is ATR\n"
    "-di           -output is DI\n"
    "-xfd          -output is XFD\n"
    "-scp          -output is SCP\n"
    "-dcm          -output is DCM\n"
    "-batch        -batch mode\n"
    "-errstop      -in batchmode stop on first error\n"
    "-over         -turns on file overwriting\n"
    "-autorepair   -auto repair mode\n"
    "-norepair     -don't repair\n"
    "-test         -only test input files\n"
    "-classic      -force to create 'classic' disk formats\n";

// Options begin with "-" or "/". An argument that starts with "/" and holds
// another "/" is an absolute path, not an option.
bool IsOption(const char* arg) {
    // "/atr" has no second slash and is an option, while "/tmp/a.atr" is a file name. A lone "-"
    // is an option with an empty name, which matches no entry and is reported as an invalid
    // switch.
    if (arg[0] == '-') return true;
    return arg[0] == '/' && std::strchr(arg + 1, '/') == nullptr;
}

}  // namespace

void PrintUsage(Console& console) {
    console.Print(kUsage);
}

// Returns false when the run should end at once, for help, version or a bad switch; the arguments
// after that point are not looked at. The two "shown" flags let RunImorph tell a status of 0 from
// a status of 1. File names and options may be mixed, and of several output formats the last one
// counts.
bool ParseOptions(int argc, const char* const* argv, ConverterSettings& settings,
                  Console& console) {
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (!IsOption(arg)) {
            settings.files.emplace_back(arg);
            continue;
        }
        // The names Linux users try first, beside the program's own.
        if (std::strcmp(arg, "--version") == 0) {
            console.Print("imorph " IMORPH_VERSION "\n");
            settings.versionShown = true;
            return false;
        }
        const OptionName* option = nullptr;
        // The GNU names of the help end the run with status 0, as Linux
        // tools do; the program's own -help and -? keep status 1.
        if (std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0) {
            // These names are tested apart from the table: "--help" without its first character is
            // "-help", which has no entry there, and neither has "h".
            PrintUsage(console);
            settings.gnuHelpShown = true;
            return false;
        }
        for (const auto& candidate : kOptionNames)
            if (std::strcmp(arg + 1, candidate.name) == 0) option = &candidate;
        if (!option) {
            console.Printf("Invalid switch: %s\n", arg);
            return false;
        }
        switch (option->action) {
            case Action::kHelp:
                PrintUsage(console);
                return false;
            case Action::kVerbose:
                settings.verbose = true;
                break;
            case Action::kFormat:
                settings.outputFormat = option->format;
                break;
            case Action::kBatch:
                settings.batch = true;
                break;
            case Action::kStopOnError:
                settings.stopOnError = true;
                break;
            case Action::kOverwrite:
                settings.overwrite = true;
                break;
            case Action::kAutoRepair:
                settings.autoRepair = true;
                break;
            case Action::kNoRepair:
                settings.repair = false;
                break;
            case Action::kTestOnly:
                settings.testOnly = true;
                break;
            case Action::kClassic:
                settings.classic = true;
                break;
        }
    }
    return true;
}

// The order of ProbeOrder matters, because the first loader that accepts the file decides its
// format. Each try uses a new disk, so nothing from a failed loader reaches the next one. If all
// of them pass, the result goes back as it was created.
LoadedInput ProbeFormats(const std::string& source, bool repair, bool autoRepair,
                         Console& console) {
    LoadedInput result;
    for (int format : ProbeOrder()) {
        std::unique_ptr<ADisk> disk = CreateDisk(format);
        if (!disk) continue;
        disk->SetConsole(&console);
        if (disk->Load(source.c_str(), repair, autoRepair)) {
            result.verdict = LoadedInput::kLoaded;
            result.disk = std::move(disk);
            result.format = format;
            return result;
        }
        // A hard failure means the file was recognised but cannot be used, so no later format gets
        // a chance to misread it. The message is copied into the result because the disk that
        // holds it ends with this round of the loop.
        if (IsHardFailure(disk->FailureCode())) {
            result.verdict = LoadedInput::kBroken;
            result.format = format;
            result.message = disk->Message();
            return result;
        }
    }
    return result;
}

LoadedInput ProbeFormatsWithoutQuestions(const std::string& source, bool autoRepair,
                                         Console& console) {
    NoQuestionsConsole quiet(console);
    // Repair is passed as true so that a loader still comes to the point of asking; the console
    // then turns the question away and remembers it.
    LoadedInput result = ProbeFormats(source, true, autoRepair, quiet);
    // A refused question counts only if the file ended as broken. If one format was refused its
    // question and another one loaded the file, nothing was lost by not asking.
    result.repairDeclined = result.verdict == LoadedInput::kBroken && quiet.Declined();
    return result;
}

LoadedInput LoadAnyFormat(const std::string& source, const ConverterSettings& settings,
                          Console& console) {
    // A hard disk is no floppy image, even where its length fits one.
    if (diskimage::apt::fileLooksLikeApt(source)) {
        console.Printf(
            "'%s' is a partitioned hard disk (APT), not a floppy image: unpak lists, extracts "
            "and changes the files of its partitions (unpak -P N), unpakfs mounts them.\n",
            source.c_str());
        return LoadedInput();
    }
    // The failure is printed here, so callers need only look at the verdict and must not report it
    // a second time.
    LoadedInput result = ProbeFormats(source, settings.repair, settings.autoRepair, console);
    if (result.verdict == LoadedInput::kBroken) {
        console.Printf("Input file '%s' (%s)\n", source.c_str(), FormatName(result.format));
        console.Printf("Load failed because:\n%s\n", result.message.c_str());
    } else if (result.verdict == LoadedInput::kUnknownFormat) {
        console.Printf("Unable to determine format of disk image '%s'!\n", source.c_str());
    }
    return result;
}

namespace {

bool ConvertLoaded(const std::string& source, const std::string& destination,
                   const ConverterSettings& settings, Console& console) {
    LoadedInput input = LoadAnyFormat(source, settings, console);
    if (input.verdict != LoadedInput::kLoaded) return false;
    console.Printf("Input file '%s' (%s)\n", source.c_str(), FormatName(input.format));
    // The reference points into the input disk, which lives until the function returns and is not
    // changed by the copy.
    const DiskGeometry& geometry = input.disk->Geometry();
    if (settings.verbose) {
        console.Printf("Sides: %d\n", geometry.sides);
        console.Printf("Tracks: %d\n", geometry.tracks);
        console.Printf("SecPerTrack: %d\n", geometry.sectorsPerTrack);
        console.Printf("BytesPerSec: %d\n", geometry.bytesPerSector);
        console.Printf("Sectors: %d\n", geometry.sectors);
    }
    // A test run stops before an output disk exists, so it writes no file, whatever destination
    // was given.
    if (settings.testOnly) {
        console.Print("File loaded OK.\n");
        return true;
    }
    std::unique_ptr<ADisk> output = CreateDisk(settings.outputFormat);
    if (!output) {
        console.PrintError("Can't create such image!\n");
        return false;
    }
    output->SetConsole(&console);
    // With the classic setting, 700 sectors of 128 bytes get a target of 40 x 18 = 720, and Copy
    // leaves the 20 added sectors zero. Without it the target is the input's own geometry.
    DiskGeometry target =
        settings.classic ? ClassicGeometry(geometry.sectors, geometry.bytesPerSector) : geometry;
    // A copy that cannot get its memory ends the file here: nothing is saved.
    if (!output->Copy(*input.disk, &target)) {
        console.Printf("Error! %s\n", output->Message());
        return false;
    }
    // Must come before Save, which writes the header. Copy moves only geometry and sector data, so
    // header details have to be taken over separately.
    output->KeepHeaderOf(*input.disk);
    console.Printf("Output file '%s' (%s)\n", destination.c_str(),
                   FormatName(settings.outputFormat));
    if (!output->Save(destination.c_str(), settings.overwrite)) {
        console.Printf("Error! %s\n", output->Message());
        return false;
    }
    return true;
}

}  // namespace

bool ConvertFile(const std::string& source, const std::string& destination,
                 const ConverterSettings& settings, Console& console) {
    // The images catch their own shortage of memory; this is for the little
    // that the conversion itself needs besides.
    try {
        return ConvertLoaded(source, destination, settings, console);
    } catch (const std::bad_alloc&) {
        console.Printf("Error! %s\n", kNoMemoryMessage);
        return false;
    }
}

std::string MakeOutputName(const std::string& source, const char* extension) {
    // The directory is cut off first, so that a dot in it is not taken for the start of an
    // extension: "a.b/disk" gives "disk". The output therefore lands in the current directory, not
    // beside the source.
    std::string::size_type slash = source.rfind('/');
    std::string name = slash == std::string::npos ? source : source.substr(slash + 1);
    std::string::size_type dot = name.rfind('.');
    // Only the last extension goes: "game.v1.atr" with "xfd" becomes "game.v1.xfd". A name such as
    // ".atr" has nothing left and becomes "out.xfd".
    if (dot != std::string::npos) name.erase(dot);
    if (name.empty()) name = "out";
    return name + "." + extension;
}

// Returns 0 for success and 1 for failure. A call without files prints the help and counts as a
// failure, as do the program's own help switches.
int RunImorph(int argc, const char* const* argv, Console& console) {
    ConverterSettings settings;
    if (!ParseOptions(argc, argv, settings, console))
        return settings.versionShown || settings.gnuHelpShown ? 0 : 1;
    if (settings.files.empty()) {
        PrintUsage(console);
        return 1;
    }
    // The banner goes to the error stream, which keeps it apart from the conversion messages on
    // standard output.
    console.PrintError("Imorph v1.07\n");
    const char* extension = FormatExtension(settings.outputFormat);
    bool ok = false;
    if (settings.batch) {
        // In a batch every name is an input and the output names are derived. Outside a batch the
        // second name is the destination, and names after it are not used.
        for (const std::string& source : settings.files) {
            ok = ConvertFile(source, MakeOutputName(source, extension), settings, console);
            console.Print("\n");
            // Without the stop setting a failed file does not keep the rest from being converted.
            if (!ok && settings.stopOnError) break;
        }
    } else {
        const std::string& source = settings.files[0];
        std::string destination =
            settings.files.size() > 1 ? settings.files[1] : MakeOutputName(source, extension);
        ok = ConvertFile(source, destination, settings, console);
    }
    if (ok && !settings.testOnly) console.Print("Done.\n");
    return ok ? 0 : 1;
}

int RunImorphProcess(int argc, const char* const* argv) {
    // The process console writes straight to the file descriptors. With stdio unbuffered too, text
    // printed through either way keeps its order.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    const int status = RunImorph(argc, argv, ProcessConsole());
    // Lost output can be judged only after the run, since the flag is set by the failing write
    // itself. It is passed on with the status so that both can shape the exit code.
    return hostfile::exitStatus("imorph", status, ProcessOutputLost());
}
