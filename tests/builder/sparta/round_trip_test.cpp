// Generated trees through every density and every SpartaDOS-family format,
// read back with the test reader: every file byte for byte under its Atari
// name and date, every directory under its parent, the bitmap matching the
// chains.
#include <gtest/gtest.h>

#include <ctime>
#include <map>

#include "filesystems/sector_source.h"
#include "filesystems/volume.h"
#include "host_time.h"
#include "sparta_reader.h"
#include "tree_fixture.h"

using spartatest::SpartaReader;
using spartatest::TreeFixture;
using testsupport::readFile;

namespace {

// The host side of one generated file, kept so that its bytes can be read again and its date
// compared after the build.
struct Expected {
    std::string hostPath;  ///< relative to the source
    std::time_t modified;
};

// Builds the tree and returns Atari path -> host file.
std::map<std::string, Expected> makeTree(TreeFixture& f, std::uint32_t s, std::size_t large) {
    std::map<std::string, Expected> files;
    unsigned seed = 1;
    // The running seed sets the date and goes on to addFile, so consecutive files get different
    // dates. Seed 1 gives 1996-02-02 01:07; seconds stay 0 because only day, month, year, hour and
    // minute are compared later.
    auto add = [&](const std::string& host, const std::string& atari, std::size_t length) {
        std::time_t when = hosttime::localTime(1995 + static_cast<int>(seed % 40), 1 + seed % 12,
                                               1 + seed % 28, seed % 24, (seed * 7) % 60, 0);
        f.addFile(host, length, seed++, when);
        files[atari] = {host, when};
    };
    // Lengths around the sector boundaries: with 128-byte sectors the files are L0, L1, L127, L128
    // and L129, so the last one spills a single byte into a second sector.
    for (std::size_t length :
         {std::size_t{0}, std::size_t{1}, std::size_t{s - 1}, std::size_t{s}, std::size_t{s + 1}}) {
        std::string name = "L" + std::to_string(length) + ".BIN";
        add(name, name, length);
    }
    // A sector map has two link words and then one word per data sector, so 128-byte sectors give
    // 62 places and 256-byte sectors 126. CHAIN.DAT fills one map exactly; the extra byte of
    // CHAIN2.DAT forces a second map.
    std::size_t perMap = (s - 4) / 2;
    add("CHAIN.DAT", "CHAIN.DAT", perMap * s);
    add("CHAIN2.DAT", "CHAIN2.DAT", perMap * s + 1);
    // From here host and Atari names may differ: a character is replaced, a long name is shortened
    // and numbered, lower case becomes upper case.
    add("A-B.TXT", "A_B.TXT", 77);
    add("longfilename.txt", "LONGFI_1.TXT", 500);
    add("lower.txt", "LOWER.TXT", 5);
    add("README", "README", 3000);
    add("GAMES/PAC.XEX", "GAMES/PAC.XEX", 6000);
    add("GAMES/DEEP/X.COM", "GAMES/DEEP/X.COM", 2 * s + 3);
    // An empty directory has no file to stand for it in the returned map, so the test finds it
    // through the list of directory paths.
    f.addDirectory("GAMES/DEEP/EMPTY");
    add("UTILS/ED.COM", "UTILS/ED.COM", 4100);
    add("UTILS/Z", "UTILS/Z", 9);
    if (large > 0) {
        add("GAMES/BIG.DAT", "GAMES/BIG.DAT", 300000);
        add("UTILS/HUGE.DAT", "UTILS/HUGE.DAT", large);
    }
    return files;
}

// The folder must fit the format letter given to the build, or the DOS files put there are not the
// ones it looks for. 'S' takes the default branch.
std::string folderOf(char dos) {
    switch (dos) {
        case 'B':
            return "BEWEDOS";
        case 'X':
            return "SPARTAX";
        case 'Y':
            return "MYOWNDOS";
        default:
            return "SPARTA";
    }
}

}  // namespace

// The parameter is the density letter followed by the format letter.
class RoundTrip : public ::testing::TestWithParam<std::tuple<char, char>> {};

TEST_P(RoundTrip, WholeTreeComesBackWhole) {
    auto [density, dos] = GetParam();
    const DensitySpec* spec = findDensity(density);
    ASSERT_NE(spec, nullptr);
    TreeFixture f;
    // The large disks get files of many maps too.
    std::size_t large = density == 'H' ? 1200000 : density == '1' ? 900000 : 0;
    auto expected = makeTree(f, spec->sectorSize, large);
    // Size and bytes both depend on the format letter: 'B' (66) gives 900 + 726 = 1626 bytes.
    testsupport::Bytes dosSys(900 + static_cast<std::size_t>(dos) * 11, 0);
    for (std::size_t i = 0; i < dosSys.size(); ++i) dosSys[i] = static_cast<std::uint8_t>(i ^ dos);
    f.addDosFile(folderOf(dos), "DOS.SYS", dosSys);
    // A BOOTCODE as SpartaDOS writes it begins with its jump to 0x3080.
    testsupport::Bytes boot(384, 0x60);
    boot[6] = 0x4C;
    boot[7] = 0x80;
    boot[8] = 0x30;
    f.addDosFile(folderOf(dos), "BOOTCODE", boot);

    // Two densities are written as XFD without a header, the others as ATR, so both containers go
    // through the same checks.
    char kind = density == 'D' || density == '7' ? 'X' : 'A';
    auto image = f.home() / "OUT" / (kind == 'X' ? "tree.xfd" : "tree.atr");
    auto settings = f.settings(image, density, 'Y', kind);
    settings.writeDosFiles = 1;
    auto run = f.build(settings, dos);
    ASSERT_EQ(run.result, TreeBuildResult::Done) << run.err;
    ASSERT_FALSE(run.report.failed) << run.err;
    ASSERT_EQ(run.report.images.size(), 1u);
    // The one file more is DOS.SYS. BOOTCODE goes into the boot area and is not counted.
    EXPECT_EQ(run.report.images[0].files, expected.size() + 1);

    SpartaReader r(readFile(image), spec->sectorSize);
    EXPECT_EQ(r.sectorCount(), spec->sectorCount);
    EXPECT_EQ(r.bootByte(31), spec->sectorSize == 128 ? 0x80 : 0x00);
    auto tree = r.tree();
    std::vector<std::string> paths;
    for (const auto& d : tree) paths.push_back(d.path);
    // The reader walks depth first.
    EXPECT_EQ(paths,
              (std::vector<std::string>{"", "GAMES", "GAMES/DEEP", "GAMES/DEEP/EMPTY", "UTILS"}));
    EXPECT_EQ(tree[3].entries.size(), 0u);
    EXPECT_EQ(tree[1].header.atariName(), "GAMES");

    auto files = r.files();
    EXPECT_EQ(files.at("DOS.SYS"), dosSys);
    EXPECT_EQ(files.size(), expected.size() + 1);
    // The pointers refer to entries inside tree, which must therefore stay alive and unchanged
    // while this map is used.
    std::map<std::string, const spartatest::Entry*> entries;
    for (const auto& d : tree)
        for (const auto& e : d.entries)
            entries[d.path.empty() ? e.atariName() : d.path + "/" + e.atariName()] = &e;
    for (const auto& [atari, want] : expected) {
        ASSERT_TRUE(files.count(atari)) << atari;
        EXPECT_EQ(files.at(atari), readFile(f.source() / want.hostPath)) << atari;
        std::tm local{};
        // Local time on both sides: makeTree built the moment from local fields, and the disk
        // stores fields without a zone.
        localtime_r(&want.modified, &local);
        const spartatest::Entry& e = *entries.at(atari);
        EXPECT_EQ(std::vector<int>({e.day, e.month, e.year, e.hour, e.minute}),
                  std::vector<int>({local.tm_mday, local.tm_mon + 1, local.tm_year % 100,
                                    local.tm_hour, local.tm_min}))
            << atari;
    }
    // This adds its findings to the problem list, so it has to run before the list is tested for
    // being empty.
    r.checkBitmap();
    // The message after << is evaluated only when the expectation fails, so front() is not called
    // on an empty list.
    EXPECT_TRUE(r.problems().empty()) << r.problems().front();
    EXPECT_EQ(run.report.images[0].freeSectors, r.bootWord(13));

    // The project's own file-system readers see the same.
    std::string error;
    auto source = atarifs::MemoryImage::fromImageBytes(readFile(image), error);
    ASSERT_TRUE(source) << error;
    atarifs::Volume volume = atarifs::readVolume(*source);
    EXPECT_EQ(volume.kind(), atarifs::Kind::kSparta);
    for (const auto& problem : volume.problems()) ADD_FAILURE() << atarifs::describe(problem);
    EXPECT_EQ(volume.freeSectors(), volume.freeBits());
    std::size_t seen = 0;
    for (std::size_t i = 1; i < volume.nodes().size(); ++i) {
        const atarifs::Node& node = volume.node(i);
        std::string path = volume.path(i);
        if (node.directory) {
            // The parent is the text before the last slash: "GAMES/DEEP" gives "GAMES", while
            // "UTILS" has no slash and gives the empty path of the main directory.
            std::string parent = path.substr(
                0, path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/'));
            EXPECT_EQ(volume.path(node.parent), parent) << path;
            continue;
        }
        // DOS.SYS does not come from the source tree, so it is compared here and would fail the
        // lookup in expected below.
        if (path == "DOS.SYS") {
            EXPECT_EQ(volume.readFile(i).bytes, dosSys);
            continue;
        }
        ASSERT_TRUE(expected.count(path)) << path;
        EXPECT_EQ(volume.readFile(i).bytes, readFile(f.source() / expected.at(path).hostPath));
        std::tm local{};
        localtime_r(&expected.at(path).modified, &local);
        ASSERT_TRUE(node.date.has_value()) << path;
        // The century is dropped on both sides because the disk keeps two year digits.
        EXPECT_EQ(node.date->year % 100, local.tm_year % 100) << path;
        EXPECT_EQ(node.date->month, local.tm_mon + 1) << path;
        EXPECT_EQ(node.date->day, local.tm_mday) << path;
        EXPECT_EQ(node.date->hour, local.tm_hour) << path;
        EXPECT_EQ(node.date->minute, local.tm_min) << path;
        ++seen;
    }
    // Each path counted was found in expected, so a smaller count means that a file is missing
    // from the volume.
    EXPECT_EQ(seen, expected.size());
}

INSTANTIATE_TEST_SUITE_P(EveryDensityAndFormat, RoundTrip,
                         ::testing::Combine(::testing::Values('S', 'M', 'D', 'Q', '7', '1', 'H'),
                                            ::testing::Values('B', 'S', 'X', 'Y')),
                         [](const auto& info) {
                             // Seven densities times four formats make 28 cases, with names such
                             // as S_B or H_Y; gtest accepts only letters, digits and underscores
                             // here.
                             return std::string(1, std::get<0>(info.param)) + "_" +
                                    std::string(1, std::get<1>(info.param));
                         });
