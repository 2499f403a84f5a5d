// MYDOS folder builds (FORMAT M or O, SUBDIRS Y) as treepak processes: the
// source tree on one image, each directory a MYDOS folder, read back by the
// project's file-system reader (the one `unpak -c` checks with), which must
// find a clean MYDOS disk holding exactly the source's tree and bytes.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "filesystems/sector_source.h"
#include "filesystems/volume.h"
#include "treepak_home.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Bytes;
using testsupport::patternBytes;

struct Home : testsupport::TreepakHome {
    Home() : TreepakHome(PROGRAM_PATH) { writeSettings('N', 'N', 'N'); }

    /// A file below ~/games, its directories made.
    void put(const std::string& relative, std::size_t length, std::uint32_t seed) const {
        fs::path path = home() / "games" / relative;
        fs::create_directories(path.parent_path());
        testsupport::writeFile(path, patternBytes(length, seed));
    }
    /// ~/TREEPAK/<folder> with its three DOS files.
    void dosFolder(const std::string& folder) const {
        fs::path dir = home() / "TREEPAK" / folder;
        fs::create_directories(dir);
        Bytes boot = patternBytes(384, 40);
        boot[6] = 0x4C;
        testsupport::writeFile(dir / "BOOTCODE", boot);
        testsupport::writeFile(dir / "DOS.SYS", patternBytes(4875, 41));
        testsupport::writeFile(dir / "DUP.SYS", patternBytes(5126, 42));
    }
};

/// What the reader finds on an image: each path ("ARCADE/", "ARCADE/PAC.COM")
/// with the file's bytes (folders without), and the problems as text.
struct ReadBack {
    atarifs::Kind kind = atarifs::Kind::kUnknown;
    std::map<std::string, Bytes> entries;
    std::vector<std::string> order;  ///< the paths in directory order
    std::vector<std::string> problems;
};

ReadBack readBack(const fs::path& image) {
    ReadBack result;
    std::string error;
    auto source = atarifs::MemoryImage::fromImageBytes(testsupport::readFile(image), error);
    EXPECT_TRUE(source) << error;
    if (!source) return result;
    atarifs::Volume volume = atarifs::readVolume(*source);
    result.kind = volume.kind();
    for (std::size_t i = 1; i < volume.nodes().size(); ++i) {
        const atarifs::Node& node = volume.node(i);
        std::string path = volume.path(i) + (node.directory ? "/" : "");
        result.order.push_back(path);
        result.entries[path] = node.directory ? Bytes{} : volume.readFile(i).bytes;
    }
    for (const atarifs::Problem& problem : volume.problems())
        result.problems.push_back(atarifs::describe(problem));
    return result;
}

}  // namespace

// The tree, on every density and both kinds, as a data disk and bootable:
// the folders and files the source holds, each directory with its folders
// before its files, and the DOS files first on the disk.
TEST(MydosFolders, TheWholeTreeGoesOntoOneCleanImage) {
    struct Case {
        const char* name;
        std::vector<std::string> args;  // image, density, kind, format
        bool dosFiles;
    };
    const std::vector<Case> cases = {
        {"single, ATR, MYDOS", {"t.atr", "s", "a", "m"}, false},
        {"medium, XFD, MYDOS", {"t.xfd", "m", "x", "m"}, false},
        {"double, ATR, own MYDOS, bootable", {"t.atr", "d", "a", "o"}, true},
        {"quad: 16-bit links", {"t.atr", "q", "a", "m"}, false},
        {"720 KB, bootable", {"t.atr", "7", "a", "m"}, true},
        {"1.44 MB", {"t.xfd", "1", "x", "m"}, false},
        {"16 MB", {"t.atr", "h", "a", "o"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Home h;
        if (c.dosFiles) {
            h.writeSettings('Y', 'Y', 'N');
            h.dosFolder(c.args[3] == "o" ? "MYOWNDOS" : "MYDOS");
        }
        h.put("A.XEX", 5000, 1);
        h.put("ARCADE/PAC.COM", 300, 2);
        h.put("ARCADE/DEEP/BIG.BIN", 20000, 3);
        h.put("ARCADE/DEEP/NULL.DAT", 0, 4);
        h.put("TOOLS/T.COM", 126, 5);  // exactly one single-density data sector
        fs::create_directories(h.home() / "games" / "EMPTY");
        std::vector<std::string> args = {"~/games"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back("y");
        testsupport::RunResult r = h.treepak(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out.rfind(c.args[0] + ": " + (c.dosFiles ? "7" : "5") + " files, ", 0), 0u)
            << r.out;
        ReadBack back = readBack(h.home() / c.args[0]);
        EXPECT_EQ(back.kind, atarifs::Kind::kMydos);
        EXPECT_EQ(back.problems, std::vector<std::string>{});
        // The reader's order: breadth first, each directory in entry order.
        std::vector<std::string> order = {"ARCADE/",
                                          "EMPTY/",
                                          "TOOLS/",
                                          "A.XEX",
                                          "ARCADE/DEEP/",
                                          "ARCADE/PAC.COM",
                                          "TOOLS/T.COM",
                                          "ARCADE/DEEP/BIG.BIN",
                                          "ARCADE/DEEP/NULL.DAT"};
        if (c.dosFiles) order.insert(order.begin(), {"DOS.SYS", "DUP.SYS"});
        EXPECT_EQ(back.order, order);
        for (const char* file : {"A.XEX", "ARCADE/PAC.COM", "ARCADE/DEEP/BIG.BIN",
                                 "ARCADE/DEEP/NULL.DAT", "TOOLS/T.COM"})
            EXPECT_EQ(back.entries[file], testsupport::readFile(h.home() / "games" / file)) << file;
        if (c.dosFiles) {
            EXPECT_EQ(back.entries["DOS.SYS"], patternBytes(4875, 41));
        }
    }
}

// A directory of 64 entries is full, not too full: 62 files and the two DOS
// files in the main directory, 63 files and a folder in another.
TEST(MydosFolders, DirectoriesHoldUpTo64Entries) {
    Home h;
    h.writeSettings('Y', 'Y', 'N');
    h.dosFolder("MYDOS");
    for (int i = 0; i < 62; ++i) h.put("F" + std::to_string(i), 10, static_cast<std::uint32_t>(i));
    for (int i = 0; i < 63; ++i)
        h.put("SUB/G" + std::to_string(i), 10, static_cast<std::uint32_t>(100 + i));
    h.put("SUB/INNER/LAST", 10, 999);
    // 62 files, the two DOS files and SUB: one entry too many.
    testsupport::RunResult over = h.treepak({"~/games", "full.atr", "q", "a", "m", "y"});
    EXPECT_EQ(over.exitCode, 1);
    EXPECT_EQ(over.err,
              "treepak: C:\\GAMES\\ holds 65 entries; a MYDOS directory takes 64; no image "
              "written\n");
    EXPECT_FALSE(fs::exists(h.home() / "full.atr"));
    fs::remove(h.home() / "games" / "F61");
    testsupport::RunResult r = h.treepak({"~/games", "full.atr", "q", "a", "m", "y"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ReadBack back = readBack(h.home() / "full.atr");
    EXPECT_EQ(back.problems, std::vector<std::string>{});
    EXPECT_EQ(back.entries.size(), 2u + 61u + 1u + 63u + 1u + 1u);
    EXPECT_EQ(back.entries["SUB/G62"], patternBytes(10, 162));
    EXPECT_EQ(back.entries["SUB/INNER/LAST"], patternBytes(10, 999));
}

// Folders take 8 sectors in a row: a tree of many folders on a small disk
// steps over the directory and VTOC sectors and still reads back clean.
TEST(MydosFolders, FolderDirectoriesStepOverTheSystemSectors) {
    Home h;
    // The folders' directories come first, from sector 4: the 45th would
    // take 356-363 and goes to 369-376 instead.
    for (int i = 0; i < 45; ++i)
        h.put("D" + std::to_string(10 + i) + "/F", 100, static_cast<std::uint32_t>(i));
    testsupport::RunResult r = h.treepak({"~/games", "dirs.atr", "s", "a", "m", "y"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ReadBack back = readBack(h.home() / "dirs.atr");
    EXPECT_EQ(back.problems, std::vector<std::string>{});
    EXPECT_EQ(back.entries.size(), 90u);
    EXPECT_EQ(back.entries["D54/F"], patternBytes(100, 44));
    // The three sectors stepped over stay free: 706 less 45 x 8 and 45 files.
    EXPECT_NE(r.out.find("dirs.atr: 45 files, 301 free sectors"), std::string::npos) << r.out;
}

// `levels` directories of 8 characters, one in the other: "ABCDEFGH/..."
// and in DOS form "ABCDEFGH\...".
std::string deep(int levels) {
    std::string path;
    for (int i = 0; i < levels; ++i) path += "ABCDEFGH/";
    return path;
}
std::string dosDeep(int levels) {
    std::string path;
    for (int i = 0; i < levels; ++i) path += "ABCDEFGH\\";
    return path;
}

// A tree that cannot go onto one image writes nothing, keeps an earlier
// image of the name and ends with exit status 1: one too large for the
// disk, a directory of too many entries, one deeper than a DOS path.
TEST(MydosFolders, ATreeThatDoesNotFitIsRefused) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::size_t>> files;
        std::vector<std::string> args;  // density, kind, format
        std::string err;
    };
    const std::vector<Case> cases = {
        {"larger than the disk",
         {{"A.BIN", 50000}, {"SUB/B.BIN", 50000}},
         {"s", "a", "m"},
         "treepak: the tree does not fit on one image of this density: it needs 808 or more "
         "sectors, the disk has 706 for it (a larger DENSITY, or SUBDIRS N for the source's own "
         "files on numbered images); no image written\n"},
        {"a folder of too many entries",
         [] {
             std::vector<std::pair<std::string, std::size_t>> many = {{"A.BIN", 1}};
             for (int i = 0; i < 65; ++i) many.push_back({"SUB/F" + std::to_string(i), 1});
             return many;
         }(),
         {"h", "a", "o"},
         "treepak: C:\\GAMES\\SUB\\ holds 65 entries; a MYDOS directory takes 64; no image "
         "written\n"},
        {"a folder deeper than a DOS path reaches",
         {{deep(28) + "F.DAT", 1}},
         {"h", "a", "m"},
         "treepak: the path C:\\GAMES\\" + dosDeep(28) +
             " is longer than DOS paths can be (255 characters); no image written\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Home h;
        std::uint32_t seed = 1;
        for (const auto& [path, length] : c.files) h.put(path, length, seed++);
        testsupport::writeFile(h.home() / "t.atr", patternBytes(77, 7));
        std::vector<std::string> args = {"~/games", "t.atr"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back("y");
        testsupport::RunResult r = h.treepak(args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(testsupport::readFile(h.home() / "t.atr"), patternBytes(77, 7));
    }
}

// Where the folders are not asked for, or there are none, the build is
// the flat one: the source's own files on numbered images, no folder on
// any. Into a directory, the tree image is named after the source.
TEST(MydosFolders, FoldersOnlyWithSubdirsYAndASourceThatHasThem) {
    struct Case {
        const char* name;
        bool folder;                       // ~/games has SUB
        std::string subdirs;               // the SUBDIRS parameter
        std::string image;                 // IMAGE
        std::vector<std::string> written;  // the summary's image paths
        bool folderOnImage;
    };
    const std::vector<Case> cases = {
        {"SUBDIRS N: the flat build", true, "n", "t.atr", {"t.atr", "t_002.atr"}, false},
        {"SUBDIRS Y without folders: the flat build",
         false,
         "y",
         "t.atr",
         {"t.atr", "t_002.atr"},
         false},
        {"SUBDIRS Y with a folder, into a name", true, "y", "t.atr", {}, true},
        {"SUBDIRS Y with a folder, into a directory", true, "y", "disks", {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Home h;
        // Two files that need two single-density disks side by side, one
        // when the tree goes onto a double-density disk.
        h.put("A.BIN", 60000, 1);
        h.put("B.BIN", 60000, 2);
        if (c.folder) h.put("SUB/C.BIN", 100, 3);
        fs::create_directories(h.home() / "disks");
        std::string density = c.folderOnImage ? "d" : "s";
        testsupport::RunResult r = h.treepak({"~/games", c.image, density, "a", "m", c.subdirs});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        std::string image = c.image == "disks" ? "disks/GAMES.ATR" : c.image;
        for (const std::string& written : c.written)
            EXPECT_NE(r.out.find(written + ": "), std::string::npos) << r.out;
        if (c.written.empty()) {
            EXPECT_EQ(r.out.rfind(image + ": 3 files, ", 0), 0u) << r.out;
        }
        ReadBack back = readBack(h.home() / image);
        EXPECT_EQ(back.problems, std::vector<std::string>{});
        EXPECT_EQ(back.entries.count("SUB/"), c.folderOnImage ? 1u : 0u);
        if (c.folderOnImage) {
            EXPECT_EQ(back.entries["SUB/C.BIN"], patternBytes(100, 3));
        }
    }
}

// unpak, the project's own tool, checks the image clean and lists its
// folders (it is built beside treepak; without it there is nothing to run).
TEST(MydosFolders, UnpakChecksTheImageCleanAndListsItsFolders) {
    const fs::path unpak = fs::path(PROGRAM_PATH).parent_path() / "unpak";
    if (!fs::exists(unpak)) GTEST_SKIP() << "no unpak beside treepak";
    Home h;
    h.put("A.XEX", 5000, 1);
    h.put("ARCADE/PAC.COM", 300, 2);
    h.put("ARCADE/DEEP/BIG.BIN", 20000, 3);
    testsupport::RunResult built = h.treepak({"~/games", "t.atr", "q", "a", "m", "y"});
    ASSERT_EQ(built.exitCode, 0) << built.err;
    testsupport::RunResult check = testsupport::run(unpak.string(), {"-c", "t.atr"}, h.options);
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
    EXPECT_NE(check.out.find("MYDOS"), std::string::npos) << check.out;
    EXPECT_NE(check.out.find("no problems found"), std::string::npos) << check.out;
    testsupport::RunResult list = testsupport::run(unpak.string(), {"t.atr"}, h.options);
    EXPECT_EQ(list.exitCode, 0) << list.err;
    for (const char* path :
         {"ARCADE/", "ARCADE/DEEP/", "ARCADE/DEEP/BIG.BIN", "ARCADE/PAC.COM", "A.XEX"})
        EXPECT_NE(list.out.find(path), std::string::npos) << path << "\n" << list.out;
}

// Options that a tree on one MYDOS image has no use for are named as
// ignored; the image is the one built without them.
TEST(MydosFolders, OptionsATreeHasNoUseForAreNamed) {
    struct Case {
        const char* option;
        const char* err;
    };
    const Case cases[] = {
        {"--best-fit", "treepak: --best-fit ignored: a whole tree goes onto one image\n"},
        {"--add-at-end",
         "treepak: --add-at-end ignored: a whole tree goes onto one image, which is not "
         "numbered\n"},
        {"--main",
         "treepak: --main ignored: it names the main directory of a SpartaDOS image (FORMAT B, "
         "S, X or Y)\n"},
    };
    Home plain;
    plain.put("A.XEX", 5000, 1);
    plain.put("SUB/B.COM", 300, 2);
    ASSERT_EQ(plain.treepak({"~/games", "t.atr", "d", "a", "m", "y"}).exitCode, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        Home h;
        h.put("A.XEX", 5000, 1);
        h.put("SUB/B.COM", 300, 2);
        testsupport::RunResult r = h.treepak({c.option, "~/games", "t.atr", "d", "a", "m", "y"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(testsupport::readFile(h.home() / "t.atr"),
                  testsupport::readFile(plain.home() / "t.atr"));
    }
}
