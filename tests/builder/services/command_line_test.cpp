/*
 * Checks the way from the program's arguments to the settings of a build. parseArguments() sorts
 * the arguments into options and six parameters and reports errors as text in its result.
 * sourceSpecFromArgument() turns the source parameter into a DOS path with a file pattern.
 * commandLineSettings() then joins the parameters, that path and the configuration, and
 * applyChoices() lays the options over the result, so it has to come last. The tests that need
 * real paths share a small directory tree with drive C: mapped to its home.
 */
#include "frontend/command_line.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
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
    // The last four parameters shrink to their first letter in capitals, so "SPARTA" is S and
    // "yes" is Y; parameters after the sixth change nothing. An argument of blanks does not count
    // towards the six, but it still makes this a command line: {""} has too few parameters, while
    // {} is no command line at all.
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
        // The brackets make empty and blank arguments visible in a failure message.
        std::string shown;
        for (const std::string& a : c.arguments) shown += "[" + a + "]";
        CommandLine parsed = parseArguments(c.arguments);
        EXPECT_EQ(parsed.commandLine, c.commandLine) << shown;
        EXPECT_EQ(parsed.tooFew, c.tooFew) << shown;
        // The remaining columns are only fillers in rows without a full set of parameters.
        if (c.tooFew || !c.commandLine) continue;
        EXPECT_EQ(parsed.source, c.source) << shown;
        EXPECT_EQ(parsed.image, c.image) << shown;
        std::string letters = {parsed.density, parsed.imageKind, parsed.diskFormat,
                               parsed.processSubdirs};
        EXPECT_EQ(letters, c.letters) << shown;
    }
}

namespace {

// Drive C: is mapped to home, so "~/games" and "C:\GAMES" mean the same directory. The names are
// chosen for the conversions: some fit the DOS form of eight and three characters, others have to
// be shortened.
struct Tree {
    TempDir tmp;
    std::string home;
    platform::DriveMap drives;
    Tree() {
        home = (tmp / "home").string();
        std::filesystem::create_directories(tmp / "home" / "games" / "Long Directory");
        // Exists on disk, so its refusal as a source cannot be put down to a missing directory.
        std::filesystem::create_directories(tmp / "home" / ".hidden");
        // There is no such directory in home itself, so finding it proves that relative names
        // start from the working directory.
        std::filesystem::create_directories(tmp / "home" / "games" / "only-in-games");
        testsupport::writeText(tmp / "home" / "games" / "longfilename.xex", "x");
        testsupport::writeText(tmp / "home" / "games" / "short.xex", "x");
        drives = platform::DriveMap::parse("C=" + home);
    }
    // Uses home/games as the working directory and home for "~". The default limit of 255 is long
    // enough to play no part unless a test passes its own.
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
    // A directory gets "*.*" added, with or without a slash at its end; a pattern stays, in
    // capitals. A name too long for DOS loses its blanks and keeps six characters before "~1":
    // "Long Directory" becomes LONGDI~1. The drive stands for home, so "~" alone is the root of
    // C:.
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

// A source is refused when it is missing, when the directory of its pattern is missing, when its
// name is hidden, or when it lies outside the mapped drive, as /usr does.
TEST(SourceParameter, ClearErrorsForWhatCannotBeConverted) {
    Tree t;
    for (const std::string& source : {std::string("~/missing"), std::string("~/missing/*.*"),
                                      std::string("~/.hidden"), std::string("/usr")}) {
        SourceSpec spec = t.convert(source);
        EXPECT_FALSE(spec.ok) << source;
        // rfind() with position 0 can only match at the start, so this tests for a prefix.
        EXPECT_EQ(spec.error.rfind("treepak: ", 0), 0u) << spec.error;
    }
    // The argument has only 7 characters, but its DOS form C:\GAMES\*.* has 12. The limit of 10 is
    // therefore not measured on what was typed.
    SourceSpec tooLong = t.convert("~/games", 10);
    EXPECT_FALSE(tooLong.ok);
    EXPECT_NE(tooLong.error.find("longer than 10"), std::string::npos) << tooLong.error;
}

// The configuration names another density and disk format than the parameters, so the checks show
// that the parameters win. The DOS folder and the three file choices have no parameter and come
// from the configuration.
TEST(CommandLineSettings, ParametersAndConfigurationFillTheSettings) {
    CommandLine parameters = parseArguments({"C:\\GAMES\\*.*", "/tmp/Out.atr", "q", "x", "s", "y"});
    Configuration config;
    config.dosFilePath.assign("D:\\DOSES\\");
    config.writeDosFiles = 'N';
    config.writeDupSys = 'Y';
    config.useSpartaMain = 'N';
    config.density = 'S';
    config.diskFormat = 'M';
    // Follows the changes to the letters above. The settings hold these choices as 0 and 1, not as
    // N and Y.
    config.updateFlags();
    // The source is passed separately, because the settings need its DOS form and the parsed
    // parameter still holds what was typed.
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

TEST(CommandLineOptions, OptionsBeforeTheParametersChooseForThisRun) {
    // A value may follow "=" or stand as the next argument. In the second form it is used up by
    // its option and does not count as one of the six parameters.
    CommandLine parsed = parseArguments({"--no-dos-files", "--dup-sys", "--volume=games",
                                         "--dos-folder", "~/my dos", "--best-fit", "--add-at-end",
                                         "--no-main", "~/games", "out.atr", "d", "a", "s", "y"});
    EXPECT_EQ(parsed.error, "");
    EXPECT_FALSE(parsed.tooFew);
    EXPECT_EQ(parsed.source, "~/games");
    EXPECT_EQ(parsed.image, "out.atr");
    EXPECT_EQ(
        std::string({parsed.density, parsed.imageKind, parsed.diskFormat, parsed.processSubdirs}),
        "DASY");
    const BuildChoices& c = parsed.choices;
    EXPECT_EQ(c.writeDosFiles, std::optional<bool>(false));
    EXPECT_EQ(c.writeDupSys, std::optional<bool>(true));
    EXPECT_EQ(c.useSpartaMain, std::optional<bool>(false));
    // The folder is kept as typed; "~" is resolved later, in applyChoices().
    EXPECT_EQ(c.dosFolder, std::optional<std::string>("~/my dos"));
    EXPECT_TRUE(c.bestFit);
    EXPECT_TRUE(c.addAtEnd);
    EXPECT_EQ(c.volumeName, "GAMES");  // in capitals, as the VOLUME dialog takes it

    // No option: nothing is chosen and the configuration holds.
    BuildChoices none = parseArguments({"a", "b", "s", "a", "d", "n"}).choices;
    // These test whether a choice was made at all, not which one: an optional holding false would
    // count as true here. The difference matters, since only an unmade choice leaves the
    // configuration in force.
    EXPECT_FALSE(none.writeDosFiles || none.writeDupSys || none.useSpartaMain || none.dosFolder);
    EXPECT_FALSE(none.bestFit || none.addAtEnd);

    // The last of a pair counts; "--" ends the options, so a parameter may
    // begin with "-".
    CommandLine pairs =
        parseArguments({"--dos-files", "--no-dos-files", "--add-at-end", "--from-first", "--main",
                        "--no-main", "--main", "--", "--odd", "-x.atr", "s", "a", "d", "n"});
    EXPECT_EQ(pairs.error, "");
    EXPECT_EQ(pairs.choices.writeDosFiles, std::optional<bool>(false));
    EXPECT_FALSE(pairs.choices.addAtEnd);
    EXPECT_EQ(pairs.choices.useSpartaMain, std::optional<bool>(true));
    EXPECT_EQ(pairs.source, "--odd");
    EXPECT_EQ(pairs.image, "-x.atr");

    // Behind the first parameter nothing is an option; behind the sixth,
    // what looks like one is named, and ignored as any parameter there.
    CommandLine late = parseArguments({"a", "--best-fit", "s", "a", "d", "n", "--no-dos-files"});
    // The option's text stands in second place and so becomes the name of the image.
    EXPECT_EQ(late.image, "--best-fit");
    EXPECT_FALSE(late.choices.bestFit);
    EXPECT_FALSE(late.choices.writeDosFiles);
    EXPECT_EQ(late.ignoredOptions, std::vector<std::string>{"--no-dos-files"});
    // Options are not counted: seven words or not, what matters is that only five parameters are
    // left here.
    EXPECT_TRUE(parseArguments({"--no-dos-files", "a", "b", "s", "a", "d"}).tooFew);
}

TEST(CommandLineOptions, RefusedOptionsSayWhy) {
    struct Case {
        std::vector<std::string> arguments;
        const char* error;
    };
    // "--volume" as the last argument has nothing to take as its value, and "--volume=" with
    // nothing behind it is refused in the same way. The limit for the name is 8 characters, and
    // NINECHARS has nine.
    const Case cases[] = {
        {{"--bogus", "a", "b", "s", "a", "d", "n"}, "treepak: unknown option --bogus"},
        {{"-x", "a", "b", "s", "a", "d", "n"}, "treepak: unknown option -x"},
        {{"--no-dos-files=1", "a", "b", "s", "a", "d", "n"},
         "treepak: option --no-dos-files takes no value: --no-dos-files=1"},
        {{"--volume"}, "treepak: option --volume needs a value"},
        {{"--volume="}, "treepak: option --volume needs a value"},
        {{"--dos-folder=", "a", "b", "s", "a", "d", "n"},
         "treepak: option --dos-folder needs a value"},
        {{"--volume", "NINECHARS", "a", "b", "s", "a", "d", "n"},
         "treepak: --volume takes at most 8 characters: NINECHARS"},
        {{"--volume=a/b", "a", "b", "s", "a", "d", "n"}, "treepak: --volume: '/' cannot stand"},
        // The dialog's field keeps its text without gaps.
        {{"--volume", "my disk", "a", "b", "s", "a", "d", "n"},
         "treepak: --volume: ' ' cannot stand"},
        {{"--volume=caf\xC3\xA9", "a", "b", "s", "a", "d", "n"},
         "treepak: --volume: a character cannot stand"},
    };
    for (const Case& c : cases) {
        CommandLine parsed = parseArguments(c.arguments);
        // Only the start is compared, so a message may go on after the text in the table.
        EXPECT_EQ(parsed.error.rfind(c.error, 0), 0u) << c.arguments[0] << ": " << parsed.error;
    }
    // Help and the version end the parsing where they stand.
    EXPECT_TRUE(parseArguments({"--best-fit", "-h", "--bogus"}).help);
    EXPECT_TRUE(parseArguments({"--version", "--bogus"}).version);
    // Had the parsing gone on, "--bogus" would have left an error here.
    EXPECT_EQ(parseArguments({"--version", "--bogus"}).error, "");
    EXPECT_EQ(versionText(), "treepak 1.0\n");
}

TEST(CommandLineOptions, ChoicesGoIntoTheSettingsOverTheConfiguration) {
    Tree t;
    Configuration config;
    // Each of the three letters is the opposite of its option below, so the checks can pass only
    // if the option overrides the configuration.
    config.writeDosFiles = 'Y';
    config.writeDupSys = 'N';
    config.useSpartaMain = 'Y';
    config.updateFlags();
    CommandLine parsed = parseArguments({"--no-dos-files", "--dup-sys", "--no-main", "--best-fit",
                                         "--add-at-end", "--volume", "arc", "--dos-folder",
                                         "~/games/Long Directory", "a", "b", "s", "a", "d", "n"});
    BuildSettings settings = commandLineSettings(parsed, "C:\\GAMES\\*.*", config);
    // An empty string means success; otherwise the result is the message to show.
    EXPECT_EQ(applyChoices(settings, parsed.choices, t.home, t.home), "");
    EXPECT_EQ(settings.writeDosFiles, 0);
    EXPECT_EQ(settings.writeDupSys, 1);
    EXPECT_EQ(settings.useSpartaMain, 0);
    EXPECT_TRUE(settings.answers.bestFit);
    EXPECT_TRUE(settings.answers.addAtEnd);
    EXPECT_EQ(settings.answers.volumeName.trimmed(), "ARC");
    // A folder given as a host path stays one: "~" is replaced and a slash is added at the end,
    // but names are not shortened to the DOS form.
    EXPECT_EQ(settings.dosFilePath.trimmed(), t.home + "/games/Long Directory/");

    struct Folder {
        const char* given;
        std::string path;  // empty: refused
    };
    // A DOS path is only put into capitals: the tree has no such folder, and it is still accepted.
    // A host path has to exist, and a relative one is looked for from the working directory, which
    // is home here.
    const Folder folders[] = {
        {"c:\\dos\\", "C:\\DOS\\"},
        {"games", t.home + "/games/"},
        {"~/games/", t.home + "/games/"},
        {"~/missing", ""},
    };
    for (const Folder& f : folders) {
        BuildChoices choices;
        choices.dosFolder = f.given;
        // Fresh settings for every folder, so that a path from an earlier round cannot pass for
        // the result of this one.
        BuildSettings s = commandLineSettings(parsed, "C:\\GAMES\\*.*", config);
        std::string error = applyChoices(s, choices, t.home, t.home);
        if (f.path.empty()) {
            EXPECT_EQ(error, std::string("treepak: DOS folder not found: ") + f.given);
            // The configuration above never sets a folder, so this is its default. A refused
            // folder must leave the setting as it was.
            EXPECT_EQ(s.dosFilePath.trimmed(), "C:\\TREEPAK\\") << "unchanged";
        } else {
            EXPECT_EQ(error, "") << f.given;
            EXPECT_EQ(s.dosFilePath.trimmed(), f.path) << f.given;
        }
    }
}
