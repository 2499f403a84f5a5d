// unpak on partitioned hard-disk images (APT), run as a process: the
// partition listing, every command on a chosen partition (-P N) with the
// other partitions left byte for byte, the refusals, and a change killed
// at random moments that the next open rolls back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <random>
#include <sstream>
#include <thread>

#include "../diskimage/apt_disks.h"
#include "../diskimage/apt_fixture.h"
#include "diskimage/apt_image.h"
#include "filesystems/volume.h"
#include "filesystems/writer.h"
#include "test_support.h"
#include "unpak_run.h"

namespace {

namespace fs = std::filesystem;
using aptfixture::Entry;
using aptfixture::formatted;
using testsupport::Bytes;
using testsupport::TempDir;
using unpaktest::startUnpak;
using unpaktest::unpak;


/// A disk of five partitions: SpartaDOS on 512-byte sectors, MYDOS on
/// 256-byte sectors two to a block, DOS 2 on 128-byte sectors one to a
/// block, a floppy drawer, and one of zero bytes that holds no file
/// system; D1: and D3: mapped.
struct HardDisk {
    TempDir dir;
    fs::path path = dir / "disk.img";
    std::vector<Entry> parts;

    HardDisk() {
        const atarifs::Disk sparta = formatted(0, 'S', 4000, 512);
        const atarifs::Disk mydos = formatted('Q', 'M');
        const atarifs::Disk dos2 = formatted('S', 'D');
        Entry a = aptfixture::partition(64, 512, 0, sparta.sectorCount(), 1, "SPARTA512");
        Entry b =
            aptfixture::partition(a.start + a.blocks + 1, 256, 3, mydos.sectorCount(), 2, "MYDOS");
        Entry c =
            aptfixture::partition(b.start + b.blocks + 1, 128, 0, dos2.sectorCount(), 3, "DOS2");
        Entry d = aptfixture::partition(c.start + c.blocks + 1, 256, 0, 720 * 4, 4);
        d.type = 0x02;
        Entry e = aptfixture::partition(d.start + d.blocks + 1, 512, 0, 100, 5, "EMPTY");
        parts = {a, b, c, d, e};
        aptfixture::Layout layout;
        layout.diskBlocks = e.start + e.blocks + 16;
        layout.mappings.resize(15);
        layout.mappings[0] = a;
        layout.mappings[2] = c;
        layout.list = parts;
        aptfixture::writeImage(path, layout);
        aptfixture::putDisk(path, a, 512, 0, sparta);
        aptfixture::putDisk(path, b, 256, 3, mydos);
        aptfixture::putDisk(path, c, 128, 0, dos2);
    }

    /// The bytes of partition n (from 1) as the file holds them.
    Bytes blocksOf(std::size_t n) const {
        const Bytes all = testsupport::readFile(path);
        const Entry& e = parts.at(n - 1);
        return Bytes(all.begin() + e.start * 512, all.begin() + (e.start + e.blocks) * 512);
    }
    /// The table and every partition but `n`.
    Bytes allBut(std::size_t n) const {
        Bytes all = testsupport::readFile(path);
        const Entry& e = parts.at(n - 1);
        all.erase(all.begin() + e.start * 512, all.begin() + (e.start + e.blocks) * 512);
        return all;
    }
};

testsupport::RunResult run(const HardDisk& disk, std::vector<std::string> args) {
    return unpak(args, disk.dir.path());
}

TEST(UnpakApt, ListsThePartitions) {
    HardDisk disk;
    const auto r = run(disk, {"disk.img"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string& out = r.out;
    EXPECT_NE(out.find("disk.img: APT partitioned hard disk, 5 partitions"), std::string::npos)
        << out;
    struct Row {
        const char* number;
        std::vector<const char*> words;
    };
    const Row rows[] = {
        {"1", {"D1:", "Atari DOS", "512", "4000", "SPARTA512", "SpartaDOS", "bytes free"}},
        {"2", {"-", "Atari DOS", "256", "1440", "MYDOS", "MYDOS", "bytes free"}},
        {"3", {"D3:", "Atari DOS", "128", "720", "DOS2", "DOS 2", "bytes free"}},
        {"4", {"-", "floppy drawer", "256", "2880", "-", "not a disk", "-"}},
        {"5", {"-", "Atari DOS", "512", "100", "EMPTY", "none", "-"}},
    };
    std::map<std::string, std::string> lineOf;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string first;
        words >> first;
        lineOf[first] = line;
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string("partition ") + row.number);
        ASSERT_TRUE(lineOf.count(row.number)) << out;
        const std::string& line = lineOf[row.number];
        std::size_t at = line.find(row.number) + 1;
        for (const char* word : row.words) {
            const std::size_t found = line.find(word, at);
            EXPECT_NE(found, std::string::npos) << line << " lacks " << word;
            if (found != std::string::npos) at = found + std::strlen(word);
        }
    }
    // The free space of a clean file system: what the partition says.
    std::string error, note;
    auto image = diskimage::AptImage::open(disk.path.string(), {}, error, note);
    ASSERT_TRUE(image);
    const auto sparta = image->summarize(1);
    EXPECT_NE(out.find(std::to_string(sparta.freeBytes) + " bytes free"), std::string::npos) << out;
}

// Every command on a partition: it sees and changes that partition's file
// system, and no byte of the table or of another partition moves.
TEST(UnpakApt, EveryCommandWorksOnTheChosenPartition) {
    HardDisk disk;
    testsupport::writeFile(disk.dir / "hello.txt", testsupport::patternBytes(3000, 4));
    testsupport::writeText(disk.dir / "note.txt", "a note\n");
    struct Step {
        std::vector<std::string> args;
        std::size_t partition;
        const char* out;  ///< a piece of standard output
    };
    const std::vector<Step> steps = {
        {{"-P", "1", "-a", "disk.img", "hello.txt", "note.txt"}, 1, "HELLO.TXT"},
        {{"--partition", "1", "disk.img"}, 1, "HELLO.TXT"},
        {{"-P", "1", "-m", "disk.img", "GAMES"}, 1, "GAMES"},
        {{"-P", "1", "-r", "disk.img", "NOTE.TXT", "README.TXT"}, 1, "README.TXT"},
        {{"-P", "1", "-d", "disk.img", "README.TXT"}, 1, "README.TXT"},
        {{"-P", "1", "-c", "disk.img"}, 1, "no problems found"},
        {{"--partition=1", "--fix", "disk.img"}, 1, ""},
        {{"-P", "2", "-a", "disk.img", "hello.txt"}, 2, "HELLO.TXT"},
        {{"-P", "2", "-m", "disk.img", "SUB"}, 2, "SUB"},
        {{"-P", "3", "-a", "disk.img", "note.txt"}, 3, "NOTE.TXT"},
        {{"-P", "3", "-c", "disk.img"}, 3, "DOS 2"},
    };
    for (const Step& step : steps) {
        std::string shown;
        for (const std::string& a : step.args) shown += a + " ";
        SCOPED_TRACE(shown);
        const Bytes others = disk.allBut(step.partition);
        const auto r = run(disk, step.args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.out.find(step.out), std::string::npos) << r.out;
        EXPECT_TRUE(disk.allBut(step.partition) == others);
        EXPECT_FALSE(fs::exists(disk.dir / "disk.img-journal"));
    }
    const auto printed = run(disk, {"-P", "1", "-p", "disk.img", "HELLO.TXT"});
    EXPECT_EQ(printed.exitCode, 0) << printed.err;
    EXPECT_EQ(Bytes(printed.out.begin(), printed.out.end()), testsupport::patternBytes(3000, 4));
    const auto extracted = run(disk, {"-P", "2", "-x", "disk.img", "out"});
    EXPECT_EQ(extracted.exitCode, 0) << extracted.err;
    EXPECT_EQ(testsupport::readFile(disk.dir / "out/HELLO.TXT"),
              testsupport::patternBytes(3000, 4));
    EXPECT_TRUE(fs::is_directory(disk.dir / "out/SUB"));
    const auto listed = run(disk, {"-P", "3", "disk.img"});
    EXPECT_NE(listed.out.find("NOTE.TXT"), std::string::npos);
    EXPECT_EQ(listed.out.find("HELLO.TXT"), std::string::npos);
}

// What is refused, said, and leaves the image as it was.
TEST(UnpakApt, Refusals) {
    HardDisk disk;
    atarifs::Disk floppy = formatted('S', 'D');
    testsupport::writeFile(disk.dir / "floppy.atr", floppy.atrBytes());
    testsupport::writeFile(disk.dir / "raw.img", Bytes(1000, 0x11));
    testsupport::writeText(disk.dir / "x.txt", "x");
    struct Case {
        std::vector<std::string> args;
        const char* error;
    };
    const std::vector<Case> cases = {
        {{"-P", "9", "disk.img"}, "no partition 9 (the disk has 5)"},
        {{"-P", "4", "-x", "disk.img"}, "no Atari disk (floppy drawer)"},
        {{"-P", "5", "disk.img"}, "no DOS 2, MYDOS or SpartaDOS file system found"},
        {{"-x", "disk.img"}, "a partitioned hard disk (APT): choose a partition with -P N"},
        {{"-a", "disk.img", "x.txt"}, "choose a partition with -P N"},
        {{"-P", "1", "floppy.atr"}, "not a partitioned hard disk (APT)"},
        {{"raw.img"}, "raw.img: not a disk image of a known format"},
        {{"-P", "0", "disk.img"}, "-P needs a partition number from 1"},
        {{"-P", "x", "disk.img"}, "-P needs a partition number from 1"},
        {{"disk.img", "-P"}, "-P needs a partition number from 1"},
        {{"-P", "1", "-n", "disk.img", "S", "D"}, "-P belongs to"},
    };
    const Bytes before = testsupport::readFile(disk.path);
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& a : c.args) shown += a + " ";
        SCOPED_TRACE(shown);
        const auto r = run(disk, c.args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
        EXPECT_TRUE(testsupport::readFile(disk.path) == before);
    }
}

// A table whose chain loops is listed as far as it goes, the loop said,
// and the listing ends with 1: it may lack partitions.
TEST(UnpakApt, AHostileTableIsListedAsFarAsItGoes) {
    HardDisk disk;
    {
        // Block 0 goes on to block 2, block 2 to block 3, and block 3 back
        // to block 2; blocks 2 and 3 hold a header and no entry.
        Bytes bytes = testsupport::readFile(disk.path);
        bytes[8] = 2;
        for (const std::size_t lba : {2u, 3u}) {
            std::uint8_t* h = bytes.data() + lba * 512;
            std::copy_n(bytes.begin(), 16, h);
            h[5] = 1;                  // the header alone
            h[7] = 0;                  // the previous header's slot
            h[8] = lba == 2 ? 3 : 2;   // next
            h[12] = lba == 2 ? 0 : 2;  // previous
        }
        testsupport::writeFile(disk.path, bytes);
    }
    const auto r = run(disk, {"disk.img"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("5 partitions"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("partition table: LBA 3: the table's chain loops back to LBA 2"),
              std::string::npos)
        << r.err;
}

TEST(UnpakApt, AWriteProtectedPartitionIsNotChanged) {
    HardDisk disk;
    {
        Bytes bytes = testsupport::readFile(disk.path);
        bytes[16 + 12] |= 0x80;       // D1:'s copy
        bytes[16 * 16 + 12] |= 0x80;  // the first list entry
        testsupport::writeFile(disk.path, bytes);
    }
    testsupport::writeText(disk.dir / "x.txt", "x");
    const Bytes before = testsupport::readFile(disk.path);
    const auto r = run(disk, {"-P", "1", "-a", "disk.img", "x.txt"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("write-protected"), std::string::npos) << r.err;
    EXPECT_TRUE(testsupport::readFile(disk.path) == before);
    EXPECT_EQ(run(disk, {"-P", "1", "disk.img"}).exitCode, 0);
}

/// Partition `n`'s sectors as the library reads them after an open (which
/// rolls a journal back).
struct Seen {
    std::string note;
    Bytes partition;
    Bytes others;
    atarifs::Kind kind = atarifs::Kind::kUnknown;
    bool clean = false;
    std::vector<std::string> names;
};

// unpak killed at random moments of a change of partition 1: after the
// next open each partition is as before or as after the change, never a
// mix, and the other partitions never move.
TEST(UnpakApt, AKillDuringAChangeIsRolledBackOnTheNextOpen) {
    HardDisk disk;
    std::vector<std::string> args = {"-P", "1", "-a", "disk.img"};
    for (int i = 0; i < 40; ++i) {
        const std::string name = "f" + std::to_string(i) + ".bin";
        testsupport::writeFile(disk.dir / name, testsupport::patternBytes(20000 + 97 * i, i));
        args.push_back(name);
    }
    const Bytes original = testsupport::readFile(disk.path);
    const Bytes before = disk.blocksOf(1);
    const Bytes others = disk.allBut(1);
    // How long a whole change takes, for the moments to kill it at.
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(run(disk, args).exitCode, 0);
    const auto whole = std::chrono::steady_clock::now() - t0;
    const auto microseconds = std::chrono::duration_cast<std::chrono::microseconds>(whole).count();

    std::mt19937 random(2027);
    int sawBefore = 0, sawAfter = 0, rolledBack = 0;
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        testsupport::writeFile(disk.path, original);
        const pid_t pid = startUnpak(args, disk.dir.path());
        ASSERT_GT(pid, 0);
        std::this_thread::sleep_for(std::chrono::microseconds(
            std::uniform_int_distribution<long>(0, microseconds * 11 / 10)(random)));
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);

        // The next run of unpak opens the image, and rolls back what it
        // finds of an unfinished change, saying so.
        const bool journal = fs::exists(disk.dir / "disk.img-journal");
        const auto check = run(disk, {"-P", "1", "-c", "disk.img"});
        EXPECT_EQ(check.exitCode, 0) << check.err;
        const bool said = check.err.find(
                              "an unfinished change was rolled back from "
                              "disk.img-journal") != std::string::npos;
        EXPECT_TRUE(journal || !said) << check.err;
        if (said) ++rolledBack;
        EXPECT_FALSE(fs::exists(disk.dir / "disk.img-journal"));
        std::string error, note;
        auto image = diskimage::AptImage::open(disk.path.string(), {}, error, note);
        ASSERT_TRUE(image) << error;
        EXPECT_EQ(note, "");
        EXPECT_TRUE(disk.allBut(1) == others);
        if (disk.blocksOf(1) == before) {
            ++sawBefore;
            continue;
        }
        // Not before: then wholly after, every file there and the disk clean.
        ++sawAfter;
        auto part = image->load(1, error);
        ASSERT_TRUE(part) << error;
        const atarifs::Volume volume = atarifs::readVolume(*part);
        EXPECT_TRUE(volume.problems().empty());
        std::size_t files = 0;
        for (std::size_t i = 1; i < volume.nodes().size(); ++i) {
            const atarifs::Node& node = volume.node(i);
            const std::string n = node.name;
            const int k = std::stoi(n.substr(1, n.find('.') - 1));
            EXPECT_EQ(volume.readFile(i).bytes, testsupport::patternBytes(20000 + 97 * k, k)) << n;
            ++files;
        }
        EXPECT_EQ(files, 40u);
    }
    // Both ends were seen, and some kills fell inside the writes.
    EXPECT_GT(sawBefore, 0);
    EXPECT_GT(sawAfter, 0);
    std::cout << "before " << sawBefore << ", after " << sawAfter << ", rolled back " << rolledBack
              << "\n";
}

}  // namespace
