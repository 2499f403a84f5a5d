// Partitions of APT images as disks: their sectors found where each
// sector size and mapping mode puts them, changed through the editors, and
// written back block by block with nothing else of the image touched.
#include "diskimage/apt_image.h"

#include <gtest/gtest.h>

#include <set>

#include "apt_disks.h"
#include "apt_fixture.h"
#include "filesystems/volume.h"
#include "filesystems/writer.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using aptfixture::Entry;
using testsupport::Bytes;
using testsupport::TempDir;

/// A disk to format: treepak's density and DOS letters, and the geometry
/// of a density-0 SpartaDOS disk.
struct Format {
    char density, dos;
    // The rows with two initialisers leave both at 0, and the fixture passes them on to
    // formatted() as they are; the 512-byte row is the one that sets them.
    std::uint32_t count = 0, size = 0;
};

// One row of the parameterised tests. size and mode say how the sectors are laid into blocks and
// must suit the disk that format makes; kind is what detection has to answer for it.
struct Geometry {
    const char* what;
    std::uint32_t size;
    unsigned mode;
    Format format;
    atarifs::Kind kind;
};

// SummariesAndOpeningByNumber takes row 0 by index and expects SpartaDOS with 3000 sectors of 512
// bytes, so that row must stay first.
const Geometry kGeometries[] = {
    {"SpartaDOS, 512-byte sectors", 512, 0, {0, 'S', 3000, 512}, atarifs::Kind::kSparta},
    {"SpartaDOS, 256-byte sectors, mode 3", 256, 3, {'D', 'S'}, atarifs::Kind::kSparta},
    {"MYDOS, 256-byte sectors, mode 0", 256, 0, {'Q', 'M'}, atarifs::Kind::kMydos},
    {"MYDOS, 256-byte sectors, mode 1", 256, 1, {'Q', 'M'}, atarifs::Kind::kMydos},
    {"MYDOS, 256-byte sectors, mode 2", 256, 2, {'Q', 'M'}, atarifs::Kind::kMydos},
    {"DOS 2, 128-byte sectors, mode 0", 128, 0, {'S', 'D'}, atarifs::Kind::kDos2},
    {"DOS 2, 128-byte sectors, mode 1", 128, 1, {'S', 'D'}, atarifs::Kind::kDos2},
    {"DOS 2, 128-byte sectors, mode 2", 128, 2, {'S', 'D'}, atarifs::Kind::kDos2},
    {"DOS 2, 128-byte sectors, mode 3", 128, 3, {'S', 'D'}, atarifs::Kind::kDos2},
};

/// An image with the formatted disk in partition 1 (from LBA 100) and a
/// second partition of pattern bytes behind it; every block of the disk
/// holds pattern bytes first, so the unused places of partition 1's
/// blocks hold something to keep.
struct Fixture {
    TempDir dir;
    // Built from dir, so dir has to be declared before it: members are initialised in the order of
    // declaration.
    fs::path path = dir / "hard.img";
    Entry first, second;
    atarifs::Disk disk;

    explicit Fixture(const Geometry& g) {
        const Format& f = g.format;
        disk = aptfixture::formatted(f.density, f.dos, f.count, f.size);
        first = aptfixture::partition(100, g.size, g.mode, disk.sectorCount(), 0x11, "ONE");
        // The block left free between the two holds the second partition's name, which is kept in
        // the block before a partition's start. With 3000 blocks in the first, the second starts
        // at 3101 and its name is in block 3100.
        second = aptfixture::partition(100 + first.blocks + 1, 512, 0, 64, 0x22, "TWO");
        aptfixture::Layout layout;
        layout.diskBlocks = second.start + second.blocks + 10;
        layout.mappings.resize(15);
        // The drive slot and the list entry carry the same ID, 0x11, so the table counts them as
        // one partition.
        layout.mappings[0] = first;
        layout.list = {first, second};
        aptfixture::writeImage(path, layout);
        // Long enough for either partition, as it spans everything from block 100 to the end of
        // the disk. Both are filled from its beginning, so they hold the same pattern.
        const Bytes noise =
            testsupport::patternBytes(static_cast<std::size_t>(layout.diskBlocks - 100) * 512, 77);
        // The order matters: the pattern goes in after writeImage() has laid out the file and
        // before putDisk(), since filling later would wipe out the sectors. The name blocks are
        // outside both ranges and survive.
        aptfixture::File(path).put(100 * 512, noise.data(), first.blocks * 512);
        aptfixture::File(path).put(second.start * 512, noise.data(), second.blocks * 512);
        aptfixture::putDisk(path, first, g.size, g.mode, disk);
    }

    // A failed open is reported here but still returns null, because an ASSERT cannot be used in a
    // function that returns a value. Callers therefore assert the pointer themselves.
    std::unique_ptr<diskimage::AptImage> open(bool writable = true) const {
        std::string error, note;
        auto image = diskimage::AptImage::open(path.string(), {.writable = writable}, error, note);
        EXPECT_TRUE(image) << error;
        return image;
    }
};

class AptPartition : public testing::TestWithParam<Geometry> {};

// The partition reads as the disk laid into it, sector for sector.
TEST_P(AptPartition, ReadsTheSectorsWhereTheModePutsThem) {
    const Geometry& g = GetParam();
    Fixture f(g);
    auto image = f.open(false);
    ASSERT_TRUE(image);
    std::string error;
    auto part = image->load(1, error);
    ASSERT_TRUE(part) << error;
    ASSERT_EQ(part->sectorCount(), f.disk.sectorCount());
    ASSERT_EQ(part->sectorSize(), g.size);
    for (std::uint32_t s = 1; s <= f.disk.sectorCount(); ++s) {
        // The comparison with both end iterators fails on different lengths too, so a sector that
        // comes back too short or too long is caught.
        const auto want = f.disk.sector(s), got = part->sector(s);
        ASSERT_TRUE(std::equal(want.begin(), want.end(), got.begin(), got.end())) << "sector " << s;
    }
    EXPECT_EQ(atarifs::detectKind(*part), g.kind);
    EXPECT_FALSE(part->changed());
}

// A file added and one deleted through the editor: after save() a fresh
// open reads the change; only blocks of the partition changed, and in
// them only the places of sectors.
TEST_P(AptPartition, AnEditorsChangeIsSavedInPlace) {
    const Geometry& g = GetParam();
    Fixture f(g);
    // Taken after the fixture has filled the unused places, so a save that clears or moves those
    // bytes shows up as a difference.
    const Bytes before = testsupport::readFile(f.path);
    const Bytes payload = testsupport::patternBytes(5000, 9);
    {
        auto image = f.open();
        ASSERT_TRUE(image);
        std::string error;
        auto part = image->load(1, error);
        ASSERT_TRUE(part) << error;
        EXPECT_EQ(part->readOnlyReason(), "");
        atarifs::Status status;
        // The editor works directly on the partition's disk in memory. Its changes need no handing
        // back, which is why changed() turns true before anything is saved.
        auto editor = atarifs::Editor::open(part->disk(), status);
        ASSERT_TRUE(editor) << status.message;
        // 5000 bytes need at least 40 sectors of 128 bytes or 10 of 512, so the change reaches
        // over several sectors in each geometry.
        ASSERT_TRUE(editor->addFile("HELLO.DAT", payload, {}).ok());
        ASSERT_TRUE(editor->addFile("GONE.DAT", Bytes(300, 1), {}).ok());
        ASSERT_TRUE(editor->deleteFile("GONE.DAT").ok());
        EXPECT_TRUE(part->changed());
        ASSERT_TRUE(part->save(error)) << error;
        EXPECT_FALSE(part->changed());
        ASSERT_TRUE(part->save(error)) << error;  // nothing more to write
    }
    const Bytes after = testsupport::readFile(f.path);
    // Besides showing that the file did not grow, equal sizes keep the byte-by-byte loop below
    // within both buffers.
    ASSERT_EQ(after.size(), before.size());
    std::set<std::uint32_t> places;
    for (std::uint32_t s = 1; s <= f.disk.sectorCount(); ++s) {
        // Gives block, offset and stride within the partition. For 128-byte sectors in mode 2,
        // sector 2 is at block 0, offset 1, stride 4: with the partition at block 100 its bytes
        // are at 51201, 51205 and so on to 51709.
        const auto at = aptfixture::spotOf(g.size, g.mode, s);
        // The length is asked for by sector number, as it need not be g.size for every sector.
        for (std::uint32_t k = 0; k < atarifs::sectorBytes(s, g.size); ++k)
            places.insert((f.first.start + at.block) * 512 + at.offset + k * at.stride);
    }
    std::set<std::uint64_t> blocks;
    for (std::size_t i = 0; i < after.size(); ++i) {
        if (after[i] == before[i]) continue;
        ASSERT_TRUE(places.count(static_cast<std::uint32_t>(i))) << "byte " << i << " changed";
        blocks.insert(i / 512);
    }
    EXPECT_FALSE(blocks.empty());
    // Counts the blocks whose content differs. For the SpartaDOS row with 3000 blocks, the limit
    // is fewer than 750.
    EXPECT_LT(blocks.size(), f.first.blocks / 4u);

    auto image = f.open(false);
    std::string error;
    auto part = image->load(1, error);
    ASSERT_TRUE(part) << error;
    const atarifs::Volume volume = atarifs::readVolume(*part);
    EXPECT_EQ(volume.kind(), g.kind);
    EXPECT_TRUE(volume.problems().empty());
    // The loop starts at node 1, so 0 is free to mean that the file was not found.
    std::size_t found = 0;
    for (std::size_t i = 1; i < volume.nodes().size(); ++i) {
        EXPECT_NE(volume.node(i).name, "GONE.DAT");
        if (volume.node(i).name == "HELLO.DAT") found = i;
    }
    ASSERT_NE(found, 0u);
    EXPECT_EQ(volume.readFile(found).bytes, payload);
}

INSTANTIATE_TEST_SUITE_P(Geometries, AptPartition, testing::ValuesIn(kGeometries),
                         [](const testing::TestParamInfo<Geometry>& info) {
                             std::string name;
                             // Test names may hold only letters and digits here, so "MYDOS,
                             // 256-byte sectors, mode 0" becomes "MYDOS256bytesectorsmode0". What
                             // is left must differ between rows, as duplicate names are rejected.
                             // The cast keeps isalnum() defined for negative char values.
                             for (const char* c = info.param.what; *c; ++c)
                                 if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                             return name;
                         });

// Partitions that are only read, or not disks at all.
TEST(AptPartitions, ReadOnlyAndUnusablePartitions) {
    struct Case {
        const char* what;
        std::function<void(Entry&)> set;
        const char* loadError;  ///< nullptr: it loads
        const char* readOnly;   ///< the reason save() refuses
    };
    // The altered entry is partition 2, normally blocks 400 to 599. Starting it at 120 puts it
    // inside partition 1, which covers 100 to 299.
    const std::vector<Case> cases = {
        {"write-protected", [](Entry& e) { e.details[0] = 0x80; }, nullptr, "write-protected"},
        {"a floppy drawer", [](Entry& e) { e.type = 0x02; }, "no Atari disk (floppy drawer)", ""},
        {"too many sectors", [](Entry& e) { e.blocks = 70000; }, "more than a file system", ""},
        {"sharing blocks", [](Entry& e) { e.start = 120; }, nullptr, "shares blocks"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        aptfixture::Layout layout;
        // Room for the case of 70000 blocks from block 400, which ends at 70400. On a smaller disk
        // the table would leave the entry out, and load() would fail for another reason.
        layout.diskBlocks = 80000;
        layout.mappings.resize(15);
        Entry a = aptfixture::partition(100, 512, 0, 200, 1);
        Entry b = aptfixture::partition(400, 512, 0, 200, 2);
        // Must come before the list is filled, which copies the entry.
        c.set(b);
        layout.list = {a, b};
        aptfixture::writeImage(dir / "d.img", layout);
        std::string error, note;
        // Opened for writing, so a refusal later on comes from the partition and not from how the
        // image was opened.
        auto image =
            diskimage::AptImage::open((dir / "d.img").string(), {.writable = true}, error, note);
        ASSERT_TRUE(image) << error;
        auto part = image->load(2, error);
        if (c.loadError) {
            EXPECT_FALSE(part);
            EXPECT_NE(error.find(c.loadError), std::string::npos) << error;
            continue;
        }
        ASSERT_TRUE(part) << error;
        EXPECT_NE(part->readOnlyReason().find(c.readOnly), std::string::npos);
        const Bytes before = testsupport::readFile(dir / "d.img");
        // Flipping all bits changes the byte whatever it held, so save() has something to write.
        // The change in memory is allowed; the refusal comes at save(), and the file must stay as
        // it was.
        part->disk().writableSector(10)[0] ^= 0xFF;
        EXPECT_FALSE(part->save(error));
        EXPECT_NE(error.find(c.readOnly), std::string::npos) << error;
        EXPECT_EQ(testsupport::readFile(dir / "d.img"), before);
    }
    TempDir dir;
    aptfixture::Layout layout;
    layout.mappings.resize(15);
    layout.list = {aptfixture::partition(100, 512, 0, 20, 1)};
    aptfixture::writeImage(dir / "d.img", layout);
    std::string error, note;
    auto image = diskimage::AptImage::open((dir / "d.img").string(), {}, error, note);
    ASSERT_TRUE(image);
    // Partitions are counted from 1, so 0 fails just as a number past the last does.
    EXPECT_FALSE(image->load(0, error));
    EXPECT_FALSE(image->load(2, error));
    EXPECT_EQ(error, "no partition 2 (the disk has 1)");
    auto part = image->load(1, error);
    ASSERT_TRUE(part);
    EXPECT_EQ(part->readOnlyReason(), "the image is open for reading only");
}

TEST(AptPartitions, TellsAptFilesByTheirFirstBlock) {
    TempDir dir;
    aptfixture::Layout layout;
    layout.mappings.resize(15);
    layout.list = {aptfixture::partition(100, 512, 0, 20, 1)};
    aptfixture::writeImage(dir / "a.dat", layout);
    layout.mbr = true;
    layout.tableBlock = 2;
    aptfixture::writeImage(dir / "b.dat", layout);
    // Four blocks of zeros have neither the signature nor an MBR. The short file has less than one
    // block and none.dat does not exist; both must give a plain false.
    testsupport::writeFile(dir / "c.dat", Bytes(2048, 0));
    testsupport::writeFile(dir / "short.dat", Bytes(300, 0));
    EXPECT_TRUE(diskimage::AptImage::isApt((dir / "a.dat").string()));
    EXPECT_TRUE(diskimage::AptImage::isApt((dir / "b.dat").string()));
    EXPECT_FALSE(diskimage::AptImage::isApt((dir / "c.dat").string()));
    EXPECT_FALSE(diskimage::AptImage::isApt((dir / "short.dat").string()));
    EXPECT_FALSE(diskimage::AptImage::isApt((dir / "none.dat").string()));
}

}  // namespace

namespace {

// The other fields keep their defaults, with which a partition opens for reading only.
diskimage::DiskRequest request(const fs::path& path, unsigned partition = 0) {
    diskimage::DiskRequest r;
    r.path = path.string();
    r.partition = partition;
    return r;
}

// What a listing shows of each partition, and the one open for a floppy
// image or a partition.
TEST(AptPartitions, SummariesAndOpeningByNumber) {
    Fixture f(kGeometries[0]);
    {
        // A third partition, a floppy drawer, over the spare blocks.
        Bytes bytes = testsupport::readFile(f.path);
        const Entry drawer = [] {
            Entry e = aptfixture::partition(2, 512, 0, 50, 0x33);
            e.type = 0x02;
            return e;
        }();
        const auto slot = drawer.bytes();
        // Slots are 16 bytes: the header, 15 drive slots and 2 list entries fill slots 0 to 17, so
        // the new entry goes into slot 18 at byte 288.
        std::copy(slot.begin(), slot.end(), bytes.begin() + 18 * 16);
        // The header's slot count, raised from 18; without this the new entry would lie past the
        // end of the table and not be read.
        bytes[5] = 19;
        testsupport::writeFile(f.path, bytes);
    }
    auto image = f.open(false);
    ASSERT_TRUE(image);
    ASSERT_EQ(image->table().partitions.size(), 3u);
    const auto sparta = image->summarize(1);
    EXPECT_EQ(sparta.fileSystem, "SpartaDOS");
    EXPECT_TRUE(sparta.hasFileSystem);
    atarifs::Status status;
    // The expected free space comes from the disk the fixture formatted, not from the image, so it
    // also checks that the partition was read correctly.
    const auto editor = atarifs::Editor::open(f.disk, status);
    ASSERT_TRUE(editor);
    EXPECT_EQ(sparta.freeBytes, static_cast<std::uint64_t>(editor->freeSectors()) * 512);
    // Partition 2 holds just pattern bytes; a disk without a known file system is summarised as
    // such and is no error.
    const auto noise = image->summarize(2);
    EXPECT_EQ(noise.fileSystem, "none");
    EXPECT_FALSE(noise.hasFileSystem);
    EXPECT_EQ(image->summarize(3).fileSystem, "not a disk");

    std::string error, note;
    auto part = diskimage::openDisk(request(f.path, 1), error, note);
    ASSERT_TRUE(part) << error;
    EXPECT_EQ(part->sectorCount(), 3000u);
    EXPECT_EQ(part->readOnlyReason(), "the image is open for reading only");
    EXPECT_FALSE(diskimage::openDisk(request(f.path, 4), error, note));
    EXPECT_EQ(error, "no partition 4 (the disk has 3)");
    // Partition 0 is a floppy image, which this is not.
    EXPECT_FALSE(diskimage::openDisk(request(f.path), error, note));

    const fs::path atr = f.dir / "floppy.atr";
    const atarifs::Disk floppy = aptfixture::formatted('S', 'D');
    testsupport::writeFile(atr, floppy.atrBytes());
    auto store = diskimage::openDisk(request(atr), error, note);
    ASSERT_TRUE(store) << error;
    EXPECT_EQ(store->sectorCount(), 720u);
    EXPECT_EQ(store->readOnlyReason(), "");
    // The reverse mix-up: a floppy image has no partitions, so asking for one must fail.
    EXPECT_FALSE(diskimage::openDisk(request(atr, 1), error, note));
}

}  // namespace
