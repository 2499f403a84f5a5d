// Images appear under their names only when they are whole: builds stopped
// by a signal, by a full destination or by one that cannot be written leave
// each file in the destination a complete image or as it was before. And an
// image path that is one of the build's own source files is refused before
// anything is written. All as treepak processes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../dos2/build_fixture.h"
#include "filesystems/sector_source.h"
#include "filesystems/volume.h"
#include "hostfile/host_file.h"
#include "test_support.h"
#include "treepak_home.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Bytes;
using testsupport::patternBytes;
using testsupport::readFile;
using testsupport::writeFile;

struct Home : testsupport::TreepakHome {
    Home() : TreepakHome(PROGRAM_PATH) { writeSettings('N', 'N', 'N'); }
};

void expectWholeImage(const Bytes& bytes) {
    std::string error;
    auto image = atarifs::MemoryImage::fromImageBytes(bytes, error);
    ASSERT_TRUE(image) << error;
    atarifs::Volume volume = atarifs::readVolume(*image);
    EXPECT_NE(volume.kind(), atarifs::Kind::kUnknown);
    EXPECT_TRUE(volume.problems().empty()) << atarifs::describe(volume.problems().front());
}

/// The image a stopped build names as not written, relative to the home
/// directory ("out/003.ATR"); empty when it names none.
std::string notWritten(const std::string& err) {
    static const std::string kMark = "(the build stopped): ";
    std::size_t at = err.find(kMark);
    if (at == std::string::npos) return {};
    at += kMark.size();
    return err.substr(at, err.find(" (not written)", at) - at);
}

/// Checks what a stopped build left in `dir` (the home's "out"): every file
/// is a whole image that the project's reader finds a clean file system on,
/// or an earlier file unchanged; the image named as not written is absent,
/// or the earlier file of its name unchanged.
void expectOnlyWholeImages(const fs::path& dir, const std::map<std::string, Bytes>& before,
                           const std::string& err) {
    auto after = testsupport::filesBelow(dir);
    for (const auto& [name, bytes] : before) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(after.count(name)) << "an earlier file is gone";
    }
    for (const auto& [name, bytes] : after) {
        SCOPED_TRACE(name);
        auto earlier = before.find(name);
        if (earlier != before.end() && earlier->second == bytes) continue;
        expectWholeImage(bytes);
    }
    std::string unfinished = notWritten(err);
    if (unfinished.empty()) return;  // the first image could not even be begun
    ASSERT_EQ(unfinished.rfind("out/", 0), 0u) << err;
    std::string name = unfinished.substr(4);
    if (before.count(name)) {
        EXPECT_TRUE(after.at(name) == before.at(name)) << unfinished << " was changed";
    } else {
        EXPECT_FALSE(after.count(name)) << unfinished << " is there";
    }
}

/// Whether process `pid` is stopped (by SIGSTOP).
bool processStopped(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    std::size_t end = line.rfind(')');
    return end != std::string::npos && end + 2 < line.size() && line[end + 2] == 'T';
}

/// Runs treepak in a thread and sends it `signal` as soon as it opens the
/// source file `trigger` (seen through inotify): the signal falls between
/// the files of the build, with many files still to come. With `second`,
/// the process is stopped first and gets both signals at once when it goes
/// on: the second comes while the first is still being dealt with.
testsupport::RunResult runStoppedAt(const Home& h, const std::vector<std::string>& args,
                                    const fs::path& trigger, int signal, int second = 0) {
    int watch = ::inotify_init1(IN_CLOEXEC);
    EXPECT_GE(watch, 0);
    EXPECT_GE(::inotify_add_watch(watch, trigger.c_str(), IN_OPEN), 0);
    testsupport::RunOptions options = h.options;
    std::vector<std::string> shell = {"-c", "echo $$ > pid; exec \"$0\" \"$@\"", PROGRAM_PATH};
    shell.insert(shell.end(), args.begin(), args.end());
    testsupport::RunResult result;
    std::thread runner([&] { result = testsupport::run("/bin/sh", shell, options); });
    alignas(inotify_event) char events[4096];
    bool opened = ::read(watch, events, sizeof events) > 0;
    EXPECT_TRUE(opened);
    pid_t pid = 0;
    std::ifstream(h.home() / "pid") >> pid;
    if (opened && pid > 0 && second != 0) {
        ::kill(pid, SIGSTOP);
        for (int i = 0; i < 500 && !processStopped(pid); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ::kill(pid, signal);
        ::kill(pid, second);
        ::kill(pid, SIGCONT);
    } else if (opened && pid > 0) {
        ::kill(pid, signal);
    }
    runner.join();
    ::close(watch);
    fs::remove(h.home() / "pid");
    return result;
}

}  // namespace

// SIGTERM, SIGINT and SIGHUP while files are copied: the images finished
// before stay whole, the one in progress gets no file, and a file that had
// its name before stays as it was.
TEST(SafeImages, ASignalBetweenFilesLeavesWholeImagesOrNone) {
    struct Case {
        const char* name;
        std::vector<std::string> args;  // density, kind, format, subdirs
        const char* trigger;            // the file whose opening draws the signal
        int signal;
    };
    const std::vector<Case> cases = {
        {"flat, first disk", {"d", "a", "m", "n"}, "F0005", SIGTERM},
        {"flat, a later disk", {"d", "x", "d", "n"}, "F0400", SIGINT},
        {"SpartaDOS numbered, a later disk", {"s", "a", "s", "n"}, "F0300", SIGHUP},
        {"SpartaDOS tree", {"h", "a", "x", "y"}, "F0700", SIGHUP},
    };
    // One build stopped by the signal; false when it ended before the
    // signal came (a very busy machine), which is then tried again.
    auto stoppedBuild = [](const Case& c) {
        Home h;
        // Many small files, so that the build is far from its end when the
        // signal comes; the tree build puts half of them in a subdirectory.
        for (int i = 0; i < 1200; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "F%04d", i);
            fs::path dir = h.home() / "games" / (c.args[3] == "y" && i >= 600 ? "sub" : "");
            fs::create_directories(dir);
            writeFile(dir / name, patternBytes(700, static_cast<std::uint32_t>(i)));
        }
        fs::create_directories(h.home() / "out");
        std::string ext = c.args[1] == "x" ? "XFD" : "ATR";
        // Files of the names the build writes, from an earlier run.
        writeFile(h.home() / "out" / ("001." + ext), patternBytes(999, 1));
        writeFile(h.home() / "out" / ("003." + ext), patternBytes(999, 3));
        writeFile(h.home() / "out" / ("GAMES." + ext), patternBytes(999, 5));
        auto before = testsupport::filesBelow(h.home() / "out");
        std::vector<std::string> args = {"~/games", "out"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        fs::path trigger = h.home() / "games" / (c.args[3] == "y" ? "sub" : "") / c.trigger;
        auto result = runStoppedAt(h, args, trigger, c.signal);
        // Stopped or not, what is there is whole or as it was.
        expectOnlyWholeImages(h.home() / "out", before, result.err);
        // The summary names exactly the images that are there.
        std::size_t listed = 0;
        for (std::size_t at = result.out.find("out/"); at != std::string::npos;
             at = result.out.find("out/", at + 1)) {
            std::string path = result.out.substr(at, result.out.find(':', at) - at);
            EXPECT_TRUE(fs::exists(h.home() / path)) << path;
            ++listed;
        }
        EXPECT_EQ(
            testsupport::filesBelow(h.home() / "out").size(), before.size() + listed - [&] {
                // Finished images that replaced an earlier file of their name.
                std::size_t replaced = 0;
                for (const auto& [name, bytes] : before)
                    if (result.out.find("out/" + name + ":") != std::string::npos) ++replaced;
                return replaced;
            }());
        bool stopped = result.err.find("(the build stopped): ") != std::string::npos;
        if (stopped) {
            // The status says which signal ended the build.
            EXPECT_EQ(result.exitCode, 128 + c.signal) << result.err;
            EXPECT_NE(result.err.find(" (not written)"), std::string::npos) << result.err;
            // Each earlier file of a name the build would have written, and
            // did not, is named as kept.
            std::size_t at = result.err.find(
                "; earlier images of these names were kept as they"
                " were: ");
            std::string kept = at == std::string::npos
                                   ? std::string()
                                   : result.err.substr(at, result.err.find('\n', at) - at);
            for (const auto& [name, bytes] : before) {
                if (result.out.find("out/" + name + ":") != std::string::npos) continue;
                bool ofThisBuild = (name == "GAMES." + ext) == (c.args[3] == "y");
                if (ofThisBuild)
                    EXPECT_NE(kept.find("out/" + name), std::string::npos) << result.err;
                else
                    EXPECT_EQ(kept.find("out/" + name), std::string::npos) << result.err;
            }
        }
        return stopped;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool stopped = false;
        for (int attempt = 0; attempt < 3 && !stopped; ++attempt) stopped = stoppedBuild(c);
        EXPECT_TRUE(stopped) << "the build ended before the signal, three times";
    }
}

// A second signal ends the process at once, in the middle of an image: the
// temporary file of that image goes with it; images finished before are
// whole and earlier files stay.
TEST(SafeImages, ASecondSignalEndsTheBuildWithoutATemporaryFile) {
    struct Case {
        const char* name;
        std::vector<std::string> args;  // density, kind, format, subdirs
        const char* trigger;
    };
    const std::vector<Case> cases = {
        {"flat", {"d", "a", "m", "n"}, "F0150"},
        {"SpartaDOS tree", {"h", "a", "x", "y"}, "F0150"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Home h;
        for (int i = 0; i < 300; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "F%04d", i);
            writeFile(h.home() / "games" / name, patternBytes(700, static_cast<std::uint32_t>(i)));
        }
        fs::create_directories(h.home() / "out");
        writeFile(h.home() / "out" / "001.ATR", patternBytes(999, 1));
        writeFile(h.home() / "out" / "GAMES.ATR", patternBytes(999, 5));
        auto before = testsupport::filesBelow(h.home() / "out");
        std::vector<std::string> args = {"~/games", "out"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto result = runStoppedAt(h, args, h.home() / "games" / c.trigger, SIGTERM, SIGINT);
        EXPECT_EQ(result.exitCode, 128 + SIGINT) << result.err;
        for (const auto& [name, bytes] : testsupport::filesBelow(h.home() / "out"))
            EXPECT_EQ(name.find(".tmp-"), std::string::npos) << name << " was left";
        // Images finished before the signals are whole, earlier files as they were.
        expectOnlyWholeImages(h.home() / "out", before, result.err);
    }
}

// A source file named as IMAGE (or as a further image of the build) would
// be overwritten by the image: the build is refused before anything is
// written.
TEST(SafeImages, AnImagePathThatIsASourceFileIsRefused) {
    struct Case {
        const char* name;
        std::vector<std::string> args;  // image, density, kind, format, subdirs
        bool subdirectory;
    };
    const std::vector<Case> cases = {
        {"flat, IMAGE is a source file", {"games/F2.BIN", "s", "a", "m", "n"}, false},
        {"flat, the second image is one", {"games/g.bin", "s", "a", "m", "n"}, false},
        {"SpartaDOS numbered", {"games/F2.BIN", "s", "a", "s", "n"}, false},
        {"SpartaDOS tree, in a subdirectory", {"games/sub/F3.BIN", "q", "a", "s", "y"}, true},
        {"an XFD build and an ATR-named file", {"games/OLD.ATR", "s", "x", "m", "n"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Home h;
        writeFile(h.home() / "games" / "F1.BIN", patternBytes(40000, 1));
        writeFile(h.home() / "games" / "F2.BIN", patternBytes(40000, 2));
        writeFile(h.home() / "games" / "g_002.bin", patternBytes(40000, 3));
        writeFile(h.home() / "games" / "OLD.ATR", patternBytes(40000, 4));
        if (c.subdirectory) {
            fs::create_directories(h.home() / "games" / "sub");
            writeFile(h.home() / "games" / "sub" / "F3.BIN", patternBytes(900, 5));
        }
        auto before = testsupport::filesBelow(h.home());
        std::vector<std::string> args = {"~/games"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto result = h.treepak(args);
        EXPECT_EQ(result.exitCode, 1) << result.err;
        EXPECT_EQ(result.out, "");
        EXPECT_NE(result.err.find("is one of the files to be put onto the images; nothing was"
                                  " written"),
                  std::string::npos)
            << result.err;
        EXPECT_TRUE(testsupport::filesBelow(h.home()) == before) << "a file was written or changed";
    }
}

namespace {

/// A small tmpfs at `dir`, mounted for the test and unmounted after it;
/// empty when this process may not mount (not root, or in a container that
/// forbids it).
class SmallFileSystem {
  public:
    SmallFileSystem(const fs::path& dir, std::size_t bytes) : dir_(dir) {
        fs::create_directories(dir);
        std::string options = "size=" + std::to_string(bytes);
        mounted_ = ::mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    ~SmallFileSystem() {
        if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    bool makeReadOnly() const {
        return ::mount(nullptr, dir_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }

  private:
    fs::path dir_;
    bool mounted_ = false;
};

}  // namespace

// A destination that fills up, and one that cannot be written at all: the
// window says why, the run fails, and no broken image is left.
TEST(SafeImages, AFullOrReadOnlyDestinationLeavesNoBrokenImage) {
    struct Case {
        const char* name;
        std::vector<std::string> args;  // density, kind, format, subdirs
        int files;                      // of 60,000 bytes each
        std::size_t room;               // bytes of the destination's file system
        bool readOnly;
        const char* reason;  // in the window, on a line of its own
    };
    // Double density images take 184 KB, quad density ones 368 KB: the
    // room holds the earlier files and one or two images, not all.
    const std::vector<Case> cases = {
        {"flat, full", {"d", "a", "m", "n"}, 8, 400 * 1024, false, "No space left on device"},
        {"Sparta, full", {"d", "a", "s", "n"}, 8, 400 * 1024, false, "No space left on device"},
        {"tree, full", {"q", "x", "s", "y"}, 4, 300 * 1024, false, "No space left on device"},
        {"flat, read-only", {"s", "a", "d", "n"}, 2, 400 * 1024, true, "Read-only file system"},
        {"Sparta, read-only", {"s", "a", "x", "n"}, 2, 400 * 1024, true, "Read-only file system"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Home h;
        fs::create_directories(h.home() / "games" / "sub");
        for (int i = 0; i < c.files; ++i)
            writeFile(
                h.home() / "games" / (c.args[3] == "y" ? "sub" : "") / ("F" + std::to_string(i)),
                patternBytes(60000, static_cast<std::uint32_t>(i)));
        SmallFileSystem out(h.home() / "out", c.room);
        if (!out.mounted()) {
            GTEST_SKIP() << "cannot mount a tmpfs here";
        }
        std::string ext = c.args[1] == "x" ? "XFD" : "ATR";
        writeFile(h.home() / "out" / ("002." + ext), patternBytes(5000, 2));
        writeFile(h.home() / "out" / ("GAMES." + ext), patternBytes(5000, 3));
        if (c.readOnly) {
            ASSERT_TRUE(out.makeReadOnly());
        }
        auto before = testsupport::filesBelow(h.home() / "out");
        std::vector<std::string> args = {"~/games", "out"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto result = h.treepak(args);
        EXPECT_EQ(result.exitCode, 1) << result.err;
        EXPECT_NE(result.err.find("[I / O   E r r o r]"), std::string::npos) << result.err;
        EXPECT_NE(result.err.find("\n" + std::string(c.reason) + "\n"), std::string::npos)
            << result.err;
        expectOnlyWholeImages(h.home() / "out", before, result.err);
        if (c.readOnly) {
            EXPECT_EQ(testsupport::filesBelow(h.home() / "out").size(), before.size());
        }
    }
}

// A write, the close or the rename of an image failing: the build stops
// with ERROR2 and the host's reason, and the file of the image's name stays
// as it was (a close that fails may mean bytes the system never wrote).
TEST(SafeImages, AFailedWriteCloseOrRenameLeavesTheEarlierFile) {
    struct Case {
        char format;
        const char* step;
        int error;
        const char* window;  // the message of the window
        const char* reason;  // on the line below it
    };
    const std::vector<Case> cases = {
        {'D', "write", EIO, "The destination drive is full!", "Input/output error"},
        {'D', "close", EIO, "ATR disk image sector writing error!", "Input/output error"},
        {'D', "rename", EXDEV, "ATR disk image sector writing error!", "Invalid cross-device link"},
        {'S', "write", ENOSPC, "The destination drive is full!", "No space left on device"},
        {'S', "close", EIO, "ATR disk image sector writing error!", "Input/output error"},
        {'S', "rename", EACCES, "ATR disk image sector writing error!", "Permission denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, c.format) + " " + c.step);
        dos2test::BuildHome home;
        home.sourceFile("A.DAT", patternBytes(3000, 1));
        const Bytes earlier = patternBytes(100, 2);
        writeFile(home.path("disk.atr"), earlier);
        // Every such step fails from here on: the image's is among them.
        hostfile::injectFailureForTest(c.step, c.error, 1000);
        auto result = home.runStep(home.settings(home.path("disk.atr"), 'S', 'A', c.format));
        hostfile::injectFailureForTest(c.step, 0, 0);
        EXPECT_TRUE(result.report.failed);
        EXPECT_TRUE(result.report.images.empty());
        EXPECT_NE(result.err.find(std::string(c.window) + "\n" + c.reason + "\n"),
                  std::string::npos)
            << result.err;
        EXPECT_TRUE(readFile(home.path("disk.atr")) == earlier);
        for (const auto& item : fs::directory_iterator(home.home()))
            EXPECT_EQ(item.path().filename().string().find(".tmp-"), std::string::npos)
                << item.path();
    }
}
