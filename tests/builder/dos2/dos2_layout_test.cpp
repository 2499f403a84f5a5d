/*
 * Checks, byte by byte, what the layout code writes into a DOS 2.5 or MYDOS image: file chains,
 * directory entries, the VTOC bitmap and MYDOS folders. A Disk ties a layout to an image in
 * memory; put() fills data sectors at once, while the directory and VTOC are looked at only after
 * finishLayout(). Expected bytes are worked out by hand from sector numbers, and several tests
 * also hand the image to the reader in dos2_reader.h, which follows the chains and compares them
 * with the VTOC.
 */
#include "dos2/dos2_layout.h"

#include <gtest/gtest.h>

#include "build_fixture.h"
#include "build/dos_files.h"
#include "dos2_reader.h"

using dos2test::Bytes;

namespace {

// The members are initialised in the order they are declared, and image is built from density, so
// density has to stay above it. The letter must be one that findDensity knows, as its result is
// dereferenced straight away.
struct Disk {
    Disk(char letter, DosKind kind)
        : density(*findDensity(letter)), image(density, ContainerKind::Atr) {
        layout.beginLayout(kind, image);
    }
    Bytes bytes() const { return Bytes(image.bytes().begin(), image.bytes().end()); }
    Bytes sector(std::uint32_t s) const {
        auto span = image.sector(s);
        return Bytes(span.begin(), span.end());
    }
    // Stores one file and returns its first sector. The chain is written before the entry is
    // added, so the file number in its links is that of the entry about to be made; swapping the
    // two calls would shift it.
    std::uint32_t put(const Bytes& data, const char* name) {
        std::uint32_t sectors = sectorsForLength(data.size(), density.dataBytes);
        std::uint32_t start = 0;
        EXPECT_EQ(layout.writeFileChain(data, sectors, start), LayoutStatus::Ok);
        layout.addEntry(atariNameOf(name), sectors, start);
        return start;
    }
    // Does not finish the layout itself: callers run finishLayout() first, or the reader finds no
    // current directory and VTOC.
    dos2test::ReadDisk read(DosKind kind) const {
        return dos2test::readDisk(
            bytes(), dos2test::geometryOf(density.letter),
            kind == DosKind::Dos25 ? dos2test::Kind::Dos25 : dos2test::Kind::MyDos);
    }
    const DensitySpec& density;
    DiskImage image;
    Dos2Layout layout;
};

Bytes filled(std::size_t n, std::uint8_t value) {
    return Bytes(n, value);
}

}  // namespace

TEST(Dos2Layout, EmptySingleDensityDos25Vtoc) {
    Disk disk('S', DosKind::Dos25);
    disk.layout.finishLayout();
    Bytes expected(128, 0);
    expected[0] = 0x02;
    // 706 is sectors 4-358 (355) plus 369-719 (351). Bytes 1-2 hold the capacity and bytes 3-4 the
    // free count, equal here because nothing is stored.
    expected[1] = 706 & 0xFF;
    expected[2] = 706 >> 8;
    expected[3] = 706 & 0xFF;
    expected[4] = 706 >> 8;
    // Sector s has its bit in byte 10 + s / 8, the highest bit for the lowest sector, and a set
    // bit means free. 0x0F thus keeps 0-3 in use and frees 4-7.
    expected[10] = 0x0F;
    for (int i = 11; i <= 53; ++i) expected[i] = 0xFF;
    // Byte 54 covers 352-359 and leaves only 359 in use. Byte 55 stays zero for 360-367, and 0x7F
    // in byte 56 holds back 368, the last directory sector.
    expected[54] = 0xFE;
    expected[56] = 0x7F;
    for (int i = 57; i <= 99; ++i) expected[i] = 0xFF;
    EXPECT_EQ(disk.sector(360), expected);
    for (std::uint32_t s = 361; s <= 368; ++s) EXPECT_EQ(disk.sector(s), Bytes(128, 0)) << s;
    EXPECT_TRUE(disk.read(DosKind::Dos25).problems.empty());
}

// 4875 is exactly 39 x 125, so the last sector is full as well and no 40th may follow: 4 + 39 - 1
// = 42.
TEST(Dos2Layout, DosSysOf4875BytesTakesSectors4To42) {
    Disk disk('S', DosKind::Dos25);
    Bytes dos = dos2test::patternBytes(4875, 7);
    EXPECT_EQ(disk.put(dos, "DOS.SYS"), 4u);
    disk.layout.finishLayout();
    Bytes directory = disk.sector(361);
    Bytes entry(directory.begin(), directory.begin() + 16);
    Bytes expected = {0x42, 39, 0, 4, 0, 'D', 'O', 'S', ' ', ' ', ' ', ' ', ' ', 'S', 'Y', 'S'};
    EXPECT_EQ(entry, expected);
    for (std::uint32_t s = 4; s <= 42; ++s) {
        Bytes b = disk.sector(s);
        std::uint32_t next = s == 42 ? 0 : s + 1;
        EXPECT_EQ(b[125], next >> 8) << s;  // file number 0
        EXPECT_EQ(b[126], next & 0xFF) << s;
        EXPECT_EQ(b[127], s == 42 ? 4875 - 38 * 125 : 125) << s;
    }
    auto read = disk.read(DosKind::Dos25);
    // GoogleTest evaluates the streamed message only when the check fails, so front() is not
    // called on an empty list.
    ASSERT_TRUE(read.problems.empty()) << read.problems.front();
    EXPECT_EQ(read.files.at(0).data, dos);
    EXPECT_EQ(read.freeCount, 706u - 39u);
}

TEST(Dos2Layout, FileNumberLinksOnDoubleDensity) {
    Disk disk('D', DosKind::MyDos);
    for (int i = 0; i < 5; ++i) disk.put(filled(253 * 70, static_cast<std::uint8_t>(i)), "F.DAT");
    // Entry 5 starts at 4 + 5 * 70 = 354 and crosses 358 to 369.
    std::uint32_t start = disk.put(filled(253 * 10, 5), "FIVE.DAT");
    EXPECT_EQ(start, 354u);
    std::vector<std::uint32_t> chain = {354, 355, 356, 357, 358, 369, 370, 371, 372, 373};
    for (std::size_t i = 0; i < chain.size(); ++i) {
        Bytes b = disk.sector(chain[i]);
        std::uint32_t next = i + 1 < chain.size() ? chain[i + 1] : 0;
        // File number 5 sits in the upper six bits, 5 << 2 = 0x14, with the top two bits of the
        // next sector below it. Sector 358 points to 369 (0x171), which gives 0x15 and 0x71.
        EXPECT_EQ(b[253], 0x14 + (next >> 8)) << chain[i];
        EXPECT_EQ(b[254], next & 0xFF) << chain[i];
    }
    EXPECT_EQ(disk.sector(373)[253], 0x14);
    disk.layout.finishLayout();
    auto read = disk.read(DosKind::MyDos);
    EXPECT_TRUE(read.problems.empty()) << read.problems.front();
}

TEST(Dos2Layout, SixteenBitLinksOnQuadDensity) {
    Disk disk('Q', DosKind::MyDos);
    // Data sectors 4-358, 369-719 and 721-1099 before the file's second
    // sector at 1100: the file starts at 1099.
    disk.put(filled(253 * (355 + 351 + 378), 1), "FILL.DAT");
    // The filler's 1084 sectors end at 1098. 300 bytes need two sectors (253 + 47), so the link
    // from 1099 must name 1100, beyond the 1023 that a 10-bit link can reach.
    std::uint32_t start = disk.put(filled(300, 2), "NEXT.DAT");
    EXPECT_EQ(start, 1099u);
    Bytes b = disk.sector(1099);
    // 1100 is 0x044C, stored whole with the high byte first.
    EXPECT_EQ(b[253], 0x04);
    EXPECT_EQ(b[254], 0x4C);
    // This tells the two link forms apart: a 10-bit link of entry 1 would end in 0x04, its file
    // number, whereas a 16-bit link carries no number and ends in zero.
    EXPECT_EQ(disk.sector(1100)[253], 0x00);
    disk.layout.finishLayout();
    EXPECT_EQ(disk.sector(361)[16], 0x46);  // entry 1: flags with the 16-bit link bit
    auto read = disk.read(DosKind::MyDos);
    ASSERT_TRUE(read.problems.empty()) << read.problems.front();
    EXPECT_EQ(read.files.at(1).data, filled(300, 2));
}

TEST(Dos2Layout, EntriesOf256ByteSectorsUseTheFirstHalfOfEachSector) {
    Disk disk('D', DosKind::Dos25);
    for (int i = 0; i < 9; ++i) disk.put(filled(10, static_cast<std::uint8_t>(i)), "A.B");
    disk.layout.finishLayout();
    Bytes dir361 = disk.sector(361);
    Bytes dir362 = disk.sector(362);
    // Eight entries of 16 bytes fill the first 128 bytes, so entry 7 at byte 112 is the last in
    // sector 361.
    EXPECT_EQ(dir361[16 * 7], 0x42);
    EXPECT_EQ(Bytes(dir361.begin() + 128, dir361.end()), Bytes(128, 0));
    EXPECT_EQ(dir362[0], 0x42);  // entry 8 at byte 256 of the directory area
    // Each file takes one sector from 4 on, so the ninth starts at 12.
    EXPECT_EQ(dir362[3], 4 + 8);
    EXPECT_EQ(dir362[16], 0);
}

TEST(Dos2Layout, DataByteBoundariesAndEmptyFiles) {
    Disk disk('S', DosKind::Dos25);
    disk.put(filled(125, 1), "EXACT.DAT");
    disk.put(filled(126, 2), "ONEMORE.DAT");
    // An empty file still takes one sector, here 7, with a byte count of 0; the entry therefore
    // has a start sector to name.
    std::uint32_t empty = disk.put({}, "EMPTY.DAT");
    EXPECT_EQ(disk.sector(4)[127], 125);
    EXPECT_EQ(disk.sector(5)[127], 125);
    EXPECT_EQ(disk.sector(6)[127], 1);
    Bytes e = disk.sector(empty);
    EXPECT_EQ(e[125], 2 << 2);  // file number 2, no next sector
    EXPECT_EQ(e[126], 0);
    EXPECT_EQ(e[127], 0);
    disk.layout.finishLayout();
    auto read = disk.read(DosKind::Dos25);
    ASSERT_TRUE(read.problems.empty()) << read.problems.front();
    EXPECT_EQ(read.files.at(2).sectorCount, 1u);
    EXPECT_TRUE(read.files.at(2).data.empty());
}

TEST(Dos2Layout, ChainsStepOver720) {
    Disk disk('M', DosKind::Dos25);
    disk.put(filled(125 * 705, 1), "BIG.DAT");  // 4-358, 369-718
    std::uint32_t start = disk.put(filled(200, 2), "TWO.DAT");
    EXPECT_EQ(start, 719u);
    // 721 is 0x2D1: 0xD1 goes here, and the 2 joins file number 1 in byte 125, giving 0x06.
    EXPECT_EQ(disk.sector(719)[126], 721 & 0xFF);
    EXPECT_EQ(disk.sector(719)[125], (1 << 2) | (721 >> 8));
    EXPECT_EQ(disk.layout.freeSectors(), 1009u - 707u);
}

TEST(Dos2Layout, MediumDensityVtocExtensionOfBothKinds) {
    for (DosKind kind : {DosKind::Dos25, DosKind::MyDos}) {
        SCOPED_TRACE(kind == DosKind::Dos25 ? "DOS 2.5" : "MYDOS");
        Disk disk('M', kind);
        disk.layout.finishLayout();
        Bytes vtoc = disk.sector(360);
        EXPECT_EQ(vtoc[0], kind == DosKind::Dos25 ? 2 : 3);
        EXPECT_EQ(vtoc[1] | (vtoc[2] << 8), 1009);
        if (kind == DosKind::Dos25) {
            // Free sectors up to 719 here, those above in sector 1024.
            EXPECT_EQ(vtoc[3] | (vtoc[4] << 8), 706);
            Bytes second = disk.sector(1024);
            // The second count covers 721-1023 only, 303 sectors; with the 706 in sector 360 that
            // makes 1009.
            EXPECT_EQ(second[122] | (second[123] << 8), 303);
            // The bitmap in sector 1024 begins at sector 48, so byte i covers 48 + 8 * i onwards:
            // byte 38 starts at 352, byte 84 at 720 and byte 121 at 1016.
            EXPECT_EQ(second[38], 0xFE);  // 352-358 free, 359 in use, as in sector 360
            EXPECT_EQ(second[39], 0x00);
            EXPECT_EQ(second[84], 0x7F);
            EXPECT_EQ(second[121], 0xFF);
            EXPECT_EQ(disk.sector(359), Bytes(128, 0));
        } else {
            EXPECT_EQ(vtoc[3] | (vtoc[4] << 8), 1009);
            // Bytes 10-127 of sector 360 hold bits for sectors 0-943, and the MYDOS bitmap runs on
            // in sector 359 from 944.
            Bytes ext = disk.sector(359);
            // Sectors 944-1023 free, 1024 on in use.
            for (int i = 0; i < 10; ++i) EXPECT_EQ(ext[i], 0xFF) << i;
            for (int i = 10; i < 128; ++i) EXPECT_EQ(ext[i], 0x00) << i;
            EXPECT_EQ(vtoc[100], 0x7F);  // 720 in use, 721-727 free
            EXPECT_EQ(disk.sector(1024), Bytes(128, 0));
        }
        auto read = disk.read(kind);
        EXPECT_TRUE(read.problems.empty()) << read.problems.front();
        EXPECT_EQ(read.freeCount, 1009u);
    }
}

TEST(Dos2Layout, Dos25MediumMarksUsedSectorsInBothVtocs) {
    Disk disk('M', DosKind::Dos25);
    // 900 sectors fill all 706 up to 719 and then 194 more, 721-914, which leaves 915-1023, or
    // 109, free.
    disk.put(filled(125 * 900, 1), "BIG.DAT");  // up to sector 914
    disk.layout.finishLayout();
    auto read = disk.read(DosKind::Dos25);
    ASSERT_TRUE(read.problems.empty()) << read.problems.front();
    EXPECT_EQ(read.freeCount, 109u);
    Bytes vtoc = disk.sector(360);
    EXPECT_EQ(vtoc[3] | (vtoc[4] << 8), 0);  // 4-719 all taken
    Bytes second = disk.sector(1024);
    EXPECT_EQ(second[122] | (second[123] << 8), 109);
}

TEST(Dos2Layout, MyDosVtocSizeCapacityAndLinkFormByDensity) {
    struct Case {
        char density;
        std::uint8_t code;
        std::uint32_t capacity;
        // From this sector to 368 lie the VTOC and the main directory, where no file sector may
        // fall. Sector 359 is not counted in the capacity even where this is 360.
        std::uint32_t lowestVtoc;
        std::uint8_t flags;
    };
    const Case cases[] = {
        {'S', 2, 706, 360, 0x42},      {'M', 3, 1009, 359, 0x42}, {'D', 2, 706, 360, 0x42},
        {'Q', 3, 1426, 360, 0x46},     {'7', 4, 2866, 359, 0x46}, {'1', 5, 5745, 358, 0x46},
        {'H', 0x23, 65490, 328, 0x46},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, c.density));
        Disk disk(c.density, DosKind::MyDos);
        EXPECT_EQ(disk.layout.geometry().capacity, c.capacity);
        // A file over the VTOC sectors below 359 steps over them.
        disk.put(filled(253 * 330, 3), "LONG.DAT");
        disk.layout.finishLayout();
        Bytes vtoc = disk.sector(360);
        EXPECT_EQ(vtoc[0], c.code);
        EXPECT_EQ(vtoc[1] | (vtoc[2] << 8), c.capacity);
        auto read = disk.read(DosKind::MyDos);
        ASSERT_TRUE(read.problems.empty()) << read.problems.front();
        EXPECT_EQ(read.files.at(0).flags, c.flags);
        for (std::uint32_t s : read.files.at(0).chain)
            EXPECT_FALSE(s >= c.lowestVtoc && s <= 368) << s;
        // Rounds up for 125 data bytes a sector: 83490 bytes take 668 sectors. With 253 data bytes
        // the length divides evenly into 330, which on H is more than the 324 below its VTOC.
        std::uint32_t sectors = disk.density.sectorSize == 128 ? (253 * 330 + 124) / 125 : 330;
        EXPECT_EQ(read.freeCount, c.capacity - sectors);
    }
}

// nextSector gives the next sector that files may use, stepping over the system area and 720, or
// nothing past the end. On DOS 2.5 MEDIUM that end is 1023, because 1024 holds the second VTOC.
TEST(Dos2Layout, AllocationEndsAtTheLastSector) {
    Disk disk('S', DosKind::MyDos);
    EXPECT_EQ(disk.layout.nextSector(358), 369u);
    EXPECT_FALSE(disk.layout.nextSector(719).has_value());
    Disk medium('M', DosKind::Dos25);
    EXPECT_EQ(medium.layout.nextSector(719), 721u);
    EXPECT_FALSE(medium.layout.nextSector(1023).has_value());
    Disk hard('H', DosKind::MyDos);
    EXPECT_EQ(hard.layout.nextSector(327), 369u);
    EXPECT_FALSE(hard.layout.nextSector(65535).has_value());
}

// A MYDOS folder: its entry in the directory it is made in (flag 0x10, 8
// sectors, the first of its 8 sectors in a row), its own 8 directory
// sectors, and the links of its files carrying their numbers in it.
TEST(Dos2Layout, MydosFolderEntryDirectoryAndFileNumbers) {
    Disk disk('D', DosKind::MyDos);
    disk.put(filled(300, 1), "TOP.COM");  // sectors 4-5, entry 0
    std::optional<std::size_t> folder = disk.layout.addSubdirectory(atariNameOf("SUB"));
    ASSERT_TRUE(folder.has_value());
    EXPECT_EQ(disk.layout.directoryStart(*folder), 6u);
    // From here on entries go into the folder and file numbers start again at 0.
    disk.layout.enterDirectory(*folder);
    EXPECT_EQ(disk.layout.entriesUsed(), 0u);
    disk.put(filled(10, 2), "A.DAT");
    std::uint32_t second = disk.put(filled(10, 3), "B.DAT");
    EXPECT_EQ(second, 15u);  // behind the folder's sectors 6-13 and A.DAT
    // One call writes both the main directory and the folder's, although the folder is still the
    // one entered.
    disk.layout.finishLayout();

    Bytes main = disk.sector(361);
    EXPECT_EQ(main[16], atarifs::dos2::kFlagSubdir);
    EXPECT_EQ(main[17] | main[18] << 8, 8);
    EXPECT_EQ(main[19] | main[20] << 8, 6);
    EXPECT_EQ(std::string(main.begin() + 21, main.begin() + 32), "SUB        ");
    Bytes sub = disk.sector(6);
    EXPECT_EQ(std::string(sub.begin() + 5, sub.begin() + 16), "A       DAT");
    EXPECT_EQ(std::string(sub.begin() + 21, sub.begin() + 32), "B       DAT");
    EXPECT_EQ(sub[19] | sub[20] << 8, 15);
    // B.DAT is entry 1 of its folder: file number 1 in its link.
    Bytes data = disk.sector(15);
    EXPECT_EQ(data[253] >> 2, 1);
    EXPECT_EQ(data[255], 10);
    // TOP.COM 2 sectors, the folder 8, A.DAT and B.DAT one each.
    EXPECT_EQ(disk.layout.freeSectors(), disk.layout.geometry().capacity - 12u);
}

// No folder where there is none to make: on DOS 2.5, in a full directory,
// or without 8 free sectors; the layout stays as it was.
TEST(Dos2Layout, AFolderThatCannotBeMadeChangesNothing) {
    Disk dos25('S', DosKind::Dos25);
    EXPECT_FALSE(dos25.layout.addSubdirectory(atariNameOf("SUB")).has_value());
    EXPECT_EQ(dos25.layout.entriesUsed(), 0u);

    Disk full('S', DosKind::MyDos);
    for (int i = 0; i < 64; ++i) full.put(filled(1, 1), ("F" + std::to_string(i)).c_str());
    std::uint32_t free = full.layout.freeSectors();
    EXPECT_FALSE(full.layout.addSubdirectory(atariNameOf("SUB")).has_value());
    EXPECT_EQ(full.layout.freeSectors(), free);

    Disk small('S', DosKind::MyDos);
    std::uint32_t all = small.layout.freeSectors();
    // BIG ends at 712, so the 7 sectors left, 713-719, lie in a row: the folder is refused for
    // being one sector short, not because of a gap.
    small.put(filled((all - 7) * 125, 4), "BIG");
    EXPECT_EQ(small.layout.freeSectors(), 7u);
    EXPECT_FALSE(small.layout.addSubdirectory(atariNameOf("SUB")).has_value());
    EXPECT_EQ(small.layout.entriesUsed(), 1u);
    EXPECT_EQ(small.layout.freeSectors(), 7u);
}
