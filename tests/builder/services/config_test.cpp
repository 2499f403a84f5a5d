/*
 * Writes settings files into a temporary directory that stands in for drive C:, reads them back
 * and checks the result. Comment and blank lines are skipped, and the lines that remain fill nine
 * settings by position, not by keyword. Without a file the defaults hold, but a file that is found
 * replaces them, so a setting it leaves out comes back blank. Text settings have a fixed width,
 * and one-letter settings take the first character of their line.
 */
#include "frontend/config.h"

#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

using testsupport::TempDir;

namespace {

struct ConfigFile {
    TempDir tmp;
    platform::DriveMap drives;
    ConfigFile() { drives = platform::DriveMap::parse("C=" + tmp.path().string()); }

    // A null content writes no file, which is how a test asks for the defaults; an empty string
    // still creates one. The request must come back without an open file whether or not settings
    // were found.
    bool read(Configuration& config, const std::string* content) {
        if (content) testsupport::writeText(tmp / "TREEPAK.CFG", *content);
        FileRequest request;
        request.name = kConfigFileName;
        request.drives = &drives;
        bool found = readConfiguration(config, request);
        EXPECT_EQ(request.file, nullptr) << "file left open";
        return found;
    }
};

}  // namespace

TEST(Configuration, DefaultsWhenThereIsNoFile) {
    ConfigFile f;
    Configuration config;
    EXPECT_FALSE(f.read(config, nullptr));
    EXPECT_EQ(config.startupDrives.trimmed(), "*");
    EXPECT_EQ(config.imagesLocation.trimmed(), "*");
    EXPECT_EQ(config.density, 'M');
    EXPECT_EQ(config.imageKind, 'A');
    EXPECT_EQ(config.dosFilePath.trimmed(), "C:\\TREEPAK\\");
    EXPECT_EQ(config.diskFormat, 'D');
    EXPECT_EQ(config.writeDosFilesFlag, 1);
    EXPECT_EQ(config.writeDupSysFlag, 1);
    EXPECT_EQ(config.useSpartaMainFlag, 1);
}

TEST(Configuration, SettingLinesBetweenCommentsAndBlankLines) {
    ConfigFile f;
    std::string content =
        "# TREEPAK settings\r\n"
        "CDE\r\n"
        "\r\n"
        "D:\\ATARI\\\r\n"
        " indented comment\r\n"
        "Q\r\n"
        "#\r\n"
        "X\r\n"
        "E:\\DOS\\\r\n"
        "S\r\n"
        "N\r\n"
        "n\r\n"
        "N\r\n"
        "extra setting line\r\n";
    Configuration config;
    ASSERT_TRUE(f.read(config, &content));
    EXPECT_EQ(config.startupDrives.view(), "CDE" + std::string(23, ' '));
    EXPECT_EQ(config.imagesLocation.trimmed(), "D:\\ATARI\\");
    EXPECT_EQ(config.density, 'Q');
    EXPECT_EQ(config.imageKind, 'X');
    EXPECT_EQ(config.dosFilePath.trimmed(), "E:\\DOS\\");
    EXPECT_EQ(config.diskFormat, 'S');
    EXPECT_EQ(config.writeDosFiles, 'N');
    EXPECT_EQ(config.writeDosFilesFlag, 0);
    // Only a capital N means No.
    EXPECT_EQ(config.writeDupSys, 'n');
    EXPECT_EQ(config.writeDupSysFlag, 1);
    EXPECT_EQ(config.useSpartaMainFlag, 0);
}

TEST(Configuration, LongLinesAreCutShortLinesBlankFilled) {
    ConfigFile f;
    // 29 letters for a field of 26, so the closing ABC is lost; the path of 300 is cut to 255 in
    // the same way. A whole word in a one-letter setting counts by its first letter, so Never
    // turns its flag off just as No does.
    std::string drives = "ABCDEFGHIJKLMNOPQRSTUVWXYZABC";
    std::string path = "C:\\" + std::string(297, 'P');  // 300 characters
    std::string content = drives + "\n" + path + "\nDD\nAX\nC:\\\nmx\nYes\nNo\nNever\n";
    Configuration config;
    ASSERT_TRUE(f.read(config, &content));
    EXPECT_EQ(config.startupDrives.view(), drives.substr(0, 26));
    EXPECT_EQ(config.imagesLocation.view(), path.substr(0, 255));
    EXPECT_EQ(config.density, 'D');
    EXPECT_EQ(config.imageKind, 'A');
    EXPECT_EQ(config.dosFilePath.view(), "C:\\" + std::string(252, ' '));
    EXPECT_EQ(config.diskFormat, 'm');
    EXPECT_EQ(config.writeDosFilesFlag, 1);
    EXPECT_EQ(config.writeDupSysFlag, 0);
    EXPECT_EQ(config.useSpartaMainFlag, 0);
}

TEST(Configuration, MissingLinesGiveBlankSettings) {
    ConfigFile f;
    std::string content = "C\r\n*\r\nS";  // the last line has no line feed and still counts
    Configuration config;
    ASSERT_TRUE(f.read(config, &content));
    EXPECT_EQ(config.startupDrives.trimmed(), "C");
    EXPECT_EQ(config.imagesLocation.trimmed(), "*");
    EXPECT_EQ(config.density, 'S');
    EXPECT_EQ(config.imageKind, ' ');
    EXPECT_EQ(config.dosFilePath.trimmed(), "");
    EXPECT_EQ(config.diskFormat, ' ');
    EXPECT_EQ(config.writeDosFiles, ' ');
    // A blank is not N, so a flag whose line is missing reads as 1.
    EXPECT_EQ(config.writeDosFilesFlag, 1);
    EXPECT_EQ(config.writeDupSysFlag, 1);
    EXPECT_EQ(config.useSpartaMainFlag, 1);
}

TEST(Configuration, EmptyFileBlanksEverySetting) {
    ConfigFile f;
    std::string content;
    Configuration config;
    // An empty file still counts as found; the result is blanks, not the * and M of the defaults.
    ASSERT_TRUE(f.read(config, &content));
    EXPECT_EQ(config.startupDrives.trimmed(), "");
    EXPECT_EQ(config.imagesLocation.trimmed(), "");
    EXPECT_EQ(config.density, ' ');
}

TEST(Configuration, CommentAtTheEndWithoutLineFeedIsNoSetting) {
    ConfigFile f;
    std::string content = "CD\n*\n# the rest is left at blanks";
    Configuration config;
    ASSERT_TRUE(f.read(config, &content));
    EXPECT_EQ(config.startupDrives.trimmed(), "CD");
    EXPECT_EQ(config.imagesLocation.trimmed(), "*");
    EXPECT_EQ(config.density, ' ');
    EXPECT_EQ(config.imageKind, ' ');
}

TEST(Configuration, CarriageReturnsAreDroppedWhereverTheyStand) {
    ConfigFile f;
    // The first line reduces to CD and the second to *, even with a return ahead of its first
    // character.
    std::string content = "C\rD\r\r\n\r*\n";
    Configuration config;
    ASSERT_TRUE(f.read(config, &content));
    EXPECT_EQ(config.startupDrives.trimmed(), "CD");
    EXPECT_EQ(config.imagesLocation.trimmed(), "*");
}

TEST(Configuration, FlagRule) {
    for (auto [c, flag] : {std::pair{'N', 0}, {'n', 1}, {' ', 1}, {'Y', 1}, {'0', 1}}) {
        EXPECT_EQ(configurationFlag(c), flag) << c;
    }
}
