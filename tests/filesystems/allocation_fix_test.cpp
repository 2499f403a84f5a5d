// The allocation fix: disks made by the formatter and the editor, then
// damaged in their maps and counts, are mended with one line per change,
// read clean afterwards with every file as it was, and take new files;
// disks whose chains cross, loop or leave the disk are refused with the
// files named and not one byte changed.
#include "filesystems/allocation_fix.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "byteorder.h"
#include "filesystems/dos2_layout.h"
#include "filesystems/dos3.h"
#include "filesystems/sparta_layout.h"
#include "filesystems/volume.h"
#include "edited_disks.h"
#include "fs_fixtures.h"

namespace {

using atarifs::Disk;
using atarifs::Kind;
using atarifs::Volume;
using fsfix::allProblems;
using fsfix::Bytes;
using fsfix::pattern;

/// Path -> bytes of every file the readers find.
std::map<std::string, Bytes> filesOf(const Disk& disk) {
    // Reads the volume afresh on each call, so the result shows the disk as it is now. Directories
    // are left out, and the node at index 0 is not visited.
    const Volume v = atarifs::readVolume(disk);
    std::map<std::string, Bytes> files;
    for (std::size_t i = 1; i < v.nodes().size(); ++i)
        if (!v.node(i).directory) files[v.path(i)] = v.readFile(i).bytes;
    return files;
}

/// A disk of the layout holding A.DAT, B.DAT and, where the DOS has
/// directories, SUB/C.DAT; A.DAT's neighbour D.DAT deleted, so that the
/// free sectors are not all behind the files.
Disk withFiles(char density, char format) {
    fsfix::Edits edits;
    edits.directories = {"SUB"};
    // D.DAT is written between A.DAT and B.DAT, so deleting it leaves a gap. With 125 data bytes
    // in a 128-byte DOS 2 sector, A.DAT takes 8 sectors and D.DAT 6, numbers which the lost
    // sectors case below relies on.
    edits.files = {{"A.DAT", pattern(1000, 1)},
                   {"D.DAT", pattern(700, 4)},
                   {"B.DAT", pattern(2500, 2)},
                   {"SUB/C.DAT", pattern(900, 3)}};
    edits.deleted = {"D.DAT"};
    return fsfix::editedDisk(density, format, edits);
}

std::size_t nodeAt(const Volume& v, const std::string& path) {
    for (std::size_t i = 1; i < v.nodes().size(); ++i)
        if (v.path(i) == path) return i;
    // Not a fatal failure: the caller goes on with node 0, and the test is reported as failed at
    // its end.
    ADD_FAILURE() << "no " << path;
    return 0;
}

// The sectors come in the order of the file's data, so front() is its first and back() its last.
// The damages call this while the chains are still whole, as it reads the volume from the disk
// each time.
std::vector<std::uint32_t> sectorsOf(const Disk& disk, const std::string& path) {
    const Volume v = atarifs::readVolume(disk);
    return v.dataSectors(nodeAt(v, path));
}

// Problems of other kinds do not count, so a damage the readers report only as something else
// would not pass for an allocation problem.
bool hasAllocationProblem(const Volume& v) {
    for (const auto& p : v.problems())
        if (p.allocation) return true;
    return false;
}

// --- where the bits lie -----------------------------------------------------

/// The first map's bit of sector s: VTOC buffer byte 10 + s / 8, the
/// buffer running down from sector 360 (S bytes each on MYDOS, 128 else).
std::uint8_t* vtocByte(Disk& disk, std::uint32_t s, bool mydos) {
    const std::uint32_t per = mydos ? disk.sectorSize() : 128;
    // With 128-byte sectors, sector 700 gives k = 10 + 87 = 97, which lies in sector 360. Sector
    // 1044 gives k = 10 + 130 = 140, which is byte 12 of sector 359, as the buffer runs downwards.
    const std::uint32_t k = atarifs::dos2::kMapOffset + s / 8;
    return disk.writableSector(atarifs::dos2::kVtocSector - k / per).data() + k % per;
}
// Changes the bit alone and leaves the free count. A case that wants the count to agree with the
// damaged map has to adjust it as well, and then expects a line for each.
void setVtocBit(Disk& disk, std::uint32_t s, bool free, bool mydos = false) {
    atarifs::dos2::setBit(vtocByte(disk, s, mydos), s % 8, free);
}
// s must not be below kSecondMapFirst, because the bit index is an unsigned difference and would
// wrap around.
void setSecondBit(Disk& disk, std::uint32_t s, bool free) {
    atarifs::dos2::setBit(disk.writableSector(atarifs::dos2::kSecondMapSector).data(),
                          s - atarifs::dos2::kSecondMapFirst, free);
}
bool secondBit(const Disk& disk, std::uint32_t s) {
    return atarifs::dos2::bitFree(disk.sector(atarifs::dos2::kSecondMapSector).data(),
                                  s - atarifs::dos2::kSecondMapFirst);
}
void setSpartaBit(Disk& disk, std::uint32_t s, bool free) {
    // The boot sector says where the bitmap starts, so the position is read from the disk at hand
    // and not assumed.
    const std::uint32_t start =
        bytes::getLe16(&disk.sector(1)[atarifs::sparta::boot::kFirstBitmap]);
    // Bits in one bitmap sector: 1024 for 128-byte sectors, 2048 for 256. The index is the sector
    // number itself with no offset, so sector 1023 has the last bit of the first 128-byte bitmap
    // sector.
    const std::uint32_t perSector = 8 * disk.sectorSize();
    atarifs::dos2::setBit(disk.writableSector(start + s / perSector).data(), s % perSector, free);
}
void addToCount(std::uint8_t* field, int delta) {
    // The sum is cut to 16 bits, so a negative delta larger than the count would wrap; the cases
    // keep to small steps.
    bytes::putLe16(field, static_cast<std::uint16_t>(bytes::getLe16(field) + delta));
}
// The count as stored on the disk, not one worked out from the map. Changing bits does not alter
// it, so it remains the right value until addToCount() touches it.
std::uint32_t vtocFree(const Disk& disk) {
    return bytes::getLe16(&disk.sector(atarifs::dos2::kVtocSector)[atarifs::dos2::kFreeOffset]);
}
std::uint32_t spartaFree(const Disk& disk) {
    return bytes::getLe16(&disk.sector(1)[atarifs::sparta::boot::kFreeSectors]);
}

/// A disk of the layout (withFiles()) and a damage to it, which gives the
/// lines expected of the fix: its changes, or its refusals.
struct Case {
    const char* name;
    char density;
    char format;
    // Damages the disk and returns the expected lines, in the order the fix reports them. The
    // numbers in them are mostly read from the disk before it is damaged, so the cases do not
    // depend on where the formatter and the editor happen to place things.
    std::function<std::vector<std::string>(Disk&)> damage;
};

// The names become part of the test names, so they must be unique within a table and consist of
// letters and digits.
std::string caseName(const ::testing::TestParamInfo<Case>& info) {
    return info.param.name;
}

// --- mended ---------------------------------------------------------------------

const Case kMends[] = {
    {"Dos25SecondMapDiffers", 'M', 'D',
     [](Disk& disk) {
         // Each bit is inverted, so the maps disagree on all eight sectors whatever their state
         // was. Neighbouring sectors are reported as one range, and the counts are untouched, so
         // no line about them is expected.
         for (std::uint32_t s = 48; s <= 55; ++s) setSecondBit(disk, s, !secondBit(disk, s));
         return std::vector<std::string>{"sectors 48-55: second map set from the first"};
     }},
    {"Dos25HighSectorMarkedInUseByNothing", 'M', 'D',
     [](Disk& disk) {
         // The stored count still includes sector 900, so once the bit is free again the two agree
         // and only the bit is reported.
         setSecondBit(disk, 900, false);
         return std::vector<std::string>{"second map: sector 900 marked free"};
     }},
    {"Dos25SecondCountOff", 'M', 'D',
     [](Disk& disk) {
         auto second = disk.writableSector(atarifs::dos2::kSecondMapSector);
         // Read before the damage, because the expected line names both the right count and the
         // wrong one.
         const std::uint32_t right = bytes::getLe16(&second[atarifs::dos2::kSecondCountOffset]);
         addToCount(&second[atarifs::dos2::kSecondCountOffset], 7);
         return std::vector<std::string>{"second map: free sectors " + std::to_string(right) +
                                         ", was " + std::to_string(right + 7)};
     }},
    {"MydosWrongFreeCount", 'M', 'M',
     [](Disk& disk) {
         const std::uint32_t right = vtocFree(disk);
         addToCount(&disk.writableSector(360)[atarifs::dos2::kFreeOffset], -2);
         return std::vector<std::string>{"VTOC: free sectors " + std::to_string(right) +
                                         ", was " + std::to_string(right - 2)};
     }},
    {"MydosQuadFileSectorMarkedFree", 'Q', 'M',
     [](Disk& disk) {
         const std::uint32_t s = sectorsOf(disk, "SUB/C.DAT").back();
         // The last argument selects the MYDOS buffer, whose parts are as long as the disk's
         // sectors and not always 128 bytes.
         setVtocBit(disk, s, true, true);
         const std::uint32_t right = vtocFree(disk);
         // Raises the count to match the wrongly freed bit. Map and count now agree with each
         // other and only the file's chain contradicts them, so both have to be mended.
         addToCount(&disk.writableSector(360)[atarifs::dos2::kFreeOffset], 1);
         return std::vector<std::string>{
             "VTOC: sector " + std::to_string(s) + " marked in use",
             "VTOC: free sectors " + std::to_string(right) + ", was " + std::to_string(right + 1)};
     }},
    {"MydosBitsBeyondTheDisk", 'M', 'M',
     [](Disk& disk) {
         // The disk ends at sector 1040, but the map byte for sectors 1040 to 1047 has bits for
         // these three as well. Bits beyond the disk are not part of the free count, so no line
         // about the count follows.
         for (std::uint32_t s = 1042; s <= 1044; ++s) setVtocBit(disk, s, true, true);
         return std::vector<std::string>{"VTOC: sectors 1042-1044 beyond the disk marked in use"};
     }},
    {"Dos2LostSectorsAndEntryCount", 'S', 'D',
     [](Disk& disk) {
         // D.DAT's sectors, freed by the delete, marked in use again; and
         // A.DAT's entry (the first) saying 3 sectors more than its chain.
         const std::uint32_t right = vtocFree(disk);
         const std::vector<std::uint32_t> a = sectorsOf(disk, "A.DAT");
         // The editor placed D.DAT directly behind A.DAT, so its six former sectors are the six
         // after A.DAT's last one.
         for (std::uint32_t s = a.back() + 1; s <= a.back() + 6; ++s) setVtocBit(disk, s, false);
         addToCount(&disk.writableSector(360)[atarifs::dos2::kFreeOffset], -6);
         std::uint8_t* entry = disk.writableSector(361).data();
         // Byte 0 of a directory entry holds its flags, and the 16-bit sector count follows at
         // byte 1.
         addToCount(entry + 1, 3);
         const auto chain = static_cast<std::uint32_t>(a.size());
         return std::vector<std::string>{
             "A.DAT: directory entry sectors " + std::to_string(chain) + ", was " +
                 std::to_string(chain + 3),
             "VTOC: sectors " + std::to_string(a.back() + 1) + "-" + std::to_string(a.back() + 6) +
                 " marked free",
             "VTOC: free sectors " + std::to_string(right) + ", was " + std::to_string(right - 6)};
     }},
    {"Dos2DoubleFileNeverClosed", 'D', 'D',
     [](Disk& disk) {
         // The entries: A.DAT, the deleted D.DAT, B.DAT.
         EXPECT_EQ(disk.sector(361)[32 + 5], 'B');
         // Adds the open flag and keeps the others, so the entry differs from a properly closed
         // one in this bit alone.
         disk.writableSector(361)[32] |= atarifs::dos2::kFlagOpen;
         return std::vector<std::string>{"B.DAT: marked closed"};
     }},
    {"SpartaFreeSectorsBitCleared", 'S', 'S',
     [](Disk& disk) {
         // Both sectors are free on the disk as made and the free count is left alone, so the fix
         // has one range to report and no count.
         setSpartaBit(disk, 700, false);
         setSpartaBit(disk, 701, false);
         return std::vector<std::string>{"bitmap: sectors 700-701 marked free"};
     }},
    {"SpartaFileSectorMarkedFree", 'D', 'X',
     [](Disk& disk) {
         const std::uint32_t s = sectorsOf(disk, "SUB/C.DAT").front();
         setSpartaBit(disk, s, true);
         const std::uint32_t right = spartaFree(disk);
         // As in the MYDOS case above, the count follows the wrong bit, which gives one line for
         // the bitmap and one for the boot sector.
         addToCount(&disk.writableSector(1)[atarifs::sparta::boot::kFreeSectors], 1);
         return std::vector<std::string>{
             "bitmap: sector " + std::to_string(s) + " marked in use",
             "boot sector: free sectors " + std::to_string(right) + ", was " +
                 std::to_string(right + 1)};
     }},
    {"SpartaBitsBeyondTheDisk", 'S', 'S',
     [](Disk& disk) {
         // 720 sectors: the one bitmap sector has bits up to 1023.
         setSpartaBit(disk, 900, true);
         // The two sectors are not neighbours, so each gets its own line where a run would be
         // joined into one.
         setSpartaBit(disk, 1023, true);
         return std::vector<std::string>{"bitmap: sector 900 beyond the disk marked in use",
                                         "bitmap: sector 1023 beyond the disk marked in use"};
     }},
    {"SpartaBackLinkAndParent", 'D', 'S',
     [](Disk& disk) {
         const Volume v = atarifs::readVolume(disk);
         // For a SpartaDOS file firstSector is its first sector map, not its first data sector. No
         // map comes before it, so its back link has to be 0.
         const std::uint32_t aMap = v.node(nodeAt(v, "A.DAT")).firstSector;
         bytes::putLe16(disk.writableSector(aMap).data() + atarifs::sparta::kMapPrevious, 5);
         const std::uint32_t subMap = v.node(nodeAt(v, "SUB")).firstSector;
         // The first entry of SUB's sector map leads to the start of the directory's data, where
         // the header lies; bytes 1 and 2 of the header name the parent directory's map.
         const std::uint32_t subHead =
             bytes::getLe16(&disk.sector(subMap)[atarifs::sparta::kMapFirstEntry]);
         const std::uint32_t parent = bytes::getLe16(&disk.sector(subHead)[1]);
         bytes::putLe16(disk.writableSector(subHead).data() + 1, 77);
         // The lines come in disk order.
         std::vector<std::string> lines{
             "A.DAT: sector map " + std::to_string(aMap) + " points back to 0, was 5",
             "SUB: directory header names parent map " + std::to_string(parent) + ", was 77"};
         // Which of the two sectors comes first depends on where the editor put them, so the
         // expected lines are sorted here by sector number.
         if (subHead < aMap) std::swap(lines[0], lines[1]);
         return lines;
     }},
    {"SpartaWrongFreeCount", 'Q', 'S',
     [](Disk& disk) {
         const std::uint32_t right = spartaFree(disk);
         addToCount(&disk.writableSector(1)[atarifs::sparta::boot::kFreeSectors], 40);
         return std::vector<std::string>{"boot sector: free sectors " + std::to_string(right) +
                                         ", was " + std::to_string(right + 40)};
     }},
};

// A fixture of its own, apart from Refused, lets each table run through its own test although both
// use the same Case type.
class Mended : public ::testing::TestWithParam<Case> {};

TEST_P(Mended, EachChangeIsALineAndTheDiskReadsCleanWithItsFiles) {
    const Case& m = GetParam();
    Disk disk = withFiles(m.density, m.format);
    // Taken before the damage, as this is the state the files must have again after the fix.
    const std::map<std::string, Bytes> files = filesOf(disk);
    ASSERT_FALSE(files.empty());
    const std::vector<std::string> expected = m.damage(disk);
    const Kind kind = atarifs::readVolume(disk).kind();
    // Guards the table: a damage that the readers do not notice would let the checks below pass
    // without testing anything.
    ASSERT_TRUE(hasAllocationProblem(atarifs::readVolume(disk))) << "the damage is no damage";

    const atarifs::AllocationFix fix = atarifs::fixAllocation(disk);
    EXPECT_TRUE(fix.known);
    // The message is evaluated only when the check fails, that is when there is a refusal, so
    // front() is not called on an empty list.
    EXPECT_TRUE(fix.refusals.empty()) << fix.refusals.front();
    EXPECT_EQ(fix.changes, expected);

    const Volume after = atarifs::readVolume(disk);
    EXPECT_EQ(after.kind(), kind);
    EXPECT_TRUE(after.problems().empty()) << allProblems(after);
    EXPECT_EQ(filesOf(disk), files);

    // A second fix finds nothing left to do.
    const atarifs::AllocationFix again = atarifs::fixAllocation(disk);
    EXPECT_TRUE(again.changes.empty());
    EXPECT_TRUE(again.refusals.empty());

    // The editor takes the mended disk and leaves it clean.
    atarifs::Status status;
    auto editor = atarifs::Editor::open(disk, status);
    ASSERT_TRUE(editor) << status.message;
    // The 3000 bytes go into sectors the mended map calls free. If one of them still belonged to a
    // file, that file's bytes would differ in the comparison at the end.
    ASSERT_TRUE(editor->addFile("NEW.DAT", pattern(3000, 9), {}).ok());
    // Read again from the disk, because the editor writes to the disk it was opened on and the
    // earlier volume describes the state before the new file.
    const Volume edited = atarifs::readVolume(disk);
    EXPECT_TRUE(edited.problems().empty()) << allProblems(edited);
    std::map<std::string, Bytes> withNew = files;
    withNew["NEW.DAT"] = pattern(3000, 9);
    EXPECT_EQ(filesOf(disk), withNew);
}

INSTANTIATE_TEST_SUITE_P(Damage, Mended, ::testing::ValuesIn(kMends), caseName);

// --- refused ------------------------------------------------------------------

/// Rewrites the link of data sector `s` to point at `next` (its file
/// number kept).
void relink(Disk& disk, std::uint32_t s, std::uint32_t next) {
    // The link lies behind the data bytes of the sector, so decode and encode need the same d.
    // Everything but `next` is written back as it was read.
    const std::uint32_t d = atarifs::dos2::dataBytes(disk.sectorSize());
    auto bytes = disk.writableSector(s);
    atarifs::dos2::Link link = atarifs::dos2::Link::decode(bytes.data(), d, true);
    link.next = next;
    link.encode(bytes.data(), d, true);
}

const Case kRefusals[] = {
    {"Dos2ChainsCross", 'S', 'D',
     [](Disk& disk) {
         const auto a = sectorsOf(disk, "A.DAT");
         const auto b = sectorsOf(disk, "B.DAT");
         // B.DAT's first sector now leads to A.DAT's third. B.DAT is the one named as crossing,
         // since A.DAT comes first in the directory.
         relink(disk, b[0], a[2]);
         return std::vector<std::string>{"B.DAT: chain crosses A.DAT at sector " +
                                         std::to_string(a[2])};
     }},
    {"MydosChainLoops", 'M', 'M',
     [](Disk& disk) {
         const auto c = sectorsOf(disk, "SUB/C.DAT");
         // The last sector of the chain normally ends it; pointing it at the first one turns the
         // whole chain into a ring, and the sector met a second time is the one reported.
         relink(disk, c.back(), c.front());
         return std::vector<std::string>{"SUB/C.DAT: chain loops at sector " +
                                         std::to_string(c.front())};
     }},
    {"Dos2ChainLeavesTheDisk", 'D', 'D',
     [](Disk& disk) {
         const auto a = sectorsOf(disk, "A.DAT");
         // 1000 fits in the 10 bits of a DOS 2 link but lies beyond the 720 sectors of this disk.
         relink(disk, a[1], 1000);
         return std::vector<std::string>{"A.DAT: link to sector 1000 leaves the disk"};
     }},
    {"SpartaChainsCross", 'S', 'S',
     [](Disk& disk) {
         // B.DAT's sector map lists one of A.DAT's data sectors.
         const Volume v = atarifs::readVolume(disk);
         const std::uint32_t bMap = v.node(nodeAt(v, "B.DAT")).firstSector;
         const std::uint32_t shared = v.dataSectors(nodeAt(v, "A.DAT"))[1];
         // Map entries are 2 bytes each, so + 2 is the second one. B.DAT keeps its first data
         // sector and takes A.DAT's second data sector as its own.
         bytes::putLe16(disk.writableSector(bMap).data() + atarifs::sparta::kMapFirstEntry + 2,
                        static_cast<std::uint16_t>(shared));
         return std::vector<std::string>{"B.DAT: chain crosses A.DAT at sector " +
                                         std::to_string(shared)};
     }},
    {"SpartaHeaderLengthIsNoAllocation", 'S', 'S',
     [](Disk& disk) {
         // The free count is mended, the directory's length is not: the
         // whole fix is refused and the count stays as it was.
         const Volume v = atarifs::readVolume(disk);
         const std::uint32_t map = v.node(Volume::kRoot).firstSector;
         const std::uint32_t head =
             bytes::getLe16(&disk.sector(map)[atarifs::sparta::kMapFirstEntry]);
         // The 3-byte length at offset 3 of the directory header; 0xFFFFF0 is the 16777200 in the
         // expected line.
         bytes::putLe24(disk.writableSector(head).data() + 3, 0xFFFFF0);
         return std::vector<std::string>{
             "main directory: directory length 16777200 does not fit its chain at sector " +
             std::to_string(head)};
     }},
};

class Refused : public ::testing::TestWithParam<Case> {};

TEST_P(Refused, TheFilesAreNamedAndNoByteChanges) {
    const Case& r = GetParam();
    const Disk made = withFiles(r.density, r.format);
    // The disk lives in a caller's store, as an image file's bytes do.
    std::vector<std::uint8_t> store(static_cast<std::size_t>(made.sectorCount()) *
                                    made.sectorSize());
    Disk disk = Disk::over(store, made.sectorCount(), made.sectorSize());
    for (std::uint32_t s = 1; s <= made.sectorCount(); ++s) {
        const auto from = made.sector(s);
        std::copy(from.begin(), from.end(), disk.writableSector(s).begin());
    }
    const std::vector<std::string> expected = r.damage(disk);
    // A wrong free count besides: something the fix would mend on its own.
    addToCount(disk.writableSector(r.format == 'S' ? 1 : 360).data() +
                   (r.format == 'S' ? atarifs::sparta::boot::kFreeSectors
                                    : atarifs::dos2::kFreeOffset),
               -3);
    // Copied after both damages, so it is the exact state the refused fix has to leave.
    const std::vector<std::uint8_t> before = store;

    const atarifs::AllocationFix fix = atarifs::fixAllocation(disk);
    EXPECT_TRUE(fix.known);
    // The wrong free count could be mended by itself, but a refusal holds back every change, so
    // not even that one may be listed or made.
    EXPECT_TRUE(fix.changes.empty());
    EXPECT_EQ(fix.refusals, expected);
    // Compares the caller's bytes themselves and not what the disk returns. EXPECT_TRUE keeps a
    // failure from printing two whole disk images.
    EXPECT_TRUE(store == before) << "the disk changed";
}

INSTANTIATE_TEST_SUITE_P(Damage, Refused, ::testing::ValuesIn(kRefusals), caseName);

TEST(AllocationFix, CleanShortAndUnknownDisksStayAsTheyAre) {
    for (const char format : {'D', 'M', 'S'}) {
        SCOPED_TRACE(format);
        Disk disk = withFiles('M', format);
        // Kept as the state to compare with; the fix gets the other object.
        const Disk before = disk;
        const atarifs::AllocationFix fix = atarifs::fixAllocation(disk);
        EXPECT_TRUE(fix.known);
        EXPECT_TRUE(fix.changes.empty());
        EXPECT_TRUE(fix.refusals.empty());
        for (std::uint32_t s = 1; s <= disk.sectorCount(); ++s)
            ASSERT_TRUE(std::equal(disk.sector(s).begin(), disk.sector(s).end(),
                                   before.sector(s).begin()))
                << s;
    }
    // A short image: its last sectors are missing, and no map can say
    // what they held.
    Disk whole = withFiles('S', 'D');
    // Gives the fix something it would mend on a complete disk, so leaving the bytes alone is a
    // decision and not a lack of work.
    addToCount(&whole.writableSector(360)[atarifs::dos2::kFreeOffset], 1);
    std::vector<std::uint8_t> atr = whole.atrBytes();
    atr.resize(atr.size() - 1000);
    std::string error;
    const auto image = atarifs::MemoryImage::fromAtr(atr, error);
    ASSERT_TRUE(image) << error;
    Disk shortDisk = Disk::copyOf(*image);
    // Without this check a reader that simply accepted the shorter image would make the case
    // meaningless.
    ASSERT_GT(shortDisk.missingSectors(), 0u);
    const Disk shortBefore = shortDisk;
    const atarifs::AllocationFix cut = atarifs::fixAllocation(shortDisk);
    EXPECT_TRUE(cut.changes.empty());
    // The number comes from the disk itself, so the expected line does not depend on how a sector
    // that is cut in the middle is counted.
    EXPECT_EQ(cut.refusals, std::vector<std::string>{std::to_string(shortDisk.missingSectors()) +
                                                     " sectors missing from the image"});
    EXPECT_EQ(shortDisk.atrBytes(), shortBefore.atrBytes());

    // A file system the library reads but does not mend.
    atarifs::Status status;
    Disk dos3 = atarifs::formatDos3Disk('S', status);
    ASSERT_TRUE(status.ok()) << status.message;
    ASSERT_EQ(atarifs::readVolume(dos3).kind(), Kind::kDos3);
    const Disk dos3Before = dos3;
    const atarifs::AllocationFix other = atarifs::fixAllocation(dos3);
    // known says that a file system was recognised, not that it can be mended: it is true here
    // together with a refusal, and false only for the blank disk below.
    EXPECT_TRUE(other.known);
    EXPECT_TRUE(other.changes.empty());
    EXPECT_EQ(other.refusals,
              std::vector<std::string>{"the allocation of a DOS 3 disk is not mended here"});
    EXPECT_EQ(dos3.atrBytes(), dos3Before.atrBytes());

    // 720 sectors of 128 bytes without any format, so no reader finds a file system. Even then the
    // fix gives its reason as a refusal and does not return an empty result.
    Disk zeros = Disk::blank(720, 128);
    const atarifs::AllocationFix fix = atarifs::fixAllocation(zeros);
    EXPECT_FALSE(fix.known);
    EXPECT_TRUE(fix.changes.empty());
    EXPECT_EQ(fix.refusals,
              std::vector<std::string>{"no DOS 2, MYDOS or SpartaDOS file system found"});
}

}  // namespace
