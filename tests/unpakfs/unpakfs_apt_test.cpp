// unpakfs on partitioned hard-disk images (APT): a sparse 4 GB disk
// mounted whole (a folder per partition) and written through with the
// daemon's memory bounded by its partitions, not by the disk; one
// partition mounted alone; what is refused.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <thread>

#include "../diskimage/apt_disks.h"
#include "../diskimage/apt_fixture.h"
#include "diskimage/apt_image.h"
#include "filesystems/volume.h"
#include "filesystems/writer.h"
#include "mount_harness.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using aptfixture::Entry;
using aptfixture::formatted;
using mountharness::fuseAvailable;
using mountharness::Mount;
using testsupport::Bytes;
using testsupport::TempDir;

#define SKIP_WITHOUT_FUSE()                                  \
    if (!fuseAvailable())                                    \
    GTEST_SKIP() << "no usable /dev/fuse: mounts cannot be " \
                    "made here, the mount tests are skipped"

/// A sparse 4 GB disk: a 32 MB SpartaDOS partition (65,535 sectors of 512
/// bytes), a MYDOS one of 256-byte sectors, a floppy drawer that is no
/// disk; the first two a little way into the disk, the third near its end.
struct BigDisk {
    TempDir dir;
    fs::path path = dir / "big.img";
    std::vector<Entry> parts;

    explicit BigDisk(std::uint8_t mydosDetails = 0) {
        const atarifs::Disk sparta = formatted(0, 'S', 65535, 512);
        const atarifs::Disk mydos = formatted('Q', 'M');
        Entry a = aptfixture::partition(2048, 512, 0, 65535, 1, "SPARTA512");
        Entry b = aptfixture::partition(8000000, 256, 3, mydos.sectorCount(), 2, "MY/DOS");
        b.details[0] = mydosDetails;
        Entry c = aptfixture::partition(8300000, 256, 0, 720, 3, "DRAWER");
        c.type = 0x02;
        parts = {a, b, c};
        aptfixture::Layout layout;
        layout.diskBlocks = 8u * 1024 * 1024;  // 4 GB
        layout.mbr = true;
        layout.tableBlock = 1;
        layout.mappings.resize(15);
        layout.mappings[0] = a;
        layout.mappings[1] = b;
        layout.list = parts;
        aptfixture::writeImage(path, layout);
        aptfixture::putDisk(path, a, 512, 0, sparta);
        aptfixture::putDisk(path, b, 256, 3, mydos);
    }

    /// Partition n's volume, read through the library.
    atarifs::Volume volume(unsigned n, std::unique_ptr<diskimage::AptImage>& image,
                           std::unique_ptr<diskimage::PartitionDisk>& part) const {
        std::string error, note;
        image = diskimage::AptImage::open(path.string(), {}, error, note);
        EXPECT_TRUE(image) << error;
        if (!image) return {};
        part = image->load(n, error);
        EXPECT_TRUE(part) << error;
        return part ? atarifs::readVolume(*part) : atarifs::Volume();
    }
};

/// The daemon's peak resident memory, in KB, from /proc/PID/status.
long peakKb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    long value = -1;
    while (status >> key) {
        if (key == "VmHWM:") {
            status >> value;
            return value;
        }
        status.ignore(1 << 12, '\n');
    }
    return value;
}

std::map<std::string, Bytes> filesOf(const atarifs::Volume& v) {
    std::map<std::string, Bytes> files;
    for (std::size_t i = 1; i < v.nodes().size(); ++i)
        if (!v.node(i).directory) files[v.path(i)] = v.readFile(i).bytes;
    return files;
}

TEST(UnpakfsApt, ASparse4GbDiskMountsAFolderPerPartitionWithBoundedMemory) {
    SKIP_WITHOUT_FUSE();
    BigDisk disk;
    const Bytes big = testsupport::patternBytes(3u << 20, 1);
    {
        Mount mount(disk.path, disk.dir / "mnt");
        ASSERT_TRUE(mount.mounted()) << mount.log();
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(mount.point()))
            names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"1-SPARTA512", "2-MY_DOS"}));
        EXPECT_NE(mount.log().find("partition 3"), std::string::npos) << mount.log();

        fs::create_directory(mount / "1-SPARTA512/GAMES");
        testsupport::writeFile(mount / "1-SPARTA512/GAMES/BIG.DAT", big);
        testsupport::writeFile(mount / "2-MY_DOS/SMALL.DAT", Bytes(1000, 7));
        EXPECT_EQ(testsupport::readFile(mount / "1-SPARTA512/GAMES/BIG.DAT"), big);
        // Nothing moves between partitions, nothing is made beside them.
        std::error_code ec;
        fs::rename(mount / "2-MY_DOS/SMALL.DAT", mount / "1-SPARTA512/SMALL.DAT", ec);
        EXPECT_EQ(ec.value(), EXDEV);
        fs::create_directory(mount / "NEW", ec);
        EXPECT_TRUE(ec);
        const long peak = peakKb(mount.pid());
        ASSERT_GT(peak, 0);
        // The 32 MB partition in memory, and far from the 4 GB disk.
        const long bound = testsupport::kAddressSanitizer ? 400 * 1024 : 64 * 1024;
        EXPECT_LT(peak, bound) << "peak " << peak << " KB";
        EXPECT_EQ(mount.unmount(), 0) << mount.log();
    }
    std::unique_ptr<diskimage::AptImage> image;
    std::unique_ptr<diskimage::PartitionDisk> part;
    const atarifs::Volume sparta = disk.volume(1, image, part);
    EXPECT_TRUE(sparta.problems().empty());
    EXPECT_EQ(filesOf(sparta), (std::map<std::string, Bytes>{{"GAMES/BIG.DAT", big}}));
    const atarifs::Volume mydos = disk.volume(2, image, part);
    EXPECT_TRUE(mydos.problems().empty());
    EXPECT_EQ(filesOf(mydos), (std::map<std::string, Bytes>{{"SMALL.DAT", Bytes(1000, 7)}}));
    EXPECT_FALSE(fs::exists(disk.dir / "big.img-journal"));
    // Still sparse: only the blocks written take room on the host.
    struct stat st;
    ASSERT_EQ(::stat(disk.path.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 4ll << 30);
    EXPECT_LT(st.st_blocks * 512, 64ll << 20);
}

TEST(UnpakfsApt, OnePartitionMountedAlone) {
    SKIP_WITHOUT_FUSE();
    BigDisk disk;
    {
        Mount mount(disk.path, disk.dir / "mnt", {"-o", "partition=2"});
        ASSERT_TRUE(mount.mounted()) << mount.log();
        testsupport::writeFile(mount / "ALONE.DAT", Bytes(700, 3));
        EXPECT_FALSE(fs::exists(mount / "1-SPARTA512"));
        EXPECT_EQ(mount.unmount(), 0) << mount.log();
    }
    std::unique_ptr<diskimage::AptImage> image;
    std::unique_ptr<diskimage::PartitionDisk> part;
    EXPECT_EQ(filesOf(disk.volume(2, image, part)),
              (std::map<std::string, Bytes>{{"ALONE.DAT", Bytes(700, 3)}}));
    EXPECT_TRUE(filesOf(disk.volume(1, image, part)).empty());
}

TEST(UnpakfsApt, AWriteProtectedPartitionIsMountedReadOnly) {
    SKIP_WITHOUT_FUSE();
    BigDisk disk(0x80);
    Mount mount(disk.path, disk.dir / "mnt");
    ASSERT_TRUE(mount.mounted()) << mount.log();
    std::ofstream out(mount / "2-MY_DOS/NO.DAT");
    out << "x";
    out.close();
    EXPECT_TRUE(out.fail() || !fs::exists(mount / "2-MY_DOS/NO.DAT"));
    EXPECT_NE(mount.log().find("write-protected"), std::string::npos) << mount.log();
    testsupport::writeFile(mount / "1-SPARTA512/YES.DAT", Bytes(10, 1));
    EXPECT_EQ(mount.unmount(), 0) << mount.log();
    std::unique_ptr<diskimage::AptImage> image;
    std::unique_ptr<diskimage::PartitionDisk> part;
    EXPECT_TRUE(filesOf(disk.volume(2, image, part)).empty());
    EXPECT_EQ(filesOf(disk.volume(1, image, part)).size(), 1u);
}

// The daemon killed at random moments while it writes a partition back:
// the next open rolls back what it finds, and each partition's file system
// is then whole (as one write-back or another left it), the other
// partition as it was.
TEST(UnpakfsApt, ADaemonKilledWhileWritingBackLeavesEachPartitionWhole) {
    SKIP_WITHOUT_FUSE();
    BigDisk disk;
    std::unique_ptr<diskimage::AptImage> image;
    std::unique_ptr<diskimage::PartitionDisk> part;
    const auto mydos = filesOf(disk.volume(2, image, part));
    std::mt19937 random(7);
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Mount mount(disk.path, disk.dir / "mnt", {"-o", "partition=1"});
        ASSERT_TRUE(mount.mounted()) << mount.log();
        for (int k = 0; k < 6; ++k)
            testsupport::writeFile(mount / ("R" + std::to_string(round) + "F" + std::to_string(k)),
                                   testsupport::patternBytes(200000, round * 10 + k));
        // The write-back comes half a second after the first change.
        std::this_thread::sleep_for(
            std::chrono::milliseconds(std::uniform_int_distribution<int>(300, 900)(random)));
        mount.kill();
        const atarifs::Volume sparta = disk.volume(1, image, part);
        EXPECT_NE(sparta.kind(), atarifs::Kind::kUnknown);
        EXPECT_TRUE(sparta.problems().empty());
        // A file is there with all its bytes, or made and not yet written
        // (its bytes go on the disk when it is closed).
        for (const auto& [name, bytes] : filesOf(sparta)) {
            const int r = std::stoi(name.substr(1)), k = std::stoi(name.substr(name.find('F') + 1));
            if (!bytes.empty()) {
                EXPECT_EQ(bytes, testsupport::patternBytes(200000, r * 10 + k)) << name;
            }
        }
        EXPECT_EQ(filesOf(disk.volume(2, image, part)), mydos);
        EXPECT_FALSE(fs::exists(disk.dir / "big.img-journal"));
    }
}

TEST(UnpakfsApt, Refusals) {
    BigDisk disk;
    atarifs::Disk floppy = formatted('S', 'D');
    testsupport::writeFile(disk.dir / "floppy.atr", floppy.atrBytes());
    struct Case {
        std::vector<std::string> args;
        const char* error;
    };
    const std::vector<Case> cases = {
        {{disk.path.string(), (disk.dir / "m").string(), "-o", "partition=9"},
         "no partition 9 (the disk has 3)"},
        {{disk.path.string(), (disk.dir / "m").string(), "-o", "partition=3"},
         "no Atari disk (floppy drawer)"},
        {{(disk.dir / "floppy.atr").string(), (disk.dir / "m").string(), "-o", "partition=1"},
         "not a partitioned hard disk (APT)"},
        {{disk.path.string(), (disk.dir / "m").string(), "-o", "partition=x"},
         "partition= needs a partition number from 1"},
    };
    fs::create_directory(disk.dir / "m");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[3]);
        const auto r = testsupport::run(PROGRAM_PATH, c.args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    }
}

}  // namespace
