// treepak's options as processes, each against the choice it stands for:
// a configuration line (the same build with that line in TREEPAK.CFG) or a
// dialog answer (the same build through the full-screen program on the
// scripted terminal). The images must be byte for byte the same, and the
// configuration file is left as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "interactive_machine.h"
#include "treepak_home.h"

namespace {

using namespace interactivetest;
using testsupport::Bytes;
using testsupport::patternBytes;
using testsupport::readFile;
using testsupport::writeFile;

namespace fs = std::filesystem;

// Screen cells of the dialogs' boxes (window row and column plus the
// window's place).
constexpr int kMediumBoxColumn = 44;  // MEDIUM at 5, 40: boxes in column 5
constexpr int kBestFitRow = 17;       // MEDIUM row 13
constexpr int kDosBoxColumn = 42;     // DOSMASK at 5, 38: boxes in column 5
constexpr int kWriteDosRow = 15;      // DOSMASK row 11
constexpr int kDupSysRow = 17;        // DOSMASK row 13
constexpr int kMainRow = 18;          // DOSMASK row 14

// A fixed modification time, so that the SpartaDOS entries' dates are the
// same in both runs.
constexpr time_t kSourceTime = 1577880000;  // 2020-01-01

void setTime(const fs::path& path) {
    timespec times[2] = {{kSourceTime, 0}, {kSourceTime, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

/// The files to convert, under `games` (which names GAMES in both runs).
/// `subdirectory` adds ARCADE with one file.
void fillSource(const fs::path& games, bool subdirectory) {
    fs::create_directories(games);
    // Single density: ALPHA and BETA do not fit on one disk, ALPHA and GAMMA do.
    writeFile(games / "ALPHA.XEX", patternBytes(50000, 1));
    writeFile(games / "BETA.XEX", patternBytes(40000, 2));
    writeFile(games / "GAMMA.COM", patternBytes(20000, 3));
    if (subdirectory) {
        fs::create_directories(games / "ARCADE");
        writeFile(games / "ARCADE" / "ZAP.COM", patternBytes(700, 4));
    }
    for (const auto& item : fs::recursive_directory_iterator(games)) setTime(item.path());
    setTime(games);
}

/// A DOS folder `root`/`name` with its three files; `seed` makes one DOS
/// folder's files differ from another's.
void fillDosFolder(const fs::path& root, const std::string& name, std::uint32_t seed = 10) {
    fs::path folder = root / name;
    fs::create_directories(folder);
    Bytes boot = patternBytes(384, seed);
    boot[6] = 0x4C;  // a jump, as real boot code has
    writeFile(folder / "BOOTCODE", boot);
    writeFile(folder / "DOS.SYS", patternBytes(4875, seed + 1));
    writeFile(folder / "DUP.SYS", patternBytes(5126, seed + 2));
}

/// The settings a TREEPAK.CFG holds here: density M, kind A, format D on
/// lines 3, 4 and 6; the rest as given.
struct Settings {
    std::string dosFolder = "C:\\TREEPAK\\";
    char writeDos = 'Y';
    char dupSys = 'Y';
    char main = 'Y';
};

std::string configText(const Settings& s) {
    return std::string("# treepak settings\r\n*\r\n*\r\nM\r\nA\r\n") + s.dosFolder + "\r\nD\r\n" +
           s.writeDos + "\r\n" + s.dupSys + "\r\n" + s.main + "\r\n";
}

/// A home folder for treepak processes with the source and the DOS folders
/// of DOS 2.5 and SpartaDOS 3.3a in ~/TREEPAK.
struct Home : testsupport::TreepakHome {
    explicit Home(bool subdirectory = false) : TreepakHome(PROGRAM_PATH) {
        fillSource(home() / "games", subdirectory);
        fillDosFolder(home() / "TREEPAK", "DOS25");
        fillDosFolder(home() / "TREEPAK", "SPARTA");
    }

    fs::path config() const { return home() / "TREEPAK.CFG"; }

    void configure(const Settings& s) const {
        testsupport::writeText(config(), configText(s));
        setTime(config());
    }

    /// Runs treepak and checks that it built without a word on standard error.
    void build(const std::vector<std::string>& args) const {
        testsupport::RunResult r = treepak(args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, "");
    }
};

/// The configuration file's bytes and modification time.
struct FileState {
    Bytes bytes;
    fs::file_time_type time;
    explicit FileState(const fs::path& path)
        : bytes(readFile(path)), time(fs::last_write_time(path)) {}
    bool operator==(const FileState&) const = default;
};

/// The full-screen program over the same source: C: holds GAMES and the DOS
/// folders, the images go to D:\ATARI\. The run goes into GAMES, to the
/// destination browser and into the build options step; `dialogs` is
/// played from there on, and Esc ends the program after the build.
struct Screen : Machine {
    fs::path atari;

    explicit Screen(bool subdirectory = false, const Settings& s = {}) {
        realBuilds = true;
        fs::path c = map('C');
        atari = map('D') / "ATARI";
        fs::create_directories(atari);
        fillSource(c / "GAMES", subdirectory);
        fillDosFolder(c / "TREEPAK", "DOS25");
        fillDosFolder(c / "TREEPAK", "SPARTA");
        Configuration& config = state.configuration;
        config.imagesLocation.assign("D:\\ATARI\\");
        config.dosFilePath.assign(s.dosFolder);
        config.writeDosFiles = s.writeDos;
        config.writeDupSys = s.dupSys;
        config.useSpartaMain = s.main;
        config.updateFlags();
    }

    /// Clicks the box at `row`, `column` of the dialog that runs.
    struct Click {
        int row, column;
    };
    /// A step of the dialogs: a command key, a click, or text typed.
    struct Step {
        int key = 0;
        Click click{0, 0};
        std::string text;
    };

    void play(char density, char format, const std::vector<Step>& dialogs) {
        state.configuration.density = density;
        state.configuration.diskFormat = format;
        script({kDown, kEnter, kF2, kF2});
        for (const Step& step : dialogs) {
            if (!step.text.empty()) {
                terminal.pushText(step.text);
            } else if (step.key != 0) {
                terminal.pushCommand(static_cast<std::uint8_t>(step.key));
            } else {
                terminal.pushClick(step.click.row, step.click.column);
            }
        }
        script({kEsc});
        EXPECT_EQ(run(), 0);
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_FALSE(reports[0].failed);
    }
};

Screen::Step key(int code) {
    return {code, {0, 0}, ""};
}
Screen::Step click(int row, int column) {
    return {0, {row, column}, ""};
}
Screen::Step typed(const std::string& text) {
    return {0, {0, 0}, text};
}

}  // namespace

// Lines 5, 7, 8 and 9 of TREEPAK.CFG: the option run's file says the
// opposite of what the option chooses, the reference run's file says it.
TEST(TreepakOptions, EachConfigurationLineOptionBuildsWhatItsLineBuilds) {
    struct Case {
        const char* what;
        std::vector<std::string> options;
        Settings withOption;  // the file the option overrides
        Settings reference;   // the file that makes the same choice
        std::vector<std::string> parameters;
    };
    const std::vector<std::string> flat = {"~/games", "out.atr", "s", "a", "d", "n"};
    const std::vector<std::string> tree = {"~/games", "out.atr", "d", "a", "s", "y"};
    Settings noDos;
    noDos.writeDos = 'N';
    Settings noDup;
    noDup.dupSys = 'N';
    Settings noMain;
    noMain.main = 'N';
    Settings otherFolder;
    otherFolder.dosFolder = "C:\\OTHER\\";
    const Case cases[] = {
        {"data disks", {"--no-dos-files"}, {}, noDos, flat},
        {"DOS files", {"--dos-files"}, noDos, {}, flat},
        {"no DUP.SYS", {"--no-dup-sys"}, {}, noDup, flat},
        {"DUP.SYS", {"--dup-sys"}, noDup, {}, flat},
        {"no MAIN", {"--no-main"}, {}, noMain, tree},
        {"MAIN", {"--main"}, noMain, {}, tree},
        {"DOS folder, DOS path", {"--dos-folder=c:\\other\\"}, {}, otherFolder, flat},
        {"DOS folder, host path", {"--dos-folder", "~/OTHER"}, {}, otherFolder, flat},
        {"the last of a pair", {"--no-dos-files", "--dos-files"}, noDos, {}, flat},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Home h(true);
        fillDosFolder(h.home() / "OTHER", "DOS25", 50);
        fillDosFolder(h.home() / "OTHER", "SPARTA", 60);
        h.configure(c.reference);
        h.build(c.parameters);
        Bytes expected = readFile(h.home() / "out.atr");
        fs::remove(h.home() / "out.atr");

        h.configure(c.withOption);
        FileState before(h.config());
        std::vector<std::string> args = c.options;
        args.insert(args.end(), c.parameters.begin(), c.parameters.end());
        h.build(args);
        EXPECT_EQ(readFile(h.home() / "out.atr"), expected);
        EXPECT_TRUE(FileState(h.config()) == before) << "the configuration file changed";

        // The option made a difference: without it the file's choice holds.
        fs::remove(h.home() / "out.atr");
        h.build(c.parameters);
        EXPECT_NE(readFile(h.home() / "out.atr"), expected);
    }
}

// The DOSMASK boxes: the option run's images against those of the
// full-screen program with the box clicked. The boxes, not the
// configuration, decide a SpartaDOS build too.
TEST(TreepakOptions, EachDosMaskBoxOptionBuildsWhatItsBoxBuilds) {
    struct Case {
        const char* what;
        bool tree;  // the whole tree on SpartaDOS 3.3a, double density
        int boxRow;
        const char* option;
    };
    const Case cases[] = {
        {"data disks", false, kWriteDosRow, "--no-dos-files"},
        {"no DUP.SYS", false, kDupSysRow, "--no-dup-sys"},
        {"no MAIN", true, kMainRow, "--no-main"},
        {"a SpartaDOS data disk", true, kWriteDosRow, "--no-dos-files"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Screen screen(c.tree);
        // MEDIUM as preset, the box clicked in DOSMASK; a tree build then
        // answers SUBDIRS with Y and takes the proposed volume name GAMES.
        std::vector<Screen::Step> steps = {key(kEnter), click(c.boxRow, kDosBoxColumn),
                                           key(kEnter)};
        if (c.tree) steps.insert(steps.end(), {key(kEnter), key(kEnter)});
        screen.play(c.tree ? 'D' : 'S', c.tree ? 'S' : 'D', steps);
        Home h(c.tree);
        h.configure({});
        std::vector<std::string> letters = {"s", "a", "d", "n"};
        if (c.tree) letters = {"d", "a", "s", "y"};
        std::vector<std::string> args = {c.option, "~/games", "out.atr"};
        args.insert(args.end(), letters.begin(), letters.end());
        h.build(args);
        EXPECT_EQ(readFile(h.home() / "out.atr"),
                  readFile(screen.atari / (c.tree ? "GAMES.ATR" : "001.ATR")));
        if (!c.tree) {
            EXPECT_EQ(readFile(h.home() / "out_002.atr"), readFile(screen.atari / "002.ATR"));
        }
    }
}

TEST(TreepakOptions, BestFitBuildsWhatTheMediumDialogsBoxBuilds) {
    Screen screen;
    screen.play('S', 'D', {click(kBestFitRow, kMediumBoxColumn), key(kEnter), key(kEnter)});
    Home h;
    h.configure({});
    h.build({"--best-fit", "~/games", "fit.atr", "s", "a", "d", "n"});
    EXPECT_EQ(readFile(h.home() / "fit.atr"), readFile(screen.atari / "001.ATR"));
    EXPECT_EQ(readFile(h.home() / "fit_002.atr"), readFile(screen.atari / "002.ATR"));
    // Best fit fills the first disk otherwise than the order of the names.
    h.build({"~/games", "plain.atr", "s", "a", "d", "n"});
    EXPECT_NE(readFile(h.home() / "plain.atr"), readFile(h.home() / "fit.atr"));
}

TEST(TreepakOptions, VolumeNameIsTheVolumeDialogsAnswer) {
    Screen screen(true);
    // SUBDIRS Y, then the name typed over the proposed GAMES.
    screen.play('D', 'S', {key(kEnter), key(kEnter), key(kEnter), typed("arcade12"), key(kEnter)});
    ASSERT_TRUE(fs::exists(screen.atari / "ARCADE12.ATR"));
    Home h(true);
    h.configure({});
    h.build({"--volume", "arcade12", "~/games", "tree.atr", "d", "a", "s", "y"});
    EXPECT_EQ(readFile(h.home() / "tree.atr"), readFile(screen.atari / "ARCADE12.ATR"));
    // Into a directory the image takes the volume name, as in the dialog.
    fs::create_directories(h.home() / "disks");
    h.build({"--volume=arcade12", "~/games", "disks", "d", "a", "s", "y"});
    EXPECT_EQ(readFile(h.home() / "disks" / "ARCADE12.ATR"),
              readFile(screen.atari / "ARCADE12.ATR"));
}

TEST(TreepakOptions, AddAtEndNumbersAsTheAddDisksAnswerE) {
    // A flat build into a directory that holds 005.ATR: 006.ATR and 007.ATR.
    Screen flat;
    writeFile(flat.atari / "005.ATR", Bytes(10, 5));
    flat.play('S', 'D', {key(kEnter), key(kEnter), key(kEnter)});
    ASSERT_TRUE(fs::exists(flat.atari / "006.ATR"));
    Home h;
    h.configure({});
    fs::create_directories(h.home() / "disks");
    writeFile(h.home() / "disks" / "005.ATR", Bytes(10, 5));
    h.build({"--add-at-end", "~/games", "disks", "s", "a", "d", "n"});
    EXPECT_EQ(readFile(h.home() / "disks" / "006.ATR"), readFile(flat.atari / "006.ATR"));
    EXPECT_EQ(readFile(h.home() / "disks" / "007.ATR"), readFile(flat.atari / "007.ATR"));
    EXPECT_EQ(readFile(h.home() / "disks" / "005.ATR"), Bytes(10, 5));
    EXPECT_FALSE(fs::exists(h.home() / "disks" / "001.ATR"));

    // The same into a file name: after games.atr and games_002.atr come
    // games_003.atr and games_004.atr; the two stay as they were.
    writeFile(h.home() / "games.atr", Bytes(10, 1));
    writeFile(h.home() / "games_002.atr", Bytes(10, 2));
    h.build({"--add-at-end", "~/games", "games.atr", "s", "a", "d", "n"});
    EXPECT_EQ(readFile(h.home() / "games.atr"), Bytes(10, 1));
    EXPECT_EQ(readFile(h.home() / "games_002.atr"), Bytes(10, 2));
    EXPECT_EQ(readFile(h.home() / "games_003.atr"), readFile(flat.atari / "006.ATR"));
    EXPECT_EQ(readFile(h.home() / "games_004.atr"), readFile(flat.atari / "007.ATR"));
    // --from-first, the last word, starts again at games.atr; the two
    // images of the set that the new one does not reach are named.
    testsupport::RunResult again =
        h.treepak({"--add-at-end", "--from-first", "~/games", "games.atr", "s", "a", "d", "n"});
    EXPECT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(again.err,
              "treepak: kept beside the new images, from an earlier build: games_003.atr, "
              "games_004.atr\n");
    EXPECT_EQ(readFile(h.home() / "games.atr"), readFile(flat.atari / "006.ATR"));

    // A SpartaDOS single-directory build after 003.ATR: 004.ATR.
    Screen sparta;
    writeFile(sparta.atari / "003.ATR", Bytes(10, 3));
    sparta.play('S', 'S', {key(kEnter), key(kEnter), key(kEnter)});
    ASSERT_TRUE(fs::exists(sparta.atari / "004.ATR"));
    fs::create_directories(h.home() / "sparta");
    writeFile(h.home() / "sparta" / "003.ATR", Bytes(10, 3));
    h.build({"--add-at-end", "~/games", "sparta", "s", "a", "s", "n"});
    EXPECT_EQ(readFile(h.home() / "sparta" / "004.ATR"), readFile(sparta.atari / "004.ATR"));
    EXPECT_EQ(readFile(h.home() / "sparta" / "003.ATR"), Bytes(10, 3));
}

// An option that the build has no use for is named on standard error; the
// build runs and writes what it writes without the option.
TEST(TreepakOptions, AnOptionTheBuildCannotUseIsNamedAndTheBuildRuns) {
    const std::string volume =
        "treepak: --volume ignored: it names a whole-tree SpartaDOS image (FORMAT B, S, X or Y, "
        "SUBDIRS Y, a source with subdirectories)\n";
    const std::string bestFit =
        "treepak: --best-fit ignored: it fills DOS 2.5 and MYDOS disks (FORMAT D, M, O)\n";
    const std::string addAtEnd =
        "treepak: --add-at-end ignored: a whole tree goes onto one image, which is not numbered\n";
    struct Case {
        const char* what;
        std::vector<std::string> options;
        std::vector<std::string> parameters;
        std::string note;
    };
    const Case cases[] = {
        {"--volume on DOS 2.5", {"--volume", "ARC"}, {"s", "a", "d", "n"}, volume},
        {"--volume on MYDOS", {"--volume=ARC"}, {"s", "a", "m", "n"}, volume},
        {"--volume, SUBDIRS N", {"--volume", "ARC"}, {"d", "a", "s", "n"}, volume},
        {"--volume, no subdirectory", {"--volume", "ARC"}, {"d", "a", "x", "y"}, volume},
        {"--best-fit on SpartaDOS", {"--best-fit"}, {"s", "a", "s", "n"}, bestFit},
        {"--best-fit on a whole tree", {"--best-fit"}, {"d", "a", "s", "y"}, bestFit},
        {"--add-at-end on a whole tree", {"--add-at-end"}, {"d", "a", "x", "y"}, addAtEnd},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Only the whole-tree cases have a subdirectory ("no subdirectory"
        // asks for the tree of a source without one).
        bool tree = c.parameters[3] == "y" && std::string(c.what) != "--volume, no subdirectory";
        Home h(tree);
        h.configure({});
        std::vector<std::string> args = {"--no-dos-files", "~/games", "plain.atr"};
        args.insert(args.end(), c.parameters.begin(), c.parameters.end());
        h.build(args);

        args = c.options;
        args.insert(args.end(), {"--no-dos-files", "~/games", "with.atr"});
        args.insert(args.end(), c.parameters.begin(), c.parameters.end());
        testsupport::RunResult r = h.treepak(args);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.err, c.note);
        EXPECT_EQ(readFile(h.home() / "with.atr"), readFile(h.home() / "plain.atr"));
        EXPECT_EQ(fs::exists(h.home() / "with_002.atr"), fs::exists(h.home() / "plain_002.atr"));
    }
}

TEST(TreepakOptions, RefusedOptionsExitOneWithoutAnImage) {
    struct Case {
        std::vector<std::string> args;
        const char* error;
    };
    const std::vector<std::string> six = {"~/games", "out.atr", "s", "a", "d", "n"};
    auto with = [&](std::vector<std::string> options) {
        options.insert(options.end(), six.begin(), six.end());
        return options;
    };
    const Case cases[] = {
        {with({"--bogus"}), "treepak: unknown option --bogus (treepak --help lists them)\n"},
        {with({"-n"}), "treepak: unknown option -n (treepak --help lists them)\n"},
        {with({"--best-fit=yes"}), "treepak: option --best-fit takes no value: --best-fit=yes\n"},
        {{"--no-dos-files", "--volume"}, "treepak: option --volume needs a value\n"},
        {with({"--volume", "TOOLONGNAME"}),
         "treepak: --volume takes at most 8 characters: TOOLONGNAME\n"},
        {with({"--dos-folder", "~/missing"}), "treepak: DOS folder not found: ~/missing\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        Home h;
        h.configure({});
        FileState before(h.config());
        testsupport::RunResult r = h.treepak(c.args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, c.error);
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(fs::exists(h.home() / "out.atr"));
        EXPECT_TRUE(FileState(h.config()) == before);
    }
}

TEST(TreepakOptions, AnOptionBehindTheParametersIsNamedAndIgnored) {
    Home h;
    Settings noDos;
    noDos.writeDos = 'N';
    h.configure(noDos);
    testsupport::RunResult r = h.treepak({"~/games", "out.atr", "s", "a", "d", "n", "--dos-files"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "treepak: options go before the six parameters; ignored: --dos-files\n");
    // A data disk, as line 7 says: no DOS.SYS in the first directory entry.
    Bytes image = readFile(h.home() / "out.atr");
    ASSERT_GT(image.size(), 16u + 361u * 128u);
    std::string first(image.begin() + 16 + 360 * 128 + 5, image.begin() + 16 + 360 * 128 + 13);
    EXPECT_EQ(first, "ALPHA   ");
}

TEST(TreepakOptions, DoubleDashEndsTheOptions) {
    Home h;
    h.configure({});
    fillSource(h.home() / "--odd", false);
    h.build({"--no-dos-files", "--", "--odd", "odd.atr", "s", "a", "d", "n"});
    h.build({"--no-dos-files", "~/games", "games.atr", "s", "a", "d", "n"});
    EXPECT_EQ(readFile(h.home() / "odd.atr"), readFile(h.home() / "games.atr"));
}

TEST(TreepakOptions, VersionAndHelp) {
    Home h;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--version"}, {"--no-dos-files", "--version", "--bogus"}}) {
        testsupport::RunResult r = h.treepak(args);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out, "treepak 1.0\n");
        EXPECT_EQ(r.err, "");
    }
    for (const char* help : {"-h", "--help"}) {
        testsupport::RunResult r = h.treepak({help});
        EXPECT_EQ(r.exitCode, 0) << help;
        EXPECT_EQ(r.err, "");
        EXPECT_NE(r.out.find("treepak [OPTION...] SOURCE IMAGE DENSITY KIND FORMAT SUBDIRS"),
                  std::string::npos);
        for (const char* option :
             {"--no-dos-files", "--dup-sys", "--dos-folder DIR", "--best-fit", "--add-at-end",
              "--from-first", "--volume NAME", "--no-main", "--version"})
            EXPECT_NE(r.out.find(option), std::string::npos) << option;
        // Where the documentation file is installed.
        EXPECT_NE(r.out.find("/share/doc/atari-image-tools/TREEPAK.TXT)"), std::string::npos)
            << r.out;
    }
}
