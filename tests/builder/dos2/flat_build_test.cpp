/*
 * Runs whole flat builds from a temporary source folder and checks both the report and the images
 * on disk. Each test puts files into a BuildHome, makes settings and options that name the same
 * density and DOS letter, runs the build, and reads the images back through dos2_reader. The cases
 * cover how files are shared out over several disks, DOS files and boot code, files left out,
 * failures that must not leave a half-written image, and the names of further images.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "build_fixture.h"
#include "platform/termination.h"

using dos2test::BuildHome;
using dos2test::Bytes;
using dos2test::patternBytes;

namespace {

// The atr flag has to match the container that was built: an XFD image has no 16-byte header, and
// reading it as ATR would fail.
dos2test::ReadDisk readImage(const std::string& path, char density, dos2test::Kind kind,
                             bool atr = true) {
    return dos2test::readDisk(testsupport::readFile(path), dos2test::geometryOf(density, atr),
                              kind);
}

std::vector<std::string> names(const dos2test::ReadDisk& disk) {
    std::vector<std::string> result;
    for (const auto& f : disk.files) result.push_back(f.name);
    return result;
}

// The density and the DOS letter are also passed to home.settings(), so a test has to give the
// same pair in both places.
FlatBuildOptions optionsFor(char density, char dos, bool bestFit = false) {
    FlatBuildOptions options;
    options.density = findDensity(density);
    options.dosLetter = dos;
    options.bestFit = bestFit;
    return options;
}

// Each file gets its own pattern seed, so a test can tell the contents of DOS.SYS (1), DUP.SYS (2)
// and BOOTCODE (3) apart on the finished disk.
void putDosFolder(const BuildHome& home, const std::string& folder, std::size_t dosSize,
                  std::size_t dupSize) {
    auto dir = home.dosFolder(folder);
    testsupport::writeFile(dir / "DOS.SYS", patternBytes(dosSize, 1));
    testsupport::writeFile(dir / "DUP.SYS", patternBytes(dupSize, 2));
    testsupport::writeFile(dir / "BOOTCODE", patternBytes(200, 3));
}

}  // namespace

TEST(FlatBuild, SeventyOneSectorFilesMakeTwoDisksOf64And6) {
    BuildHome home;
    // Each file of 100 bytes takes one sector, so room is no limit here. The directory is: sectors
    // 361-368 with eight entries each hold 64 files, and the other 6 go to a second disk.
    for (int i = 0; i < 70; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "F%02d.DAT", i);
        home.sourceFile(name, patternBytes(100, static_cast<std::uint32_t>(i)));
    }
    auto result =
        home.runFlat(home.settings(home.path("disks"), 'S', 'A', 'D'), optionsFor('S', 'D'));
    // IMAGE is no directory: the first image is the path itself, then _002.
    ASSERT_EQ(result.report.images.size(), 2u) << result.err;
    EXPECT_EQ(result.report.images[0].path, home.path("disks"));
    EXPECT_EQ(result.report.images[1].path, home.path("disks_002"));
    EXPECT_EQ(result.report.images[0].files, 64u);
    EXPECT_EQ(result.report.images[1].files, 6u);
    auto second = readImage(home.path("disks_002"), 'S', dos2test::Kind::Dos25);
    EXPECT_TRUE(second.problems.empty());
    // Files are numbered from F00, so the first disk ends with F63.
    EXPECT_EQ(second.files.at(0).name, "F64     DAT");
    EXPECT_FALSE(result.report.failed);
}

TEST(FlatBuild, BestFitAgainstNormalOrder) {
    struct Case {
        std::vector<std::uint32_t> sectors;  // files A, B, C in name order
        bool bestFit;
        std::vector<std::vector<std::string>> disks;
    };
    // A disk has 706 sectors of room. With 400, 400, 300 the first file leaves 306. In normal
    // order B does not fit and closes the disk, although C would fit; best fit looks further and
    // puts C beside A. With 400, 300, 300 the disk holds 700, and C has to move on.
    const Case cases[] = {
        {{400, 300, 300}, true, {{"A       DAT", "B       DAT"}, {"C       DAT"}}},
        {{400, 400, 300}, false, {{"A       DAT"}, {"B       DAT", "C       DAT"}}},
        {{400, 400, 300}, true, {{"A       DAT", "C       DAT"}, {"B       DAT"}}},
    };
    for (const Case& c : cases) {
        BuildHome home;
        const char* letters[] = {"A.DAT", "B.DAT", "C.DAT"};
        for (int i = 0; i < 3; ++i)
            home.sourceFile(letters[i], patternBytes(c.sectors[i] * 125, i));
        // The target is an existing directory this time, so the images inside it are numbered from
        // 001, the first included.
        std::filesystem::create_directories(home.home() / "OUT");
        auto result = home.runFlat(home.settings(home.path("OUT"), 'S', 'A', 'M'),
                                   optionsFor('S', 'M', c.bestFit));
        ASSERT_EQ(result.report.images.size(), c.disks.size());
        for (std::size_t d = 0; d < c.disks.size(); ++d) {
            // The fixed "00" makes a three-digit name only for the first nine disks, which is
            // enough for these cases.
            std::string name = "OUT/00" + std::to_string(d + 1) + ".ATR";
            EXPECT_EQ(result.report.images[d].path, home.path(name));
            auto disk = readImage(home.path(name), 'S', dos2test::Kind::MyDos);
            EXPECT_TRUE(disk.problems.empty()) << disk.problems.front();
            EXPECT_EQ(names(disk), c.disks[d]) << "best fit " << c.bestFit << ", disk " << d + 1;
        }
    }
}

TEST(FlatBuild, DosFilesComeFirstOnEveryDisk) {
    BuildHome home;
    // 4875 bytes are 39 sectors of 125, and 3000 bytes are 24.
    putDosFolder(home, "DOS25", 4875, 3000);
    for (int i = 0; i < 3; ++i)
        home.sourceFile("P" + std::to_string(i) + ".BIN", patternBytes(300 * 125, i));
    FlatBuildOptions options = optionsFor('S', 'D');
    options.writeDosFiles = true;
    options.writeDupSys = true;
    auto result =
        home.runFlat(home.settings(home.path("boot.atr"), 'S', 'A', 'D', true, true), options);
    // 706 - 39 - 24 = 643 sectors of room: two 300-sector files per disk.
    ASSERT_EQ(result.report.images.size(), 2u) << result.err;
    for (const auto& image : result.report.images) {
        // The raw bytes are kept because the boot area is compared from them as well; the reader
        // reports on files and free sectors only.
        Bytes bytes = testsupport::readFile(image.path);
        auto disk = dos2test::readDisk(bytes, dos2test::geometryOf('S'), dos2test::Kind::Dos25);
        ASSERT_TRUE(disk.problems.empty()) << disk.problems.front();
        ASSERT_GE(disk.files.size(), 3u);
        EXPECT_EQ(disk.files[0].name, "DOS     SYS");
        EXPECT_EQ(disk.files[0].startSector, 4u);
        EXPECT_EQ(disk.files[0].data, patternBytes(4875, 1));
        EXPECT_EQ(disk.files[1].name, "DUP     SYS");
        EXPECT_EQ(disk.files[1].data, patternBytes(3000, 2));
        // The boot area is BOOTCODE's 200 bytes, zero behind them.
        Bytes boot(bytes.begin() + 16, bytes.begin() + 16 + 384);
        Bytes expected = patternBytes(200, 3);
        expected.resize(384, 0);
        EXPECT_EQ(boot, expected);
    }
    // The count includes DOS.SYS and DUP.SYS: two files of 300 sectors on the first disk and one
    // on the second. The first keeps 643 - 600 = 43 sectors free.
    EXPECT_EQ(result.report.images[0].files, 4u);
    EXPECT_EQ(result.report.images[0].freeSectors, 43u);
    EXPECT_EQ(result.report.images[1].files, 3u);
}

TEST(FlatBuild, FileOf8060928BytesIsLeftOutEvenOnAHardDisk) {
    BuildHome home;
    std::filesystem::path big = home.source() / "BIG.BIN";
    testsupport::writeFile(big, {});
    // Sets the length without writing eight megabytes of data. At 253 bytes a sector the file
    // would need 31862 sectors, fewer than the 65490 of an empty hard disk image, so it is its
    // size and not a lack of room that keeps it out.
    std::filesystem::resize_file(big, 8060928);
    home.sourceFile("SMALL.BIN", patternBytes(1000, 5));
    auto result =
        home.runFlat(home.settings(home.path("hd.atr"), 'H', 'A', 'M'), optionsFor('H', 'M'));
    ASSERT_EQ(result.report.images.size(), 1u) << result.err;
    EXPECT_EQ(result.report.images[0].files, 1u);
    ASSERT_EQ(result.report.filesLeftOut.size(), 1u);
    EXPECT_EQ(result.report.filesLeftOut[0], big.string());
    // A file left out is listed in the report but does not make the build a failure.
    EXPECT_FALSE(result.report.failed);
    // The ATR header, 384 bytes for the first three sectors, and 65532 sectors of 256 bytes.
    EXPECT_EQ(std::filesystem::file_size(home.path("hd.atr")), 16u + 16776576u);
}

TEST(FlatBuild, OnlyFileTooLargeGivesOneEmptyImage) {
    BuildHome home;
    // One sector more than the 706 that an empty disk offers, so the file can fit on no disk. The
    // build still has to end, with a single image that holds nothing.
    home.sourceFile("HUGE.BIN", patternBytes(125 * 707, 1));
    std::filesystem::create_directories(home.home() / "OUT");
    auto result =
        home.runFlat(home.settings(home.path("OUT"), 'S', 'X', 'D'), optionsFor('S', 'D'));
    ASSERT_EQ(result.report.images.size(), 1u);
    EXPECT_EQ(result.report.images[0].path, home.path("OUT/001.XFD"));
    // 720 sectors of 128 bytes, without a header in front.
    EXPECT_EQ(std::filesystem::file_size(home.path("OUT/001.XFD")), 92160u);
    auto disk = readImage(home.path("OUT/001.XFD"), 'S', dos2test::Kind::Dos25, false);
    EXPECT_TRUE(disk.files.empty());
    EXPECT_EQ(disk.freeCount, 706u);
}

// Differs from a file that is too large: with no match at all nothing is created, and a note
// explains it without counting as a failure. The note shows the DOS form of the search path.
TEST(FlatBuild, NoMatchingFileMakesNoImage) {
    BuildHome home;
    BuildSettings settings = home.settings(home.path("none.atr"), 'S', 'A', 'D');
    auto result = home.runFlat(settings, optionsFor('S', 'D'));
    EXPECT_TRUE(result.report.images.empty());
    EXPECT_FALSE(result.report.failed);
    EXPECT_FALSE(std::filesystem::exists(home.path("none.atr")));
    ASSERT_EQ(result.report.notes.size(), 1u);
    EXPECT_EQ(result.report.notes[0], "no file matches C:\\SRC\\*.*; no image written");
}

TEST(FlatBuild, EmptyListNeedsNoBootCode) {
    // With nothing to build no disk is started, so a DOS folder without
    // BOOTCODE is no error; with a file to build it is, before any image.
    for (bool withFile : {false, true}) {
        BuildHome home;
        testsupport::writeFile(home.dosFolder("DOS25") / "DOS.SYS", patternBytes(4875, 1));
        if (withFile) home.sourceFile("A.DAT", patternBytes(500, 1));
        FlatBuildOptions options = optionsFor('S', 'D');
        options.writeDosFiles = true;
        auto result =
            home.runFlat(home.settings(home.path("boot.atr"), 'S', 'A', 'D', true), options);
        // withFile is also the expected outcome: the build fails, and names the missing BOOTCODE,
        // exactly when there is a file to place.
        EXPECT_EQ(result.report.failed, withFile) << result.err;
        EXPECT_EQ(result.err.find("BOOTCODE file not found!") != std::string::npos, withFile)
            << result.err;
        EXPECT_TRUE(result.report.images.empty());
        EXPECT_FALSE(std::filesystem::exists(home.path("boot.atr")));
    }
}

TEST(FlatBuild, AnImageThatIsASourceFileIsNotPackedIntoItself) {
    // A build run again in its own directory: the first image of the last
    // run is a source file now, and creating the new image replaces it.
    // Its bytes must not land on the disk as that file's.
    for (const char* image : {"SRC/A_OLD.ATR", "SRC/Z_OLD.ATR"}) {
        BuildHome home;
        // Together the three files need 320 + 6 + 320 = 646 sectors and would fit on one disk. If
        // one is absent, it is not for want of room.
        std::map<std::string, Bytes> sources = {{"A_OLD.ATR", patternBytes(40000, 1)},
                                                {"B.DAT", patternBytes(700, 2)},
                                                {"Z_OLD.ATR", patternBytes(40000, 3)}};
        for (const auto& [name, bytes] : sources) home.sourceFile(name, bytes);
        auto result =
            home.runFlat(home.settings(home.path(image), 'S', 'A', 'D'), optionsFor('S', 'D'));
        ASSERT_EQ(result.report.images.size(), 1u) << result.err;
        EXPECT_FALSE(result.report.failed);
        std::size_t placed = 0;
        for (const BuiltImage& built : result.report.images) {
            auto disk = readImage(built.path, 'S', dos2test::Kind::Dos25);
            EXPECT_TRUE(disk.problems.empty()) << disk.problems.front();
            for (const auto& file : disk.files) {
                // Turns the stored form back into a PC name: up to the first blank, then the
                // extension from position 8 without its padding. For "A_OLD   ATR" the last
                // character is at 10, so 10 - 7 = 3 characters are taken. This works because the
                // names here are shorter than eight characters.
                std::string pc = file.name.substr(0, file.name.find(' ')) + "." +
                                 file.name.substr(8, file.name.find_last_not_of(' ') - 7);
                ASSERT_EQ(sources.count(pc), 1u) << pc;
                // substr(4) drops "SRC/", which leaves the bare name of the image that must not
                // appear on its own disk.
                EXPECT_EQ(pc.find(std::string(image).substr(4)), std::string::npos) << image;
                EXPECT_TRUE(file.data == sources[pc]) << pc << " differs";
                ++placed;
            }
        }
        // Both other sources must be there, so an empty disk cannot pass the checks in the loop.
        EXPECT_EQ(placed, 2u);
        ASSERT_EQ(result.report.notes.size(), 1u);
        EXPECT_NE(result.report.notes[0].find(home.path(image)), std::string::npos)
            << result.report.notes[0];
    }
}

TEST(FlatBuild, FullDestinationIsReported) {
    BuildHome home;
    home.sourceFile("A.DAT", patternBytes(500, 1));
    // /dev/full is a Linux device on which writes fail for lack of space, so the test gets a full
    // drive without filling one.
    auto result = home.runFlat(home.settings("/dev/full", 'S', 'A', 'D'), optionsFor('S', 'D'));
    EXPECT_TRUE(result.report.failed);
    EXPECT_TRUE(result.report.images.empty());
    EXPECT_NE(result.err.find("The destination drive is full!"), std::string::npos) << result.err;
}

TEST(FlatBuild, SourceThatCannotBeOpenedOrReadStopsTheBuild) {
    struct Case {
        bool remove;  // else: shorter than listed
        const char* message;
    };
    for (const Case& c :
         {Case{true, "Opening C:\\SRC\\B.DAT"}, Case{false, "Reading C:\\SRC\\B.DAT"}}) {
        BuildHome home;
        home.sourceFile("A.DAT", patternBytes(500, 1));
        home.sourceFile("B.DAT", patternBytes(500, 2));
        const Bytes earlier = patternBytes(300, 9);  // a file of the image's name before
        testsupport::writeFile(home.path("out.atr"), earlier);
        BuildSettings settings = home.settings(home.path("out.atr"), 'S', 'A', 'D');
        // The list is made here and not by the build, so that B.DAT can change between listing and
        // packing. It has room for one entry more than kMaxFileEntries, all zero before
        // listFiles() fills it.
        std::vector<std::uint8_t> list((kMaxFileEntries + 1) * kEntrySize, 0);
        listFiles('1', settings.sourceSpec.c_str(), list, home.drives());
        if (c.remove) {
            std::filesystem::remove(home.source() / "B.DAT");
        } else {
            // The list still says 500 bytes, so the build runs out of data after 300.
            std::filesystem::resize_file(home.source() / "B.DAT", 300);
        }
        // runFlatOver() takes the list prepared above, which still describes B.DAT as it was
        // before the change.
        auto result = home.runFlatOver(settings, optionsFor('S', 'D'), list);
        EXPECT_TRUE(result.report.failed);
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_TRUE(result.report.images.empty());
        EXPECT_EQ(result.report.unfinishedImage, home.path("out.atr"));
        // The unfinished image never got the name: the earlier file stays,
        // and no temporary file is left beside it.
        EXPECT_EQ(testsupport::readFile(home.path("out.atr")), earlier);
        for (const auto& item : std::filesystem::directory_iterator(home.home()))
            EXPECT_EQ(item.path().filename().string().find(".tmp-"), std::string::npos)
                << item.path();
    }
}

TEST(FlatBuild, StopRequestLeavesTheDiskInProgressUnfinished) {
    BuildHome home;
    home.sourceFile("A.DAT", patternBytes(500, 1));
    // The request is set before the build starts, so the build meets it while its first disk is in
    // progress.
    platform::requestTermination();
    auto result =
        home.runFlat(home.settings(home.path("out.atr"), 'S', 'A', 'D'), optionsFor('S', 'D'));
    // The request outlives the build, so it is cleared before any check. Left in place, it would
    // stop the builds of later tests in the same process.
    platform::clearTerminationRequest();
    EXPECT_TRUE(result.report.failed);
    EXPECT_TRUE(result.report.images.empty());
    EXPECT_EQ(result.report.unfinishedImage, home.path("out.atr"));
    EXPECT_EQ(result.err, "");  // no window
}

TEST(FlatBuild, EmptyFilesGetOneSectorAndNeverEndlessDisks) {
    // Both ways of choosing files have to count an empty file as one sector and finish with a
    // single disk.
    for (bool bestFit : {false, true}) {
        BuildHome home;
        home.sourceFile("EMPTY.TXT", {});
        home.sourceFile("ZERO.TXT", {});
        auto result = home.runFlat(home.settings(home.path("e.atr"), 'D', 'A', 'M'),
                                   optionsFor('D', 'M', bestFit));
        ASSERT_EQ(result.report.images.size(), 1u) << result.err;
        auto disk = readImage(home.path("e.atr"), 'D', dos2test::Kind::MyDos);
        ASSERT_TRUE(disk.problems.empty()) << disk.problems.front();
        ASSERT_EQ(disk.files.size(), 2u);
        EXPECT_EQ(disk.files[0].sectorCount, 1u);
        EXPECT_TRUE(disk.files[1].data.empty());
    }
}

TEST(FlatBuild, FurtherImagesKeepBlanksAndTheExtension) {
    BuildSettings settings;
    settings.commandLine = 1;
    // The blanks in the directory and in the name check that the path is not cut at a blank.
    settings.imageTarget.assign("/tmp/no such dir/my games.atr");
    // With true as the last argument the target comes back as it was given. With false, the number
    // goes in front of the extension, as in "my games_002.atr".
    EXPECT_EQ(flatImagePath(settings, ContainerKind::Atr, 1, true),
              "/tmp/no such dir/my games.atr");
    EXPECT_EQ(flatImagePath(settings, ContainerKind::Atr, 2, false),
              "/tmp/no such dir/my games_002.atr");
    settings.commandLine = 0;
    // Outside the command line the target has a star in place of the name, and the number replaces
    // it.
    settings.imageTarget.assign("D:\\ATARI\\*.XFD");
    EXPECT_EQ(flatImagePath(settings, ContainerKind::Xfd, 13, false), "D:\\ATARI\\013.XFD");
}

TEST(FlatBuild, NumbersAbove999NeverReuseAnEarlierName) {
    // A build of 2000 one-disk files reaches disk 2000: image 1002 must not
    // replace image 2.
    struct Case {
        bool commandLine;
        const char* target;
        std::uint16_t number;
        const char* path;
    };
    // Three digits are a minimum width, not a limit: 999 stays as it is, and 1002 becomes "_1002".
    // Cut to three digits it would read "_002", the name of image 2.
    const Case cases[] = {
        {true, "/tmp/no such dir/games.atr", 999, "/tmp/no such dir/games_999.atr"},
        {true, "/tmp/no such dir/games.atr", 1002, "/tmp/no such dir/games_1002.atr"},
        {false, "D:\\ATARI\\*.ATR", 1000, "D:\\ATARI\\1000.ATR"},
        {false, "D:\\ATARI\\*.XFD", 2999, "D:\\ATARI\\2999.XFD"},
    };
    for (const Case& c : cases) {
        BuildSettings settings;
        settings.commandLine = c.commandLine ? 1 : 0;
        settings.imageTarget.assign(c.target);
        // The container has to agree with the extension in the target, so it is taken from the end
        // of the string.
        ContainerKind kind =
            std::string(c.target).ends_with("XFD") ? ContainerKind::Xfd : ContainerKind::Atr;
        EXPECT_EQ(flatImagePath(settings, kind, c.number, false), c.path);
    }
    // Below 100 the number is filled up with zeros, so names of up to 999 images sort in the order
    // of the disks.
    EXPECT_EQ(numberedImageName(7, ContainerKind::Atr), "007.ATR");
}
