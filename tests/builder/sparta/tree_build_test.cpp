// The tree build through its entry: questions of a command-line run, the
// analysis, both builds, the summary and the failures.
#include <gtest/gtest.h>

#include <set>

#include "../../converter/write_limit.h"
#include "filesystems/sector_source.h"
#include "filesystems/volume.h"
#include "platform/termination.h"
#include "sparta/sparta_image.h"
#include "sparta/tree_progress.h"
#include "sparta_reader.h"
#include "tree_fixture.h"

using spartatest::SpartaReader;
using spartatest::TreeFixture;
using testsupport::readFile;

namespace {

std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

/// A SpartaDOS writer on the single-density image of `s`, made by
/// createImage() with no boot area yet; `step` runs on it when the image
/// was created. The writer and its state are gone (the image closed) before
/// the run is returned.
struct WriterRun {
    bool created = false;
    BuildReport report;
    std::string err;
};

template <class Step>
WriterRun withCreatedImage(TreeFixture& f, BuildSettings s, Step step) {
    std::ostringstream out, err;
    BuildSession session(
        f.drives, [] { return std::unique_ptr<Terminal>(); }, out, err);
    TreeBuildOptions options;
    options.density = findDensity('S');
    WriterRun run;
    {
        TreeBuildState state(s, options, session);
        state.dirReserve = 12;
        TreeProgress progress(session, true);
        SpartaImage writer(state, progress);
        run.created = writer.createImage(false);
        if (run.created) step(writer, state);
    }
    run.report = session.report();
    run.err = err.str();
    return run;
}

}  // namespace

TEST(TreeBuild, TooManyFilesShowsErrorFiveAtTheHundredTwentyFourthFile) {
    TreeFixture f;
    f.addDirectory("D1");
    f.addDirectory("D2");
    for (int i = 0; i < 130; ++i) f.addFile("F" + std::to_string(1000 + i) + ".DAT", 1, i);
    auto image = f.home() / "OUT" / "many.atr";
    auto run = f.build(f.settings(image, 'M', 'Y'));
    ASSERT_EQ(run.result, TreeBuildResult::Done);
    EXPECT_FALSE(run.report.failed) << run.err;
    EXPECT_EQ(count(run.err, "[Too Many Files Error]"), 1u) << run.err;
    EXPECT_NE(run.err.find("placed on the disk image, is that ok?"), std::string::npos);
    SpartaReader r(readFile(image));
    auto tree = r.tree();
    ASSERT_EQ(tree.size(), 3u);
    EXPECT_EQ(tree[0].entries.size(), 125u);  // 2 subdirectories and 123 files
    EXPECT_EQ(tree[0].entries.back().atariName(), "F1122.DAT");
    ASSERT_EQ(run.report.filesOverEntryLimit.size(), 7u);
    EXPECT_NE(run.report.filesOverEntryLimit[0].find("F1123.DAT"), std::string::npos);
    std::ostringstream out, err;
    printBuildReport(run.report, out, err);
    EXPECT_NE(err.str().find("F1129.DAT"), std::string::npos) << err.str();
    r.checkBitmap();
    EXPECT_TRUE(r.problems().empty()) << r.problems().front();
}

TEST(TreeBuild, DosSysDoesNotCountAgainstTheEntryLimit) {
    TreeFixture f;
    f.addDirectory("D1");
    for (int i = 0; i < 124; ++i) f.addFile("F" + std::to_string(1000 + i) + ".DAT", 1, i);
    f.addDosFile("SPARTA", "DOS.SYS", testsupport::Bytes(2000, 0x42));
    f.addDosFile("SPARTA", "BOOTCODE", testsupport::Bytes(384, 0x07));
    auto image = f.home() / "OUT" / "full.atr";
    auto s = f.settings(image, 'M', 'Y');
    s.writeDosFiles = 1;
    auto run = f.build(s);
    ASSERT_FALSE(run.report.failed) << run.err;
    EXPECT_EQ(run.err.find("[Too Many Files Error]"), std::string::npos);
    SpartaReader r(readFile(image));
    auto tree = r.tree();
    EXPECT_EQ(tree[0].entries.size(), 126u);  // with the header 127 entries
    EXPECT_EQ(tree[0].entries[1].atariName(), "DOS.SYS");
    EXPECT_EQ(r.files().at("DOS.SYS"), testsupport::Bytes(2000, 0x42));
    r.checkBitmap();
    EXPECT_TRUE(r.problems().empty()) << r.problems().front();
}

TEST(TreeBuild, ADosFolderGivenAsAHostPathIsFound) {
    TreeFixture f;
    f.addFile("GAME.COM", 300, 3);
    f.addDosFile("SPARTA", "DOS.SYS", testsupport::Bytes(700, 0x42));
    f.addDosFile("SPARTA", "BOOTCODE", testsupport::Bytes(384, 0x07));
    auto image = f.home() / "OUT" / "host.atr";
    auto s = f.settings(image, 'S', 'N');
    s.dosFilePath.assign((f.home() / "TREEPAK").string() + "/");
    s.writeDosFiles = 1;
    auto run = f.build(s);
    ASSERT_FALSE(run.report.failed) << run.err;
    SpartaReader r(readFile(image));
    EXPECT_EQ(r.files().at("DOS.SYS"), testsupport::Bytes(700, 0x42));
    EXPECT_EQ(r.files().at("GAME.COM"), testsupport::patternBytes(300, 3));
}

TEST(TreeBuild, ATreeThatDoesNotFitIsRefusedAndNothingIsWritten) {
    struct Case {
        char density;
        const char* window;
    };
    for (Case c : {Case{'S', "[Disk Density Error]"}, Case{'H', "[FATAL ERROR!]"}}) {
        TreeFixture f;
        f.addDirectory("SUB");
        // Below the largest-file limit, but too many of them.
        std::size_t size = c.density == 'H' ? 4000000 : 40000;
        for (int i = 0; i < 5; ++i) f.addFile("SUB/F" + std::to_string(i), size, i);
        auto image = f.home() / "OUT" / "no.atr";
        auto run = f.build(f.settings(image, c.density, 'Y'));
        EXPECT_EQ(run.result, TreeBuildResult::Cancelled);
        EXPECT_NE(run.err.find(c.window), std::string::npos) << run.err;
        EXPECT_TRUE(run.report.failed);
        EXPECT_FALSE(std::filesystem::exists(image));
    }
}

// The fit test is exact: a tree that fills the disk to its last sector is
// written whole, one sector more is refused.
TEST(TreeBuild, TheFitTestIsExact) {
    // Single density, no DOS files: 720 sectors, 3 boot + 1 bitmap; the
    // main directory (header, one subdirectory, one file) and the
    // subdirectory (header, one file) take 2 sectors each, and 2 spare.
    // That leaves 720 - 4 - 4 - 2 = 710 for two chains.
    for (int extra : {0, 1}) {
        TreeFixture f;
        // 400 data sectors + 7 maps = 407; the other gets 710 - 407 = 303:
        // 298 data + 5 maps.
        f.addFile("A.DAT", 400 * 128);
        f.addFile("SUB/B.DAT", (298 + extra) * 128 - 5);
        auto image = f.home() / "OUT" / "exact.atr";
        auto run = f.build(f.settings(image, 'S', 'Y'));
        if (extra == 0) {
            ASSERT_EQ(run.result, TreeBuildResult::Done);
            ASSERT_FALSE(run.report.failed) << run.err;
            SpartaReader r(readFile(image));
            auto files = r.files();
            EXPECT_EQ(files.size(), 2u);
            EXPECT_EQ(files.at("SUB/B.DAT"), readFile(f.source() / "SUB" / "B.DAT"));
            // Only the two spare directory sectors stay free; the last
            // chain ends on the last sector.
            EXPECT_EQ(r.bootWord(13), 2);
            EXPECT_TRUE(r.bitFree(9) && r.bitFree(10));
            EXPECT_EQ(r.dataSectors(r.tree()[1].entries.at(0).firstMap).back(), 720u);
            r.checkBitmap();
            EXPECT_TRUE(r.problems().empty()) << r.problems().front();
        } else {
            EXPECT_EQ(run.result, TreeBuildResult::Cancelled);
            EXPECT_NE(run.err.find("[Disk Density Error]"), std::string::npos);
        }
    }
}

// An empty file's own sector map counts in the fit test as the build
// places it: with it the disk above is one sector short.
TEST(TreeBuild, TheFitTestCountsAnEmptyFilesMap) {
    struct Case {
        std::size_t bData;  // data sectors of SUB/B.DAT
        bool fits;
    };
    // Main directory: header, SUB, A.DAT, E.DAT (still 2 sectors).
    for (Case c : {Case{297, true}, Case{298, false}}) {
        TreeFixture f;
        f.addFile("A.DAT", 400 * 128);
        f.addFile("E.DAT", 0);
        f.addFile("SUB/B.DAT", c.bData * 128);
        auto image = f.home() / "OUT" / "exact.atr";
        auto run = f.build(f.settings(image, 'S', 'Y'));
        SCOPED_TRACE(c.bData);
        if (!c.fits) {
            EXPECT_EQ(run.result, TreeBuildResult::Cancelled);
            EXPECT_NE(run.err.find("[Disk Density Error]"), std::string::npos);
            EXPECT_FALSE(std::filesystem::exists(image));
            continue;
        }
        ASSERT_EQ(run.result, TreeBuildResult::Done);
        ASSERT_FALSE(run.report.failed) << run.err;
        SpartaReader r(readFile(image));
        auto files = r.files();
        EXPECT_EQ(files.size(), 3u);
        EXPECT_TRUE(files.at("E.DAT").empty());
        EXPECT_EQ(r.bootWord(13), 2);
        r.checkBitmap();
        EXPECT_TRUE(r.problems().empty()) << r.problems().front();
    }
}

// A directory whose DOS path cannot hold a file name is refused before
// anything is written; the tree just above the limit is built.
TEST(TreeBuild, ATooDeepTreeIsRefusedWithItsPath) {
    struct Case {
        int depth;  // levels of 9 characters ("DEEP1000" and a backslash)
        bool built;
    };
    // "C:\SRC\" is 7 characters; a file's path needs 12 more, within 255.
    for (Case c : {Case{26, true}, Case{27, false}}) {
        TreeFixture f;
        std::string relative;
        for (int k = 0; k < c.depth; ++k) relative += "DEEP" + std::to_string(1000 + k) + "/";
        f.addFile(relative + "F.TXT", 10);
        auto image = f.home() / "OUT" / "deep.atr";
        auto run = f.build(f.settings(image, 'S', 'Y'));
        SCOPED_TRACE(c.depth);
        EXPECT_EQ(run.report.failed, !c.built) << run.err;
        EXPECT_EQ(std::filesystem::exists(image), c.built);
        EXPECT_EQ(run.err.find("Directory path too long!") != std::string::npos, !c.built);
        if (c.built) {
            SpartaReader r(readFile(image));
            EXPECT_EQ(r.files().size(), 1u);
            EXPECT_TRUE(r.problems().empty()) << r.problems().front();
        }
    }
}

// Images written into the source directory replace files of their names
// there: such a file is the build's own output, left out and named, never
// read back as a source.
TEST(TreeBuild, ASourceFileThatAnImageReplacesIsLeftOut) {
    struct Case {
        char subdirs;
        const char* image;  // the image's name, also a file of the source
    };
    for (Case c : {Case{'N', "001.ATR"}, Case{'Y', "SRC.ATR"}}) {
        TreeFixture f;
        f.addFile(c.image, 5000, 7);
        f.addFile("A.DAT", 300, 1);
        f.addFile("SUB/B.DAT", 200, 2);
        auto run = f.build(f.settings(f.source(), 'D', c.subdirs));
        SCOPED_TRACE(c.image);
        ASSERT_FALSE(run.report.failed) << run.err;
        ASSERT_EQ(run.report.images.size(), 1u);
        EXPECT_EQ(run.report.images[0].path, (f.source() / c.image).string());
        EXPECT_NE(std::find(run.report.notes.begin(), run.report.notes.end(),
                            "left out: " + (f.source() / c.image).string() +
                                " (an image of this build replaces it)"),
                  run.report.notes.end());
        SpartaReader r(readFile(f.source() / c.image), 256);
        auto files = r.files();
        EXPECT_EQ(files.count(c.image), 0u);
        EXPECT_EQ(files.at("A.DAT"), readFile(f.source() / "A.DAT"));
        r.checkBitmap();
        EXPECT_TRUE(r.problems().empty()) << r.problems().front();
    }
}

// The whole tree of a drive root: its default volume name is the mask,
// which names no file; the image is ROOT.ATR in the destination directory.
TEST(TreeBuild, ADriveRootTreeIsNamedRoot) {
    TreeFixture f;
    f.addFile("SUB/A.TXT", 10);
    f.drives = platform::DriveMap::parse("C=" + f.home().string() + ";D=" + f.source().string());
    auto out = f.home() / "OUT";
    auto s = f.settings(out, 'S', 'Y');
    s.sourceSpec.assign("D:\\*.*");
    auto run = f.build(s);
    ASSERT_EQ(run.result, TreeBuildResult::Done);
    ASSERT_FALSE(run.report.failed) << run.err;
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(out))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"ROOT.ATR"});
    auto bytes = readFile(out / "ROOT.ATR");
    ASSERT_GT(bytes.size(), 16u + 40u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()) + 16 + 22, 8), "ROOT    ");
    SpartaReader r(bytes);
    EXPECT_EQ(r.files().at("SUB/A.TXT"), readFile(f.source() / "SUB" / "A.TXT"));
}

TEST(TreeBuild, SingleDirectoryNumbersFurtherImagesWithoutReplacingTheFirst) {
    TreeFixture f;
    // Three files of 300 data sectors: two fit on one single-density image.
    for (int i = 0; i < 3; ++i) f.addFile("F" + std::to_string(i) + ".DAT", 300 * 128, i);
    f.addDosFile("SPARTAX", "DOS.SYS", testsupport::Bytes(1000, 0x33));
    f.addDosFile("SPARTAX", "BOOTCODE", testsupport::Bytes(384, 0x01));
    auto image = f.home() / "OUT" / "games.atr";
    auto s = f.settings(image, 'S', 'N');
    s.writeDosFiles = 1;
    auto run = f.build(s, 'X');
    ASSERT_FALSE(run.report.failed) << run.err;
    ASSERT_EQ(run.report.images.size(), 2u);
    EXPECT_EQ(run.report.images[0].path, image.string());
    EXPECT_EQ(run.report.images[1].path, (f.home() / "OUT" / "games_002.atr").string());
    EXPECT_EQ(run.report.images[0].files, 3u);
    EXPECT_EQ(run.report.images[1].files, 2u);
    SpartaReader first(readFile(image));
    SpartaReader second(readFile(f.home() / "OUT" / "games_002.atr"));
    EXPECT_EQ(first.tree()[0].entries[0].atariName(), "DOS.SYS");
    EXPECT_EQ(second.tree()[0].entries[0].atariName(), "DOS.SYS");
    EXPECT_EQ(second.tree()[0].entries[1].atariName(), "F2.DAT");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(second.sector(1)) + 22, 8), "002     ");
    EXPECT_EQ(second.files().at("F2.DAT"), readFile(f.source() / "F2.DAT"));
    EXPECT_EQ(run.report.images[1].freeSectors, second.bootWord(13));
}

TEST(TreeBuild, IntoADirectoryImagesAreNamedByNumber) {
    TreeFixture f;
    for (int i = 0; i < 3; ++i) f.addFile("F" + std::to_string(i) + ".DAT", 300 * 128, i);
    auto run = f.build(f.settings(f.home() / "OUT", 'S', 'N', 'X'));
    ASSERT_FALSE(run.report.failed) << run.err;
    EXPECT_TRUE(std::filesystem::exists(f.home() / "OUT" / "001.XFD"));
    EXPECT_TRUE(std::filesystem::exists(f.home() / "OUT" / "002.XFD"));
}

TEST(TreeBuild, WholeTreeIntoADirectoryIsNamedByTheVolume) {
    TreeFixture f;
    f.addFile("SUB/A.TXT", 3);
    auto run = f.build(f.settings(f.home() / "OUT", 'D', 'Y'));
    ASSERT_FALSE(run.report.failed) << run.err;
    EXPECT_TRUE(std::filesystem::exists(f.home() / "OUT" / "SRC.ATR"));
}

// Each single-directory image sizes its main directory's reserve for the
// files it receives: as many of the next files as fit beside a reserve for
// their entries (never fewer than 12 sectors of 128 bytes), up to the DOS's
// entry limit. The directory never runs into the data area, and a reserve
// for every entry the DOS allows does not waste the small disk.
TEST(TreeBuild, EachSingleDirectoryImageSizesItsReserveForTheFilesItReceives) {
    struct Case {
        char dos;
        int files;
        std::size_t length;
        std::vector<std::uint32_t> perImage;
        std::vector<std::uint32_t> dataStart;  ///< 5 + reserve, per image
        bool dosSys = false;                   ///< and a too-big file among the others
    };
    const Case cases[] = {
        // 71 entries: 13 data sectors and a map.
        {'S', 70, 10, {70}, {19}},
        // The limit of 126 entries (23 data sectors and a map), then 76
        // entries (14 and a map).
        {'S', 200, 10, {125, 75}, {29, 20}},
        // Files of 9 sectors with SpartaDOS X on 720 sectors: 77 fit beside
        // a reserve of 16 (78 entries), the 78th would not; a reserve for
        // all 301 entries (56 sectors) would leave room for 73 only.
        {'X', 300, 1000, {77, 77, 77, 69}, {21, 21, 21, 19}},
        // Few entries: never below the smallest reserve.
        {'X', 3, 1000, {3}, {17}},
        // DOS.SYS (17 sectors) first on every image, its entry in the
        // reserve: 75 files and DOS.SYS beside a reserve of 15 (77 entries).
        // The too-big file is left out and takes no room.
        {'X', 300, 1000, {76, 76, 76, 76}, {20, 20, 20, 20}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, c.dos) + " " + std::to_string(c.files));
        TreeFixture f;
        for (int i = 0; i < c.files; ++i)
            f.addFile("F" + std::to_string(100 + i), c.length, static_cast<unsigned>(i));
        BuildSettings settings = f.settings(f.home() / "OUT", 'S', 'N');
        if (c.dosSys) {
            f.addDosFile("SPARTAX", "DOS.SYS", testsupport::Bytes(2000, 0x42));
            f.addDosFile("SPARTAX", "BOOTCODE", testsupport::Bytes(384, 0x07));
            f.addFile("F150B", 100000);
            settings.writeDosFiles = 1;
        }
        auto run = f.build(settings, c.dos);
        ASSERT_FALSE(run.report.failed) << run.err;
        EXPECT_EQ(run.report.filesLeftOut.size(), c.dosSys ? 1u : 0u);
        ASSERT_EQ(run.report.images.size(), c.perImage.size());
        for (std::size_t n = 0; n < c.perImage.size(); ++n) {
            EXPECT_EQ(run.report.images[n].files, c.perImage[n]) << n;
            auto bytes = readFile(run.report.images[n].path);
            SpartaReader r(bytes);
            // The main directory's chain, from sector 5 on, ends before the data area.
            EXPECT_EQ(r.bootWord(9), 5);
            EXPECT_LE(5 + r.chainSectors(5), c.dataStart[n]) << n;
            EXPECT_EQ(r.tree().at(0).entries.at(0).firstMap, c.dataStart[n]) << n;
            EXPECT_EQ(r.files().size(), c.perImage[n]);
            r.checkBitmap();
            EXPECT_TRUE(r.problems().empty()) << r.problems().front();
            std::string error;
            auto source = atarifs::MemoryImage::fromImageBytes(bytes, error);
            ASSERT_TRUE(source) << error;
            atarifs::Volume volume = atarifs::readVolume(*source);
            for (const auto& problem : volume.problems())
                ADD_FAILURE() << n << ": " << atarifs::describe(problem);
            EXPECT_EQ(volume.nodes().size(), 1 + c.perImage[n]);
        }
    }
}

// The largest file of a single-directory build is the one that fits beside
// the smallest reserve, however many other files the source holds: 690 data
// sectors and 12 maps on 720 sectors of 128 bytes, with a reserve of 12.
TEST(TreeBuild, TheLargestSingleDirectoryFileFitsBesideTheSmallestReserve) {
    TreeFixture f;
    f.addFile("BIG.DAT", 690 * 128);
    f.addFile("BIGGER.DAT", 690 * 128 + 1);
    for (int i = 0; i < 200; ++i) f.addFile("F" + std::to_string(100 + i), 10, i);
    auto run = f.build(f.settings(f.home() / "OUT", 'S', 'N'), 'X');
    ASSERT_FALSE(run.report.failed) << run.err;
    ASSERT_EQ(run.report.filesLeftOut.size(), 1u);
    EXPECT_EQ(run.report.filesLeftOut[0], (f.source() / "BIGGER.DAT").string());
    ASSERT_EQ(run.report.images.size(), 2u);
    // BIG.DAT and the one 2-sector file that still fits behind it.
    EXPECT_EQ(run.report.images[0].files, 2u);
    EXPECT_EQ(run.report.images[1].files, 199u);
    auto bytes = readFile(run.report.images[0].path);
    SpartaReader r(bytes);
    EXPECT_EQ(r.tree().at(0).entries.at(0).firstMap, 17);
    EXPECT_EQ(r.tree().at(0).entries.at(0).length, 690u * 128u);
    r.checkBitmap();
    EXPECT_TRUE(r.problems().empty()) << r.problems().front();
    std::string error;
    auto source = atarifs::MemoryImage::fromImageBytes(bytes, error);
    ASSERT_TRUE(source) << error;
    atarifs::Volume volume = atarifs::readVolume(*source);
    for (const auto& problem : volume.problems()) ADD_FAILURE() << atarifs::describe(problem);
    ASSERT_EQ(volume.nodes().size(), 3u);
    EXPECT_EQ(volume.readFile(1).bytes.size(), 690u * 128u);
}

TEST(TreeBuild, ATooBigFileIsLeftOutAndNamed) {
    TreeFixture f;
    f.addFile("A.DAT", 10);
    f.addFile("B.DAT", 100000);  // more than a single-density disk
    f.addFile("C.DAT", 20);
    auto run = f.build(f.settings(f.home() / "OUT" / "x.atr", 'S', 'N'));
    ASSERT_FALSE(run.report.failed) << run.err;
    ASSERT_EQ(run.report.filesLeftOut.size(), 1u);
    EXPECT_EQ(run.report.filesLeftOut[0], (f.source() / "B.DAT").string());
    SpartaReader r(readFile(f.home() / "OUT" / "x.atr"));
    auto files = r.files();
    EXPECT_EQ(files.size(), 2u);
    EXPECT_TRUE(files.count("C.DAT"));
}

TEST(TreeBuild, AFullDestinationStopsWithErrorTwoAndAnUnfinishedImage) {
    TreeFixture f;
    f.addFile("SUB/A.DAT", 5000);
    auto image = f.home() / "OUT" / "full.atr";
    spartatest::BuildRun run;
    {
        fixtures::FileSizeLimit limit(64 * 1024);
        run = f.build(f.settings(image, 'Q', 'Y'));
    }
    EXPECT_EQ(run.result, TreeBuildResult::Done);
    EXPECT_TRUE(run.report.failed);
    EXPECT_NE(run.err.find("[I / O   E r r o r]"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("ATR disk image sector writing error!"), std::string::npos);
    EXPECT_EQ(run.report.unfinishedImage, image.string());
    EXPECT_TRUE(run.report.images.empty());
}

TEST(TreeBuild, AMissingDosSysEndsTheBuildBeforeAnyImage) {
    TreeFixture f;
    f.addFile("A.DAT", 10);
    auto image = f.home() / "OUT" / "x.atr";
    auto s = f.settings(image, 'S', 'N');
    s.writeDosFiles = 1;
    auto run = f.build(s, 'B');
    EXPECT_EQ(run.result, TreeBuildResult::Done);
    EXPECT_TRUE(run.report.failed);
    EXPECT_NE(run.err.find("Opening C:\\TREEPAK\\BEWEDOS\\DOS.SYS"), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(image));
}

TEST(TreeBuild, AMissingBootCodeEndsTheBuildBeforeAnyImage) {
    TreeFixture f;
    f.addFile("A.DAT", 10);
    f.addDosFile("SPARTA", "DOS.SYS", testsupport::Bytes(2000, 0x42));
    auto image = f.home() / "OUT" / "x.atr";
    testsupport::writeFile(image, {1, 2, 3});  // an earlier image stays
    auto s = f.settings(image, 'S', 'N');
    s.writeDosFiles = 1;
    auto run = f.build(s, 'S');
    EXPECT_EQ(run.result, TreeBuildResult::Done);
    EXPECT_TRUE(run.report.failed);
    EXPECT_NE(run.err.find("Opening C:\\TREEPAK\\SPARTA\\BOOTCODE"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("BOOTCODE file not found!"), std::string::npos) << run.err;
    EXPECT_EQ(testsupport::readFile(image), (testsupport::Bytes{1, 2, 3}));
    EXPECT_TRUE(run.report.unfinishedImage.empty());
    EXPECT_TRUE(run.report.images.empty());
}

// A source file that is gone, or shorter than listed, when it is copied.
TEST(TreeBuild, ASourceThatCannotBeReadStopsTheImageAsUnfinished) {
    struct Case {
        const char* name;
        std::uint64_t listedLength;
        const char* message;
    };
    for (Case c : {Case{"GONE.DAT", 100, "Opening C:\\SRC\\GONE.DAT"},
                   Case{"SHORT.DAT", 5000, "Reading C:\\SRC\\SHORT.DAT"}}) {
        TreeFixture f;
        f.addFile("SHORT.DAT", 1000);
        auto image = f.home() / "OUT" / "x.atr";
        auto run = withCreatedImage(
            f, f.settings(image, 'S', 'N'), [&](SpartaImage& writer, TreeBuildState& state) {
                writer.copyFile(std::string("C:\\SRC\\") + c.name, c.listedLength);
                EXPECT_TRUE(state.buildFailed);
            });
        ASSERT_TRUE(run.created);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_TRUE(run.report.failed);
        EXPECT_EQ(run.report.unfinishedImage, image.string());
        // Not written: nothing under the image's name, nothing beside it.
        EXPECT_FALSE(std::filesystem::exists(image));
        EXPECT_TRUE(std::filesystem::is_empty(image.parent_path()));
    }
}

TEST(TreeBuild, ATerminationRequestStopsWithoutAWindowAndLeavesTheImageUnfinished) {
    TreeFixture f;
    f.addFile("A.DAT", 1000);
    f.addFile("SUB/B.DAT", 1000);
    auto image = f.home() / "OUT" / "stop.atr";
    platform::requestTermination();
    auto run = f.build(f.settings(image, 'S', 'Y'));
    platform::clearTerminationRequest();
    EXPECT_EQ(run.result, TreeBuildResult::Done);
    EXPECT_TRUE(run.report.failed);
    EXPECT_EQ(run.err.find("[I / O   E r r o r]"), std::string::npos) << run.err;
    EXPECT_EQ(run.report.unfinishedImage, image.string());
    EXPECT_TRUE(run.report.images.empty());
}

TEST(TreeBuild, TreesOfMoreThan195DirectoriesAreBuiltWhole) {
    TreeFixture f;
    for (int a = 0; a < 10; ++a)
        for (int b = 0; b < 21; ++b)
            f.addFile("D" + std::to_string(a) + "/S" + std::to_string(b) + "/F.TXT", 5, a * 21 + b);
    auto image = f.home() / "OUT" / "dirs.atr";
    auto run = f.build(f.settings(image, 'Q', 'Y'));
    ASSERT_FALSE(run.report.failed) << run.err;
    SpartaReader r(readFile(image));
    auto tree = r.tree();
    EXPECT_EQ(tree.size(), 1u + 10u + 210u);
    EXPECT_EQ(r.files().size(), 210u);
    EXPECT_EQ(r.files().at("D9/S20/F.TXT"), readFile(f.source() / "D9" / "S20" / "F.TXT"));
    r.checkBitmap();
    EXPECT_TRUE(r.problems().empty()) << r.problems().front();
}

TEST(TreeBuild, ADisketteDriveWithoutADiskShowsErrorOneAndListsNothing) {
    TreeFixture f;
    f.drives =
        platform::DriveMap::parse("C=" + f.home().string() + ";A=" + (f.tmp / "no-disk").string());
    auto image = f.home() / "OUT" / "a.atr";
    auto s = f.settings(image, 'S', 'N');
    s.sourceSpec.assign("A:\\*.*");
    auto run = f.build(s);
    EXPECT_EQ(run.result, TreeBuildResult::Done);
    EXPECT_NE(run.err.find("[Drive Not Ready]"), std::string::npos) << run.err;
    // An empty source writes no image, as the DOS 2 build does, and says so.
    EXPECT_TRUE(run.report.images.empty());
    EXPECT_FALSE(std::filesystem::exists(image));
    EXPECT_EQ(run.report.notes,
              std::vector<std::string>{
                  "no file matches A:\\*.*; no image written (No such file or directory)"});
}

TEST(TreeBuild, FilesBeyondTheListingLimitAreNamedAndTheRunFails) {
    TreeFixture f;
    for (int i = 0; i < 2005; ++i) f.addFile("F" + std::to_string(10000 + i), 1, i);
    auto run = f.build(f.settings(f.home() / "OUT", 'H', 'N'), 'X');
    EXPECT_TRUE(run.report.failed);
    ASSERT_EQ(run.report.filesOverEntryLimit.size(), 5u);
    EXPECT_EQ(run.report.filesOverEntryLimit[0], (f.source() / "F12000").string());
    ASSERT_EQ(run.report.notes.size(), 1u);
    EXPECT_NE(run.report.notes[0].find("holds more than 2000 files; 5 were left out"),
              std::string::npos);
    // The 2000 listed files: 1023 beside the header on the first image.
    ASSERT_EQ(run.report.images.size(), 2u);
    EXPECT_EQ(run.report.images[0].files, 1023u);
    EXPECT_EQ(run.report.images[1].files, 977u);
}

TEST(TreeBuild, SubdirectoriesBeyondTheListingLimitAreNamedAndTheRunFails) {
    TreeFixture f;
    for (int i = 0; i < 200; ++i) f.addFile("D" + std::to_string(100 + i) + "/A", 1, i);
    auto run = f.build(f.settings(f.home() / "OUT" / "t.atr", 'H', 'Y'), 'X');
    EXPECT_TRUE(run.report.failed);
    ASSERT_EQ(run.report.filesOverEntryLimit.size(), 1u);
    EXPECT_EQ(run.report.filesOverEntryLimit[0], (f.source() / "D299").string());
    SpartaReader r(readFile(f.home() / "OUT" / "t.atr"));
    EXPECT_EQ(r.tree().size(), 1u + 199u);
}

TEST(TreeBuild, ADosSysThatCannotBeWrittenLeavesTheImageUnfinished) {
    TreeFixture f;
    f.addDosFile("SPARTA", "BOOTCODE", testsupport::Bytes(384, 0));
    auto image = f.home() / "OUT" / "x.atr";
    BuildSettings s = f.settings(image, 'S', 'N');
    s.writeDosFiles = 1;
    auto run = withCreatedImage(f, s, [](SpartaImage& writer, TreeBuildState& state) {
        writer.writeDosSys();  // there is no DOS.SYS
        EXPECT_TRUE(state.buildFailed);
    });
    ASSERT_TRUE(run.created);
    EXPECT_NE(run.err.find("Opening C:\\TREEPAK\\SPARTA\\DOS.SYS"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("DOS.SYS file not found!"), std::string::npos);
    EXPECT_EQ(run.report.unfinishedImage, image.string());
    EXPECT_TRUE(run.report.images.empty());
}
