// A source tree, a DOS folder and a destination in a temporary directory
// (drive C: is its "home"), and one tree build run on them.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <sstream>
#include <string>

#include "build/density.h"
#include "frontend/build_session.h"
#include "frontend/build_settings.h"
#include "platform/drive_map.h"
#include "sparta/tree_build.h"
#include "test_support.h"

namespace spartatest {

// The outcome of build(), with the text of both streams copied out because the streams themselves
// end with that call.
struct BuildRun {
    TreeBuildResult result = TreeBuildResult::Done;
    BuildReport report;
    std::string out;
    std::string err;
};

// A test adds its files first, then takes settings(), changes fields where needed and passes them
// to build().
class TreeFixture {
  public:
    // With C: set to home(), C:\SRC\*.* in the settings means the files of source(), and C:\OUT is
    // the destination directory made here.
    TreeFixture() {
        std::filesystem::create_directories(home() / "SRC");
        std::filesystem::create_directories(home() / "OUT");
        drives = platform::DriveMap::parse("C=" + home().string());
    }

    std::filesystem::path home() const { return tmp / "home"; }
    std::filesystem::path source() const { return home() / "SRC"; }

    /// A file of `length` bytes whose content depends on `seed`.
    void addFile(const std::filesystem::path& relative, std::size_t length, unsigned seed = 1,
                 std::time_t modified = 0) {
        std::filesystem::path path = source() / relative;
        std::filesystem::create_directories(path.parent_path());
        testsupport::writeFile(path, testsupport::patternBytes(length, seed));
        // 0 leaves the time of writing in place, so a file dated at the epoch itself needs its own
        // call of setTime().
        if (modified != 0) setTime(path, modified);
    }
    void addDirectory(const std::filesystem::path& relative) {
        std::filesystem::create_directories(source() / relative);
    }
    // Gives the access and the modification time the same whole second.
    static void setTime(const std::filesystem::path& path, std::time_t when) {
        struct timespec times[2] = {{when, 0}, {when, 0}};
        ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    }
    /// DOS folder files under ~/TREEPAK/<folder>/.
    void addDosFile(const std::string& folder, const std::string& name,
                    const testsupport::Bytes& bytes) {
        std::filesystem::path dir = home() / "TREEPAK" / folder;
        std::filesystem::create_directories(dir);
        testsupport::writeFile(dir / name, bytes);
    }

    /// Settings of a command-line build of C:\SRC\*.* into `image`.
    BuildSettings settings(const std::filesystem::path& image, char density, char subdirs,
                           char kind = 'A') const {
        BuildSettings s;
        s.sourceSpec.assign("C:\\SRC\\*.*");
        s.imageTarget.assign(image.string());
        s.density = density;
        s.imageKind = kind;
        s.dosFilePath.assign("C:\\TREEPAK\\");
        s.diskFormat = 'S';
        // DOS files are off by default, so a test needs addDosFile() only after turning them on.
        s.writeDosFiles = 0;
        s.writeDupSys = 0;
        s.useSpartaMain = 0;
        s.processSubdirs = subdirs;
        s.commandLine = 1;
        return s;
    }

    // s is a copy, so the caller can reuse its settings for another run. dosLetter replaces the
    // diskFormat in it; a value set there beforehand has no effect.
    BuildRun build(BuildSettings s, char dosLetter = 'S') {
        s.diskFormat = dosLetter;
        std::ostringstream out, err;
        // A command-line build reports through out and err, so the terminal factory hands back an
        // empty pointer.
        BuildSession session(
            drives, [] { return std::unique_ptr<Terminal>(); }, out, err);
        TreeBuildOptions options;
        // The options are derived from the settings here, so a test changes one place and the two
        // cannot disagree.
        options.density = findDensity(s.density);
        options.dosLetter = dosLetter;
        options.writeDosFiles = s.writeDosFiles != 0;
        options.useSpartaMain = s.useSpartaMain != 0;
        BuildRun run;
        run.result = treeBuild(s, options, session);
        run.report = session.report();
        run.out = out.str();
        run.err = err.str();
        return run;
    }

    // drives is built from this directory's path, so the two belong together for the life of the
    // fixture.
    testsupport::TempDir tmp;
    platform::DriveMap drives;
};

}  // namespace spartatest
