// The writers on images that treepak builds: every density, every DOS kind
// and both SpartaDOS ways (whole tree, single directory). Each image opens
// clean, keeps every file treepak put on it, and after an add, a delete, a
// rename (and where the DOS has them a new directory and a move) checks
// clean with every file read back byte for byte.
#include <gtest/gtest.h>

#include <map>

#include "filesystems/volume.h"
#include "filesystems/writer.h"
#include "fs_fixtures.h"
#include "treepak_home.h"

namespace {

namespace fs = std::filesystem;
using atarifs::Disk;
using fsfix::Bytes;

struct Case {
    char density;
    char format;  ///< D M S X B
    char subdirs;
};

const Case kCases[] = {
    {'S', 'D', 'N'}, {'M', 'D', 'N'}, {'D', 'D', 'N'}, {'S', 'M', 'N'}, {'M', 'M', 'N'},
    {'D', 'M', 'N'}, {'Q', 'M', 'N'}, {'7', 'M', 'N'}, {'1', 'M', 'N'}, {'H', 'M', 'N'},
    {'S', 'S', 'Y'}, {'M', 'S', 'N'}, {'D', 'X', 'Y'}, {'Q', 'B', 'Y'}, {'7', 'S', 'N'},
    {'1', 'X', 'Y'}, {'H', 'B', 'Y'},
};

std::string nameOf(const ::testing::TestParamInfo<Case>& info) {
    const char d = info.param.density;
    return std::string("Density") +
           (d == '7'   ? "720K"
            : d == '1' ? "1440K"
                       : std::string(1, d)) +
           "_Format" + info.param.format + "_Tree" + info.param.subdirs;
}

/// Every file of the disk by path, and its directories.
struct Contents {
    std::map<std::string, Bytes> files;
    std::set<std::string> directories;
};

Contents contentsOf(const Disk& disk) {
    const atarifs::Volume v = atarifs::readVolume(disk);
    std::string problems;
    for (const auto& p : v.problems()) problems += atarifs::describe(p) + "\n";
    EXPECT_EQ(problems, "");
    EXPECT_EQ(v.freeSectors(), v.freeBits());
    Contents contents;
    for (std::size_t i = 1; i < v.nodes().size(); ++i) {
        if (v.node(i).directory) {
            contents.directories.insert(v.path(i));
            continue;
        }
        const atarifs::FileData data = v.readFile(i);
        EXPECT_TRUE(data.complete) << v.path(i);
        contents.files[v.path(i)] = data.bytes;
    }
    return contents;
}

class TreepakImages : public ::testing::TestWithParam<Case> {};

TEST_P(TreepakImages, ChangesKeepTheImageCleanAndEveryFileWhole) {
    const Case& c = GetParam();
    testsupport::TreepakHome home(TREEPAK_PATH);
    home.writeSettings('N', 'N', 'N');
    const fs::path games = home.home() / "games";
    Contents expected;
    const bool tree = c.subdirs == 'Y';
    for (int i = 0; i < 6; ++i) {
        const Bytes bytes =
            fsfix::pattern(static_cast<std::size_t>(i * 411), static_cast<unsigned>(i));
        testsupport::writeFile(games / ("FILE" + std::to_string(i) + ".DAT"), bytes);
    }
    if (tree) {
        fs::create_directories(games / "SUB");
        testsupport::writeFile(games / "SUB" / "INNER.BIN", fsfix::pattern(3000, 9));
    }
    const testsupport::RunResult build =
        home.treepak({"~/games", "img.atr", std::string{c.density}, "A", std::string{c.format},
                      std::string{c.subdirs}});
    ASSERT_EQ(build.exitCode, 0) << build.out << build.err;
    // The single-directory SpartaDOS build numbers its images.
    fs::path image = home.home() / "img.atr";
    if (!fs::exists(image)) image = home.home() / "001.atr";
    if (!fs::exists(image)) image = home.home() / "001.ATR";
    ASSERT_TRUE(fs::exists(image)) << build.out;

    std::string error;
    auto source = atarifs::MemoryImage::fromImageBytes(testsupport::readFile(image), error);
    ASSERT_TRUE(source) << error;
    Disk disk = Disk::copyOf(*source);
    Contents contents = contentsOf(disk);
    ASSERT_EQ(contents.files.size(), tree ? 7u : 6u);

    atarifs::Status status;
    auto editor = atarifs::Editor::open(disk, status);
    ASSERT_TRUE(editor) << status.message;
    const std::uint32_t free = editor->freeSectors();

    const Bytes added = fsfix::pattern(5000, 77);
    ASSERT_TRUE(editor->addFile("ADDED.COM", added, {}).ok());
    contents.files["ADDED.COM"] = added;
    EXPECT_LT(editor->freeSectors(), free);
    ASSERT_TRUE(editor->deleteFile("FILE3.DAT").ok());
    contents.files.erase("FILE3.DAT");
    ASSERT_TRUE(editor->rename("FILE4.DAT", "FOUR.DAT").ok());
    contents.files["FOUR.DAT"] = contents.files["FILE4.DAT"];
    contents.files.erase("FILE4.DAT");
    if (editor->hasDirectories()) {
        ASSERT_TRUE(editor->makeDirectory("NEW", {}).ok());
        contents.directories.insert("NEW");
        ASSERT_TRUE(editor->move("FILE5.DAT", "NEW/FIVE.DAT", false).ok());
        contents.files["NEW/FIVE.DAT"] = contents.files["FILE5.DAT"];
        contents.files.erase("FILE5.DAT");
    }
    if (tree) {
        ASSERT_TRUE(editor->deleteFile("SUB/INNER.BIN").ok());
        contents.files.erase("SUB/INNER.BIN");
        ASSERT_TRUE(editor->removeDirectory("SUB").ok());
        contents.directories.erase("SUB");
    }
    const Contents after = contentsOf(disk);
    EXPECT_EQ(after.files, contents.files);
    EXPECT_EQ(after.directories, contents.directories);
}

INSTANTIATE_TEST_SUITE_P(Writers, TreepakImages, ::testing::ValuesIn(kCases), nameOf);

}  // namespace
