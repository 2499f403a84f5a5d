// The APT table of hard-disk images made here from the format's layout:
// every header and entry field, the drive mapping slots, an MBR in front,
// chains over several blocks, and hostile tables that must end in a
// problem said rather than a loop or a partition off the disk.
#include <gtest/gtest.h>

#include <functional>

#include "apt_fixture.h"
#include "diskimage/apt.h"
#include "diskimage/apt_image.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using aptfixture::Entry;
using aptfixture::Layout;
using testsupport::Bytes;
using testsupport::TempDir;

/// 15 empty drive slots.
std::vector<Entry> noMappings() {
    return std::vector<Entry>(15);
}

/// A table of two partitions, D1: and D2: mapped to them.
Layout twoPartitions() {
    Layout layout;
    layout.mappings = noMappings();
    const Entry a = aptfixture::partition(100, 512, 0, 400, 1, "SPARTA512");
    const Entry b = aptfixture::partition(600, 256, 3, 720, 2, "MYDOS");
    layout.mappings[0] = a;
    layout.mappings[1] = b;
    layout.list = {a, b};
    return layout;
}

struct Read {
    bool ok = false;
    std::string error;
    diskimage::apt::Table table;
};

Read readImage(const fs::path& path) {
    Read r;
    std::string note;
    auto image = diskimage::AptImage::open(path.string(), {}, r.error, note);
    r.ok = image != nullptr;
    if (image) r.table = image->table();
    return r;
}

Read readLayout(const Layout& layout) {
    TempDir dir;
    aptfixture::writeImage(dir / "disk.img", layout);
    return readImage(dir / "disk.img");
}

/// The same image with some bytes changed after it was laid out.
Read readPatched(const Layout& layout, const std::function<void(Bytes&)>& patch) {
    TempDir dir;
    aptfixture::writeImage(dir / "disk.img", layout);
    Bytes bytes = testsupport::readFile(dir / "disk.img");
    patch(bytes);
    testsupport::writeFile(dir / "disk.img", bytes);
    return readImage(dir / "disk.img");
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

TEST(AptTable, ReadsThePartitionsWithTheirDrivesNamesAndGeometry) {
    Layout layout = twoPartitions();
    layout.bootDrive = 2;
    const Read r = readLayout(layout);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_FALSE(r.table.behindMbr);
    EXPECT_EQ(r.table.firstBlock, 0u);
    EXPECT_EQ(r.table.bootDrive, 2u);
    EXPECT_EQ(r.table.mappingSlots, 15u);
    EXPECT_TRUE(r.table.problems.empty()) << joined(r.table.problems);
    EXPECT_TRUE(r.table.complete);
    ASSERT_EQ(r.table.partitions.size(), 2u);
    const auto& a = r.table.partitions[0];
    EXPECT_EQ(a.number, 1u);
    EXPECT_EQ(a.drive, 1u);
    EXPECT_EQ(a.start, 100u);
    EXPECT_EQ(a.blocks, 400u);
    EXPECT_EQ(a.sectorSize, 512u);
    EXPECT_EQ(a.sectorCount, 400u);
    EXPECT_EQ(a.id, 1u);
    EXPECT_EQ(a.name, "SPARTA512");
    EXPECT_TRUE(a.isDisk());
    EXPECT_FALSE(a.overlaps);
    const auto& b = r.table.partitions[1];
    EXPECT_EQ(b.number, 2u);
    EXPECT_EQ(b.drive, 2u);
    EXPECT_EQ(b.sectorSize, 256u);
    EXPECT_EQ(b.mode, 3u);
    EXPECT_EQ(b.blocks, 360u);
    EXPECT_EQ(b.sectorCount, 720u);
    EXPECT_EQ(b.name, "MYDOS");
}

// Each field of an entry, set on the one partition of the list.
TEST(AptTable, EntryFields) {
    struct Case {
        const char* what;
        std::function<void(Entry&)> set;
        std::function<void(const diskimage::apt::Partition&)> expect;
    };
    using P = diskimage::apt::Partition;
    const std::vector<Case> cases = {
        {"128-byte sectors, mode 0", [](Entry& e) { e.flags = 0x01; },
         [](const P& p) {
             EXPECT_EQ(p.sectorSize, 128u);
             EXPECT_EQ(p.mode, 0u);
             EXPECT_EQ(p.sectorCount, 200u);
         }},
        {"128-byte sectors, mode 2", [](Entry& e) { e.flags = 0x09; },
         [](const P& p) {
             EXPECT_EQ(p.sectorSize, 128u);
             EXPECT_EQ(p.mode, 2u);
             EXPECT_EQ(p.sectorCount, 400u);
         }},
        {"256-byte sectors, mode 1", [](Entry& e) { e.flags = 0x06; },
         [](const P& p) {
             EXPECT_EQ(p.sectorSize, 256u);
             EXPECT_EQ(p.mode, 1u);
             EXPECT_EQ(p.sectorCount, 200u);
         }},
        {"512-byte sectors ignore the mode bits", [](Entry& e) { e.flags = 0x0F; },
         [](const P& p) {
             EXPECT_EQ(p.sectorSize, 512u);
             EXPECT_EQ(p.mode, 0u);
             EXPECT_EQ(p.sectorCount, 200u);
         }},
        {"type and ID",
         [](Entry& e) {
             e.type = 0x03;
             e.id = 0xBEEF;
         },
         [](const P& p) {
             EXPECT_EQ(p.type, 0x03);
             EXPECT_EQ(p.id, 0xBEEF);
             EXPECT_TRUE(p.isDisk());
             EXPECT_EQ(diskimage::apt::typeName(p.type), "external");
         }},
        {"floppy drawer is no disk", [](Entry& e) { e.type = 0x02; },
         [](const P& p) {
             EXPECT_FALSE(p.isDisk());
             EXPECT_EQ(diskimage::apt::typeName(p.type), "floppy drawer");
         }},
        {"unknown type", [](Entry& e) { e.type = 0x4A; },
         [](const P& p) { EXPECT_EQ(diskimage::apt::typeName(p.type), "type $4A"); }},
        {"write protect",
         [](Entry& e) {
             e.details = {0x80, 0, 0, 0};
         },
         [](const P& p) {
             EXPECT_TRUE(p.writeProtected);
             EXPECT_EQ(p.details[0], 0x80);
         }},
        {"other detail bits are no protection",
         [](Entry& e) {
             e.details = {0x7F, 1, 2, 3};
         },
         [](const P& p) {
             EXPECT_FALSE(p.writeProtected);
             EXPECT_EQ(p.details[3], 3);
         }},
        {"start and length",
         [](Entry& e) {
             e.start = 1000;
             e.blocks = 48;
         },
         [](const P& p) {
             EXPECT_EQ(p.start, 1000u);
             EXPECT_EQ(p.blocks, 48u);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Layout layout;
        layout.mappings = noMappings();
        Entry e = aptfixture::partition(100, 512, 0, 200, 7);
        c.set(e);
        layout.list = {e};
        const Read r = readLayout(layout);
        ASSERT_TRUE(r.ok) << r.error;
        ASSERT_EQ(r.table.partitions.size(), 1u);
        EXPECT_EQ(r.table.partitions[0].drive, 0u);
        c.expect(r.table.partitions[0]);
    }
}

// The header of the first block: what makes it a table, and the fields
// that shape it. Offsets are into block 0.
TEST(AptTable, FirstHeaderFields) {
    struct Case {
        const char* what;
        std::size_t offset;
        std::uint8_t value;
        bool table;             ///< still read as a table
        const char* errorPart;  ///< when not
    };
    const Case cases[] = {
        {"signature", 2, 'Q', false, "no APT partition table"},
        {"slot count 0", 5, 0, false, "slot count of 0"},
        {"slot count 33", 5, 33, false, "slot count of 33"},
        {"next header index 32", 6, 32, false, "header slot index"},
        {"previous header index 32", 7, 32, false, "header slot index"},
        {"previous block set in the first", 12, 9, false, "previous-block link"},
        {"boot drive 15", 4, 15, true, ""},
        {"boot drive 16", 4, 16, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Read r = readPatched(twoPartitions(), [&](Bytes& b) { b[c.offset] = c.value; });
        EXPECT_EQ(r.ok, c.table);
        if (!c.table) {
            EXPECT_NE(r.error.find(c.errorPart), std::string::npos) << r.error;
        }
    }
    const Read fifteen = readPatched(twoPartitions(), [](Bytes& b) { b[4] = 15; });
    EXPECT_EQ(fifteen.table.bootDrive, 15u);
    const Read sixteen = readPatched(twoPartitions(), [](Bytes& b) { b[4] = 16; });
    EXPECT_EQ(sixteen.table.bootDrive, 0u);
    EXPECT_NE(joined(sixteen.table.problems).find("boot drive 16"), std::string::npos);
    EXPECT_TRUE(sixteen.table.complete);
}

// The slot count says how many slots hold entries: one less leaves the
// last partition of the list out.
TEST(AptTable, SlotCountBoundsTheEntries) {
    const Read all = readLayout(twoPartitions());
    ASSERT_EQ(all.table.partitions.size(), 2u);
    // 1 header + 15 mappings + 2 list entries = 18; 17 drops the last.
    const Read fewer = readPatched(twoPartitions(), [](Bytes& b) {
        ASSERT_EQ(b[5], 18);
        b[5] = 17;
    });
    ASSERT_TRUE(fewer.ok) << fewer.error;
    // Partition 2 is still there through its D2: mapping slot.
    ASSERT_EQ(fewer.table.partitions.size(), 2u);
    EXPECT_EQ(fewer.table.partitions[1].drive, 2u);
    // Without the mapping either, only one is left.
    Layout layout = twoPartitions();
    layout.mappings[1] = Entry();
    const Read one = readPatched(layout, [](Bytes& b) { b[5] = 17; });
    EXPECT_EQ(one.table.partitions.size(), 1u);
}

// Extra mapping slots (global flags' low nibble) turn list entries into
// drives D16: and on.
TEST(AptTable, ExtraMappingSlotsFromTheGlobalFlags) {
    Layout layout = twoPartitions();
    layout.globalFlags = 0x02;
    layout.mappings.resize(17);
    const Entry c = aptfixture::partition(1100, 512, 0, 100, 3);
    layout.mappings[16] = c;  // D17:
    layout.list.push_back(c);
    const Read r = readLayout(layout);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.table.mappingSlots, 17u);
    ASSERT_EQ(r.table.partitions.size(), 3u);
    EXPECT_EQ(r.table.partitions[2].drive, 17u);
    // Read with 15 slots, the same bytes would give D16: and D17: as list
    // entries: a zero slot there ends the table.
    const Read plain = readPatched(layout, [](Bytes& b) { b[0] = 0; });
    ASSERT_TRUE(plain.ok) << plain.error;
    EXPECT_EQ(plain.table.partitions.size(), 2u);
    EXPECT_EQ(plain.table.partitions[0].drive, 1u);
}

// Mapping slots and list entries: the end rule, deleted entries, copies
// found by their ID, a mapping without a list entry.
TEST(AptTable, MappingSlotsAndTheEndOfTheList) {
    {
        SCOPED_TRACE("an empty slot after the mappings ends the table");
        Layout layout = twoPartitions();
        layout.list.insert(layout.list.begin() + 1, Entry());
        const Read r = readLayout(layout);
        ASSERT_EQ(r.table.partitions.size(), 2u);  // b through its mapping only
        EXPECT_EQ(r.table.partitions[0].start, 100u);
        EXPECT_EQ(r.table.partitions[1].start, 600u);
        EXPECT_EQ(r.table.partitions[1].drive, 2u);
    }
    {
        SCOPED_TRACE("a deleted entry is skipped, the ones after it stay");
        Layout layout = twoPartitions();
        Entry gone = aptfixture::partition(1500, 512, 0, 10, 9);
        gone.flags |= 0x80;
        layout.list.insert(layout.list.begin(), gone);
        const Read r = readLayout(layout);
        ASSERT_EQ(r.table.partitions.size(), 2u);
        EXPECT_EQ(r.table.partitions[0].id, 1u);
    }
    {
        SCOPED_TRACE("a drive mapped to a partition the list lacks is listed too");
        Layout layout = twoPartitions();
        layout.mappings[4] = aptfixture::partition(1200, 512, 0, 50, 5);
        const Read r = readLayout(layout);
        ASSERT_EQ(r.table.partitions.size(), 3u);
        EXPECT_EQ(r.table.partitions[2].drive, 5u);
        EXPECT_EQ(r.table.partitions[2].start, 1200u);
    }
    {
        SCOPED_TRACE("reserved IDs are never matched to each other");
        Layout layout = twoPartitions();
        layout.mappings[0].id = 0;
        layout.list[0].id = 0xFFFF;
        const Read r = readLayout(layout);
        ASSERT_EQ(r.table.partitions.size(), 3u);
        EXPECT_EQ(r.table.partitions[0].drive, 0u);
        EXPECT_EQ(r.table.partitions[2].drive, 1u);
    }
}

// Behind an MBR: the $7F record found in any of the four, the table where
// it points; an MBR without one is no APT disk.
TEST(AptTable, BehindAnMbr) {
    Layout layout = twoPartitions();
    layout.mbr = true;
    layout.tableBlock = 1;
    const Read r = readLayout(layout);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(r.table.behindMbr);
    EXPECT_EQ(r.table.firstBlock, 1u);
    ASSERT_EQ(r.table.partitions.size(), 2u);
    EXPECT_EQ(r.table.partitions[0].name, "SPARTA512");

    const Read none = readPatched(layout, [](Bytes& b) { b[0x1BE + 32 + 4] = 0x0B; });
    EXPECT_FALSE(none.ok);
    EXPECT_EQ(none.error, "no APT partition table");
    const Read unsigned_ = readPatched(layout, [](Bytes& b) { b[511] = 0; });
    EXPECT_FALSE(unsigned_.ok);
    const Read outside = readPatched(layout, [](Bytes& b) { b[0x1BE + 32 + 11] = 0x70; });
    EXPECT_FALSE(outside.ok);
    EXPECT_NE(outside.error.find("past the end"), std::string::npos) << outside.error;
}

TEST(AptTable, LooksLikeAptOnBlockZero) {
    Bytes block(512, 0);
    EXPECT_FALSE(diskimage::apt::looksLikeApt(block));
    block[1] = 'A', block[2] = 'P', block[3] = 'T';
    EXPECT_TRUE(diskimage::apt::looksLikeApt(block));
    EXPECT_FALSE(diskimage::apt::looksLikeApt(std::span(block).first(511)));
    Bytes mbr(512, 0);
    mbr[510] = 0x55, mbr[511] = 0xAA;
    EXPECT_FALSE(diskimage::apt::looksLikeApt(mbr));
    mbr[0x1BE + 48 + 4] = 0x7F;  // the fourth record
    EXPECT_TRUE(diskimage::apt::looksLikeApt(mbr));
}

/// A layout whose entries need three table blocks.
Layout chained() {
    Layout layout;
    layout.diskBlocks = 20000;
    layout.mappings = noMappings();
    for (std::uint16_t i = 0; i < 60; ++i)
        layout.list.push_back(
            aptfixture::partition(1000 + 100u * i, 512, 0, 90, static_cast<std::uint16_t>(i + 1)));
    layout.mappings[0] = layout.list[0];
    layout.moreTableBlocks = {50, 20};
    return layout;
}

TEST(AptTable, FollowsAChainOfTableBlocks) {
    const Read r = readLayout(chained());
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(r.table.problems.empty()) << joined(r.table.problems);
    EXPECT_EQ(r.table.tableBlocks, (std::vector<std::uint32_t>{0, 50, 20}));
    ASSERT_EQ(r.table.partitions.size(), 60u);
    EXPECT_EQ(r.table.partitions[59].start, 1000u + 5900u);
    EXPECT_EQ(r.table.partitions[0].drive, 1u);
}

// A hostile chain: each fault cuts the table where it is, with a problem,
// and the partitions before it stay.
TEST(AptTable, HostileChainsAreCutWithAProblem) {
    // The header of block 50 is in slot 5; block 20's in slot 5 too.
    const std::size_t second = 50 * 512 + 5 * 16, third = 20 * 512 + 5 * 16;
    struct Case {
        const char* what;
        std::function<void(Bytes&)> patch;
        const char* problem;
        std::size_t partitions;
    };
    const std::vector<Case> cases = {
        {"the third block links back to the second",
         [&](Bytes& b) { aptfixture::putLe32(&b[third + 8], 50); }, "loops back to LBA 50", 60},
        {"next block past the end", [&](Bytes& b) { aptfixture::putLe32(&b[second + 8], 900000); },
         "past the end", 47},
        {"second block without signature", [&](Bytes& b) { b[second + 1] = 'X'; },
         "no APT signature", 16},
        {"second block's previous link wrong",
         [&](Bytes& b) { aptfixture::putLe32(&b[second + 12], 7); }, "does not lead back", 16},
        {"second block's previous header index wrong", [&](Bytes& b) { b[second + 7] = 3; },
         "does not lead back", 16},
        {"second block's slot count 40", [&](Bytes& b) { b[second + 5] = 40; }, "slot count of 40",
         16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Read r = readPatched(chained(), c.patch);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_NE(joined(r.table.problems).find(c.problem), std::string::npos)
            << joined(r.table.problems);
        EXPECT_FALSE(r.table.complete);
        EXPECT_EQ(r.table.partitions.size(), c.partitions);
    }
}

// A table block linking to itself is read once.
TEST(AptTable, ABlockLinkingToItselfEnds) {
    Layout behind = twoPartitions();
    behind.mbr = true;
    behind.tableBlock = 3;
    const Read loop =
        readPatched(behind, [](Bytes& b) { aptfixture::putLe32(&b[3 * 512 + 8], 3); });
    ASSERT_TRUE(loop.ok) << loop.error;
    EXPECT_NE(joined(loop.table.problems).find("loops back to LBA 3"), std::string::npos)
        << joined(loop.table.problems);
    EXPECT_EQ(loop.table.partitions.size(), 2u);
}

// Entries that do not fit the disk are left out with a problem; entries
// that share blocks are kept but marked, and so is one over the table.
TEST(AptTable, EntriesOutsideTheDiskOrOverlapping) {
    struct Case {
        const char* what;
        Entry entry;
        const char* problem;  ///< nullptr: listed
        bool overlaps;
    };
    const Case cases[] = {
        {"start 0", aptfixture::partition(0, 512, 0, 10, 9), "starts at block 0", false},
        {"start past the end", aptfixture::partition(5000, 512, 0, 10, 9), "starts past the end",
         false},
        {"no blocks", aptfixture::partition(1500, 512, 0, 0, 9), "has no blocks", false},
        {"ends past the end", aptfixture::partition(2040, 512, 0, 10, 9), "ends past the end",
         false},
        {"length wraps 32 bits",
         [] {
             Entry e = aptfixture::partition(1500, 512, 0, 10, 9);
             e.blocks = 0xFFFFFF00u;
             return e;
         }(),
         "ends past the end", false},
        {"overlaps partition 1", aptfixture::partition(450, 512, 0, 100, 9), nullptr, true},
        {"ends exactly where partition 2 starts", aptfixture::partition(500, 512, 0, 100, 9),
         nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Layout layout = twoPartitions();
        layout.list.push_back(c.entry);
        const Read r = readLayout(layout);
        ASSERT_TRUE(r.ok) << r.error;
        // A partition left out may leave the list short; one that shares
        // blocks is listed.
        EXPECT_EQ(r.table.complete, c.problem == nullptr);
        if (c.problem) {
            EXPECT_EQ(r.table.partitions.size(), 2u);
            EXPECT_NE(joined(r.table.problems).find(c.problem), std::string::npos)
                << joined(r.table.problems);
        } else {
            ASSERT_EQ(r.table.partitions.size(), 3u);
            EXPECT_EQ(r.table.partitions[2].overlaps, c.overlaps);
            EXPECT_EQ(r.table.partitions[0].overlaps, c.overlaps);  // [100, 500)
            EXPECT_FALSE(r.table.partitions[1].overlaps);
        }
    }
    Layout overTable = twoPartitions();
    overTable.mbr = true;
    overTable.tableBlock = 1;
    overTable.list.push_back(aptfixture::partition(1, 512, 0, 50, 9));
    const Read r = readLayout(overTable);
    ASSERT_EQ(r.table.partitions.size(), 3u);
    EXPECT_TRUE(r.table.partitions[2].overlaps);
    EXPECT_FALSE(r.table.partitions[0].overlaps);
}

// The metadata block's name: its signature and the 40 blank-padded
// characters; an external partition's metadata where its details point.
TEST(AptTable, PartitionNames) {
    {
        const Read r = readPatched(twoPartitions(), [](Bytes& b) { b[99 * 512 + 5] = 'X'; });
        EXPECT_EQ(r.table.partitions[0].name, "");
        EXPECT_EQ(r.table.partitions[1].name, "MYDOS");
    }
    {
        const std::string forty(40, 'N');
        Layout layout = twoPartitions();
        layout.list[0].name = forty;
        layout.mappings[0].name = forty;
        EXPECT_EQ(readLayout(layout).table.partitions[0].name, forty);
    }
    {
        Layout layout;
        layout.mappings = noMappings();
        Entry e = aptfixture::partition(100, 512, 0, 200, 7);
        e.type = 0x03;
        e.details = {0, 0x34, 0x02, 0};  // metadata at LBA 0x234
        layout.list = {e};
        TempDir dir;
        aptfixture::writeImage(dir / "d.img", layout);
        aptfixture::File(dir / "d.img").block(0x234, aptfixture::metadata("FAT SIDE"));
        const Read r = readImage(dir / "d.img");
        ASSERT_EQ(r.table.partitions.size(), 1u);
        EXPECT_EQ(r.table.partitions[0].name, "FAT SIDE");
    }
}

TEST(AptTable, PartitionNumbersAsTyped) {
    const std::pair<const char*, unsigned> cases[] = {
        {"1", 1},  {"12", 12}, {"99999", 99999}, {"007", 7}, {"0", 0},      {"", 0},
        {"-1", 0}, {"1x", 0},  {" 1", 0},        {"+2", 0},  {"100000", 0},
    };
    for (const auto& [text, number] : cases)
        EXPECT_EQ(diskimage::apt::partitionNumber(text), number) << "'" << text << "'";
}

// Where each sector of each size and mode sits, as the format gives it.
TEST(AptTable, SectorPlacement) {
    struct Case {
        std::uint32_t size;
        unsigned mode;
        std::uint32_t sector;
        diskimage::apt::Placement at;
    };
    const Case cases[] = {
        {512, 0, 1, {0, 0, 1}}, {512, 2, 7, {6, 0, 1}},   {256, 0, 5, {4, 0, 2}},
        {256, 1, 5, {4, 0, 1}}, {256, 2, 5, {2, 0, 2}},   {256, 2, 6, {2, 1, 2}},
        {256, 3, 5, {2, 0, 1}}, {256, 3, 6, {2, 256, 1}}, {128, 0, 2, {1, 0, 4}},
        {128, 1, 2, {1, 0, 2}}, {128, 2, 1, {0, 0, 4}},   {128, 2, 2, {0, 1, 4}},
        {128, 3, 3, {1, 0, 2}}, {128, 3, 4, {1, 256, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + " mode " + std::to_string(c.mode) + " sector " +
                     std::to_string(c.sector));
        const auto at = diskimage::apt::place(c.size, c.mode, c.sector);
        EXPECT_EQ(at.block, c.at.block);
        EXPECT_EQ(at.offset, c.at.offset);
        EXPECT_EQ(at.stride, c.at.stride);
    }
}

}  // namespace
