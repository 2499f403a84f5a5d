// The menu disk's 6502 code on the test CPU: disks of every density that
// the editors make, the menu booted through the OS stand-ins, keys typed at
// it, the program it loads checked in memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "filesystems/dos2_layout.h"
#include "menu_fixtures.h"

namespace {

namespace fs = std::filesystem;
using loaderrun::append;
using loaderrun::kInitad;
using loaderrun::kRunad;
using loaderrun::Outcome;
using loaderrun::segment;
using loaderrun::word;
using menufixtures::Bytes;
using menufixtures::File;
using menufixtures::keys;
using menufixtures::menuDisk;
using menufixtures::program;
using menufixtures::rowHas;
using menufixtures::runMenu;
using menufixtures::shown;

// No segment of segmentedProgram() covers this address, so it starts at the test memory's fill
// byte 0x5A. Two calls of the INIT routine leave 0x5C there.
constexpr std::uint16_t kInitCount = 0x3100;  // the INIT routine of the tests counts here

/// INC kInitCount / RTS at $3000, called through INITAD twice, data at
/// $4000 over several sectors, a one-byte segment, RUNAD $5000.
Bytes segmentedProgram() {
    // The order of the segments matters. The routine at $3000 has to be in memory before the first
    // INITAD segment, because the loader calls it as soon as that segment is loaded, not at the
    // end of the file.
    Bytes file = {0xFF, 0xFF};
    file = append(file, segment(0x3000, {0xEE, 0x00, 0x31, 0x60}));
    file = append(file, segment(kInitad, word(0x3000)));
    file = append(file, segment(0x4000, testsupport::patternBytes(700, 9)));
    file = append(file, {0xFF, 0xFF});  // a repeated header
    // The same address again: the loader has to call the routine a second time even though the
    // value in INITAD has not changed.
    file = append(file, segment(kInitad, word(0x3000)));
    // Start and end address are equal here, the shortest segment there can be. It catches a loop
    // that tests for the end before or after the wrong byte.
    file = append(file, segment(0x2000, {0x55}));
    file = append(file, segment(kRunad, word(0x5000)));
    return file;
}

// Guards the byte tables that the other tests run: they have to equal what the assembler makes of
// menu.s, so a change to the source without new tables fails here.
TEST(MenuCode, TablesMatchTheAssembledSource) {
    const fs::path root = SOURCE_ROOT;
    auto assembled = loaderrun::assemble(root / "menuboot" / "menu.s",
                                         root / "menuboot" / "menu.cfg", root / "extractor");
    if (assembled.skipped)
        GTEST_SKIP() << "ca65/ld65 not found in PATH (Debian package cc65): cannot reassemble "
                        "menuboot/menu.s";
    // The assembled image is the boot part followed directly by the menu part. The size is
    // asserted first because both loops below index into it without a check of their own.
    ASSERT_EQ(assembled.bytes.size(), menuboot::kBootBytes + menuboot::kMenuBytes);
    for (std::size_t i = 0; i < menuboot::kBootBytes; ++i)
        EXPECT_EQ(assembled.bytes[i], menuboot::kBootCode[i]) << "boot offset " << i;
    for (std::size_t i = 0; i < menuboot::kMenuBytes; ++i)
        EXPECT_EQ(assembled.bytes[menuboot::kBootBytes + i], menuboot::kMenuCode[i])
            << "menu offset " << i;
}

struct Geometry {
    char density;
    char format;
};
// Every density each DOS formats.
const Geometry kGeometries[] = {
    {'S', 'D'}, {'M', 'D'}, {'D', 'D'}, {'S', 'M'}, {'M', 'M'},
    {'D', 'M'}, {'Q', 'M'}, {'7', 'M'}, {'1', 'M'}, {'H', 'M'},
};

TEST(MenuBoot, ListsTheProgramsAndLoadsThePickedOneAtEveryDensity) {
    // The arguments are load address, length and pattern seed. The same seed given to
    // patternBytes() yields the bytes expected in memory.
    const Bytes first = program(0x6000, 300, 1);
    const Bytes text = {'H', 'E', 'L', 'L', 'O', 0x9B};
    const Bytes picked = segmentedProgram();
    // GAME has no extension and README.TXT no binary-load header: the menu chooses by content, not
    // by name. As README.TXT gets no key, GAME is entry B although it is the third file.
    const std::vector<File> files = {
        {"FIRST.XEX", first}, {"README.TXT", text}, {"GAME", picked}, {"LAST.COM", first}};
    for (const Geometry& g : kGeometries) {
        SCOPED_TRACE(std::string("density ") + g.density + ", format " + g.format);
        atarifs::Disk disk = menuDisk(g.density, g.format, files, {"MY GAMES", 2});
        menufixtures::expectCleanDisk(disk, files);

        // With no keys to type, the run stops when the menu first asks for one, which leaves the
        // first screen to be examined.
        auto waiting = runMenu(disk, std::vector<std::uint8_t>{});
        ASSERT_EQ(waiting.boot.outcome, Outcome::kWaitingForKey) << shown(waiting.screen);
        const auto& s = waiting.screen;
        EXPECT_EQ(s.rows[0], menuboot::titleRow({"MY GAMES", 2}));
        EXPECT_TRUE(rowHas(s, 2, " A FIRST.XEX")) << shown(s);
        EXPECT_TRUE(rowHas(s, 3, " B GAME")) << shown(s);
        EXPECT_TRUE(rowHas(s, 4, " C LAST.COM")) << shown(s);
        // Three programs fill rows 2 to 4, so the row after them has to be blank.
        EXPECT_TRUE(s.rows[5].find_first_not_of(' ') == std::string::npos) << shown(s);
        EXPECT_EQ(shown(s).find("README"), std::string::npos);  // no $FF $FF header
        EXPECT_EQ(shown(s).find("MENU"), std::string::npos);
        EXPECT_TRUE(rowHas(s, 22, "PAGE 1/1")) << shown(s);
        EXPECT_NE(s.inverse[2].find("FIRST.XEX"), std::string::npos);  // the cursor

        // A fresh boot of the same disk; nothing carries over from the run above.
        auto run = runMenu(disk, keys("B"));
        ASSERT_EQ(run.boot.outcome, Outcome::kRan) << shown(run.screen);
        EXPECT_EQ(run.boot.jumpTarget, 0x5000);
        EXPECT_EQ(run.boot.cpu.mem[kInitCount], 0x5A + 2);
        // Counted apart from the memory cell above: the cell shows that the routine did its work,
        // this shows that it was entered at $3000 twice.
        EXPECT_EQ(std::count(run.boot.initCalls.begin(), run.boot.initCalls.end(), 0x3000), 2);
        menufixtures::expectLoaded(run.boot, 0x4000, testsupport::patternBytes(700, 9));
        EXPECT_EQ(run.boot.cpu.mem[0x2000], 0x55);
        // The first byte after the 700 loaded ones still has the fill value, so the loader did not
        // copy the rest of a sector past the segment's end.
        EXPECT_EQ(run.boot.cpu.mem[0x4000 + 700], 0x5A);
        EXPECT_TRUE(run.boot.cioCalls.empty());  // a 400/800: nothing switched
    }
}

TEST(MenuBoot, KeysPickEntriesInEitherCaseAndByTheCursor) {
    std::vector<File> files;
    // Each program has its own load address, so the jump target alone tells which entry was
    // picked: index 2 gives 0x3200, index 25 gives 0x4900.
    for (int i = 0; i < 30; ++i)
        files.push_back({"P" + std::to_string(i) + ".XEX",
                         program(static_cast<std::uint16_t>(0x3000 + i * 0x100), 10,
                                 static_cast<std::uint32_t>(i))});
    const atarifs::Disk disk = menuDisk('M', 'M', files);
    using menufixtures::keyCode;
    using menufixtures::kShift;
    struct Case {
        const char* name;
        std::vector<std::uint8_t> keys;
        int expected;  ///< index into files
    };
    // Keys run A to Z for entries 0 to 25, then 0 to 9 for 26 to 35. A column holds 18 entries, so
    // Right moves the cursor from entry 0 to 18. With 30 files the key 9 would mean entry 35,
    // which does not exist, and is passed over.
    const Case cases[] = {
        {"a letter", {keyCode('C')}, 2},
        {"a letter with Shift", {static_cast<std::uint8_t>(keyCode('C') | kShift)}, 2},
        {"the last letter", {keyCode('Z')}, 25},
        {"a digit after the letters", {keyCode('0')}, 26},
        {"another digit", {keyCode('3')}, 29},
        {"a digit of no entry, then a letter", {keyCode('9'), keyCode('D')}, 3},
        {"Return on the first", {keyCode('\n')}, 0},
        {"down twice and Return", {menufixtures::kDown, menufixtures::kDown, keyCode('\n')}, 2},
        {"down, up and Return", {menufixtures::kDown, menufixtures::kUp, keyCode('\n')}, 0},
        {"up at the top stays", {menufixtures::kUp, keyCode('\n')}, 0},
        {"right to the second column", {menufixtures::kRight, keyCode('\n')}, 18},
        {"right, then left", {menufixtures::kRight, menufixtures::kLeft, keyCode('\n')}, 0},
        {"the arrow keys without Control", {0x0F, 0x0F, 0x0F, keyCode('\n')}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto run = runMenu(disk, c.keys);
        ASSERT_EQ(run.boot.outcome, Outcome::kRan) << shown(run.screen);
        EXPECT_EQ(run.boot.jumpTarget, 0x3000 + c.expected * 0x100);
        // Keys without effect, such as the 9 or Up at the top, are still taken from the keyboard,
        // and the last key starts the program.
        EXPECT_EQ(run.boot.keysTaken, c.keys.size());
    }

    // The key shown before each entry, in two columns.
    auto waiting = runMenu(disk, {menufixtures::kDown});
    // Entry n stands in row 2 + n in the first column and in row 2 + (n - 18) in the second: P25
    // is in row 9 and P29 in row 13.
    const auto& s = waiting.screen;
    EXPECT_TRUE(rowHas(s, 2, " A P0.XEX")) << shown(s);
    EXPECT_TRUE(rowHas(s, 2, " S P18.XEX")) << shown(s);
    EXPECT_TRUE(rowHas(s, 9, " Z P25.XEX")) << shown(s);
    EXPECT_TRUE(rowHas(s, 10, " 0 P26.XEX")) << shown(s);
    EXPECT_TRUE(rowHas(s, 13, " 3 P29.XEX")) << shown(s);
    EXPECT_NE(s.inverse[3].find("P1.XEX"), std::string::npos) << "cursor moved down";
    // The entry the cursor left has to be drawn normally again, otherwise two entries would look
    // chosen.
    EXPECT_EQ(s.inverse[2].find("P0.XEX"), std::string::npos);
}

TEST(MenuBoot, SpaceTurnsThePagesAndFromTheLastBackToTheFirst) {
    std::vector<File> files;
    // A page holds 36 entries, the letters and the digits. Forty files therefore leave four,
    // GAME36 to GAME39, for the second page, where the keys start at A again.
    for (int i = 0; i < 40; ++i)
        files.push_back({"GAME" + std::to_string(i) + ".XEX",
                         program(static_cast<std::uint16_t>(0x3000 + i * 0x80), 20,
                                 static_cast<std::uint32_t>(i))});
    const atarifs::Disk disk = menuDisk('S', 'D', files);

    menufixtures::expectRows(disk, " ",
                             {{2, " A GAME36.XEX"}, {5, " D GAME39.XEX"}, {22, "PAGE 2/2"}});
    auto second = runMenu(disk, keys(" "));
    // Page 1 had GAME4 in this row, so text left over from the longer page would show here.
    EXPECT_FALSE(rowHas(second.screen, 6, "GAME")) << shown(second.screen);
    menufixtures::expectRows(disk, "  ",
                             {{2, " A GAME0.XEX"}, {19, " 9 GAME35.XEX"}, {22, "PAGE 1/2"}});

    // The letter counts from the start of the page shown: B on page 2 is entry 37, loaded at
    // 0x4280. After two spaces B is entry 1 again, at 0x3080.
    menufixtures::expectRuns(disk, " B", 0x3000 + 37 * 0x80);
    menufixtures::expectRuns(disk, "  B", 0x3000 + 1 * 0x80);
    // Turning the page puts the cursor on the new page's first entry, so Return runs entry 36.
    menufixtures::expectRuns(disk, " \n", 0x3000 + 36 * 0x80);
}

TEST(MenuBoot, FoldersAreShownEnteredAndLeft) {
    // Entries keep this order in the menu, folders among the programs. NOTES.TXT gets no key,
    // which makes DEEP entry B and THREE.XEX entry C inside GAMES.
    const std::vector<File> files = {
        {"TOP.XEX", program(0x3000, 10, 1)},
        {"GAMES/ONE.XEX", program(0x3100, 10, 2)},
        {"GAMES/NOTES.TXT", {'x'}},
        {"GAMES/DEEP/TWO.XEX", program(0x3200, 400, 3)},
        {"GAMES/THREE.XEX", segmentedProgram()},
    };
    for (char density : {'M', 'Q', 'H'}) {
        SCOPED_TRACE(std::string("density ") + density);
        const atarifs::Disk disk = menuDisk(density, 'M', files);
        menufixtures::expectCleanDisk(disk, files);

        menufixtures::expectRows(disk, "", {{2, " A TOP.XEX"}, {3, " B GAMES/"}});
        menufixtures::expectRows(disk, "B",
                                 {{2, " A ONE.XEX"}, {3, " B DEEP/"}, {4, " C THREE.XEX"}});
        auto inside = runMenu(disk, keys("B"));
        EXPECT_EQ(shown(inside.screen).find("NOTES"), std::string::npos);
        // Escape leads back to the parent folder's list, where GAMES/ is in row 3 as before.
        menufixtures::expectRows(disk, "B\x1b", {{3, " B GAMES/"}});

        // The literal is split because a hex escape takes in each hex digit that follows: "\x1bA"
        // would be one character, not Escape and the letter A. The same holds for the split
        // strings below.
        menufixtures::expectRuns(disk,
                                 "\x1b\x1b"
                                 "A",
                                 0x3000);  // Escape at the top: nothing
        menufixtures::expectRuns(disk, "BC", 0x5000);
        // B enters GAMES, B enters DEEP, A runs TWO.XEX.
        menufixtures::expectRuns(disk, "BBA", 0x3200);
        menufixtures::expectRuns(disk,
                                 "BB\x1b\x1b"
                                 "A",
                                 0x3000);
        // One Escape goes up one level only: A is then ONE.XEX in GAMES, where two Escapes above
        // led to TOP.XEX.
        menufixtures::expectRuns(disk,
                                 "BB\x1b"
                                 "A",
                                 0x3100);
        auto deep = runMenu(disk, keys("BBA"));
        menufixtures::expectLoaded(deep.boot, 0x3200, testsupport::patternBytes(400, 3));
        auto three = runMenu(disk, keys("BC"));
        EXPECT_EQ(three.boot.cpu.mem[kInitCount], 0x5A + 2);
    }
}

/// Offset of the last segment's data in a binary-load file.
std::size_t lastSegmentData(const Bytes& file) {
    // Starts behind the $FF $FF header. A segment is a start and an end address, low byte first,
    // then the data; the end is inclusive, hence the + 1. A segment from $2000 to $2009 at offset
    // 2 has its data at 6 and the next segment at 16. Repeated headers are not skipped, so the
    // file may have only the one at its start.
    std::size_t at = 2, data = 2;
    while (at + 4 <= file.size()) {
        data = at + 4;
        at = data + bytes::getLe16(&file[at + 2]) - bytes::getLe16(&file[at]) + 1u;
    }
    return data;
}

TEST(MenuBoot, LargeProgramsAndOnesJustAboveThePartThatStays) {
    // 90 KB of segments over the same 8 KB, the last one different.
    const Bytes large = loaderrun::binaryLoadOfSize(90 * 1024, 8000, 0x2000, 0x6000);
    // Just above the loader, over the menu's own memory.
    const Bytes low = program(0x0880, 0x1800, 4);
    // Just above the sector buffer, below the loader.
    const Bytes between = program(0x0500, 0x200, 5);
    // LOW.XEX covers $0880 to $207F and starts right behind the loader's last byte, $087F. MID.XEX
    // covers $0500 to $06FF, the whole gap between the sector buffer at $0400 to $04FF and the
    // loader at $0700.
    const std::vector<File> files = {{"LARGE.XEX", large}, {"LOW.XEX", low}, {"MID.XEX", between}};
    for (const Geometry& g : {Geometry{'M', 'D'}, Geometry{'D', 'M'}, Geometry{'H', 'M'}}) {
        SCOPED_TRACE(std::string("density ") + g.density + ", format " + g.format);
        const atarifs::Disk disk = menuDisk(g.density, g.format, files);
        menufixtures::expectCleanDisk(disk, files);
        auto run = runMenu(disk, keys("A"));
        ASSERT_EQ(run.boot.outcome, Outcome::kRan) << shown(run.screen);
        EXPECT_EQ(run.boot.jumpTarget, 0x2000);
        // The last segment's bytes, at $6000, are the file's last bytes.
        const std::size_t lastData = lastSegmentData(large);
        // The earlier segments were loaded over one another, so only the last one can be compared
        // with the file in full.
        menufixtures::expectLoaded(run.boot, 0x6000,
                                   Bytes(large.begin() + static_cast<long>(lastData), large.end()));

        auto lowRun = runMenu(disk, keys("B"));
        ASSERT_EQ(lowRun.boot.outcome, Outcome::kRan) << shown(lowRun.screen);
        EXPECT_EQ(lowRun.boot.jumpTarget, 0x0880);
        // The menu's own code and tables lay in this range. That the bytes arrive intact shows the
        // loader no longer needs the menu once loading has begun.
        menufixtures::expectLoaded(lowRun.boot, 0x0880, testsupport::patternBytes(0x1800, 4));
        auto midRun = runMenu(disk, keys("C"));
        ASSERT_EQ(midRun.boot.outcome, Outcome::kRan) << shown(midRun.screen);
        menufixtures::expectLoaded(midRun.boot, 0x0500, testsupport::patternBytes(0x200, 5));
    }
}

TEST(MenuBoot, HardDiskOfHundredsOfProgramsInFolders) {
    std::vector<File> files;
    // Eight folders of 40 make 320 programs. The load addresses repeat from folder to folder, so
    // the seed, folder * 100 + i, is what tells the folders apart.
    for (int folder = 0; folder < 8; ++folder)
        for (int i = 0; i < 40; ++i)
            files.push_back({"DIR" + std::to_string(folder) + "/G" + std::to_string(i) + ".XEX",
                             program(static_cast<std::uint16_t>(0x2000 + i * 0x100), 600,
                                     static_cast<std::uint32_t>(folder * 100 + i))});
    const atarifs::Disk disk = menuDisk('H', 'M', files);
    menufixtures::expectCleanDisk(disk, files);
    // Folder 6 (key G), page 2, entry 38 (key C).
    auto run = runMenu(disk, keys("G C"));
    ASSERT_EQ(run.boot.outcome, Outcome::kRan) << shown(run.screen);
    EXPECT_EQ(run.boot.jumpTarget, 0x2000 + 38 * 0x100);
    // The seed 638 belongs to folder 6, entry 38; the same entry of another folder would load at
    // the same address with other bytes.
    menufixtures::expectLoaded(run.boot, 0x2000 + 38 * 0x100, testsupport::patternBytes(600, 638));
}

TEST(MenuBoot, NothingIsWrittenOutsideTheMenusAreasAndTheProgram) {
    const Bytes picked = segmentedProgram();
    const atarifs::Disk disk =
        menuDisk('D', 'D', {{"ONE.XEX", program(0x6000, 10, 1)}, {"TWO.XEX", picked}});
    auto run = runMenu(disk, keys("B"));
    ASSERT_EQ(run.boot.outcome, Outcome::kRan);
    // The screen's place is read from the OS pointer instead of being assumed. Its 40 by 24
    // characters take 960 bytes, so the last one is at + 959.
    const std::uint16_t screen = run.boot.cpu.word(loaderrun::kSavmsc);
    struct Area {
        std::uint32_t first, last;
    };
    // Both ends of an area are inclusive. The last entries are the program's own: its four-byte
    // INIT routine, the counter, the 700 data bytes and the single byte at $2000.
    const Area allowed[] = {
        {0x0043, 0x0046},        {0x0080, 0x0092},  // the loader's and the menu's zero page
        {0x0100, 0x01FF},                           // the stack
        {0x02E0, 0x02E3},        {0x02F0, 0x02F0}, {0x02FC, 0x02FC},  // RUNAD, INITAD, CRSINH, CH
        {0x0300, 0x030B},                           // the serial bus command block
        {0x0400, 0x04FF},        {0x0700, 0x1FFF},  // buffer, boot sectors, menu and its tables
        {screen, screen + 959u}, {0x3000, 0x3003}, {kInitCount, kInitCount},
        {0x4000, 0x4000 + 699u}, {0x2000, 0x2000}, {loaderrun::kOsReturn, loaderrun::kOsReturn},
    };
    // The counter is 32 bits wide because a 16-bit one would wrap to 0 and never reach 0x10000.
    // Only changed bytes are seen; a write of the value already there does not count.
    for (std::uint32_t address = 0; address < 0x10000; ++address) {
        if (run.boot.cpu.mem[address] == run.boot.before[address]) continue;
        bool ok = false;
        for (const Area& a : allowed) ok = ok || (address >= a.first && address <= a.last);
        EXPECT_TRUE(ok) << "address " << address;
    }
}

TEST(MenuBoot, BasicIsSwitchedOffOnAnXlUnlessKept) {
    const atarifs::Disk disk = menuDisk('S', 'D', {{"ONE.XEX", program(0x6000, 10, 1)}});
    menufixtures::RunOptions xl;
    xl.portb = 0xFD;  // BASIC in
    auto waiting = runMenu(disk, xl);
    EXPECT_TRUE(rowHas(waiting.screen, 22, "BASIC OFF (TAB)")) << shown(waiting.screen);
    // While the menu waits, nothing has been switched yet: the screen still lies below page 0xA0,
    // where BASIC begins. The switch comes when a program is picked.
    EXPECT_EQ(waiting.boot.cpu.word(loaderrun::kSavmsc), loaderrun::screenBelow(0xA0));

    xl.keys = keys("A");
    auto off = runMenu(disk, xl);
    ASSERT_EQ(off.boot.outcome, Outcome::kRan) << shown(off.screen);
    const auto& mem = off.boot.cpu.mem;
    // Bit 1 of PORTB selects BASIC when it is 0, so 0xFD becomes 0xFF. BASICF is set as well, so
    // that the OS also takes BASIC to be off.
    EXPECT_EQ(mem[loaderrun::kPortb], 0xFF);
    EXPECT_NE(mem[loaderrun::kBasicf], 0);
    // The top of RAM is counted in pages: it rises from $A000 to $C000, the 8 KB that BASIC
    // covered.
    EXPECT_EQ(mem[loaderrun::kRamtop], 0xC0);
    // The XL's vertical blank routine compares these two to notice a cartridge being changed and
    // stops the machine when they differ. Switching BASIC out can change TRIG3, so the copy has to
    // follow.
    EXPECT_EQ(mem[loaderrun::kGintlk], mem[loaderrun::kTrig3]);
    // The vertical blank interrupt is enabled again when the program starts.
    EXPECT_EQ(mem[loaderrun::kNmien], 0x40);
    // The editor is closed and opened again so that the OS places the screen anew below the raised
    // top of RAM; the screen pointer below confirms it.
    ASSERT_EQ(off.boot.cioCalls.size(), 2u);
    EXPECT_EQ(off.boot.cioCalls[0].command, 0x0C);  // close
    EXPECT_EQ(off.boot.cioCalls[1].command, 0x03);  // open
    EXPECT_EQ(off.boot.cioCalls[1].device, "E:");
    EXPECT_EQ(off.boot.cpu.word(loaderrun::kSavmsc), loaderrun::screenBelow(0xC0));
    EXPECT_EQ(off.boot.jumpTarget, 0x6000);

    // Tab before the pick turns the choice round: PORTB and the top of RAM keep their values, and
    // as nothing moves, the editor is not reopened.
    xl.keys = keys("\tA");
    auto kept = runMenu(disk, xl);
    ASSERT_EQ(kept.boot.outcome, Outcome::kRan);
    EXPECT_EQ(kept.boot.cpu.mem[loaderrun::kPortb], 0xFD);
    EXPECT_EQ(kept.boot.cpu.mem[loaderrun::kRamtop], 0xA0);
    EXPECT_TRUE(kept.boot.cioCalls.empty());
    xl.keys = keys("\t");
    EXPECT_TRUE(rowHas(runMenu(disk, xl).screen, 22, "BASIC ON (TAB)"));

    // A 400/800 (or BASIC out already): no word of BASIC, Tab does nothing.
    auto plain = runMenu(disk, keys("\tA"));
    // Tab is still typed here, but with no BASIC to switch the program starts without an editor
    // call and PORTB stays as it was.
    EXPECT_FALSE(rowHas(plain.screen, 22, "BASIC"));
    EXPECT_TRUE(plain.boot.cioCalls.empty());
    EXPECT_EQ(plain.boot.cpu.mem[loaderrun::kPortb], 0xFF);
}

/// Sector `n` of `file`'s chain on `disk` (0-based), found by the reader.
std::uint32_t chainSector(const atarifs::Disk& disk, const std::string& path, std::size_t n) {
    // The volume is read anew on each call, so the result reflects the links the disk has at that
    // moment. An `n` beyond the chain makes at() throw.
    const atarifs::Volume volume = atarifs::readVolume(disk);
    for (std::size_t i : volume.treeOrder())
        if (volume.path(i) == path) return volume.dataSectors(i).at(n);
    // ADD_FAILURE instead of a fatal assertion, as those can only be used in functions that return
    // void.
    ADD_FAILURE() << path << " not found";
    return 0;
}

TEST(MenuBoot, DamagedProgramsAndReadErrorsGiveAMessageAndTheListAgain) {
    const Bytes good = program(0x6000, 10, 1);
    const Bytes broken = program(0x7000, 600, 2);
    Bytes cut = program(0x7000, 600, 2);
    // Bytes 4 and 5 are the first segment's end address, low byte first. It becomes $7FFF, so the
    // segment starting at $7000 claims 4096 bytes where the file has 600.
    cut[4] = 0xFF;  // the segment claims more bytes than the file holds
    cut[5] = 0x7F;
    const std::vector<File> files = {
        {"GAMES/GOOD.XEX", good}, {"GAMES/BAD.XEX", broken}, {"GAMES/CUT.XEX", cut}};
    struct Case {
        const char* name;
        std::function<void(atarifs::Disk&)> damage;
        std::optional<std::uint32_t> badSector;
        std::string typed;
    };
    // The link bytes follow the sector's data. Byte 0 holds the file number in its upper six bits
    // and the top two bits of the next sector's number, byte 1 the rest of that number, byte 2 the
    // count of data bytes.
    auto link = [](atarifs::Disk& disk, std::uint32_t s) {
        return disk.writableSector(s).data() + atarifs::dos2::dataBytes(disk.sectorSize());
    };
    std::vector<Case> cases;
    cases.push_back({"a read error inside the file", nullptr, std::nullopt, "AB"});
    // Flips the lowest bit of the file number and leaves the next sector's number alone, so the
    // chain itself still leads on correctly.
    cases.push_back(
        {"a link with another file number",
         [&](atarifs::Disk& d) { link(d, chainSector(d, "GAMES/BAD.XEX", 1))[0] ^= 0x04; },
         std::nullopt, "AB"});
    cases.push_back(
        {"a byte count above the sector's",
         [&](atarifs::Disk& d) { link(d, chainSector(d, "GAMES/BAD.XEX", 2))[2] = 0xFF; },
         std::nullopt, "AB"});
    // Points the third sector back to the first. The mask 0xFC keeps the file number, so the check
    // for a foreign file number cannot be what ends the loop.
    cases.push_back({"a chain that loops back",
                     [&](atarifs::Disk& d) {
                         const std::uint32_t first = chainSector(d, "GAMES/BAD.XEX", 0);
                         std::uint8_t* l = link(d, chainSector(d, "GAMES/BAD.XEX", 2));
                         l[0] = static_cast<std::uint8_t>((l[0] & 0xFC) | (first >> 8));
                         l[1] = static_cast<std::uint8_t>(first);
                     },
                     std::nullopt, "AB"});
    cases.push_back({"a file that ends inside a segment", nullptr, std::nullopt, "AC"});
    // Not const, because the sector with the read error is filled in below.
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        atarifs::Disk disk = menuDisk('M', 'M', files);
        if (c.damage) c.damage(disk);
        // Picks out the read error case, the one that types AB and has no damage function. Its
        // sector number can only be found once the disk has been made; the cut file types AC and
        // gets no bad sector.
        if (c.typed == "AB" && !c.damage) c.badSector = chainSector(disk, "GAMES/BAD.XEX", 2);
        menufixtures::RunOptions options;
        options.keys = keys(c.typed);
        options.badSector = c.badSector;
        auto failed = runMenu(disk, options);
        ASSERT_EQ(failed.boot.outcome, Outcome::kWaitingForKey) << shown(failed.screen);
        EXPECT_TRUE(rowHas(failed.screen, 21, "CANNOT LOAD THE PROGRAM")) << shown(failed.screen);
        // GOOD.XEX in row 2 shows that the list is still that of GAMES and not of the main
        // directory.
        EXPECT_TRUE(rowHas(failed.screen, 2, " A GOOD.XEX")) << shown(failed.screen);
        // The same folder, and a good program loads after the failure.
        options.keys = keys(c.typed + "A");
        auto after = runMenu(disk, options);
        ASSERT_EQ(after.boot.outcome, Outcome::kRan) << shown(after.screen);
        EXPECT_EQ(after.boot.jumpTarget, 0x6000);
        menufixtures::expectLoaded(after.boot, 0x6000, testsupport::patternBytes(10, 1));
    }
}

TEST(MenuBoot, AProgramThatWouldLoadOverThePartThatStaysIsRefused) {
    struct Case {
        const char* name;
        Bytes file;
    };
    // The part that stays is the buffer at $0400 to $04FF and the loader at $0700 to $087F. The
    // third program ends exactly at $087F, one byte too far to be missed by a check of the start
    // address alone. The last one has a harmless first segment, so each segment has to be checked.
    const Case cases[] = {
        {"over the sector buffer", program(0x0480, 16, 1)},
        {"over the loader", program(0x0700, 16, 1)},
        {"over the loader's last byte, from below", program(0x0600, 0x280, 1)},
        {"a later segment over the loader",
         append(program(0x3000, 300, 2), segment(0x0870, Bytes(32, 0xEA)))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The host-side check has to find the same collision that the 6502 loader refuses below.
        EXPECT_FALSE(menuboot::residentCollisions(c.file).empty());
        const atarifs::Disk disk =
            menuDisk('D', 'D', {{"BAD.XEX", c.file}, {"GOOD.XEX", program(0x6000, 10, 1)}});
        auto refused = runMenu(disk, keys("A"));
        ASSERT_EQ(refused.boot.outcome, Outcome::kWaitingForKey) << shown(refused.screen);
        EXPECT_TRUE(rowHas(refused.screen, 21, "CANNOT LOAD THE PROGRAM")) << shown(refused.screen);
        // The loader's code as the disk has it (from the boot continuation's
        // jump target on): nothing of the program landed there.
        const std::size_t code = bytes::getLe16(&menuboot::kBootCode[7]) - 0x0700u;
        // The image starts with the 16-byte ATR header, then come the boot sectors, which are
        // loaded at $0700. Byte i of the loader is therefore at 16 + i in the image.
        const Bytes image = disk.atrBytes();
        for (std::size_t i = code; i < menuboot::kBootBytes; ++i)
            ASSERT_EQ(refused.boot.cpu.mem[0x0700 + i], image[16 + i]) << i;
        // After the refusal the loader still works: B loads the good program in the same session.
        menufixtures::expectRuns(disk, "AB", 0x6000);
    }
}

TEST(MenuBoot, AFolderThatCannotBeReadGivesAMessage) {
    const atarifs::Disk disk = menuDisk(
        'M', 'M', {{"TOP.XEX", program(0x3000, 10, 1)}, {"GAMES/ONE.XEX", program(0x3100, 10, 2)}});
    const atarifs::Volume volume = atarifs::readVolume(disk);
    // Zero stands for not found, which the assertion after the loop relies on.
    std::uint32_t folder = 0;
    for (std::size_t i : volume.treeOrder())
        if (volume.path(i) == "GAMES") folder = volume.node(i).firstSector;
    ASSERT_NE(folder, 0u);

    menufixtures::RunOptions options;
    // The fourth sector of the folder. The folder's only entry is not enough for a list: an error
    // in a later sector also makes the menu give up the folder.
    options.badSector = folder + 3;
    options.keys = keys("B");
    auto run = runMenu(disk, options);
    ASSERT_EQ(run.boot.outcome, Outcome::kWaitingForKey);
    EXPECT_TRUE(rowHas(run.screen, 21, "CANNOT READ THE FOLDER")) << shown(run.screen);
    // The list shown is again that of the parent, with GAMES/ still in its place.
    EXPECT_TRUE(rowHas(run.screen, 3, " B GAMES/")) << shown(run.screen);

    // The main directory itself: the message, and a key tries again.
    options.badSector = atarifs::dos2::kDirectorySector + 1;
    // There is no list to pick from, so the letters serve only as any key and each starts another
    // attempt.
    options.keys = keys("AA");
    auto root = runMenu(disk, options);
    ASSERT_EQ(root.boot.outcome, Outcome::kWaitingForKey);
    EXPECT_EQ(root.boot.keysTaken, 2u);
    EXPECT_TRUE(rowHas(root.screen, 21, "CANNOT READ THE FOLDER")) << shown(root.screen);
    // One read at the start and one for each of the two keys make three.
    EXPECT_EQ(std::count(root.boot.sectorsRead.begin(), root.boot.sectorsRead.end(),
                         atarifs::dos2::kDirectorySector + 1),
              3);
}

}  // namespace
