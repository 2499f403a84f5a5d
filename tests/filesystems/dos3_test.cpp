// DOS 3 disks: images laid out here from the format (boot record, the
// signature slot, entries, the allocation table, 1 KB blocks) read back
// byte for byte; hostile tables reported and never followed forever; the
// editor's changes read back clean; the blank disk's bytes.
#include "filesystems/dos3.h"

#include <gtest/gtest.h>

#include <map>

#include "../extractor/cpu6502.h"
#include "dos3_fixtures.h"
#include "filesystems/volume.h"
#include "filesystems/writer.h"
#include "fs_fixtures.h"

namespace {

using atarifs::ErrorKind;
using atarifs::Kind;
using atarifs::Status;
using atarifs::Volume;
using fsfix::allProblems;
using fsfix::Bytes;
using fsfix::Dos3Image;
using fsfix::pattern;

std::size_t named(const Volume& v, const std::string& name) {
    for (std::size_t i : v.node(Volume::kRoot).children)
        if (v.node(i).name == name) return i;
    return static_cast<std::size_t>(-1);
}

// Lengths around the block size and around 64 KB, where the stored 16 bits
// wrap: each file reads back whole, with its true length.
TEST(Dos3Reader, FilesReadBackWithTheirTrueLength) {
    struct Case {
        std::uint32_t sectors;
        std::size_t length;
    };
    const Case cases[] = {{720, 0},     {720, 1},         {720, 1023},          {720, 1024},
                          {720, 1025},  {720, 65535},     {720, 65536},         {720, 65537},
                          {720, 70000}, {720, 87 * 1024}, {1040, 65535 + 1024}, {1040, 127 * 1024}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.sectors) + " sectors, length " + std::to_string(c.length));
        Dos3Image image(c.sectors);
        const Bytes data = pattern(c.length, 3);
        image.add("FILE", "BIN", data);
        const Volume v = atarifs::readVolume(image.disk);
        ASSERT_EQ(v.kind(), Kind::kDos3);
        EXPECT_EQ(allProblems(v), "");
        const std::size_t i = named(v, "FILE.BIN");
        ASSERT_LT(i, v.nodes().size());
        EXPECT_EQ(v.node(i).size, c.length);
        EXPECT_EQ(v.node(i).sectors, 8 * (c.length == 0 ? 1 : (c.length + 1023) / 1024));
        const auto file = v.readFile(i);
        EXPECT_TRUE(file.complete);
        EXPECT_EQ(file.bytes, data);
        const std::uint32_t blocks = (c.sectors - 24) / 8;
        EXPECT_EQ(v.freeSectors(), 8 * (blocks - (c.length == 0 ? 1 : (c.length + 1023) / 1024)));
    }
}

// Blocks in any order, locked files, the slots DOS 3 leaves behind: deleted
// ($80, or $82 with the locked bit), open for writing (not listed, its
// blocks still its own) and the end of the directory (status 0).
TEST(Dos3Reader, DirectorySlotsAsDos3LeavesThem) {
    Dos3Image image;
    image.add("FIRST", "", pattern(3000, 1), {5, 2, 9});
    image.add("LOCKED", "COM", pattern(100, 2), {}, 0xC2);
    image.add("GONE", "", pattern(10, 3), {40}, 0x80);
    image.table(40) = 0xFE;
    image.add("GONE2", "", pattern(10, 3), {41}, 0x82);
    image.table(41) = 0xFE;
    image.add("OPEN", "", pattern(2000, 4), {50, 51}, 0xC1);
    image.add("LAST", "TXT", pattern(1500, 5));
    image.next += 1;  // slot left 0: the directory ends there
    image.add("AFTER", "", pattern(10, 6), {60});
    image.table(60) = 0xFE;

    const Volume v = atarifs::readVolume(image.disk);
    ASSERT_EQ(v.kind(), Kind::kDos3);
    std::vector<std::string> names;
    for (std::size_t i : v.node(Volume::kRoot).children) names.push_back(v.node(i).name);
    EXPECT_EQ(names, (std::vector<std::string>{"FIRST", "LOCKED.COM", "LAST.TXT"}));
    EXPECT_EQ(v.readFile(named(v, "FIRST")).bytes, pattern(3000, 1));
    EXPECT_EQ(v.readFile(named(v, "LAST.TXT")).bytes, pattern(1500, 5));
    EXPECT_TRUE(v.node(named(v, "LOCKED.COM")).locked);
    EXPECT_FALSE(v.node(named(v, "FIRST")).locked);
    // The file never closed is the one problem: its blocks count as used.
    EXPECT_EQ(allProblems(v), "sector 16: OPEN: file was never closed (status 0xC1), not listed\n");
}

// Damaged tables and entries: each is named, the chain ends where it goes
// wrong and the file is marked broken with the bytes before the damage.
TEST(Dos3Reader, HostileTablesAreReportedAndBounded) {
    struct Case {
        const char* name;
        void (*damage)(Dos3Image&);
        const char* problem;  ///< a line of the problems
        bool broken;          ///< FILE's chain breaks
    };
    // FILE takes blocks 0, 1, 2; OTHER blocks 3, 4.
    const Case cases[] = {
        {"loop back to the first block", [](Dos3Image& d) { d.table(2) = 0; },
         "sector 25: FILE: chain loops at block 0", true},
        {"loop onto itself", [](Dos3Image& d) { d.table(1) = 1; },
         "sector 33: FILE: chain loops at block 1", true},
        {"reserved value", [](Dos3Image& d) { d.table(1) = 0x80; },
         "sector 33: FILE: table value 0x80 of block 1 is reserved", true},
        {"highest reserved value", [](Dos3Image& d) { d.table(1) = 0xFC; },
         "sector 33: FILE: table value 0xFC of block 1 is reserved", true},
        {"free inside the chain", [](Dos3Image& d) { d.table(1) = 0xFE; },
         "sector 33: FILE: table value 0xFE of block 1 marks it free inside the chain", true},
        {"unusable inside the chain", [](Dos3Image& d) { d.table(1) = 0xFF; },
         "sector 33: FILE: table value 0xFF of block 1 marks it unusable inside the chain", true},
        {"link beyond the file area", [](Dos3Image& d) { d.table(1) = 87; },
         "sector 33: FILE: link to block 87 leaves the file area (blocks 0-86)", true},
        {"first block beyond the file area", [](Dos3Image& d) { d.slot(1)[13] = 120; },
         "FILE: first block 120 leaves the file area (blocks 0-86)", true},
        {"chains that cross", [](Dos3Image& d) { d.table(4) = 1; },
         "sector 33: OTHER: chain crosses FILE at block 1", false},
        {"count larger than the chain", [](Dos3Image& d) { d.slot(1)[12] = 4; },
         "sector 25: FILE: directory entry says 4 blocks, the chain has 3", false},
        {"count smaller than the chain", [](Dos3Image& d) { d.slot(1)[12] = 2; },
         "sector 25: FILE: directory entry says 2 blocks, the chain has 3", false},
        {"length the chain cannot hold", [](Dos3Image& d) { bytes::putLe16(d.slot(1) + 14, 100); },
         "sector 25: FILE: length 100 does not fit the chain's 3 blocks", false},
        {"lost block", [](Dos3Image& d) { d.table(30) = 0xFD; },
         "sector 265: block 30 marked in use but used by nothing", false},
        {"reserved value in a free block", [](Dos3Image& d) { d.table(31) = 0xA0; },
         "sector 273: block 31 has the reserved table value 0xA0", false},
        {"block count beyond the disk", [](Dos3Image& d) { d.disk.at(16)[14] = 100; },
         "sector 16: directory says 100 blocks, the disk has room for 87", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Dos3Image image;
        image.add("FILE", "", pattern(2500, 1));
        image.add("OTHER", "", pattern(2048, 2));
        c.damage(image);
        const Volume v = atarifs::readVolume(image.disk);
        ASSERT_EQ(v.kind(), Kind::kDos3);
        const std::string problems = allProblems(v);
        EXPECT_NE(problems.find(std::string(c.problem) + "\n"), std::string::npos) << problems;
        const std::size_t file = named(v, "FILE");
        ASSERT_LT(file, v.nodes().size());
        EXPECT_EQ(!v.node(file).complete, c.broken);
        for (std::size_t i = 1; i < v.nodes().size(); ++i)
            EXPECT_LE(v.readFile(i).bytes.size(), 3u * 1024);
        // The editor never writes into such a disk.
        atarifs::Disk disk = atarifs::Disk::copyOf(image.disk);
        Status status;
        EXPECT_EQ(atarifs::Editor::open(disk, status), nullptr);
        EXPECT_EQ(status.kind, ErrorKind::kDamaged);
    }
}

// Any table at all ends: every chain stays within the 87 blocks.
TEST(Dos3Reader, RandomTablesEnd) {
    std::uint32_t seed = 7;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0xFF; };
    for (int round = 0; round < 200; ++round) {
        Dos3Image image;
        for (int f = 0; f < 5; ++f) image.add("F" + std::to_string(f), "", pattern(3000, f));
        for (std::uint32_t b = 0; b < 128; ++b) image.table(b) = static_cast<std::uint8_t>(next());
        for (std::uint32_t n = 1; n < 8; ++n)
            image.slot(n)[12 + n % 4] = static_cast<std::uint8_t>(next());
        const Volume v = atarifs::readVolume(image.disk);
        for (std::size_t i = 1; i < v.nodes().size(); ++i)
            EXPECT_LE(v.readFile(i).bytes.size(), 87u * 1024);
    }
}

// The blank disk: the boot record's fields and its own code, the
// signature, the table; it reads as an empty DOS 3 disk.
TEST(Dos3Format, BlankDisksAsLaidOut) {
    struct Case {
        char density;
        std::uint32_t sectors, blocks;
    };
    for (const Case& c : {Case{'S', 720, 87}, Case{'M', 1040, 127}}) {
        SCOPED_TRACE(c.density);
        Status status;
        const atarifs::Disk disk = atarifs::formatDos3Disk(c.density, status);
        ASSERT_TRUE(status) << status.message;
        ASSERT_EQ(disk.sectorCount(), c.sectors);
        ASSERT_EQ(disk.sectorSize(), 128u);
        const auto boot = disk.sector(1);
        EXPECT_EQ(boot[1], 9);
        EXPECT_EQ(bytes::getLe16(&boot[2]), 0x3200);
        EXPECT_EQ(bytes::getLe16(&boot[4]), 0x3206);
        // The code at 0x3206 prints its line through CIO (JSR $E456).
        const std::string text(boot.begin(), boot.begin() + 128);
        EXPECT_NE(text.find("NO DOS ON THIS DISK\x9B"), std::string::npos);
        EXPECT_NE(text.find("\x20\x56\xE4"), std::string::npos);
        const auto signature = disk.sector(16);
        EXPECT_EQ(Bytes(signature.begin(), signature.begin() + 14), Bytes(14, 0));
        EXPECT_EQ(signature[14], c.blocks);
        EXPECT_EQ(signature[15], 0xA5);
        const auto table = disk.sector(24);
        for (std::uint32_t b = 0; b < 128; ++b)
            EXPECT_EQ(table[b], b < c.blocks ? 0xFE : 0xFF) << b;
        const Volume v = atarifs::readVolume(disk);
        EXPECT_EQ(v.kind(), Kind::kDos3);
        EXPECT_EQ(allProblems(v), "");
        EXPECT_EQ(v.freeSectors(), c.blocks * 8);
        EXPECT_TRUE(v.node(Volume::kRoot).children.empty());
    }
    for (const char density : {'D', 'Q', '7', 'H', 'Z'}) {
        Status status;
        EXPECT_EQ(atarifs::formatDos3Disk(density, status).sectorCount(), 0u) << density;
        EXPECT_FALSE(status) << density;
    }
}

// The blank disk's boot code, run as the OS runs it (its 9 sectors at
// 0x3200, a JSR to 0x3206): it puts its line on the screen through CIO on
// IOCB 0 and then waits, never returning to the OS as a DOS would.
TEST(Dos3Format, BootCodeSaysThereIsNoDos) {
    constexpr std::uint16_t kCiov = 0xE456, kReturn = 0xC000;
    for (const char density : {'S', 'M'}) {
        Status status;
        const atarifs::Disk disk = atarifs::formatDos3Disk(density, status);
        testcpu::Cpu6502 cpu;
        for (std::uint32_t s = 1; s <= 9; ++s) {
            const auto bytes = disk.sector(s);
            std::copy(bytes.begin(), bytes.end(), cpu.mem.begin() + 0x3200 + (s - 1) * 128);
        }
        cpu.pushWord(kReturn - 1);
        cpu.pc = 0x3206;
        int steps = 0;
        while (cpu.pc != kCiov && steps++ < 1000) ASSERT_TRUE(cpu.step()) << cpu.fault;
        ASSERT_EQ(cpu.pc, kCiov) << density;
        EXPECT_EQ(cpu.x, 0);               // IOCB 0, the screen editor
        EXPECT_EQ(cpu.mem[0x0342], 0x09);  // put text record
        const std::uint16_t text = cpu.word(0x0344);
        const std::uint16_t length = cpu.word(0x0348);
        EXPECT_EQ(std::string(cpu.mem.begin() + text, cpu.mem.begin() + text + length),
                  "NO DOS ON THIS DISK\x9B");
        cpu.returnFromSubroutine();
        for (int i = 0; i < 1000; ++i) {
            ASSERT_TRUE(cpu.step()) << cpu.fault;
            ASSERT_GE(cpu.pc, 0x3200);
            ASSERT_LT(cpu.pc, 0x3200 + 9 * 128);
        }
    }
}

atarifs::Disk blankDos3(char density) {
    Status status;
    atarifs::Disk disk = atarifs::formatDos3Disk(density, status);
    EXPECT_TRUE(status) << status.message;
    return disk;
}

/// What the readers find on `disk`: every file's bytes by name.
std::map<std::string, Bytes> contents(const atarifs::Disk& disk) {
    const Volume v = atarifs::readVolume(disk);
    EXPECT_EQ(v.kind(), Kind::kDos3);
    EXPECT_EQ(allProblems(v), "");
    std::map<std::string, Bytes> files;
    for (std::size_t i : v.node(Volume::kRoot).children) {
        const auto data = v.readFile(i);
        EXPECT_TRUE(data.complete);
        files[v.node(i).name] = data.bytes;
    }
    return files;
}

// Adds, deletes, renames and a replacement through the editor, the disk
// read back after each step by the reader, byte for byte, and clean.
TEST(Dos3Editor, ChangesReadBackClean) {
    atarifs::Disk disk = blankDos3('M');
    Status status;
    auto editor = atarifs::Editor::open(disk, status);
    ASSERT_NE(editor, nullptr) << status.message;
    EXPECT_EQ(editor->kind(), Kind::kDos3);
    EXPECT_FALSE(editor->hasDirectories());
    EXPECT_EQ(editor->freeSectors(), 127u * 8);
    EXPECT_EQ(editor->sectorsFor(0), 8u);
    EXPECT_EQ(editor->sectorsFor(1025), 16u);

    std::map<std::string, Bytes> expected;
    auto add = [&](const std::string& name, std::size_t length, unsigned seed) {
        const Bytes data = pattern(length, seed);
        ASSERT_TRUE(editor->addFile(name, data, {})) << name;
        expected[name] = data;
    };
    add("EMPTY", 0, 1);
    add("SMALL.TXT", 100, 2);
    add("BIG.BIN", 70000, 3);  // over 64 KB: the stored length wraps
    add("EXACT.DAT", 2048, 4);
    EXPECT_EQ(contents(disk), expected);
    EXPECT_EQ(editor->freeSectors(), (127u - 1 - 1 - 69 - 2) * 8);
    // The entries as DOS 3 keeps them: slot 0 stays the signature; BIG.BIN
    // in slot 3 with 69 blocks from block 2 and its length modulo 65536;
    // the table chains its blocks and ends in 0xFD.
    const auto directory = disk.sector(16);
    EXPECT_EQ(directory[15], 0xA5);
    const std::uint8_t* big = directory.data() + 3 * 16;
    EXPECT_EQ(std::string(big + 1, big + 12), "BIG     BIN");
    EXPECT_EQ(big[0], 0xC0);
    EXPECT_EQ(big[12], 69);
    EXPECT_EQ(big[13], 2);
    EXPECT_EQ(bytes::getLe16(big + 14), 70000 % 65536);
    const auto table = disk.sector(24);
    for (std::uint32_t b = 2; b < 2 + 68; ++b) EXPECT_EQ(table[b], b + 1) << b;
    EXPECT_EQ(table[2 + 68], 0xFD);

    ASSERT_TRUE(editor->deleteFile("small.txt"));
    expected.erase("SMALL.TXT");
    EXPECT_EQ(contents(disk), expected);
    // The freed block and slot go to the next file.
    add("NEW.COM", 1500, 5);
    EXPECT_EQ(contents(disk), expected);

    ASSERT_TRUE(editor->rename("BIG.BIN", "HUGE.BIN"));
    expected["HUGE.BIN"] = expected["BIG.BIN"];
    expected.erase("BIG.BIN");
    EXPECT_EQ(contents(disk), expected);

    atarifs::AddOptions overwrite;
    overwrite.overwrite = true;
    const Bytes replacement = pattern(5000, 6);
    ASSERT_TRUE(editor->addFile("EXACT.DAT", replacement, overwrite));
    expected["EXACT.DAT"] = replacement;
    EXPECT_EQ(contents(disk), expected);

    std::vector<atarifs::EntryInfo> entries;
    ASSERT_TRUE(editor->list("", entries));
    std::map<std::string, std::uint64_t> sizes;
    for (const auto& e : entries) sizes[e.name] = e.size;
    EXPECT_EQ(sizes,
              (std::map<std::string, std::uint64_t>{
                  {"EMPTY", 0}, {"EXACT.DAT", 5000}, {"HUGE.BIN", 70000}, {"NEW.COM", 1500}}));
    Bytes read;
    ASSERT_TRUE(editor->readFile("HUGE.BIN", read));
    EXPECT_EQ(read, expected["HUGE.BIN"]);
    EXPECT_TRUE(editor->check().empty());
}

// Refusals leave every sector as it was.
TEST(Dos3Editor, RefusalsChangeNothing) {
    atarifs::Disk disk = blankDos3('S');
    Status status;
    auto editor = atarifs::Editor::open(disk, status);
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(editor->addFile("A", pattern(10, 1), {}));
    ASSERT_TRUE(editor->addFile("B", pattern(10, 2), {}));
    ASSERT_TRUE(editor->setLocked("B", true));
    struct Case {
        const char* name;
        Status (*run)(atarifs::Editor&);
        ErrorKind kind;
    };
    const Case cases[] = {
        {"taken", [](atarifs::Editor& e) { return e.addFile("A", pattern(5, 3), {}); },
         ErrorKind::kExists},
        {"no room", [](atarifs::Editor& e) { return e.addFile("C", pattern(86 * 1024, 3), {}); },
         ErrorKind::kNoRoom},
        {"bad name", [](atarifs::Editor& e) { return e.addFile("TOO.LONGX", pattern(5, 3), {}); },
         ErrorKind::kBadName},
        {"into a directory", [](atarifs::Editor& e) { return e.addFile("D/C", pattern(5, 3), {}); },
         ErrorKind::kNotFound},
        {"make a directory", [](atarifs::Editor& e) { return e.makeDirectory("D", {}); },
         ErrorKind::kNotSupported},
        {"delete locked", [](atarifs::Editor& e) { return e.deleteFile("B"); }, ErrorKind::kLocked},
        {"rename locked", [](atarifs::Editor& e) { return e.rename("B", "C"); },
         ErrorKind::kLocked},
        {"rename onto another", [](atarifs::Editor& e) { return e.rename("A", "B"); },
         ErrorKind::kExists},
        {"delete missing", [](atarifs::Editor& e) { return e.deleteFile("NONE"); },
         ErrorKind::kNotFound},
        {"date",
         [](atarifs::Editor& e) {
             return e.setDate("A", atarifs::Date{2000, 1, 1});
         },
         ErrorKind::kNotSupported},
    };
    const Bytes before = disk.atrBytes();
    for (const Case& c : cases) {
        const Status st = c.run(*editor);
        EXPECT_EQ(st.kind, c.kind) << c.name << ": " << st.message;
        EXPECT_EQ(disk.atrBytes(), before) << c.name;
    }
}

// 63 files fill the directory (slot 0 is the signature); the 64th is
// refused, and every one of the 63 reads back.
TEST(Dos3Editor, SixtyThreeEntries) {
    atarifs::Disk disk = blankDos3('M');
    Status status;
    auto editor = atarifs::Editor::open(disk, status);
    ASSERT_NE(editor, nullptr);
    std::map<std::string, Bytes> expected;
    for (int i = 0; i < 63; ++i) {
        const std::string name = "F" + std::to_string(i);
        const Bytes data = pattern(static_cast<std::size_t>(i) * 7, static_cast<unsigned>(i));
        ASSERT_TRUE(editor->addFile(name, data, {})) << name;
        expected[name] = data;
    }
    const Bytes before = disk.atrBytes();
    EXPECT_EQ(editor->addFile("ONEMORE", pattern(1, 1), {}).kind, ErrorKind::kDirectoryFull);
    EXPECT_EQ(disk.atrBytes(), before);
    EXPECT_EQ(contents(disk), expected);
}

// Locking, and a rename that replaces another file: the replaced file's
// blocks are free again, the renamed one reads back under its new name.
TEST(Dos3Editor, LockAndRenameOverAnother) {
    atarifs::Disk disk = blankDos3('S');
    Status status;
    auto editor = atarifs::Editor::open(disk, status);
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(editor->addFile("OLD", pattern(5000, 1), {}));
    ASSERT_TRUE(editor->addFile("KEEP", pattern(3000, 2), {}));
    const std::uint32_t free = editor->freeSectors();
    ASSERT_TRUE(editor->setLocked("KEEP", true));
    atarifs::EntryInfo info;
    ASSERT_TRUE(editor->info("KEEP", info));
    EXPECT_TRUE(info.locked);
    EXPECT_EQ(disk.sector(16)[32], 0xC2);
    ASSERT_TRUE(editor->setLocked("KEEP", false));
    EXPECT_EQ(disk.sector(16)[32], 0xC0);
    ASSERT_TRUE(editor->move("KEEP", "OLD", true));
    EXPECT_EQ(editor->freeSectors(), free + 5 * 8);
    EXPECT_EQ(contents(disk), (std::map<std::string, Bytes>{{"OLD", pattern(3000, 2)}}));
    // The replaced entry is deleted as DOS 3 deletes: used, no longer there.
    EXPECT_EQ(disk.sector(16)[16], 0x80);
    EXPECT_TRUE(editor->check().empty());
}

}  // namespace
