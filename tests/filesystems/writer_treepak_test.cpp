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

// One build of a disk. The three characters go to treepak unchanged as one-character arguments,
// and nameOf turns them into the test's name.
struct Case {
    char density;
    char format;  ///< D M S X B
    char subdirs;
};

// Each row must give a different name, since gtest refuses two parameters named alike. The
// subdirectory flag is Y only in rows of format S, X or B.
const Case kCases[] = {
    {'S', 'D', 'N'}, {'M', 'D', 'N'}, {'D', 'D', 'N'}, {'S', 'M', 'N'}, {'M', 'M', 'N'},
    {'D', 'M', 'N'}, {'Q', 'M', 'N'}, {'7', 'M', 'N'}, {'1', 'M', 'N'}, {'H', 'M', 'N'},
    {'S', 'S', 'Y'}, {'M', 'S', 'N'}, {'D', 'X', 'Y'}, {'Q', 'B', 'Y'}, {'7', 'S', 'N'},
    {'1', 'X', 'Y'}, {'H', 'B', 'Y'},
};

// Builds the suffix gtest shows for a row. Only letters, digits and underscores are allowed there,
// and {'7', 'M', 'N'} becomes Density720K_FormatM_TreeN.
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

// Reads the volume anew from the disk and checks its health on the way, so calling it before and
// after the edits tests both states alike. The checks are EXPECTs: a failure is noted and the rest
// is still read.
Contents contentsOf(const Disk& disk) {
    const atarifs::Volume v = atarifs::readVolume(disk);
    EXPECT_EQ(fsfix::allProblems(v), "");
    // The two figures for free space have to agree, so an edit that changes one without the other
    // fails here.
    EXPECT_EQ(v.freeSectors(), v.freeBits());
    Contents contents;
    // The walk starts at 1, so node 0 enters neither collection.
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
        // The lengths are 0, 411, 822, 1233, 1644 and 2055 bytes: one empty file, and no other
        // length that is a multiple of 128.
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
    // On a case-sensitive file system 001.atr and 001.ATR are different names, so both are tried.
    if (!fs::exists(image)) image = home.home() / "001.atr";
    if (!fs::exists(image)) image = home.home() / "001.ATR";
    ASSERT_TRUE(fs::exists(image)) << build.out;

    std::string error;
    auto source = atarifs::MemoryImage::fromImageBytes(testsupport::readFile(image), error);
    ASSERT_TRUE(source) << error;
    // The editor works on this copy. No save step follows the edits, so each call must have put
    // its change on the disk by the time contentsOf reads it again.
    Disk disk = Disk::copyOf(*source);
    // What the reader finds now is the baseline. Each edit below is repeated in this model, which
    // must equal the disk at the end.
    Contents contents = contentsOf(disk);
    // Six FILEn.DAT files, and SUB/INNER.BIN as the seventh when the tree was built.
    ASSERT_EQ(contents.files.size(), tree ? 7u : 6u);

    atarifs::Status status;
    auto editor = atarifs::Editor::open(disk, status);
    ASSERT_TRUE(editor) << status.message;
    const std::uint32_t free = editor->freeSectors();

    const Bytes added = fsfix::pattern(5000, 77);
    ASSERT_TRUE(editor->addFile("ADDED.COM", added, {}).ok());
    contents.files["ADDED.COM"] = added;
    // Compared before the delete, which may give sectors back and so hide what the new file took.
    EXPECT_LT(editor->freeSectors(), free);
    ASSERT_TRUE(editor->deleteFile("FILE3.DAT").ok());
    contents.files.erase("FILE3.DAT");
    ASSERT_TRUE(editor->rename("FILE4.DAT", "FOUR.DAT").ok());
    // The copy has to come before the erase. The other way round, operator[] would make an empty
    // FILE4.DAT entry and the bytes would be lost.
    contents.files["FOUR.DAT"] = contents.files["FILE4.DAT"];
    contents.files.erase("FILE4.DAT");
    // The editor is asked, not c.subdirs: the flag says how the image was built, not whether its
    // DOS can hold directories.
    if (editor->hasDirectories()) {
        ASSERT_TRUE(editor->makeDirectory("NEW", {}).ok());
        contents.directories.insert("NEW");
        // The target is a full path with a new file name, so one call changes both the directory
        // and the name.
        ASSERT_TRUE(editor->move("FILE5.DAT", "NEW/FIVE.DAT", false).ok());
        contents.files["NEW/FIVE.DAT"] = contents.files["FILE5.DAT"];
        contents.files.erase("FILE5.DAT");
    }
    if (tree) {
        // SUB holds just this file, so it is empty when removeDirectory is called.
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

// A bootable blank disk carries BOOTCODE and the system files on the
// sectors where treepak puts them, byte for byte: the same boot sectors
// (but for the SpartaDOS fields of the disk's state) and the same chains.
TEST(TreepakImages, BootableBlankDisksLayTheSystemFilesOutAsTreepakDoes) {
    // Each row gives the arguments for treepak and the folder under TREEPAK in which the system
    // files are laid ready for it.
    const struct {
        char density, format;
        const char* folder;
    } cases[] = {{'S', 'D', "DOS25"},  {'D', 'D', "DOS25"},   {'M', 'M', "MYDOS"},
                 {'S', 'S', "SPARTA"}, {'D', 'X', "SPARTAX"}, {'Q', 'B', "BEWEDOS"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(1, c.density) + c.format);
        // True for S, X and B here. It decides the length of DOS.SYS, whether there is a DUP.SYS,
        // and how much of sector 1 is compared.
        const bool sparta = c.format != 'D' && c.format != 'M';
        testsupport::TreepakHome home(TREEPAK_PATH);
        home.writeSettings('Y', 'Y', 'N');
        // The same bytes go to treepak as files on the host and to formatDisk in the options, so a
        // difference between the disks comes from the layout.
        atarifs::BootFiles files;
        // 384 bytes are three times 128, which matches the parts of sectors 1 to 3 compared below.
        files.bootCode = fsfix::pattern(384, 5);
        files.dosSys = fsfix::pattern(sparta ? 6000 : 4875, 3);
        if (!sparta) files.dupSys = fsfix::pattern(5126, 4);
        const fs::path folder = home.home() / "TREEPAK" / c.folder;
        fs::create_directories(folder);
        testsupport::writeFile(folder / "BOOTCODE", files.bootCode);
        testsupport::writeFile(folder / "DOS.SYS", files.dosSys);
        if (!sparta) testsupport::writeFile(folder / "DUP.SYS", files.dupSys);
        // This file is on the built disk only. It does no harm, because just the boot sectors and
        // the chains of the system files are compared.
        testsupport::writeFile(home.home() / "games" / "ONE.DAT", fsfix::pattern(100, 1));
        const testsupport::RunResult build = home.treepak(
            {"~/games", "img.atr", std::string{c.density}, "A", std::string{c.format}, "N"});
        ASSERT_EQ(build.exitCode, 0) << build.out << build.err;
        fs::path path = home.home() / "img.atr";
        if (!fs::exists(path)) path = home.home() / "001.atr";
        std::string error;
        const auto built = atarifs::MemoryImage::fromImageBytes(testsupport::readFile(path), error);
        ASSERT_TRUE(built) << error;

        atarifs::FormatOptions options;
        options.density = c.density;
        options.format = c.format;
        options.boot = files;
        atarifs::Status status;
        const Disk blank = atarifs::formatDisk(options, status);
        ASSERT_TRUE(status.ok()) << status.message;

        // Compares bytes from up to but not including to. The end is cut to the sector's length,
        // so 512 also serves for shorter sectors; both disks have the same density.
        const auto same = [&](std::uint32_t s, std::size_t from, std::size_t to) {
            const auto a = built->sector(s), b = blank.sector(s);
            return std::equal(a.begin() + static_cast<std::ptrdiff_t>(from),
                              a.begin() + static_cast<std::ptrdiff_t>(std::min(to, a.size())),
                              b.begin() + static_cast<std::ptrdiff_t>(from));
        };
        // SpartaDOS: bytes 13-14 (free count), 18-21 (the pointers) and
        // 22-29 (the volume name) say the disk's state.
        if (sparta) {
            // The ends are exclusive: bytes 0 to 12, 15 to 17 and 30 to 127 must match.
            EXPECT_TRUE(same(1, 0, 13) && same(1, 15, 18) && same(1, 30, 128));
        } else {
            EXPECT_TRUE(same(1, 0, 128));
        }
        EXPECT_TRUE(same(2, 0, 128) && same(3, 0, 128));
        const atarifs::Volume a = atarifs::readVolume(*built), b = atarifs::readVolume(blank);
        ASSERT_TRUE(b.problems().empty());
        for (const char* name : {"DOS.SYS", "DUP.SYS"}) {
            // 0 stands for not found, in line with contentsOf, which starts its walk at node 1.
            std::size_t ia = 0, ib = 0;
            for (std::size_t i : a.node(atarifs::Volume::kRoot).children)
                if (a.node(i).name == name) ia = i;
            for (std::size_t i : b.node(atarifs::Volume::kRoot).children)
                if (b.node(i).name == name) ib = i;
            if (sparta && std::string(name) == "DUP.SYS") {
                EXPECT_EQ(ia, 0u);
                EXPECT_EQ(ib, 0u);
                continue;
            }
            // An ASSERT, because going on with 0 would compare node 0 in place of the file.
            ASSERT_NE(ia, 0u) << name;
            ASSERT_NE(ib, 0u) << name;
            EXPECT_EQ(a.node(ia).firstSector, b.node(ib).firstSector) << name;
            const std::vector<std::uint32_t> chain = a.dataSectors(ia);
            // The lists must match in length and order, which is what lets the loop below compare
            // the two disks under the same sector numbers.
            EXPECT_EQ(chain, b.dataSectors(ib)) << name;
            for (std::uint32_t s : chain) EXPECT_TRUE(same(s, 0, 512)) << name << " sector " << s;
        }
    }
}

}  // namespace
