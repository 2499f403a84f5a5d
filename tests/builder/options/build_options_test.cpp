/*
 * Runs the build step with settings fixed in advance and checks which options, DOS files and file
 * counts it accepts. A test fills a temporary BuildHome with source files and, where needed, files
 * in a DOS folder, then passes settings to runStep. The result carries the pressed key, the error
 * window text and the report, which are compared with the image on disk. Everything the build
 * should find has to be in place before runStep, since that call does the whole build.
 */
#include <gtest/gtest.h>

#include "../dos2/build_fixture.h"

using dos2test::BuildHome;
using dos2test::patternBytes;

TEST(BuildOptionsCommandLine, RefusedOptionsShowTheErrorAndWriteNoImage) {
    // The last two members have defaults, so a row spells them out only when it tests them. The
    // row for a bad SUBDIRS letter must still give 'A' for the kind, because aggregate members are
    // filled in order.
    struct Case {
        char density;
        char format;
        bool writeDos;
        const char* window;  // a line of the error window shown
        const char* note;
        char kind = 'A';
        char subdirs = 'N';
    };
    const Case cases[] = {
        {'S', 'Z', false, "No option selected!", "unknown FORMAT letter 'Z'"},
        {'Q', 'D', false, "No option selected!", "DOS 2.5 disks are single, medium or double"},
        {'H', 'D', false, "No option selected!", "use MYDOS (M) for Q, 7, 1 and H"},
        {'Z', 'M', false, "No option selected!", "unknown DENSITY letter 'Z'"},
        {'S', 'M', true, "Opening C:\\TREEPAK\\MYDOS\\DOS.SYS", "DOS.SYS not found: "},
        {'S', 'O', true, "DOS.SYS file not found!", "TREEPAK/MYOWNDOS/DOS.SYS"},
        // The note names the files of the DOS asked for: SpartaDOS has no DUP.SYS.
        {'S', 'M', true, "DOS.SYS file not found!", "(DOS.SYS, DUP.SYS, BOOTCODE) there"},
        {'S', 'X', true, "Opening C:\\TREEPAK\\SPARTAX\\DOS.SYS", "(DOS.SYS, BOOTCODE) there"},
        // A mistyped KIND or SUBDIRS letter is refused rather than read as ATR or N.
        {'S', 'M', false, "No option selected!", "unknown KIND letter 'Z' (A or X)", 'Z'},
        {'S', 'X', false, "No option selected!", "unknown SUBDIRS letter 'Z' (Y or N)", 'A', 'Z'},
    };
    // A fresh home for each row keeps an image or folder left by one case from hiding a failure in
    // the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, c.density) + c.format);
        BuildHome home;
        home.sourceFile("A.DAT", patternBytes(100, 1));
        BuildSettings settings =
            home.settings(home.path("out.atr"), c.density, c.kind, c.format, c.writeDos);
        settings.processSubdirs = c.subdirs;
        auto result = home.runStep(settings);
        EXPECT_TRUE(result.report.failed);
        EXPECT_EQ(result.key, keycode::kEsc);
        EXPECT_NE(result.err.find(c.window), std::string::npos) << result.err;
        // The wanted text may stand in any of the notes, so the loop keeps a match once found. The
        // message below shows the first note and guards against an empty list, where front() would
        // be undefined.
        bool noted = false;
        for (const auto& note : result.report.notes)
            noted = noted || note.find(c.note) != std::string::npos;
        EXPECT_TRUE(noted) << (result.report.notes.empty() ? "" : result.report.notes.front());
        EXPECT_FALSE(std::filesystem::exists(home.path("out.atr")));
    }
}

// The same letter 'Z' that stops a build of format X above is accepted here with format M, so the
// check of SUBDIRS must stay tied to the format and not run for all builds.
TEST(BuildOptionsCommandLine, FlatBuildsTakeAnySubdirsLetter) {
    BuildHome home;
    home.sourceFile("A.DAT", patternBytes(100, 1));
    BuildSettings settings = home.settings(home.path("out.atr"), 'S', 'A', 'M', false);
    settings.processSubdirs = 'Z';
    auto result = home.runStep(settings);
    EXPECT_FALSE(result.report.failed) << result.err;
    EXPECT_EQ(result.report.images.size(), 1u);
}

TEST(BuildOptionsCommandLine, DataDisksNeedNoDosFolder) {
    BuildHome home;
    home.sourceFile("A.DAT", patternBytes(100, 1));
    // No DOS folder is made in this home. With the DOS files switched off, the build must neither
    // fail nor write a word to the error output.
    auto result = home.runStep(home.settings(home.path("out.atr"), 'D', 'A', 'M', false));
    EXPECT_FALSE(result.report.failed) << result.err;
    ASSERT_EQ(result.report.images.size(), 1u);
    EXPECT_EQ(result.err, "");
    auto bytes = testsupport::readFile(home.path("out.atr"));
    // An ATR image starts with a 16-byte header, so bytes 16 to 399 are the first 384 bytes of the
    // disk: three boot sectors of 128 bytes. Without BOOTCODE they stay zero.
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 16, bytes.begin() + 400),
              std::vector<std::uint8_t>(384, 0));
}

TEST(BuildOptionsCommandLine, BootCodeWithoutDosFilesStillBootsTheDisk) {
    BuildHome home;
    home.sourceFile("A.DAT", patternBytes(100, 1));
    // BOOTCODE is exactly the 384 bytes of the three boot sectors, and its pattern is found again
    // at offset 16 of the image. DOS.SYS is absent, yet the build goes on because no DOS files are
    // asked for.
    testsupport::writeFile(home.dosFolder("MYDOS") / "BOOTCODE", patternBytes(384, 9));
    auto result = home.runStep(home.settings(home.path("out.atr"), 'S', 'A', 'M', false));
    ASSERT_EQ(result.report.images.size(), 1u) << result.err;
    auto bytes = testsupport::readFile(home.path("out.atr"));
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 16, bytes.begin() + 400),
              patternBytes(384, 9));
    // Only A.DAT counts as a file; the boot code lies outside the directory.
    EXPECT_EQ(result.report.images[0].files, 1u);
}

TEST(BuildOptionsCommandLine, MissingBootCodeWithDosFilesStops) {
    BuildHome home;
    home.sourceFile("A.DAT", patternBytes(100, 1));
    // DOS.SYS is present so that the build gets past it and stops at the absent BOOTCODE.
    testsupport::writeFile(home.dosFolder("DOS25") / "DOS.SYS", patternBytes(4875, 9));
    auto result = home.runStep(home.settings(home.path("out.atr"), 'S', 'A', 'D', true));
    EXPECT_TRUE(result.report.failed);
    EXPECT_NE(result.err.find("Opening C:\\TREEPAK\\DOS25\\BOOTCODE"), std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("BOOTCODE file not found!"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(home.path("out.atr")));
}

TEST(BuildOptionsCommandLine, MissingDupSysNamesThePathAndHowToGoOn) {
    BuildHome home;
    home.sourceFile("A.DAT", patternBytes(100, 1));
    testsupport::writeFile(home.dosFolder("DOS25") / "DOS.SYS", patternBytes(4875, 9));
    // The last argument asks for DUP.SYS as well. BOOTCODE is absent too, but the single note
    // expected below is about DUP.SYS.
    auto result = home.runStep(home.settings(home.path("out.atr"), 'S', 'A', 'D', true, true));
    EXPECT_TRUE(result.report.failed);
    EXPECT_NE(result.err.find("Opening C:\\TREEPAK\\DOS25\\DUP.SYS"), std::string::npos)
        << result.err;
    ASSERT_EQ(result.report.notes.size(), 1u);
    const std::string& note = result.report.notes[0];
    // The window shows the DOS form of the path, while the note gives the host path, where the
    // user has to put the file.
    EXPECT_NE(note.find((home.dosFolder("DOS25") / "DUP.SYS").string()), std::string::npos) << note;
    EXPECT_NE(note.find("line 8"), std::string::npos) << note;
    EXPECT_FALSE(std::filesystem::exists(home.path("out.atr")));
}

TEST(BuildOptionsCommandLine, FilesBeyondTheListingLimitAreNamedAndFailTheRun) {
    BuildHome home;
    for (int i = 0; i < 2003; ++i) {
        char name[16];
        // Padding to five digits gives distinct names of equal length, F00000 to F02002, which all
        // fit the DOS 8.3 form.
        std::snprintf(name, sizeof name, "F%05d", i);
        home.sourceFile(name, {static_cast<std::uint8_t>(i)});
    }
    std::filesystem::create_directories(home.home() / "OUT");
    auto result = home.runStep(home.settings(home.path("OUT"), 'S', 'A', 'M'));
    // Going over the limit does not stop the build: 2000 of the 2003 files are written, the other
    // 3 are listed in the report, and the run still counts as failed.
    EXPECT_TRUE(result.report.failed);
    EXPECT_EQ(result.report.filesOverEntryLimit.size(), 3u);
    std::size_t files = 0;
    for (const auto& image : result.report.images) files += image.files;
    EXPECT_EQ(files, 2000u);
    EXPECT_EQ(result.report.images.size(), 32u);  // 31 disks of 64 and one of 16
}
