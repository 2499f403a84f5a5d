// Builds images the way a command-line run does, inside a temporary home
// directory that is drive C:.
#pragma once

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "options/build_options.h"
#include "dos2/flat_build.h"
#include "dos2_reader.h"
#include "frontend/build_session.h"
#include "frontend/listing.h"
#include "test_support.h"

namespace dos2test {

// Gives a test a throwaway home directory, mapped as drive C:, and runs builds in it within the
// test process. A test puts files into SRC, fills BuildSettings through settings(), then calls
// runStep for the options step and the build, or runFlat for the flat build with options of its
// own. Both hand back the session's report and error text; what goes to out is dropped.
class BuildHome {
  public:
    BuildHome() {
        std::filesystem::create_directories(home() / "SRC");
        drives_.set('C', home().string());
    }
    std::filesystem::path home() const { return tmp_.path() / "home"; }
    std::filesystem::path source() const { return home() / "SRC"; }
    std::filesystem::path dosFolder(const std::string& name) const {
        std::filesystem::create_directories(home() / "TREEPAK" / name);
        return home() / "TREEPAK" / name;
    }
    void sourceFile(const std::string& name, const Bytes& bytes) const {
        testsupport::writeFile(source() / name, bytes);
    }
    const platform::DriveMap& drives() const { return drives_; }

    /// Settings of a command-line run over C:\SRC\*.* into `image`.
    BuildSettings settings(const std::string& image, char density, char kind, char format,
                           bool writeDos = false, bool writeDup = false) const {
        BuildSettings s;
        // Drive C: is mapped to home(), so this is the directory sourceFile writes to.
        s.sourceSpec.assign("C:\\SRC\\*.*");
        s.imageTarget.assign(image);
        s.density = density;
        s.imageKind = kind;
        s.dosFilePath.assign("C:\\TREEPAK\\");
        s.diskFormat = format;
        s.writeDosFiles = writeDos ? 1 : 0;
        s.writeDupSys = writeDup ? 1 : 0;
        s.useSpartaMain = 0;
        s.processSubdirs = 'N';
        s.commandLine = 1;
        return s;
    }

    // key is filled in by runStep alone; after a flat run it stays 0.
    struct Result {
        BuildReport report;
        std::string err;
        int key = 0;
    };

    /// The build options step and the build, as treepak runs them.
    Result runStep(BuildSettings settings) const {
        std::ostringstream out;
        std::ostringstream err;
        Result result;
        {
            BuildSession session(drives_, nullptr, out, err);
            BuildOptionsStep step;
            result.key = step.run(settings, session);
            // Copied while the session lives; the error text is read after the block, so it also
            // holds anything written as the session ends.
            result.report = session.report();
        }
        result.err = err.str();
        return result;
    }

    /// The flat build alone, with options the command line cannot give.
    Result runFlat(const BuildSettings& settings, FlatBuildOptions options) const {
        std::vector<std::uint8_t> list((kMaxFileEntries + 1) * kEntrySize, 0);
        listFiles('1', settings.sourceSpec.c_str(), list, drives_);
        return runFlatOver(settings, options, list);
    }
    Result runFlatOver(const BuildSettings& settings, FlatBuildOptions options,
                       std::vector<std::uint8_t>& list) const {
        std::ostringstream out;
        std::ostringstream err;
        Result result;
        // Replaces any list the caller put into options.
        options.fileList = list;
        {
            BuildSession session(drives_, nullptr, out, err);
            runFlatBuild(settings, options, session);
            result.report = session.report();
        }
        result.err = err.str();
        return result;
    }

    std::string path(const std::string& name) const { return (home() / name).string(); }

  private:
    testsupport::TempDir tmp_;
    platform::DriveMap drives_;
};

// Gives sector size, sector count and the ATR flag: 'Q' is 1440 sectors of 256 bytes. Only
// upper-case letters match; anything else, 'q' included, gets 65535 sectors.
inline Geometry geometryOf(char density, bool atr = true) {
    switch (density) {
        case 'S':
            return {128, 720, atr};
        case 'M':
            return {128, 1040, atr};
        case 'D':
            return {256, 720, atr};
        case 'Q':
            return {256, 1440, atr};
        case '7':
            return {256, 2880, atr};
        case '1':
            return {256, 5760, atr};
        default:
            return {256, 65535, atr};
    }
}

using testsupport::patternBytes;

}  // namespace dos2test
