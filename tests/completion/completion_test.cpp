// The bash completion script, sourced into bash and asked for the
// candidates of a command line, as bash asks it while the user presses Tab.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../diskimage/apt_fixture.h"
#include "test_support.h"

namespace {

using testsupport::TempDir;

using Words = std::vector<std::string>;

/// The candidates for the last of `words` (words[0] the program), sorted,
/// with the working directory `cwd`. `line` is the command line that bash
/// split into `words`, when it matters.
Words candidates(const Words& words, const std::filesystem::path& cwd,
                 const std::string& line = "") {
    std::string script = std::string("source '") + COMPLETION_SCRIPT +
                         "' && COMP_WORDS=(\"$@\") && COMP_CWORD=$(($# - 1)) && "
                         "_${COMP_WORDS[0]}; printf '%s\\n' \"${COMPREPLY[@]}\"";
    Words args = {"-c", script, "bash"};
    args.insert(args.end(), words.begin(), words.end());
    testsupport::RunOptions options;
    options.cwd = cwd;
    // unpak lists the names inside an image.
    const char* path = std::getenv("PATH");
    options.env["PATH"] = std::filesystem::path(UNPAK_PATH).parent_path().string() + ":" +
                          (path ? path : "/usr/bin:/bin");
    options.env["COMP_LINE"] = line;
    testsupport::RunResult r = testsupport::run(BASH_PATH, args, options);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    Words out;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty()) out.push_back(line);
    std::sort(out.begin(), out.end());
    return out;
}

Words sorted(Words words) {
    std::sort(words.begin(), words.end());
    return words;
}

std::string shown(const Words& words) {
    std::string text;
    for (const std::string& w : words) text += "[" + w + "]";
    return text;
}

/// A directory with images of every kind in mixed case, other files and
/// directories.
struct Files {
    TempDir tmp;
    Files() {
        for (const char* name : {"disk.ATR", "game.xfd", "arc.Dcm", "old.di", "copy.scp",
                                 "notes.txt", "prog.xex", "games/inner.atr"}) {
            std::filesystem::create_directories((tmp / name).parent_path());
            testsupport::writeText(tmp / name, "x");
        }
        std::filesystem::create_directories(tmp / "my disks");
    }
};

}  // namespace

TEST(Completion, CandidatesForEachPlaceOfEachProgram) {
    Files f;
    const Words dirs = {"games", "my disks"};
    auto with = [&](Words files) {
        files.insert(files.end(), dirs.begin(), dirs.end());
        return sorted(files);
    };
    const Words allImages = with({"arc.Dcm", "copy.scp", "disk.ATR", "game.xfd", "old.di"});
    struct Case {
        Words words;
        Words expected;
    };
    const Case cases[] = {
        // treepak: options, then SOURCE (a directory), IMAGE, the letters.
        {{"treepak", "--no"}, {"--no-dos-files", "--no-dup-sys", "--no-main"}},
        {{"treepak", "--v"}, {"--version", "--volume"}},
        {{"treepak", ""}, dirs},
        {{"treepak", "--best-fit", "games", ""}, with({"disk.ATR", "game.xfd"})},
        {{"treepak", "games", "out.atr", ""}, {"1", "7", "D", "H", "M", "Q", "S"}},
        {{"treepak", "games", "out.atr", "q"}, {"Q"}},
        {{"treepak", "games", "out.atr", "s", ""}, {"A", "X"}},
        {{"treepak", "games", "out.atr", "s", "a", ""}, {"B", "D", "M", "O", "S", "X", "Y"}},
        {{"treepak", "--volume", "V", "games", "out.atr", "s", "a", "s", ""}, {"N", "Y"}},
        {{"treepak", "--dos-folder", "games", "--main", "games", "out.atr", "s", "a", "s", ""},
         {"N", "Y"}},
        {{"treepak", "--dos-folder", "=", "my", "g", "o", "d", "a", ""},
         {"B", "D", "M", "O", "S", "X", "Y"}},
        // Options end at the first parameter and at "--".
        {{"treepak", "games", "--"}, {}},
        {{"treepak", "--", "--odd", ""}, with({"disk.ATR", "game.xfd"})},
        {{"treepak", "--dos-folder", ""}, dirs},
        {{"treepak", "--dos-folder", "=", "g"}, {"games"}},
        {{"treepak", "--dos-folder=m"}, {"--dos-folder=my disks"}},
        {{"treepak", "--volume", ""}, {}},
        // imorph: options, and images wherever a file stands.
        {{"imorph", "-b"}, {"-b", "-batch", "-batchmode"}},
        // The short names beside the long ones.
        {{"imorph", "-o"}, {"-over", "-overwrite"}},
        {{"imorph", "-?"}, {"-?"}},
        {{"imorph", "-x"}, {"-x", "-xfd"}},
        {{"imorph", "--"}, {"--help", "--version"}},
        {{"imorph", ""}, allImages},
        {{"imorph", "-xfd", "disk.ATR", ""}, allImages},
        // unboxkit: an ATR image and the file to write, or -c.
        {{"unboxkit", "-"}, {"--help", "--version", "-c", "-h"}},
        {{"unboxkit", ""}, with({"disk.ATR"})},
        {{"unboxkit", "-c", "p"}, {"prog.xex"}},
        {{"unboxkit", "-c", "prog.xex", ""}, with({"disk.ATR", "game.xfd"})},
        {{"unboxkit", "disk.ATR", "n"}, {"notes.txt"}},
        // unpak: the commands, the image, what each command takes.
        {{"unpak", "-"},
         {"--fix", "--help", "--menu", "--partition", "--version", "-P", "-a", "-autorepair", "-c", "-d",
          "-f", "-h", "-l", "-m", "-n", "-p", "-r", "-x"}},
        {{"unpak", "-P", ""}, {}},  // a partition's number
        {{"unpak", "-c", ""}, allImages},
        {{"unpak", "-x", "disk.ATR", ""}, dirs},
        {{"unpak", "-a", "disk.ATR", "-"},
         {"--help", "--partition", "--version", "-C", "-P", "-autorepair", "-f", "-h", "-l"}},
        {{"unpak", "-a", "disk.ATR", "p"}, {"prog.xex"}},
        {{"unpak", "-n", "new.atr", ""}, {"1", "7", "D", "H", "M", "Q", "S"}},
        {{"unpak", "-n", "new.atr", "s", ""}, {"3", "B", "D", "M", "S", "X"}},
        {{"unpak", "-n", "--m"}, {"--menu"}},
        {{"unpak", "-n", "new.atr", "s", "d", "-B", ""}, dirs},
        // unpakfs: the image, the mount point, the options.
        {{"unpakfs", ""}, allImages},
        {{"unpakfs", "disk.ATR", ""}, dirs},
        {{"unpakfs", "disk.ATR", "m", "-o", ""},
         {"allow_other", "autorepair", "dmask=", "fmask=", "gid=", "partition=", "ro",
          "strictnames", "uid=", "umask="}},
        {{"unpakfs", "disk.ATR", "m", "-o", "ro,u"}, {"ro,uid=", "ro,umask="}},
        {{"unpakfs", "--"}, {"--help", "--version"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(candidates(c.words, f.tmp.path()), sorted(c.expected)) << shown(c.words);
    }
}

// Names with blanks and with the shell's pattern characters are offered as
// they are, not split or expanded into other names.
TEST(Completion, FileNamesStandAsTheyAre) {
    TempDir tmp;
    for (const char* name : {"[ab].atr", "a.atr", "b.atr", "st*r.XFD", "my disk.atr"})
        testsupport::writeText(tmp / name, "x");
    std::filesystem::create_directories(tmp / "[dir]");
    std::filesystem::create_directories(tmp / "d");
    struct Case {
        Words words;
        Words expected;
    };
    const Case cases[] = {
        {{"imorph", "["}, {"[ab].atr", "[dir]"}},
        {{"imorph", "st"}, {"st*r.XFD"}},
        {{"treepak", "d", "my"}, {"my disk.atr"}},
        {{"treepak", "["}, {"[dir]"}},
        {{"treepak", "--dos-folder=["}, {"--dos-folder=[dir]"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(candidates(c.words, tmp.path()), sorted(c.expected)) << shown(c.words);
}

// Bash splits a DOS path at its ":" into three words; the words as a real
// bash hands them over for each line.
TEST(Completion, TreepakCountsADosPathAsOneParameter) {
    Files f;
    struct Case {
        std::string line;
        Words words;
        Words expected;
    };
    const Case cases[] = {
        {"treepak C:\\GAMES\\ ",
         {"treepak", "C", ":", "\\GAMES\\", ""},
         {"disk.ATR", "game.xfd", "games", "my disks"}},
        {"treepak C:\\GAMES\\ out.atr s ",
         {"treepak", "C", ":", "\\GAMES\\", "out.atr", "s", ""},
         {"A", "X"}},
        {"treepak --dos-folder=C:\\T\\ g o ",
         {"treepak", "--dos-folder", "=", "C", ":", "\\T\\", "g", "o", ""},
         {"1", "7", "D", "H", "M", "Q", "S"}},
        // Blanks around a ":" make it a parameter of its own.
        {"treepak a : b ", {"treepak", "a", ":", "b", ""}, {"A", "X"}},
        {"treepak C: ", {"treepak", "C", ":", ""}, {"disk.ATR", "game.xfd", "games", "my disks"}},
        // No host name to offer inside a DOS path.
        {"treepak C:", {"treepak", "C", ":"}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(candidates(c.words, f.tmp.path(), c.line), sorted(c.expected)) << c.line;
}

TEST(Completion, UnpakNamesThePathsInsideTheImage) {
    TempDir tmp;
    std::filesystem::create_directories(tmp / "home" / "src" / "ARCADE");
    testsupport::writeText(tmp / "home" / "src" / "README.TXT", "r");
    testsupport::writeText(tmp / "home" / "src" / "ARCADE" / "PAC.COM", "p");
    testsupport::RunResult built =
        testsupport::run(TREEPAK_PATH, {"--no-dos-files", "~/src", "tree.atr", "d", "a", "s", "y"},
                         testsupport::inHome(tmp / "home"));
    ASSERT_EQ(built.exitCode, 0) << built.err;
    const std::filesystem::path home = tmp / "home";
    std::filesystem::copy_file(home / "tree.atr", home / "my tree.atr");
    struct Case {
        Words words;
        Words expected;
    };
    const Case cases[] = {
        // One level at a time: a directory is entered by typing on.
        {{"unpak", "-p", "tree.atr", ""}, {"ARCADE/", "README.TXT"}},
        {{"unpak", "-p", "tree.atr", "arc"}, {"ARCADE/"}},
        {{"unpak", "-p", "tree.atr", "ARCADE/"}, {"ARCADE/PAC.COM"}},
        {{"unpak", "-d", "tree.atr", "ARCADE/p"}, {"ARCADE/PAC.COM"}},
        // An image whose name holds a blank, as the shell's word holds it.
        {{"unpak", "-p", "my\\ tree.atr", "r"}, {"README.TXT"}},
        {{"unpak", "-d", "'my tree.atr'", "a"}, {"ARCADE/"}},
        {{"unpak", "-r", "\"my tree.atr\"", ""}, {"ARCADE/", "README.TXT"}},
        // The directories of the image after -C.
        {{"unpak", "-a", "tree.atr", "new.txt", "-C", ""}, {"ARCADE/"}},
        {{"unpak", "-a", "my\\ tree.atr", "-C", "A"}, {"ARCADE/"}},
        {{"unpak", "-d", "tree.atr", "README.TXT", "r"}, {"README.TXT"}},
        {{"unpak", "-r", "tree.atr", "README.TXT", ""}, {}},  // NEW is a new name
        {{"unpak", "-p", "missing.atr", ""}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(candidates(c.words, home), sorted(c.expected)) << shown(c.words);
}

namespace {

/// The options an option table of a help text names: in each line that
/// begins with "-" after its indentation, the words that begin with "-"
/// before the gap of two blanks that starts the description.
std::set<std::string> helpOptions(const std::string& help) {
    std::set<std::string> options;
    std::istringstream lines(help);
    for (std::string line; std::getline(lines, line);) {
        std::size_t start = line.find_first_not_of(' ');
        if (start == std::string::npos || line[start] != '-') continue;
        std::string names = line.substr(start, line.find("  ", start) - start);
        std::istringstream words(names);
        for (std::string word; words >> word;) {
            if (word.back() == ',') word.pop_back();
            if (word.size() > 1 && word[0] == '-') options.insert(word);
        }
    }
    return options;
}

}  // namespace

// On a partitioned hard disk the paths come from the partition -P names.
TEST(Completion, UnpakNamesThePathsInsideAPartition) {
    TempDir tmp;
    const std::filesystem::path home = tmp / "home";
    std::filesystem::create_directories(home / "src" / "ARCADE");
    testsupport::writeText(home / "src" / "ARCADE" / "PAC.COM", "p");
    testsupport::RunResult built =
        testsupport::run(TREEPAK_PATH, {"--no-dos-files", "~/src", "tree.atr", "d", "a", "s", "y"},
                         testsupport::inHome(home));
    ASSERT_EQ(built.exitCode, 0) << built.err;
    // The double-density disk as partition 2, one 256-byte sector to a
    // block (mode 1); partition 1 holds no file system.
    const testsupport::Bytes atr = testsupport::readFile(home / "tree.atr");
    const std::uint32_t sectors = static_cast<std::uint32_t>((atr.size() - 16 - 384) / 256 + 3);
    const aptfixture::Entry empty = aptfixture::partition(10, 512, 0, 20, 1);
    const aptfixture::Entry disk = aptfixture::partition(40, 256, 1, sectors, 2);
    aptfixture::Layout layout;
    layout.mappings.resize(15);
    layout.list = {empty, disk};
    aptfixture::writeImage(home / "hd.img", layout);
    testsupport::Bytes blocks(static_cast<std::size_t>(sectors) * 512, 0);
    for (std::uint32_t s = 1; s <= sectors; ++s) {
        const std::size_t from = 16 + (s <= 3 ? (s - 1) * 128 : 384 + (s - 4) * 256);
        std::copy_n(atr.begin() + from, s <= 3 ? 128 : 256, blocks.begin() + (s - 1) * 512);
    }
    aptfixture::File(home / "hd.img").put(40 * 512, blocks.data(), blocks.size());
    struct Case {
        Words words;
        Words expected;
    };
    const Case cases[] = {
        {{"unpak", "-P", "2", "-p", "hd.img", ""}, {"ARCADE/"}},
        {{"unpak", "-p", "--partition", "2", "hd.img", "ARCADE/"}, {"ARCADE/PAC.COM"}},
        {{"unpak", "--partition=2", "-a", "hd.img", "x", "-C", ""}, {"ARCADE/"}},
        {{"unpak", "-P", "1", "-p", "hd.img", ""}, {}},
        {{"unpak", "-p", "hd.img", ""}, {}},  // no partition chosen
    };
    for (const Case& c : cases)
        EXPECT_EQ(candidates(c.words, home), sorted(c.expected)) << shown(c.words);
}

TEST(Completion, OffersEveryOptionTheHelpTextsName) {
    struct Program {
        std::string path;
        Words helpArguments;
        std::vector<Words> contexts;  // command lines whose candidates together hold them all
    };
    std::vector<Program> programs = {
        {TREEPAK_PATH, {"--help"}, {{"treepak", "-"}}},
        {IMORPH_PATH, {"-help"}, {{"imorph", "-"}}},
        {UNBOXKIT_PATH, {"--help"}, {{"unboxkit", "-"}}},
        {UNPAK_PATH,
         {"--help"},
         {{"unpak", "-"}, {"unpak", "-a", "x.atr", "-"}, {"unpak", "-n", "x.atr", "-"}}},
    };
    if (std::string(UNPAKFS_PATH) != "")
        programs.push_back({UNPAKFS_PATH, {"--help"}, {{"unpakfs", "-"}}});
    TempDir tmp;
    for (const Program& p : programs) {
        SCOPED_TRACE(p.path);
        testsupport::RunOptions options;
        options.env = {{"HOME", tmp.path().string()},
                       {"TREEPAK_DRIVES", "C=" + tmp.path().string()}};
        testsupport::RunResult help = testsupport::run(p.path, p.helpArguments, options);
        std::set<std::string> named = helpOptions(help.out);
        EXPECT_GE(named.size(), 3u) << help.out;
        std::set<std::string> offered;
        for (const Words& context : p.contexts)
            for (const std::string& c : candidates(context, tmp.path())) offered.insert(c);
        for (const std::string& option : named)
            EXPECT_TRUE(offered.count(option)) << option << " is not completed";
    }
}

TEST(Completion, RegistersEachProgram) {
    TempDir tmp;
    testsupport::RunResult r = testsupport::run(
        BASH_PATH, {"-c", std::string("source '") + COMPLETION_SCRIPT + "' && complete -p"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    for (const char* program : {"treepak", "imorph", "unboxkit", "unpak", "unpakfs"}) {
        EXPECT_NE(r.out.find(std::string("complete -F _") + program + " " + program + "\n"),
                  std::string::npos)
            << program << " in:\n"
            << r.out;
    }
}
