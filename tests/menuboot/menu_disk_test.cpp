// Putting the menu on a disk: what the installer writes, what it refuses,
// and the disks it leaves as DOS 2.5, MYDOS and unpak read them.
#include <gtest/gtest.h>

#include "byteorder.h"
#include "filesystems/dos2_layout.h"
#include "menu_fixtures.h"

namespace {

using menufixtures::Bytes;
using menufixtures::File;
using menufixtures::menuDisk;
using menufixtures::program;

/// The entries of the main directory named MENU.SYS, in use or deleted.
int menuEntries(const atarifs::Disk& disk, bool deleted) {
    // Walks the directory's raw entries, eight to a sector: entry 9, for instance, is in the
    // second directory sector (9 / 8 = 1). Working on the raw entries lets the caller count
    // deleted ones as well as those in use.
    int found = 0;
    for (std::uint32_t n = 0; n < atarifs::dos2::kEntries; ++n) {
        auto sector = disk.sector(atarifs::dos2::kDirectorySector + n / 8);
        auto e = atarifs::dos2::Entry::decode(sector.data() + atarifs::dos2::entryOffset(n));
        // Names are stored without a dot: eight characters padded with spaces, then three of
        // extension, so MENU.SYS is these 11 bytes.
        if (std::string(reinterpret_cast<const char*>(e.name), 11) != "MENU    SYS") continue;
        if (((e.flags & atarifs::dos2::kFlagDeleted) != 0) == deleted) ++found;
    }
    return found;
}

// Reads MENU.SYS back through the volume reader and compares what that finds with the fields the
// installer wrote into the first boot sector, so the two views of the disk must agree on each of
// the four layouts.
TEST(MenuDisk, TheBootSectorsFollowMenuSysOnEveryDisk) {
    const std::vector<File> files = {{"ONE.XEX", program(0x3000, 2000, 1)}};
    for (const auto& [density, format] :
         std::vector<std::pair<char, char>>{{'S', 'D'}, {'M', 'D'}, {'D', 'M'}, {'H', 'M'}}) {
        SCOPED_TRACE(std::string("density ") + density + ", format " + format);
        const atarifs::Disk disk = menuDisk(density, format, files, {"SET", 3});
        const auto boot = disk.sector(1);
        const atarifs::Volume volume = atarifs::readVolume(disk);
        const atarifs::Node* menu = nullptr;
        for (std::size_t i : volume.node(atarifs::Volume::kRoot).children)
            if (volume.node(i).name == "MENU.SYS") menu = &volume.node(i);
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(bytes::getLe16(&boot[menuboot::kSectorSizeOffset]), disk.sectorSize());
        EXPECT_EQ(bytes::getLe16(&boot[menuboot::kMenuSectorOffset]), menu->firstSector);
        EXPECT_EQ(bytes::getLe16(&boot[menuboot::kMenuSectorsOffset]), menu->sectors);
        // The last three bytes of a data sector hold its link, so the offset is 125 for 128-byte
        // sectors and 253 for 256-byte ones.
        EXPECT_EQ(boot[menuboot::kLinkOffset], (disk.sectorSize() - 3) & 0xFF);
        // The entry's flag tells which kind of link the file has: with a file number beside the
        // sector number, or with all sixteen bits given to the sector number. Disks of more than
        // 1040 sectors are expected to use the second kind.
        const bool sixteenBit = (menu->flags & atarifs::dos2::kFlagNoFileNumber) != 0;
        EXPECT_EQ(sixteenBit, disk.sectorCount() > 1040);
        EXPECT_EQ(boot[menuboot::kMenuNumberOffset], sixteenBit ? 0xFF : 1);  // after ONE.XEX
        EXPECT_EQ(menuboot::bootKind(disk), menuboot::BootKind::kMenu);

        // readFile takes a node's index, which is got here as the distance from node 0. This
        // relies on the nodes lying next to each other in memory and on `volume` outliving `menu`.
        const Bytes stored =
            volume.readFile(static_cast<std::size_t>(menu - &volume.node(0))).bytes;
        EXPECT_EQ(stored, menuboot::menuFile({"SET", 3}));
        // The AND is 0xFF only if both bytes are 0xFF, the mark that opens a binary-load file. The
        // file begins with its load address instead, low byte first.
        EXPECT_NE(stored[0] & stored[1], 0xFF);  // no binary-load header: never listed
        EXPECT_EQ(bytes::getLe16(&stored[0]), menuboot::kMenuAddress);
    }
}

TEST(MenuDisk, MenuDisksCheckCleanWithUnpak) {
    testsupport::TempDir dir;
    const std::vector<File> files = {{"ONE.XEX", program(0x3000, 2000, 1)},
                                     {"GAMES/TWO.XEX", program(0x4000, 900, 2)}};
    // The format stays MYDOS for both densities because GAMES/TWO.XEX needs a folder.
    for (char density : {'M', 'H'}) {
        const atarifs::Disk disk = menuDisk(density, 'M', files);
        const auto image = dir / (std::string("menu") + density + ".atr");
        testsupport::writeFile(image, disk.atrBytes());
        auto check = testsupport::run(UNPAK_PATH, {"-c", image.string()});
        EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
        EXPECT_NE(check.out.find("no problems found"), std::string::npos) << check.out;
        auto list = testsupport::run(UNPAK_PATH, {image.string()});
        EXPECT_NE(list.out.find("MENU.SYS"), std::string::npos) << list.out;
        EXPECT_NE(list.out.find("ONE.XEX"), std::string::npos) << list.out;
    }
}

TEST(MenuDisk, InstallingAgainReplacesMenuSysAndItsTitle) {
    atarifs::Disk disk = menuDisk('S', 'D', {{"ONE.XEX", program(0x3000, 10, 1)}}, {"OLD", 0});
    ASSERT_TRUE(menuboot::installMenu(disk, {"NEW NAME", 7}).ok());
    // One entry in use means the second install replaced the first file and did not add another
    // beside it.
    EXPECT_EQ(menuEntries(disk, false), 1);
    // The vector is spelled out because a bare {} would fit both overloads of runMenu.
    auto run = menufixtures::runMenu(disk, std::vector<std::uint8_t>{});
    EXPECT_EQ(run.screen.rows[0], menuboot::titleRow({"NEW NAME", 7}));
    EXPECT_TRUE(menufixtures::rowHas(run.screen, 2, " A ONE.XEX"));
    // The same address, length and seed give the same bytes again, so this shows that reinstalling
    // left the program's data alone.
    menufixtures::expectCleanDisk(disk, {{"ONE.XEX", program(0x3000, 10, 1)}});
}

// Each case pairs a disk with the error kind expected for it. Whatever the reason for refusing,
// the installer must find it before it changes anything on the disk.
TEST(MenuDisk, RefusalsLeaveTheDiskAsItWas) {
    struct Case {
        const char* name;
        atarifs::Disk disk;
        atarifs::ErrorKind kind;
    };
    atarifs::Status status;
    atarifs::FormatOptions sparta;
    sparta.density = 'D';
    sparta.format = 'S';
    std::vector<Case> cases;
    cases.push_back(
        {"SpartaDOS", atarifs::formatDisk(sparta, status), atarifs::ErrorKind::kNotSupported});

    // A disk with no room left for MENU.SYS.
    atarifs::FormatOptions dos;
    atarifs::Disk full = atarifs::formatDisk(dos, status);
    {
        auto editor = atarifs::Editor::open(full, status);
        ASSERT_TRUE(editor);
        const std::uint32_t free = editor->freeSectors();
        // A 128-byte sector carries 125 data bytes, so the file fills all but two of the free
        // sectors: with 700 free it takes 698. Those two are too few for MENU.SYS.
        ASSERT_TRUE(editor->addFile("BIG.DAT", Bytes((free - 2) * 125, 0x11), {}).ok());
    }
    cases.push_back({"no room", full, atarifs::ErrorKind::kNoRoom});

    // A disk whose free map disagrees with its files.
    atarifs::Disk damaged = menuDisk('S', 'D', {{"ONE.XEX", program(0x3000, 1000, 1)}});
    // A set bit marks a free sector, so this byte declares sectors 8 to 15 free. The case relies
    // on files occupying at least one of them.
    damaged.writableSector(atarifs::dos2::kVtocSector)[atarifs::dos2::kMapOffset + 1] = 0xFF;
    cases.push_back({"a damaged disk", damaged, atarifs::ErrorKind::kDamaged});

    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The copy is taken before the call, so that the whole images can be compared afterwards,
        // byte for byte.
        const atarifs::Disk before = c.disk;
        atarifs::Status st = menuboot::installMenu(c.disk, {"X", 0});
        EXPECT_EQ(st.kind, c.kind) << st.message;
        EXPECT_FALSE(st.message.empty());
        EXPECT_EQ(c.disk.atrBytes(), before.atrBytes());
    }
}

TEST(MenuDisk, BootKindTellsANonBootingDiskTheMenuAndOtherCode) {
    atarifs::Status status;
    atarifs::FormatOptions blank;
    atarifs::Disk disk = atarifs::formatDisk(blank, status);
    EXPECT_EQ(menuboot::bootKind(disk), menuboot::BootKind::kNone);
    ASSERT_TRUE(menuboot::installMenu(disk, {"X", 0}).ok());
    EXPECT_EQ(menuboot::bootKind(disk), menuboot::BootKind::kMenu);
    // The fields differ from disk to disk; the code may not.
    disk.writableSector(1)[menuboot::kMenuSectorOffset] ^= 0x10;
    EXPECT_EQ(menuboot::bootKind(disk), menuboot::BootKind::kMenu);
    // An XOR with a nonzero mask is sure to change the byte, whatever code is there. Sector 3 is
    // the last boot sector, so this also shows that bootKind looks past the first.
    disk.writableSector(3)[0] ^= 0x01;
    EXPECT_EQ(menuboot::bootKind(disk), menuboot::BootKind::kOther);
}

TEST(MenuDisk, TitleRowHoldsTheNameAndTheDiskNumber) {
    struct Case {
        menuboot::MenuOptions options;
        std::string row;
    };
    // Each row is 40 characters with a space at either edge. Number 0 gives no disk label. With
    // one, the name gives way: 50 letters are cut to 38 without a label, but to 31 before " DISK 3
    // " (1 + 31 + 8 = 40). Characters that cannot be shown become question marks.
    const Case cases[] = {
        {{"GAMES", 0}, " GAMES" + std::string(34, ' ')},
        {{"GAMES", 12}, " GAMES" + std::string(26, ' ') + "DISK 12 "},
        {{"games\x01\x80x", 1}, " games??x" + std::string(24, ' ') + "DISK 1 "},
        {{std::string(50, 'N'), 0}, " " + std::string(38, 'N') + " "},
        {{std::string(50, 'N'), 3}, " " + std::string(31, 'N') + " DISK 3 "},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(menuboot::titleRow(c.options), c.row);
        EXPECT_EQ(menuboot::titleRow(c.options).size(), menuboot::kTitleLength);
    }
}

TEST(MenuDisk, SegmentsOverThePartThatStaysAreNamed) {
    using loaderrun::append;
    using loaderrun::segment;
    struct Case {
        const char* name;
        Bytes file;
        std::vector<std::string> lines;
    };
    // Segments run from their address to address + length - 1, so $0300 with $100 bytes ends at
    // $03FF, one below the buffer. Offsets point at a segment's own address header, past any $FFFF
    // mark: 2 for the first, and 2 + 4 + 4 + 2 = 12 for the one after a second mark. A segment
    // across two ranges gives two lines, lower range first. The last case would read as
    // $0400-$0500, but without the mark nothing is reported.
    const Case cases[] = {
        {"clear of it", append(program(0x2000, 100, 1), segment(0x0880, {1, 2})), {}},
        {"just below the sector buffer", program(0x0300, 0x100, 1), {}},
        {"the sector buffer's last byte",
         program(0x04FF, 1, 1),
         {"the segment $04FF-$04FF at offset 2 would load over the loader's sector buffer "
          "($0400-$04FF)"}},
        {"over the loader, after a header",
         append(append(program(0x2000, 4, 1), {0xFF, 0xFF}), segment(0x0800, Bytes(0x100, 0))),
         {"the segment $0800-$08FF at offset 12 would load over the loader ($0700-$087F)"}},
        {"over the pointers and the buffer",
         program(0x0040, 0x400, 1),
         {"the segment $0040-$043F at offset 2 would load over the loader's pointers "
          "($0043-$0046)",
          "the segment $0040-$043F at offset 2 would load over the loader's sector buffer "
          "($0400-$04FF)"}},
        {"not a binary-load file", Bytes{0x00, 0x04, 0x00, 0x05, 1}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(menuboot::residentCollisions(c.file), c.lines);
    }
}

}  // namespace
