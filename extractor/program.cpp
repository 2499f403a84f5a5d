#include "program.h"

#include "extract.h"
#include "reference_boot.h"

namespace unboxkit {

int runProgram(const std::vector<std::string>& args, const char* bootOverride, std::ostream& out) {
    // The banner comes first on every run, whatever follows.
    out << kBanner << "\n";
    if (args.size() != 2) {
        out << "usage: unboxkit atrname.atr file\n"
            << "\n";
        out.flush();
        return 1;
    }

    ReferenceLoad reference = loadReference(bootOverride);
    if (!reference.ok) {
        out << reference.error << "\n\n";
        out.flush();
        return 1;
    }

    ExtractResult result = extractFile(args[0], args[1], reference.bootArea);
    if (result.ok()) {
        out << "No errors, " << args[1] << " extracted successfully (" << result.length
            << " bytes)\n\n";
    } else {
        out << "Error encountered in extracting\n\n";
    }
    out.flush();
    return result.ok() ? 0 : 1;
}

}  // namespace unboxkit
