// Host directories of awkward kinds seen through the DOS views, the
// listings, the file services and the command line together.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "frontend/command_line.h"
#include "frontend/file_service.h"
#include "frontend/listing.h"
#include "platform/dos_path.h"
#include "platform/dos_view.h"
#include "test_support.h"

using testsupport::TempDir;
namespace fs = std::filesystem;

namespace {

// Longer than an alias can show, so the twelve files that share it compete for the same short
// names and push the numbers past ~9.
constexpr const char* kShared = "a long name that every file here begins with ";

// A drive C: holding one of each awkward kind, and a directory outside it.
struct HostTree {
    // Declared first because drive and outside are built from it, and members are initialised in
    // the order of their declaration.
    TempDir tmp;
    fs::path drive = tmp / "drive";
    fs::path outside = tmp / "outside";
    platform::DriveMap drives;

    HostTree() {
        fs::create_directories(drive / "games");
        fs::create_directories(drive / "My Files");
        fs::create_directories(outside / "deep");
        testsupport::writeText(outside / "far.xex", "far");
        // These two names differ only in case, so the host file system has to tell case apart;
        // otherwise the second write would replace the first file.
        testsupport::writeText(drive / "readme.txt", "lower");
        testsupport::writeText(drive / "README.TXT", "upper");
        testsupport::writeText(drive / "caf\xc3\xa9 au lait.txt", "utf8");
        testsupport::writeText(drive / "My Files" / "notes one.txt", "blanks");
        testsupport::writeText(drive / ".secret", "hidden");
        testsupport::writeText(drive / "games" / "pacman.xex", "pac");
        for (int i = 1; i <= 12; ++i) {
            testsupport::writeText(drive / (kShared + std::to_string(i) + ".dat"),
                                   std::to_string(i));
        }
        // The link is the second argument, and a relative target is resolved from the directory
        // the link stands in, not from the one the test runs in. So up leads to the parent of the
        // drive, and back leads from games to the drive itself.
        fs::create_symlink("/dev/zero", drive / "zero");
        fs::create_symlink("/dev/null", drive / "null.dat");
        fs::create_symlink("games", drive / "inside");
        fs::create_symlink(outside, drive / "outside");
        fs::create_symlink("..", drive / "up");
        fs::create_symlink(".", drive / "self");
        fs::create_symlink("..", drive / "games" / "back");
        fs::create_symlink(drive, drive / "games" / "top");
        drives = platform::DriveMap::parse("C=" + drive.string());
    }

    std::map<std::string, std::string> view(const fs::path& dir) const {
        std::map<std::string, std::string> shown;  // DOS name -> host name, "/" for directories
        for (const platform::DosEntry& entry : platform::readDosDirectory(dir.string())) {
            shown[entry.dosName] = entry.hostName + (entry.directory ? "/" : "");
        }
        return shown;
    }

    // The files read here are shorter than the 64-byte buffer, so a single N fetches the whole
    // content. X leaves no file open, so content means nothing after it. A file that was opened is
    // closed again before the return.
    std::uint16_t open(const std::string& name, char command, std::string* content = nullptr) {
        std::uint8_t buffer[64] = {};
        FileRequest r;
        r.name = name.c_str();
        r.drives = &drives;
        r.buffer = buffer;
        r.recordLength = sizeof buffer;
        std::uint16_t status = fileService(r, command);
        if (status == filestatus::kDone && content) {
            fileService(r, 'N');
            content->assign(reinterpret_cast<char*>(buffer), r.transferred);
        }
        if (r.file) fileService(r, 'C');
        return status;
    }
};

std::string text(const fs::path& path) {
    testsupport::Bytes bytes = testsupport::readFile(path);
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace

TEST(HostView, WhatIsListed) {
    HostTree t;
    // Two names with the same capitals both lose the plain form and are numbered in byte order,
    // capitals first, so README.TXT itself becomes README~1.TXT. The two bytes of the accented
    // letter give a single underscore.
    std::map<std::string, std::string> expected = {
        {"README~1.TXT", "README.TXT"},
        {"README~2.TXT", "readme.txt"},
        {"CAF_AU~1.TXT", "caf\xc3\xa9 au lait.txt"},
        {"GAMES", "games/"},
        {"MYFILE~1", "My Files/"},
        {"INSIDE", "inside/"},
        {"OUTSIDE", "outside/"},
    };
    // Twelve names alike in their first characters: ~1 to ~9, then five
    // characters of the name and ~10 on.
    for (int i = 1; i <= 12; ++i) {
        std::vector<std::string> sorted;
        for (int j = 1; j <= 12; ++j) sorted.push_back(kShared + std::to_string(j) + ".dat");
        // The order is that of the text, not of the numbers: 1, 10, 11, 12, 2 and on to 9.
        // ALONGN~2 therefore stands for the file with 10, and ALONG~10 for the one with 7.
        std::sort(sorted.begin(), sorted.end());
        std::string alias = i <= 9 ? "ALONGN~" + std::to_string(i) : "ALONG~" + std::to_string(i);
        expected[alias + ".DAT"] = sorted[static_cast<std::size_t>(i - 1)];
    }
    // Left out: the hidden name, the links to devices, and the links to the
    // directory itself and to its parent.
    EXPECT_EQ(t.view(t.drive), expected);
    EXPECT_EQ(t.view(t.drive / "games"),
              (std::map<std::string, std::string>{{"PACMAN.XEX", "pacman.xex"}}));
    EXPECT_EQ(t.view(t.drive / "inside"),
              (std::map<std::string, std::string>{{"PACMAN.XEX", "pacman.xex"}}));

    std::vector<std::uint8_t> list(40 * kEntrySize, 0);
    listDirectories('0', "C:\\*.*", list, t.drives);
    std::set<std::string> directories;
    for (std::size_t i = 0; i < countEntries(list); ++i) {
        // An entry begins with its name, blank-filled to 12 characters, and the comparison needs
        // it cut at the first blank. The parent .. is part of this listing although the view above
        // has no such entry.
        std::string name(reinterpret_cast<char*>(&list[i * kEntrySize]), 12);
        directories.insert(name.substr(0, name.find(' ')));
    }
    EXPECT_EQ(directories, (std::set<std::string>{"..", "GAMES", "INSIDE", "MYFILE~1", "OUTSIDE"}));
}

TEST(HostView, WhatOpens) {
    HostTree t;
    struct Case {
        std::string name;
        std::uint16_t status;
        const char* content;
    };
    // Each part of a DOS path is looked up by the alias its directory shows, without regard to
    // case, so the directories on the way have to be listed too, apart from the .. step.
    // README.TXT fails because that file is listed only as README~1.TXT.
    const Case cases[] = {
        {"C:\\README~1.TXT", filestatus::kDone, "upper"},
        {"C:\\readme~2.txt", filestatus::kDone, "lower"},
        {"C:\\CAF_AU~1.TXT", filestatus::kDone, "utf8"},
        {"C:\\MYFILE~1\\NOTESO~1.TXT", filestatus::kDone, "blanks"},
        {"C:\\INSIDE\\PACMAN.XEX", filestatus::kDone, "pac"},
        {"C:\\OUTSIDE\\FAR.XEX", filestatus::kDone, "far"},
        {"C:\\GAMES\\..\\GAMES\\PACMAN.XEX", filestatus::kDone, "pac"},
        {"C:\\ALONG~10.DAT", filestatus::kDone, nullptr},
        // Names that no view shows, though a host file of that name exists.
        {"C:\\README.TXT", filestatus::kOpenFailed, nullptr},
        {"C:\\.SECRET", filestatus::kOpenFailed, nullptr},
        {"C:\\My Files\\NOTESO~1.TXT", filestatus::kOpenFailed, nullptr},
        {"C:\\ZERO", filestatus::kOpenFailed, nullptr},
        {"C:\\NULL.DAT", filestatus::kOpenFailed, nullptr},
        {"C:\\UP\\DRIVE\\README~1.TXT", filestatus::kOpenFailed, nullptr},
        {"C:\\GAMES", filestatus::kOpenFailed, nullptr},
        // Host paths are used as they are, but only regular files open.
        {(t.drive / "My Files" / "notes one.txt").string(), filestatus::kDone, "blanks"},
        {(t.drive / "zero").string(), filestatus::kOpenFailed, nullptr},
        {"/dev/zero", filestatus::kOpenFailed, nullptr},
    };
    for (const Case& c : cases) {
        for (char command : {'I', 'B', 'X'}) {
            std::string content;
            EXPECT_EQ(t.open(c.name, command, &content), c.status) << c.name << " " << command;
            if (c.content && command != 'X') {
                EXPECT_EQ(content, c.content) << c.name;
            }
        }
    }
}

TEST(HostView, WhatACreateDoes) {
    HostTree t;
    struct Case {
        const char* name;
        std::uint16_t status;
        const char* created;  ///< host file made or emptied, relative to the drive
    };
    // An alias in the view leads to its existing host file, which is emptied. A name that is not
    // in the view makes a new file spelled as typed, so second.atr stays in small letters.
    // README.TXT is refused because the host file of that name is listed as README~1.TXT.
    const Case cases[] = {
        {"C:\\README~1.TXT", filestatus::kDone, "README.TXT"},
        {"C:\\NEW.ATR", filestatus::kDone, "NEW.ATR"},
        {"C:\\MYFILE~1\\second.atr", filestatus::kDone, "My Files/second.atr"},
        {"C:\\OUTSIDE\\DEEP\\X.ATR", filestatus::kDone, "outside/deep/X.ATR"},
        // Never a host file of another DOS name, a hidden one or a device.
        {"C:\\README.TXT", filestatus::kOpenFailed, nullptr},
        {"C:\\Readme.Txt", filestatus::kOpenFailed, nullptr},
        {"C:\\.SECRET", filestatus::kOpenFailed, nullptr},
        {"C:\\.secret", filestatus::kOpenFailed, nullptr},
        {"C:\\.NEW", filestatus::kOpenFailed, nullptr},
        {"C:\\*.ATR", filestatus::kOpenFailed, nullptr},
        {"C:\\ZERO", filestatus::kOpenFailed, nullptr},
        {"C:\\zero", filestatus::kOpenFailed, nullptr},
        {"C:\\GAMES", filestatus::kOpenFailed, nullptr},
        {"C:\\UP\\X.ATR", filestatus::kOpenFailed, nullptr},
        {"C:\\NOWHERE\\X.ATR", filestatus::kOpenFailed, nullptr},
    };
    for (const Case& c : cases) {
        // Taken anew for each case, since files made by earlier cases remain. The iterator does
        // not follow links to directories, so up and self do not send it round in circles.
        std::set<std::string> before;
        for (const auto& item : fs::recursive_directory_iterator(t.tmp.path())) {
            before.insert(item.path().string());
        }
        EXPECT_EQ(t.open(c.name, 'O'), c.status) << c.name;
        if (c.created) {
            fs::path made = t.drive / c.created;
            EXPECT_TRUE(fs::is_regular_file(made)) << c.name;
            EXPECT_EQ(fs::file_size(made), 0u) << c.name;
        }
        for (const auto& item : fs::recursive_directory_iterator(t.tmp.path())) {
            if (!before.count(item.path().string())) {
                // The walk meets X.ATR below the outside directory while the case names it through
                // the link, so the two paths are compared as files and not as text. A refused case
                // has no created name, so there a new file fails the test.
                EXPECT_TRUE(c.created && fs::equivalent(item.path(), t.drive / c.created))
                    << item.path();
            }
        }
    }
    EXPECT_EQ(text(t.drive / "readme.txt"), "lower");
    EXPECT_EQ(text(t.drive / ".secret"), "hidden");
    // A file made here is shown and reached at once.
    EXPECT_EQ(t.view(t.drive).count("NEW.ATR"), 1u);
    EXPECT_EQ(t.open("C:\\new.atr", 'I'), filestatus::kDone);
}

TEST(HostView, KeptViewsFollowChangesOnDisk) {
    HostTree t;
    std::string games = (t.drive / "games").string();
    EXPECT_EQ(t.view(games).size(), 1u);
    // Changed from outside right after the view was taken, within the same
    // tick of the file system's clock.
    testsupport::writeText(t.drive / "games" / "Pacman.xex", "second");
    // The newcomer takes the plain name away from the old file: both are PACMAN.XEX in capitals,
    // so both get numbers. An open through a stale view would still find PACMAN.XEX, which the
    // next check rules out.
    EXPECT_EQ(t.view(games), (std::map<std::string, std::string>{{"PACMAN~1.XEX", "Pacman.xex"},
                                                                 {"PACMAN~2.XEX", "pacman.xex"}}));
    EXPECT_EQ(t.open("C:\\GAMES\\PACMAN.XEX", 'I'), filestatus::kOpenFailed);
    fs::remove(t.drive / "games" / "Pacman.xex");
    EXPECT_EQ(t.view(games), (std::map<std::string, std::string>{{"PACMAN.XEX", "pacman.xex"}}));
    EXPECT_EQ(t.open("C:\\GAMES\\PACMAN.XEX", 'I'), filestatus::kDone);
    // A size changes without the directory: listings take it afresh.
    testsupport::writeText(t.drive / "games" / "pacman.xex", "a longer body");
    std::vector<platform::DosEntry> entries = platform::readDosDirectory(games);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].size, 13u);
    // The same directory reached under another name is one directory.
    fs::rename(t.drive / "games", t.drive / "arcade");
    EXPECT_TRUE(platform::readDosDirectory(games).empty());
    EXPECT_EQ(t.open("C:\\ARCADE\\PACMAN.XEX", 'I'), filestatus::kDone);
}

TEST(HostView, CommandLineHostPathsAsTyped) {
    HostTree t;
    std::string home = t.drive.string();
    struct Case {
        std::string source;
        std::string dosSpec;  ///< empty: refused
    };
    // A directory gets *.* added and a lone * turns into *.*, while *.TXT stays. The part before
    // the pattern is translated into aliases, one directory at a time. The ~ stands for home,
    // which is the drive here, and a bare * refers to the current directory, passed as games.
    const Case cases[] = {
        {home + "/outside", "C:\\OUTSIDE\\*.*"},
        {home + "/outside/deep/", "C:\\OUTSIDE\\DEEP\\*.*"},
        {home + "/inside/*", "C:\\INSIDE\\*.*"},
        {home + "/My Files/*.TXT", "C:\\MYFILE~1\\*.TXT"},
        {home + "/My Files/notes one.txt", "C:\\MYFILE~1\\NOTESO~1.TXT"},
        {"~/games/*", "C:\\GAMES\\*.*"},
        {"*", "C:\\GAMES\\*.*"},
        // Outside the drive, and not through a link inside it.
        {t.outside.string(), ""},
        {home + "/up", ""},
    };
    for (const Case& c : cases) {
        SourceSpec spec =
            sourceSpecFromArgument(c.source, t.drives, (t.drive / "games").string(), home, 255);
        EXPECT_EQ(spec.ok, !c.dosSpec.empty()) << c.source << ": " << spec.error;
        if (!c.dosSpec.empty()) {
            EXPECT_EQ(spec.dosSpec, c.dosSpec) << c.source;
        }
    }
}

TEST(HostView, HostPathsStayWholeAndDosNamesEndAtABlank) {
    HostTree t;
    std::string blankFilled = (t.drive / "My Files" / "notes one.txt").string();
    // Imitates a name field of 255 characters. The blanks at the end must go while those inside My
    // Files and notes one.txt stay, which is why a host path cannot simply end at its first blank.
    blankFilled.resize(255, ' ');
    FileRequest r;
    r.name = blankFilled.c_str();
    r.drives = &t.drives;
    EXPECT_EQ(hostPathOf(r), (t.drive / "My Files" / "notes one.txt").string());
    std::string dos = "C:\\README~1.TXT trailing words";
    r.name = dos.c_str();
    EXPECT_EQ(hostPathOf(r), (t.drive / "README.TXT").string());
}

// Aliases as a search from ~1 upwards for every name would give them, for
// names of letters, digits, blanks, dots and "-".
std::vector<std::string> aliasesCountingFromOne(const std::vector<std::string>& names) {
    auto shortCharacters = [](std::string_view part) {
        std::string out;
        for (char c : part) {
            if (c == ' ' || c == '.') continue;
            out.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
        }
        return out;
    };
    std::vector<std::string> result(names.size());
    std::map<std::string, int> capitals;
    for (const std::string& name : names) ++capitals[platform::toUpperAscii(name)];
    std::set<std::string> taken;
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < names.size(); ++i) {
        std::string upper = platform::toUpperAscii(names[i]);
        // Names that are short already and have no rival are settled before any number is given
        // out, so that a numbered alias cannot claim a name that a file already bears.
        if (platform::isShortName(upper) && capitals[upper] == 1) {
            result[i] = upper;
            taken.insert(upper);
        } else {
            order.push_back(i);
        }
    }
    // Numbers go out in the order of the names, not of the list, so the alias of a name does not
    // depend on where it stands.
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return names[a] < names[b]; });
    for (std::size_t index : order) {
        const std::string& name = names[index];
        std::size_t dot = name.rfind('.');
        // Only the last dot parts off an extension, and one at the very start does not count.
        bool hasExtension = dot != std::string::npos && dot > 0;
        std::string base = shortCharacters(hasExtension ? name.substr(0, dot) : name);
        std::string extension =
            hasExtension ? shortCharacters(name.substr(dot + 1)).substr(0, 3) : "";
        if (base.empty()) base = "_";
        for (int n = 1;; ++n) {
            std::string suffix = "~" + std::to_string(n);
            // The longer the number, the less of the base is left: SHAREDPREFIX gives SHARED~9,
            // then SHARE~10 and SHAR~100.
            std::string candidate = base.substr(0, 8 - suffix.size()) + suffix;
            if (!extension.empty()) candidate += "." + extension;
            if (taken.insert(candidate).second) {
                result[index] = candidate;
                break;
            }
        }
    }
    return result;
}

TEST(HostView, AliasesAreThoseOfCountingFromOne) {
    std::mt19937 random(11);
    // The first three stems all shorten to SHARED and compete for the same numbers, and .dat, .DAT
    // and .data all end up as DAT. The stems sh and x can also give names that are short already.
    const char* stems[] = {"shared prefix ", "shared pre", "Shared-Prefix ", "sh", "x"};
    const char* extensions[] = {".dat", ".DAT", ".d", "", ".data"};
    for (int round = 0; round < 20; ++round) {
        std::set<std::string> unique;
        int count = 1 + static_cast<int>(random() % 300);
        for (int i = 0; i < count; ++i) {
            std::string name =
                stems[random() % 5] + std::to_string(random() % 400) + extensions[random() % 5];
            unique.insert(name);
            // A capital copy of some names makes pairs that differ only in case, so that both need
            // a number.
            if (random() % 7 == 0) unique.insert(platform::toUpperAscii(name));
        }
        std::vector<std::string> names(unique.begin(), unique.end());
        // The set hands the names over sorted; shuffling them shows that the order of the list has
        // no influence.
        std::shuffle(names.begin(), names.end(), random);
        EXPECT_EQ(platform::assignShortNames(names), aliasesCountingFromOne(names)) << round;
    }
}
