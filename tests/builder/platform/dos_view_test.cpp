/*
 * Checks how host files are shown as a DOS directory: which names are valid 8.3 names, which alias
 * the others get, how masks match and how sizes and times are packed. The first tests pass plain
 * values to the naming, mask and time functions. The later ones create real files, read them with
 * readDosDirectory and compare the entries with those same rules. The last one looks names up the
 * other way with hostNameFor, which must agree with the listing.
 */
#include "platform/dos_view.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>

#include "test_support.h"

using namespace platform;
using testsupport::TempDir;

// A valid name has one to eight characters, and optionally a dot with one to three more, all from
// the DOS character set. Small letters make it invalid here, although assignShortNames only has to
// raise them.
TEST(ShortName, ValidNamesInCapitals) {
    struct Case {
        const char* name;
        bool valid;
    };
    const Case cases[] = {
        {"README.TXT", true},   {"A", true},
        {"12345678.123", true}, {"GAME~1.XEX", true},
        {"!#$%&'()", true},     {"{}-@^_`~.ABC", true},
        {"readme.txt", false},  {"123456789", false},
        {"A.ABCD", false},      {"A.", false},
        {".A", false},          {"A.B.C", false},
        {"A B", false},         {"A+B", false},
        {"A,B", false},         {"A[1]", false},
        {"CAF\xc3\xa9", false}, {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(isShortName(c.name), c.valid) << c.name;
}

TEST(ShortName, AliasesInTheVfatManner) {
    struct Case {
        std::vector<std::string> names;
        std::vector<std::string> expected;
    };
    // A name that merely needs capitals gets no number. Any other change brings one: spaces and
    // inner dots are dropped, a character DOS lacks becomes one "_" even if it takes several
    // bytes, and the extension is cut to three. So "a b.txt" becomes AB~1.TXT and "x.tar.gz"
    // becomes XTAR~1.GZ.
    const Case cases[] = {
        {{"readme.txt"}, {"README.TXT"}},
        {{"longfilename.txt"}, {"LONGFI~1.TXT"}},
        {{"a b.txt"}, {"AB~1.TXT"}},
        {{"x.tar.gz"}, {"XTAR~1.GZ"}},
        {{"caf\xc3\xa9.txt"}, {"CAF_~1.TXT"}},
        {{"file+1.txt"}, {"FILE_1~1.TXT"}},
        {{"name.jpeg"}, {"NAME~1.JPE"}},
        {{"Makefile"}, {"MAKEFILE"}},
        {{"noext."}, {"NOEXT~1"}},
        {{"+++"}, {"___~1"}},
        {{"\xe2\x98\x83"}, {"_~1"}},
        {{"tab\there"}, {"TAB_HE~1"}},
        // Names that differ only in case are both aliased.
        {{"readme.txt", "README.TXT"}, {"README~2.TXT", "README~1.TXT"}},
        // An alias never takes a name that a file has as its own.
        {{"longfilename.txt", "LONGFI~1.TXT"}, {"LONGFI~2.TXT", "LONGFI~1.TXT"}},
    };
    for (const Case& c : cases) EXPECT_EQ(assignShortNames(c.names), c.expected) << c.names[0];
}

// The alias must stay within eight characters. Up to ~9 six letters of the name remain, as in
// LONGNA~1; from ~10 on the number takes one more place and only five remain, as in LONGN~10.
TEST(ShortName, TenAndMoreAliasesShortenTheBasis) {
    std::vector<std::string> names;
    // Counting from 100 keeps the numbers at three digits, so the names sort in the same order as
    // they are made.
    for (int i = 0; i < 12; ++i) names.push_back("longname" + std::to_string(100 + i) + ".txt");
    std::vector<std::string> aliases = assignShortNames(names);
    EXPECT_EQ(aliases[0], "LONGNA~1.TXT");
    EXPECT_EQ(aliases[8], "LONGNA~9.TXT");
    EXPECT_EQ(aliases[9], "LONGN~10.TXT");
    EXPECT_EQ(aliases[11], "LONGN~12.TXT");
}

// The order in which a host directory lists its files is not fixed, so the same set of names must
// give the same aliases in any order. The set mixes names that shorten to the same basis with a
// pair differing only in case.
TEST(ShortName, AliasesDoNotDependOnTheOrderOfTheNames) {
    std::vector<std::string> names = {"Long Name One.txt",
                                      "long name two.txt",
                                      "LONG NAME.TXT",
                                      "longname.txt",
                                      "a.txt",
                                      "A.TXT",
                                      "b.txt"};
    std::vector<std::string> first = assignShortNames(names);
    std::map<std::string, std::string> byName;
    // Aliases come back in the positions of their names, so the first result can be stored by name
    // and compared after every shuffle.
    for (std::size_t i = 0; i < names.size(); ++i) byName[names[i]] = first[i];
    // A fixed seed gives the same shuffles on each run, so a failure can be repeated.
    std::mt19937 random(7);
    for (int round = 0; round < 10; ++round) {
        std::shuffle(names.begin(), names.end(), random);
        std::vector<std::string> again = assignShortNames(names);
        for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(again[i], byName[names[i]]);
    }
    std::vector<std::string> all = first;
    // Sorting puts equal aliases side by side, which adjacent_find needs to see a duplicate.
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end()) << "aliases not unique";
}

// Name and extension are matched apart. A "?" also matches the end of the name, so GAME?.XEX takes
// GAME.XEX but not GAME12.XEX. A mask without a dot asks for an empty extension, so "*" takes
// README but not README.TXT, while "*.*" takes both.
TEST(DosMask, MatchesLikeDos) {
    struct Case {
        const char* mask;
        const char* name;
        bool match;
    };
    const Case cases[] = {
        {"*.*", "README.TXT", true},
        {"*.*", "README", true},
        {"*.ATR", "GAME.ATR", true},
        {"*.ATR", "GAME.XFD", false},
        {"*.atr", "GAME.ATR", true},
        {"GAME?.XEX", "GAME1.XEX", true},
        {"GAME?.XEX", "GAME.XEX", true},
        {"GAME?.XEX", "GAME12.XEX", false},
        {"*", "README", true},
        {"*", "README.TXT", false},
        {"A*.T*", "ABC.TXT", true},
        {"A*.T*", "BBC.TXT", false},
        {"README.TXT", "README.TXT", true},
        {"*.", "README", true},
        {"????????.???", "X.Y", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(matchesDosMask(c.mask, c.name), c.match) << c.mask << " " << c.name;
    }
}

TEST(DosTimestamp, LocalTimePacked) {
    std::tm when{};
    when.tm_year = 2021 - 1900;
    when.tm_mon = 5;
    when.tm_mday = 15;
    when.tm_hour = 13;
    when.tm_min = 45;
    when.tm_sec = 31;
    // The value -1 lets mktime work out whether daylight saving applies, so the hour stays 13 in
    // any time zone.
    when.tm_isdst = -1;
    DosTimestamp stamp = packDosTimestamp(std::mktime(&when));
    // The year counts from 1980, so 2021 is stored as 41, and the month from 1, so tm_mon 5
    // becomes 6. Seconds are kept in steps of two: 31 is stored as 15.
    EXPECT_EQ(stamp.date, (41 << 9) | (6 << 5) | 15);
    EXPECT_EQ(stamp.time, (13 << 11) | (45 << 5) | 15);

    when.tm_year = 1975 - 1900;
    // Set again because mktime has replaced the -1 with its own answer for the earlier date.
    when.tm_isdst = -1;
    DosTimestamp early = packDosTimestamp(std::mktime(&when));
    // A year before 1980 cannot be stored and becomes 0, while the month and day stay as they are.
    EXPECT_EQ(early.date, (0 << 9) | (6 << 5) | 15);
}

namespace {

// Returns a pointer into the given list, valid only while that list exists, or nullptr if the host
// name is not there.
const DosEntry* byHostName(const std::vector<DosEntry>& entries, const std::string& name) {
    for (const DosEntry& entry : entries) {
        if (entry.hostName == name) return &entry;
    }
    return nullptr;
}

}  // namespace

TEST(DosDirectory, ListsFilesAndDirectoriesAndLeavesOutTheRest) {
    TempDir tmp;
    testsupport::writeText(tmp / "readme.txt", "hello");
    testsupport::writeText(tmp / "Long File Name.dat", "12345678");
    testsupport::writeText(tmp / ".hidden", "x");
    std::filesystem::create_directories(tmp / "games");
    std::filesystem::create_directories(tmp / ".config");
    ASSERT_EQ(::mkfifo((tmp / "pipe").c_str(), 0600), 0);
    // Links are followed: one with no target is left out, one to a file shows the size of that
    // file, and one to a directory counts as a directory.
    std::filesystem::create_symlink(tmp / "nowhere", tmp / "broken");
    std::filesystem::create_symlink(tmp / "readme.txt", tmp / "link.txt");
    std::filesystem::create_symlink(tmp / "games", tmp / "linkdir");

    int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string socketPath = (tmp / "sock").string();
    // A socket address has room for only a short path. If the temporary path is too long, no
    // socket is made and the expected listing stays the same, as a socket would be left out
    // anyway.
    bool haveSocket = socketPath.size() < sizeof(address.sun_path);
    if (haveSocket) {
        std::strcpy(address.sun_path, socketPath.c_str());
        haveSocket = ::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    }

    // The names, aliases and the directory flag must be right with or without details; size and
    // date are checked only when details are asked for.
    for (bool details : {true, false}) {
        std::vector<DosEntry> entries = readDosDirectory(tmp.path().string(), details);
        std::vector<std::string> names;
        for (const DosEntry& entry : entries) names.push_back(entry.hostName);
        // The entries come sorted by byte value, so the capital L stands before the small letters.
        EXPECT_EQ(names, (std::vector<std::string>{"Long File Name.dat", "games", "link.txt",
                                                   "linkdir", "readme.txt"}));
        ASSERT_EQ(entries.size(), 5u);
        EXPECT_EQ(byHostName(entries, "Long File Name.dat")->dosName, "LONGFI~1.DAT");
        EXPECT_EQ(byHostName(entries, "readme.txt")->dosName, "README.TXT");
        EXPECT_TRUE(byHostName(entries, "games")->directory);
        EXPECT_TRUE(byHostName(entries, "linkdir")->directory);
        EXPECT_FALSE(byHostName(entries, "link.txt")->directory);
        if (details) {
            EXPECT_EQ(byHostName(entries, "readme.txt")->size, 5u);
            EXPECT_EQ(byHostName(entries, "link.txt")->size, 5u);
            EXPECT_EQ(byHostName(entries, "Long File Name.dat")->size, 8u);
            EXPECT_NE(byHostName(entries, "readme.txt")->date, 0);
        }
    }
    ::close(sock);
    EXPECT_TRUE(readDosDirectory((tmp / "missing").string()).empty());
    // Looking up a DOS name ignores case. The list is a temporary that lasts until the end of this
    // statement, so the entry found must be used here and not kept.
    EXPECT_EQ(findDosName(readDosDirectory(tmp.path().string()), "longfi~1.dat")->hostName,
              "Long File Name.dat");
    EXPECT_EQ(findDosName(readDosDirectory(tmp.path().string()), "PIPE"), nullptr);
}

// The size field has 32 bits. A file of 0x100000000 bytes would wrap to 0 and one of 5 GiB to 1
// GiB, so both are held at 0xFFFFFFFF, the same value as the file that just fits.
TEST(DosDirectory, SizesOfFourGigabytesAndMoreShowAsTheLargestValue) {
    TempDir tmp;
    for (auto [name, size] :
         {std::pair{"big.img", 5ull << 30}, std::pair{"edge.img", 0xFFFFFFFFull},
          std::pair{"over.img", 0x100000000ull}}) {
        // Creates an empty file for resize_file to work on, which needs an existing one. Growing
        // it this way takes up hardly any disk space where sparse files are supported.
        std::ofstream(tmp / name).close();
        std::error_code error;
        std::filesystem::resize_file(tmp / name, size, error);
        if (error) GTEST_SKIP() << "no sparse files here";
    }
    std::vector<DosEntry> entries = readDosDirectory(tmp.path().string());
    ASSERT_EQ(entries.size(), 3u);
    for (const DosEntry& entry : entries) EXPECT_EQ(entry.size, 0xFFFFFFFFu) << entry.hostName;
}

TEST(DosDirectory, ModificationTimeBecomesTheDosDateAndTime) {
    TempDir tmp;
    testsupport::writeText(tmp / "old.txt", "x");
    std::tm when{};
    when.tm_year = 1999 - 1900;
    when.tm_mon = 11;
    when.tm_mday = 31;
    when.tm_hour = 23;
    when.tm_min = 59;
    when.tm_sec = 58;
    when.tm_isdst = -1;
    utimbuf times{};
    times.actime = times.modtime = std::mktime(&when);
    ASSERT_EQ(::utime((tmp / "old.txt").c_str(), &times), 0);
    std::vector<DosEntry> entries = readDosDirectory(tmp.path().string());
    ASSERT_EQ(entries.size(), 1u);
    // 1999 is 19 years after 1980 and December is month 12. The 58 seconds are even, so they are
    // stored as 29 without loss.
    EXPECT_EQ(entries[0].date, (19 << 9) | (12 << 5) | 31);
    EXPECT_EQ(entries[0].time, (23 << 11) | (59 << 5) | 29);
}

// hostNameFor has to find the same file that the listing shows under a DOS name. The names include
// a pair that differs only in case, and a long name whose first alias LONGFI~1.TXT is already the
// real name of another file.
TEST(DosDirectory, HostNameForADosNameAgreesWithTheView) {
    TempDir tmp;
    for (const char* name : {"readme.txt", "README.TXT", "Game.xex", "LONGFI~1.TXT",
                             "longfilename.txt", "plain", "café.txt"}) {
        testsupport::writeText(tmp / name, "x");
    }
    std::filesystem::create_directories(tmp / "Sub");
    ASSERT_EQ(::mkfifo((tmp / "PIPE").c_str(), 0600), 0);
    std::string dir = tmp.path().string();
    // Takes each alias of the listing back to its host name, so a difference in numbering between
    // the two functions would show here.
    for (const DosEntry& entry : readDosDirectory(dir)) {
        EXPECT_EQ(hostNameFor(dir, entry.dosName), std::optional<std::string>(entry.hostName))
            << entry.dosName;
    }
    EXPECT_EQ(hostNameFor(dir, "game.XEX"), std::optional<std::string>("Game.xex"));
    // Shared in capitals: only the aliases reach them.
    EXPECT_FALSE(hostNameFor(dir, "README.TXT").has_value());
    // No result for a pipe, which the listing leaves out, for an unknown name, or for a directory
    // that does not exist.
    EXPECT_FALSE(hostNameFor(dir, "PIPE").has_value());
    EXPECT_FALSE(hostNameFor(dir, "NOTHERE").has_value());
    EXPECT_FALSE(hostNameFor(dir + "/missing", "PLAIN").has_value());
}
