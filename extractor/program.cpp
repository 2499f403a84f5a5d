/*
 * Picks the action from the first argument and turns its outcome into text and an exit status. The
 * action functions receive the whole argument list, option included, and check its length
 * themselves. Everything is printed to `out` except the cause of a failed extraction, which goes
 * to `err`.
 */
#include "program.h"

#include "extract.h"
#include "make_image.h"
#include "reference_boot.h"

namespace unboxkit {

namespace {

// Adjacent string literals are joined at compile time, so UNBOXKIT_VERSION has to be defined as a
// quoted string.
constexpr const char* kVersion = "unboxkit " UNBOXKIT_VERSION;
constexpr const char* kBanner =
    "unboxkit " UNBOXKIT_VERSION " - takes the file out of a single-file boot ATR image";
constexpr const char* kUsage = "usage: unboxkit atrname.atr file\n";
constexpr const char* kMakeUsage = "usage: unboxkit -c file image.atr\n";
constexpr const char* kHelp =
    "usage: unboxkit atrname.atr file\n"
    "       unboxkit -c file image.atr\n"
    "\n"
    "  atrname.atr file    take the file out of a single-file boot image\n"
    "                      (ATR, XFD, SCP, DCM or DI; the cause of a failure\n"
    "                      goes to standard error)\n"
    "  -c file image.atr   make a single-file boot image of the binary-load file:\n"
    "                      single density when the file fits (91,776 bytes),\n"
    "                      enhanced density up to 132,736 bytes; an image name\n"
    "                      ending in .xfd gives an XFD image\n"
    "  -h, --help          this help\n"
    "  --version           the program's version\n"
    "\n"
    "Options count only as the first argument: a file named -h is ./-h.\n"
    "UNBOXKIT_BOOT names the boot sectors of another image maker to extract from.\n";

int makeImage(const std::vector<std::string>& args, std::ostream& out) {
    // The option itself is still args[0], so a complete call has three arguments.
    if (args.size() != 3) {
        out << kMakeUsage << "\n";
        return 1;
    }
    MakeImageResult result = makeImageFile(args[1], args[2]);
    out << result.message << "\n\n";
    return result.ok ? 0 : 1;
}

int extract(const std::vector<std::string>& args, const char* bootOverride, std::ostream& out,
            std::ostream& err) {
    // An unknown option also ends up here: alone it gets the usage line, while with a second
    // argument it is taken as an image name.
    if (args.size() != 2) {
        out << kUsage << "\n";
        return 1;
    }
    // Loaded before the image is touched, so an unusable override stops the run before any output
    // is created.
    ReferenceLoad reference = loadReference(bootOverride);
    if (!reference.ok) {
        out << reference.error << "\n\n";
        return 1;
    }
    ExtractResult result = extractFile(args[0], args[1], reference.bootArea);
    if (result.ok()) {
        out << "No errors, " << args[1] << " extracted successfully (" << result.length
            << " bytes)\n\n";
    } else {
        out << "Error encountered in extracting\n\n";
        // Flushed so that the general message appears before its cause when both streams share a
        // terminal.
        out.flush();
        err << "unboxkit: " << failureCause(result, args[0], args[1]) << "\n";
    }
    return result.ok() ? 0 : 1;
}

}  // namespace

int runProgram(const std::vector<std::string>& args, const char* bootOverride, std::ostream& out,
               std::ostream& err) {
    // An empty command line matches no option and goes on to extract, which prints the usage and
    // gives 1.
    const std::string first = args.empty() ? "" : args[0];
    if (first == "--version") {
        out << kVersion << "\n";
        out.flush();
        return 0;
    }
    // The banner comes first on every other run, whatever follows.
    out << kBanner << "\n";
    int status = 0;
    if (first == "-h" || first == "--help") {
        out << kHelp;
    } else if (first == "-c") {
        status = makeImage(args, out);
    } else {
        status = extract(args, bootOverride, out, err);
    }
    out.flush();
    return status;
}

}  // namespace unboxkit
