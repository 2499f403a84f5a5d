// What a command-line build says on standard error besides its summary:
// parameters it ignores, an IMAGE whose extension is the other kind's,
// options that do not apply, images of an earlier set left beside the new
// ones, a source mask that matches nothing, a source file that cannot be
// read. All as treepak processes in a temporary home.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "treepak_home.h"

namespace {

namespace fs = std::filesystem;
using namespace testsupport;

struct Home : TreepakHome {
    Home() : TreepakHome(PROGRAM_PATH) {
        // Data disks: no DOS folder needed.
        writeSettings('N', 'N', 'N');
    }
    /// `count` files of `length` bytes in ~/games.
    void fill(int count, std::size_t length) const {
        for (int i = 0; i < count; ++i)
            writeFile(home() / "games" / ("F" + std::to_string(i) + ".BIN"),
                      patternBytes(length, static_cast<std::uint32_t>(i + 1)));
    }
};

constexpr std::size_t kSingleDensityBytes = 720 * 128;

}  // namespace

// Each case: the arguments, the exact standard error, the exit status, and
// the image (relative to the home) with the length it must have; no image
// when the length is 0.
TEST(TreepakWarnings, WhatTheCommandLineCannotUseIsNamed) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string err;
        int exitCode;
        const char* image;
        std::size_t length;
    };
    const std::vector<Case> cases = {
        {"parameters after the sixth",
         {"~/games", "set.atr", "s", "a", "d", "n", "extra", "y"},
         "treepak: a parameter after the sixth is ignored: extra\n"
         "treepak: a parameter after the sixth is ignored: y\n",
         0,
         "set.atr",
         16 + kSingleDensityBytes},
        {"an empty parameter after the sixth",
         {"~/games", "set.atr", "s", "a", "d", "n", ""},
         "treepak: a parameter after the sixth is ignored: ''\n",
         0,
         "set.atr",
         16 + kSingleDensityBytes},
        {"KIND A into an .xfd name",
         {"~/games", "set.xfd", "s", "a", "d", "n"},
         "treepak: KIND A writes ATR images (with a 16-byte header), but IMAGE set.xfd is "
         "named as an XFD image\n",
         0,
         "set.xfd",
         16 + kSingleDensityBytes},
        {"KIND X into an .ATR name, letters in either case",
         {"~/games", "set.ATR", "s", "x", "d", "n"},
         "treepak: KIND X writes XFD images (no header), but IMAGE set.ATR is named as an ATR "
         "image\n",
         0,
         "set.ATR",
         kSingleDensityBytes},
        {"KIND and extension agree",
         {"~/games", "set.xfd", "s", "x", "d", "n"},
         "",
         0,
         "set.xfd",
         kSingleDensityBytes},
        {"another extension is no kind",
         {"~/games", "set.img", "s", "x", "d", "n"},
         "",
         0,
         "set.img",
         kSingleDensityBytes},
        {"--main on DOS 2.5",
         {"--main", "~/games", "set.atr", "s", "a", "d", "n"},
         "treepak: --main ignored: it names the main directory of a SpartaDOS image (FORMAT B, "
         "S, X or Y)\n",
         0,
         "set.atr",
         16 + kSingleDensityBytes},
        {"--no-main on MYDOS",
         {"--no-main", "~/games", "set.atr", "s", "a", "m", "n"},
         "treepak: --no-main ignored: it names the main directory of a SpartaDOS image (FORMAT B, "
         "S, X or Y)\n",
         0,
         "set.atr",
         16 + kSingleDensityBytes},
        {"--main on SpartaDOS applies",
         {"--main", "~/games", "set.atr", "s", "a", "s", "n"},
         "",
         0,
         "set.atr",
         16 + kSingleDensityBytes},
        {"a missing DOS folder for data disks",
         {"--no-dos-files", "--dos-folder", "~/nothing", "~/games", "set.atr", "s", "a", "d", "n"},
         "",
         0,
         "set.atr",
         16 + kSingleDensityBytes},
        {"a missing DOS folder for bootable disks",
         {"--dos-files", "--dos-folder", "~/nothing", "~/games", "set.atr", "s", "a", "d", "n"},
         "treepak: DOS folder not found: ~/nothing\n",
         1,
         "set.atr",
         0},
        {"--dos-folder followed by an option",
         {"--dos-folder", "--no-dos-files", "~/games", "set.atr", "s", "a", "d", "n"},
         "treepak: option --dos-folder needs a value\n",
         1,
         "set.atr",
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Home h;
        h.fill(2, 1000);
        testsupport::RunResult r = h.treepak(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_EQ(r.err, c.err);
        fs::path image = h.home() / c.image;
        if (c.length == 0) {
            EXPECT_FALSE(fs::exists(image));
            EXPECT_EQ(r.out, "");
        } else {
            ASSERT_TRUE(fs::exists(image));
            EXPECT_EQ(fs::file_size(image), c.length);
        }
    }
    // A folder named like an option is given with "=".
    Home h;
    h.fill(1, 100);
    fs::create_directories(h.home() / "--odd");
    testsupport::RunResult r = h.treepak(
        {"--no-dos-files", "--dos-folder=--odd", "~/games", "set.atr", "s", "a", "d", "n"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
}

// A new build whose set is smaller than the one before it replaces only
// its own images: the rest of the earlier set stays and is named, in
// number order; an exact rewrite names nothing.
TEST(TreepakWarnings, ImagesOfALargerEarlierSetAreNamed) {
    struct Case {
        const char* name;
        std::vector<std::string> args;     // image, density, kind, format, subdirs
        std::vector<std::string> earlier;  // images there before the build, by the home
        std::string kept;                  // the note's list; empty: no note
    };
    const std::vector<Case> cases = {
        {"flat, into a name",
         {"set.atr", "s", "a", "d", "n"},
         {"set.atr", "set_002.atr", "set_003.atr", "set_005.atr"},
         "set_002.atr, set_003.atr, set_005.atr"},
        {"flat, into a directory",
         {"disks", "s", "a", "m", "n"},
         {"disks/001.ATR", "disks/002.ATR", "disks/004.ATR", "disks/004.XFD"},
         "disks/002.ATR, disks/004.ATR"},
        {"SpartaDOS numbered",
         {"set.atr", "s", "a", "s", "n"},
         {"set_002.atr", "set_010.atr"},
         "set_002.atr, set_010.atr"},
        {"SpartaDOS whole tree into a name",
         {"set.atr", "s", "a", "x", "y"},
         {"set.atr", "set_002.atr"},
         "set_002.atr"},
        {"SpartaDOS whole tree into a directory: named after its volume",
         {"disks", "s", "a", "x", "y"},
         {"disks/001.ATR", "disks/GAMES.ATR"},
         ""},
        {"no larger set", {"set.atr", "s", "a", "d", "n"}, {"set.atr", "other_002.atr"}, ""},
        {"the other kind's images are no part of the set",
         {"set.atr", "s", "a", "d", "n"},
         {"set_002.xfd", "set_02.atr", "set_0003.atr"},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Home h;
        // One single-density image's worth of files, and a subdirectory
        // for the whole-tree builds.
        h.fill(3, 20000);
        fs::create_directories(h.home() / "games" / "sub");
        writeFile(h.home() / "games" / "sub" / "S.BIN", patternBytes(100, 9));
        fs::create_directories(h.home() / "disks");
        for (const std::string& name : c.earlier) writeFile(h.home() / name, Bytes(10, 7));
        std::vector<std::string> args = {"~/games"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        testsupport::RunResult r = h.treepak(args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        std::string note =
            c.kept.empty()
                ? ""
                : "treepak: kept beside the new images, from an earlier build: " + c.kept + "\n";
        EXPECT_EQ(r.err, note);
        // What is named is there as it was.
        for (const std::string& name : c.earlier) {
            if (r.out.find(name + ":") != std::string::npos) continue;
            EXPECT_EQ(readFile(h.home() / name), Bytes(10, 7)) << name;
        }
    }
}

// A build of the source's own files that no file matches writes nothing
// and says so, in every format, and an image of the name stays as it was;
// the exit status is 0, as nothing went wrong.
TEST(TreepakWarnings, NoMatchingFileKeepsTheEarlierImage) {
    struct Case {
        const char* name;
        std::vector<std::string> args;  // source, density, kind, format, subdirs
        const char* said;
    };
    const std::vector<Case> cases = {
        {"DOS 2.5", {"~/games/*.XEX", "s", "a", "d", "n"}, "C:\\GAMES\\*.XEX"},
        {"MYDOS", {"~/games/*.XEX", "s", "a", "m", "n"}, "C:\\GAMES\\*.XEX"},
        {"SpartaDOS, SUBDIRS N", {"~/games/*.XEX", "s", "a", "s", "n"}, "C:\\GAMES\\*.XEX"},
        {"SpartaDOS X, SUBDIRS Y on a source without subdirectories",
         {"~/games/*.XEX", "d", "a", "x", "y"},
         "C:\\GAMES\\*.XEX"},
        {"BeWe DOS, an empty directory", {"~/empty", "s", "a", "b", "n"}, "C:\\EMPTY\\*.*"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Home h;
        h.fill(2, 500);
        fs::create_directories(h.home() / "empty");
        writeFile(h.home() / "img.atr", patternBytes(300, 5));
        std::vector<std::string> args = {c.args[0], "img.atr"};
        args.insert(args.end(), c.args.begin() + 1, c.args.end());
        testsupport::RunResult r = h.treepak(args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err,
                  std::string("treepak: no file matches ") + c.said + "; no image written\n");
        EXPECT_EQ(readFile(h.home() / "img.atr"), patternBytes(300, 5));
    }
}

// A source file that cannot be opened ends the build with exit status 1,
// naming the file and the host's reason in the error window's text and on
// standard error; the image is not written and an earlier one stays. Root
// opens every file, so the build runs as "nobody" (through setpriv).
TEST(TreepakWarnings, AnUnreadableSourceFileIsNamedWithTheReason) {
    const char* setpriv = "/usr/bin/setpriv";
    const bool root = ::geteuid() == 0;
    if (root && ::access(setpriv, X_OK) != 0) GTEST_SKIP() << "root, and no setpriv";
    struct Case {
        const char* name;
        std::vector<std::string> args;  // density, kind, format, subdirs
    };
    const std::vector<Case> cases = {
        {"DOS 2.5", {"s", "a", "d", "n"}},
        {"MYDOS", {"d", "x", "m", "n"}},
        {"SpartaDOS numbered", {"s", "a", "s", "n"}},
        {"SpartaDOS whole tree", {"d", "a", "x", "y"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Home h;
        writeFile(h.home() / "games" / "A.TXT", patternBytes(100, 1));
        writeFile(h.home() / "games" / "b.txt", patternBytes(100, 2));
        fs::create_directories(h.home() / "games" / "sub");
        writeFile(h.home() / "games" / "sub" / "C.TXT", patternBytes(100, 3));
        writeFile(h.home() / "img.atr", patternBytes(50, 4));
        std::vector<std::string> args = {"~/games", "img.atr"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::string program = PROGRAM_PATH;
        if (root) {
            ASSERT_EQ(::chmod(h.tmp.path().c_str(), 0755), 0);
            for (const auto& item : fs::recursive_directory_iterator(h.home()))
                ASSERT_EQ(::lchown(item.path().c_str(), 65534, 65534), 0);
            ASSERT_EQ(::chown(h.home().c_str(), 65534, 65534), 0);
            args.insert(args.begin(),
                        {"--reuid=65534", "--regid=65534", "--clear-groups", PROGRAM_PATH});
            program = setpriv;
        }
        fs::permissions(h.home() / "games" / "b.txt", fs::perms::none);
        testsupport::RunResult r = testsupport::run(program, args, h.options);
        EXPECT_EQ(r.exitCode, 1) << r.err;
        // The window's lines, then the note.
        EXPECT_NE(r.err.find("Opening C:\\GAMES\\B.TXT\nPermission denied\n"), std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find("treepak: cannot open " + (h.home() / "games" / "b.txt").string() +
                             ": Permission denied\n"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(readFile(h.home() / "img.atr"), patternBytes(50, 4));
        EXPECT_EQ(r.out, "");
    }
}
