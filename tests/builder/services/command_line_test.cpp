#include "frontend/command_line.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "frontend/build_settings.h"
#include "frontend/config.h"
#include "frontend/startup.h"
#include "test_support.h"

using testsupport::TempDir;

TEST(CommandLineArguments, SixParametersAndTheirLetters) {
    struct Case {
        std::vector<std::string> arguments;
        bool commandLine;
        bool tooFew;
        const char* source;
        const char* image;
        const char* letters;  // density, kind, format, subdirs
    };
    const Case cases[] = {
        {{"C:\\GAMES\\*.*", "games.atr", "S", "A", "D", "N"},
         true,
         false,
         "C:\\GAMES\\*.*",
         "games.atr",
         "SADN"},
        {{"~/Games", "Out.ATR", "s", "a", "d", "n"}, true, false, "~/Games", "Out.ATR", "SADN"},
        {{"a", "b", "DD", "X", "SPARTA", "yes"}, true, false, "a", "b", "DXSY"},
        {{"a", "b", "m", "a", "d", "n", "extra", "more"}, true, false, "a", "b", "MADN"},
        // A quoted path keeps its blanks; blanks around an argument go.
        {{"~/My Games/*.*", " /tmp/Out Disk.atr ", " s", "a ", "d", "n"},
         true,
         false,
         "~/My Games/*.*",
         "/tmp/Out Disk.atr",
         "SADN"},
        // Arguments of blanks only are no parameters.
        {{"   ", "a", "", "b", "s", " ", "a", "d", "n"}, true, false, "a", "b", "SADN"},
        {{"a", "b", "s", "a", "d"}, true, true, "", "", "    "},
        {{"a", "b", "s", "a", "d", "  "}, true, true, "", "", "    "},
        {{" "}, true, true, "", "", "    "},
        {{""}, true, true, "", "", "    "},
        {{}, false, false, "", "", "    "},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& a : c.arguments) shown += "[" + a + "]";
        CommandLine parsed = parseArguments(c.arguments);
        EXPECT_EQ(parsed.commandLine, c.commandLine) << shown;
        EXPECT_EQ(parsed.tooFew, c.tooFew) << shown;
        if (c.tooFew || !c.commandLine) continue;
        EXPECT_EQ(parsed.source, c.source) << shown;
        EXPECT_EQ(parsed.image, c.image) << shown;
        std::string letters = {parsed.density, parsed.imageKind, parsed.diskFormat,
                               parsed.processSubdirs};
        EXPECT_EQ(letters, c.letters) << shown;
    }
}

namespace {

struct Tree {
    TempDir tmp;
    std::string home;
    platform::DriveMap drives;
    Tree() {
        home = (tmp / "home").string();
        std::filesystem::create_directories(tmp / "home" / "games" / "Long Directory");
        std::filesystem::create_directories(tmp / "home" / ".hidden");
        std::filesystem::create_directories(tmp / "home" / "games" / "only-in-games");
        testsupport::writeText(tmp / "home" / "games" / "longfilename.xex", "x");
        testsupport::writeText(tmp / "home" / "games" / "short.xex", "x");
        drives = platform::DriveMap::parse("C=" + home);
    }
    SourceSpec convert(const std::string& source, std::size_t maxLength = 255) {
        return sourceSpecFromArgument(source, drives, home + "/games", home, maxLength);
    }
};

}  // namespace

TEST(SourceParameter, HostAndDosPathsBecomeTheDosForm) {
    Tree t;
    struct Case {
        std::string source;
        const char* dos;
    };
    const Case cases[] = {
        {"c:\\games\\*.xex", "C:\\GAMES\\*.XEX"},
        {"C:\\GAMES\\", "C:\\GAMES\\*.*"},
        {"~/games", "C:\\GAMES\\*.*"},
        {"~/games/", "C:\\GAMES\\*.*"},
        {"~/games/*.xex", "C:\\GAMES\\*.XEX"},
        {"~", "C:\\*.*"},
        {"~/games/Long Directory", "C:\\GAMES\\LONGDI~1\\*.*"},
        {t.home + "/games", "C:\\GAMES\\*.*"},
        {".", "C:\\GAMES\\*.*"},
        {"../games/*.X?X", "C:\\GAMES\\*.X?X"},
        {"*.xex", "C:\\GAMES\\*.XEX"},
        // A single file stands for itself, by its DOS name.
        {"~/games/longfilename.xex", "C:\\GAMES\\LONGFI~1.XEX"},
        {"short.xex", "C:\\GAMES\\SHORT.XEX"},
        // A relative directory is looked for from the working directory.
        {"only-in-games", "C:\\GAMES\\ONLY-I~1\\*.*"},
    };
    for (const Case& c : cases) {
        SourceSpec spec = t.convert(c.source);
        EXPECT_TRUE(spec.ok) << c.source << ": " << spec.error;
        EXPECT_EQ(spec.dosSpec, c.dos) << c.source;
    }
}

TEST(SourceParameter, ClearErrorsForWhatCannotBeConverted) {
    Tree t;
    for (const std::string& source : {std::string("~/missing"), std::string("~/missing/*.*"),
                                      std::string("~/.hidden"), std::string("/usr")}) {
        SourceSpec spec = t.convert(source);
        EXPECT_FALSE(spec.ok) << source;
        EXPECT_EQ(spec.error.rfind("treepak: ", 0), 0u) << spec.error;
    }
    SourceSpec tooLong = t.convert("~/games", 10);
    EXPECT_FALSE(tooLong.ok);
    EXPECT_NE(tooLong.error.find("longer than 10"), std::string::npos) << tooLong.error;
}

TEST(CommandLineSettings, ParametersAndConfigurationFillTheSettings) {
    CommandLine parameters = parseArguments({"C:\\GAMES\\*.*", "/tmp/Out.atr", "q", "x", "s", "y"});
    Configuration config;
    config.dosFilePath.assign("D:\\DOSES\\");
    config.writeDosFiles = 'N';
    config.writeDupSys = 'Y';
    config.useSpartaMain = 'N';
    config.density = 'S';
    config.diskFormat = 'M';
    config.updateFlags();
    BuildSettings settings = commandLineSettings(parameters, "C:\\GAMES\\*.*", config);
    EXPECT_EQ(settings.sourceSpec.trimmed(), "C:\\GAMES\\*.*");
    EXPECT_EQ(settings.imageTarget.trimmed(), "/tmp/Out.atr");
    EXPECT_EQ(settings.density, 'Q');
    EXPECT_EQ(settings.imageKind, 'X');
    EXPECT_EQ(settings.diskFormat, 'S');
    EXPECT_EQ(settings.processSubdirs, 'Y');
    EXPECT_EQ(settings.dosFilePath.trimmed(), "D:\\DOSES\\");
    EXPECT_EQ(settings.writeDosFiles, 0);
    EXPECT_EQ(settings.writeDupSys, 1);
    EXPECT_EQ(settings.useSpartaMain, 0);
    EXPECT_EQ(settings.commandLine, 1);
}
