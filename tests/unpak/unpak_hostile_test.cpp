// unpak run as a process on hostile images: trees nested tens of thousands
// deep, names made to drive a terminal, names no DOS writes, VTOC bytes that
// are no map, and damage that spares every file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "byteorder.h"
#include "filesystems/volume.h"
#include "fs_fixtures.h"
#include "test_support.h"
#include "unpak_run.h"

namespace {

namespace fs = std::filesystem;
using fsfix::Bytes;
using fsfix::pattern;
using fsfix::SpartaWriter;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

using unpaktest::unpak;

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

constexpr std::size_t kDepth = 32000;

/// A 16 MB SpartaDOS disk of kDepth directories nested one in the next
/// (D0/D1/D2/...), the deepest holding the file LAST.TXT. With
/// `wrongParents` every directory's header names a wrong parent map.
Bytes deepTree(bool wrongParents) {
    SpartaWriter w(65535, 256);
    std::size_t dir = 0;
    std::vector<std::size_t> handles;
    for (std::size_t i = 0; i < kDepth; ++i) {
        dir = w.addDirectory(dir, "D" + std::to_string(i));
        handles.push_back(dir);
    }
    w.addFile(dir, "LAST", "TXT", pattern(300, 7));
    w.finish();
    if (wrongParents) {
        for (const std::size_t h : handles) {
            const std::uint32_t head = bytes::getLe16(w.disk.at(w.dirMap(h)) + 4);
            bytes::putLe16(w.disk.at(head) + 1, 5);  // a bitmap sector, no directory
        }
    }
    return w.disk.image(true);
}

TEST(UnpakDeepTree, ListsAndChecksThirtyTwoThousandNestedDirectoriesInBoundedLines) {
    TempDir dir;
    writeFile(dir / "deep.atr", deepTree(false));

    const auto list = unpak({"deep.atr"}, dir.path());
    ASSERT_EQ(list.exitCode, 0) << list.err.substr(0, 2000);
    const std::vector<std::string> listed = lines(list.out);
    ASSERT_EQ(listed.size(), kDepth + 2);  // the directories, the file, the free count
    std::size_t longest = 0;
    for (const std::string& line : listed) longest = std::max(longest, line.size());
    EXPECT_LE(longest, 40 + 19 + atarifs::Volume::kShownPathLength + 8);
    EXPECT_NE(listed[0].find("  D0/"), std::string::npos) << listed[0];
    EXPECT_NE(listed[2].find("  D0/D1/D2/"), std::string::npos) << listed[2];
    // Deep down the path keeps its last components behind ".../".
    const std::string& deepest = listed[kDepth - 1];
    EXPECT_NE(deepest.find("  .../"), std::string::npos) << deepest;
    EXPECT_NE(deepest.find("/D31998/D31999/"), std::string::npos) << deepest;
    const std::string& file = listed[kDepth];
    EXPECT_NE(file.find("      300 "), std::string::npos) << file;
    EXPECT_EQ(file.substr(file.size() - 16), "/D31999/LAST.TXT") << file;
    EXPECT_NE(listed.back().find("SpartaDOS, 16 MB, "), std::string::npos) << listed.back();

    const auto check = unpak({"-c", "deep.atr"}, dir.path());
    EXPECT_EQ(check.exitCode, 0) << check.out.substr(0, 2000);
    EXPECT_EQ(check.out, "deep.atr: SpartaDOS, 16 MB: no problems found\n");

    // Extraction makes the first 256 levels and names what it leaves out:
    // the directory that would be the 257th and the file below it.
    const auto x = unpak({"-x", "deep.atr", "out"}, dir.path());
    EXPECT_EQ(x.exitCode, 1);
    const std::vector<std::string> errors = lines(x.err);
    ASSERT_EQ(errors.size(), 2u) << x.err.substr(0, 2000);
    EXPECT_NE(errors[0].find("/D255/D256: nested more than 256 directories deep; not made"),
              std::string::npos)
        << errors[0].substr(errors[0].size() - 200);
    const std::string left = "/D31999/LAST.TXT: not extracted, its directory could not be made";
    ASSERT_GE(errors[1].size(), left.size());
    EXPECT_EQ(errors[1].substr(errors[1].size() - left.size()), left);
    EXPECT_LE(errors[1].size(), 40 + atarifs::Volume::kShownPathLength + 60);
    fs::path innermost = dir / "out";
    for (int i = 0; i < 256; ++i) innermost /= "D" + std::to_string(i);
    EXPECT_TRUE(fs::is_directory(innermost));
    EXPECT_TRUE(fs::is_empty(innermost));
}

TEST(UnpakDeepTree, CheckOfThirtyTwoThousandWrongParentLinksGivesOneBoundedLineEach) {
    TempDir dir;
    writeFile(dir / "parents.atr", deepTree(true));
    const auto check = unpak({"-c", "parents.atr"}, dir.path());
    EXPECT_EQ(check.exitCode, 1);
    const std::vector<std::string> found = lines(check.out);
    ASSERT_EQ(found.size(), kDepth + 1) << check.out.substr(0, 2000);
    for (const std::string& line : found) {
        ASSERT_LE(line.size(), 40 + atarifs::Volume::kShownPathLength + 80) << line;
        if (&line != &found.back()) {
            ASSERT_NE(line.find("names parent map 5,"), std::string::npos) << line;
        }
    }
    EXPECT_NE(found[kDepth - 1].find(": .../"), std::string::npos) << found[kDepth - 1];
    EXPECT_NE(found[kDepth - 1].find("/D31999: directory header"), std::string::npos)
        << found[kDepth - 1];
    EXPECT_EQ(found.back(), "parents.atr: SpartaDOS, 16 MB: 32000 problems found");
    // The listing reads every file whole, so it succeeds and names the damage.
    const auto list = unpak({"parents.atr"}, dir.path());
    EXPECT_EQ(list.exitCode, 0);
    EXPECT_EQ(list.err, "unpak: parents.atr: 32000 problem(s) in the file system (see unpak -c)\n");
}

/// A SpartaDOS disk whose names carry terminal controls and bytes no DOS
/// writes, beside one plain file.
Bytes hostileNames() {
    SpartaWriter w(720, 128);
    w.addFile(0, "\x1b[2J", "\x07", pattern(10, 1));
    w.addFile(0, "A\nB", "\r", pattern(20, 2));
    w.addFile(0, "\x9b\xff", "", pattern(30, 3));
    w.addFile(0, "..", "", pattern(40, 4));
    w.addFile(0, "OK", "TXT", pattern(50, 5));
    const std::size_t sub = w.addDirectory(0, "S/UB");
    w.addFile(sub, "IN", "", pattern(60, 6));
    w.finish();
    return w.disk.image(true);
}

/// Whether `text` holds none of the bytes a terminal acts on.
bool plainText(const std::string& text) {
    return std::none_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return (u < 0x20 && u != '\n') || u >= 0x7F;
    });
}

TEST(UnpakNames, ControlBytesAreShownEscapedInTheListingTheCheckAndExtraction) {
    TempDir dir;
    writeFile(dir / "names.atr", hostileNames());

    const auto list = unpak({"names.atr"}, dir.path());
    EXPECT_EQ(list.exitCode, 0) << list.err;
    EXPECT_TRUE(plainText(list.out)) << list.out;
    EXPECT_TRUE(plainText(list.err)) << list.err;
    EXPECT_NE(list.out.find("  \\x1b[2J.\\x07\n"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("  A\\x0aB.\\x0d\n"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("  \\x9b\\xff\n"), std::string::npos) << list.out;
    // A "/" inside a name is no directory's.
    EXPECT_NE(list.out.find("  S\\x2fUB/IN\n"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("  OK.TXT\n"), std::string::npos) << list.out;
    // Names no DOS writes are damage the check names; the listing still works.
    EXPECT_NE(list.err.find("5 problem(s)"), std::string::npos) << list.err;

    const auto check = unpak({"-c", "names.atr"}, dir.path());
    EXPECT_EQ(check.exitCode, 1);
    EXPECT_TRUE(plainText(check.out)) << check.out;
    for (const char* name : {"\\x1b[2J.\\x07", "A\\x0aB.\\x0d", "\\x9b\\xff", "..", "S/UB"})
        EXPECT_NE(check.out.find(std::string(name) + ": a name no DOS writes\n"), std::string::npos)
            << name << "\n"
            << check.out;
    EXPECT_EQ(check.out.find("OK.TXT"), std::string::npos) << check.out;
    EXPECT_EQ(check.out.find("S/UB/IN"), std::string::npos) << check.out;
    EXPECT_NE(check.out.find(": 5 problems found\n"), std::string::npos) << check.out;

    // Extraction names every entry it writes under another host name.
    const auto x = unpak({"-x", "names.atr", "out"}, dir.path());
    EXPECT_EQ(x.exitCode, 0) << x.err;
    EXPECT_TRUE(plainText(x.err)) << x.err;
    EXPECT_EQ(readFile(dir / "out" / "_[2J._"), pattern(10, 1));
    EXPECT_EQ(readFile(dir / "out" / "A_B._"), pattern(20, 2));
    EXPECT_EQ(readFile(dir / "out" / "__"), pattern(30, 3));
    EXPECT_EQ(readFile(dir / "out" / "__~2"), pattern(40, 4));
    EXPECT_EQ(readFile(dir / "out" / "S_UB" / "IN"), pattern(60, 6));
    for (const char* line :
         {"\\x1b[2J.\\x07: written as _[2J._\n", "A\\x0aB.\\x0d: written as A_B._\n",
          "\\x9b\\xff: written as __\n", "..: written as __~2\n", "S\\x2fUB: written as S_UB\n"})
        EXPECT_NE(x.err.find(std::string("unpak: note: ") + line), std::string::npos)
            << line << x.err;
    EXPECT_EQ(x.err.find("OK.TXT"), std::string::npos) << x.err;
}

/// The number before " free sectors" on the last line of `text`.
std::uint32_t freeCountOf(const std::string& text) {
    const std::vector<std::string> all = lines(text);
    if (all.empty()) return 0;
    const std::string& last = all.back();
    const std::size_t end = last.rfind(" free sectors");
    if (end == std::string::npos || end == 0) return 0;
    const std::size_t start = last.rfind(' ', end - 1);
    if (start == std::string::npos) return 0;
    return static_cast<std::uint32_t>(std::stoul(last.substr(start + 1, end - start - 1)));
}

// A main directory of 8,000 entries (far more than a DOS writes): one
// unpak -d of 3,000 of them leaves the rest, the check clean and every
// freed sector counted.
TEST(UnpakLargeDirectory, OneDeleteOfThousandsOfFilesLeavesTheDirectoryClean) {
    constexpr std::size_t kDeleted = 3000, kKept = 5000;
    SpartaWriter w(65535, 256);
    for (std::size_t i = 0; i < kDeleted; ++i)
        w.addFile(0, "D" + std::to_string(i), "", pattern(100, static_cast<int>(i)));
    for (std::size_t i = 0; i < kKept; ++i) w.addFile(0, "K" + std::to_string(i), "", {});
    w.finish();
    TempDir dir;
    writeFile(dir / "big.atr", w.disk.image(true));
    const auto before = unpak({"big.atr"}, dir.path());
    ASSERT_EQ(before.exitCode, 0) << before.err;
    const std::uint32_t freeBefore = freeCountOf(before.out);
    ASSERT_GT(freeBefore, 0u) << before.out.substr(before.out.size() - 200);

    const auto d = unpak({"-d", "big.atr", "D*"}, dir.path());
    ASSERT_EQ(d.exitCode, 0) << d.err;
    const std::vector<std::string> said = lines(d.out);
    ASSERT_EQ(said.size(), kDeleted + 1);
    EXPECT_EQ(said.front(), "deleted D0");
    EXPECT_EQ(said[kDeleted - 1], "deleted D2999");
    // A map and a data sector each.
    EXPECT_EQ(freeCountOf(d.out), freeBefore + 2 * kDeleted) << said.back();

    const auto check = unpak({"-c", "big.atr"}, dir.path());
    EXPECT_EQ(check.exitCode, 0) << check.out.substr(0, 2000);
    EXPECT_EQ(check.out, "big.atr: SpartaDOS, 16 MB: no problems found\n");
    const auto after = unpak({"big.atr"}, dir.path());
    ASSERT_EQ(after.exitCode, 0) << after.err;
    const std::vector<std::string> listed = lines(after.out);
    ASSERT_EQ(listed.size(), kKept + 1);
    for (std::size_t i = 0; i < kKept; ++i)
        ASSERT_EQ(listed[i].substr(listed[i].rfind(' ') + 1), "K" + std::to_string(i)) << i;
    EXPECT_EQ(freeCountOf(after.out), freeBefore + 2 * kDeleted);
}

TEST(UnpakExitStatus, FreeMapDamageAloneFailsOnlyTheCheck) {
    TempDir dir;
    fsfix::Dos2Writer w(720, 128, fsfix::Dos2Kind::kDos25);
    w.addFile("A", "", pattern(500, 1));
    w.finish();
    w.disk.at(360)[3] ^= 1;                                       // the free count
    w.disk.at(360)[10 + 600 / 8] &= ~(0x80 >> (600 % 8));         // 600 in use by nothing
    std::fill(w.disk.at(360) + 100, w.disk.at(360) + 128, 0x5A);  // DOS 2.0S's own bytes
    writeFile(dir / "map.atr", w.disk.image(true));

    const auto list = unpak({"map.atr"}, dir.path());
    EXPECT_EQ(list.exitCode, 0) << list.err;
    EXPECT_EQ(list.err, "unpak: map.atr: 2 problem(s) in the file system (see unpak -c)\n");
    const auto x = unpak({"-x", "map.atr", "out"}, dir.path());
    EXPECT_EQ(x.exitCode, 0) << x.err;
    EXPECT_EQ(readFile(dir / "out" / "A"), pattern(500, 1));
    EXPECT_NE(x.err.find("2 problem(s)"), std::string::npos) << x.err;
    const auto check = unpak({"-c", "map.atr"}, dir.path());
    EXPECT_EQ(check.exitCode, 1);
    EXPECT_EQ(check.out.find("beyond the disk"), std::string::npos) << check.out;
    EXPECT_NE(check.out.find("sector 600: sector marked in use but used by nothing\n"),
              std::string::npos)
        << check.out;
    EXPECT_NE(check.out.find(": 2 problems found\n"), std::string::npos) << check.out;
}

/// A SpartaDOS disk whose directory GAMES holds `files` small files.
Bytes gamesDisk(int files) {
    SpartaWriter w(5760, 256);
    const std::size_t games = w.addDirectory(0, "GAMES");
    for (int i = 0; i < files; ++i)
        w.addFile(games, "F" + std::to_string(i), "COM", pattern(100, static_cast<unsigned>(i)));
    w.addFile(0, "TOP", "", pattern(10, 1));
    w.finish();
    return w.disk.image(true);
}

std::size_t filesBelow(const fs::path& dir) {
    std::size_t n = 0;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        if (entry.is_regular_file() && !entry.is_symlink()) ++n;
    return n;
}

TEST(UnpakExtractLinks, ALinkWhereADirectoryGoesIsNotFollowedAndEveryFileLeftOutIsNamed) {
    TempDir dir;
    writeFile(dir / "games.atr", gamesDisk(3));
    fs::create_directories(dir / "out");
    fs::create_directories(dir / "elsewhere");
    fs::create_symlink(dir / "elsewhere", dir / "out" / "GAMES");
    const auto r = unpak({"-x", "games.atr", "out"}, dir.path());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
    EXPECT_EQ(readFile(dir / "out" / "TOP"), pattern(10, 1));
    EXPECT_NE(r.err.find("unpak: out/GAMES: is a symbolic link; not followed\n"), std::string::npos)
        << r.err;
    for (int i = 0; i < 3; ++i)
        EXPECT_NE(r.err.find("unpak: GAMES/F" + std::to_string(i) +
                             ".COM: not extracted, its directory could not be made\n"),
                  std::string::npos)
            << r.err;
    EXPECT_NE(r.out.find("1 file extracted to out"), std::string::npos) << r.out;
}

TEST(UnpakExtractLinks, ADirectorySwappedForALinkDuringTheRunReceivesNothing) {
    TempDir dir;
    constexpr int kFiles = 800;
    writeFile(dir / "games.atr", gamesDisk(kFiles));
    fs::create_directories(dir / "elsewhere");
    for (int round = 0; round < 3; ++round) {
        const fs::path out = dir / ("out" + std::to_string(round));
        fs::create_directories(out);
        // As another user of a shared /tmp would: as soon as GAMES is a
        // directory, it is moved away and a link to elsewhere put there.
        // (A process of its own: the test runs unpak with fork and exec.)
        const pid_t swapper = ::fork();
        ASSERT_GE(swapper, 0);
        if (swapper == 0) {
            const fs::path games = out / "GAMES";
            for (int swaps = 0;;) {
                std::error_code ec;
                if (!fs::is_directory(fs::symlink_status(games, ec))) continue;
                fs::rename(games, out / ("moved" + std::to_string(swaps)), ec);
                if (ec) continue;
                fs::create_symlink(dir / "elsewhere", games, ec);
                ++swaps;
            }
        }
        const auto r = unpak({"-x", "games.atr", out.string()}, dir.path());
        ::kill(swapper, SIGKILL);
        ::waitpid(swapper, nullptr, 0);
        std::size_t swaps = 0;
        for (const auto& entry : fs::directory_iterator(out))
            if (entry.path().filename().string().rfind("moved", 0) == 0) ++swaps;
        SCOPED_TRACE("round " + std::to_string(round) + ", swaps " + std::to_string(swaps));
        EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
        // Every file is under the target (in the directory that was moved)
        // or named as left out.
        std::size_t named = 0;
        for (std::size_t at = r.err.find("not extracted"); at != std::string::npos;
             at = r.err.find("not extracted", at + 1))
            ++named;
        EXPECT_EQ(filesBelow(out) + named, static_cast<std::size_t>(kFiles) + 1) << r.err;
    }
}

}  // namespace
