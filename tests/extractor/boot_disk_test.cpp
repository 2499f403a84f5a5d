// Boot disks made of binary-load files, booted on the test CPU from their
// sectors: the memory the file leaves and where the loader jumps.
#include "boot_disk.h"

#include <gtest/gtest.h>

#include <array>

#include "binary_load.h"
#include "fixtures.h"
#include "loader_run.h"

namespace {

using fixtures::Bytes;
using loaderrun::append;
using loaderrun::kInitad;
using loaderrun::kRunad;
using loaderrun::segment;
using loaderrun::word;
using testsupport::patternBytes;
using unboxkit::ImageContainer;

// An INIT routine that counts its calls: INC $3100 / RTS.
constexpr std::uint16_t kInitRoutine = 0x3000;
constexpr std::uint16_t kInitCount = 0x3100;
const Bytes kInitCode = {0xEE, 0x00, 0x31, 0x60};

Bytes initSegments() {
    return append(segment(kInitRoutine, kInitCode), segment(kInitad, word(kInitRoutine)));
}

/// A file of exactly `size` bytes: 30,000-byte segments at $4000, the last
/// one at $C000 taking what remains.
Bytes fileOfSize(std::size_t size) {
    return loaderrun::binaryLoadOfSize(size, 30'000, 0x4000, 0xC000);
}

/// What memory a correct load leaves: every segment's bytes, later ones over
/// earlier ones. INITAD is left out: the loader resets it before each segment.
std::map<std::uint16_t, std::uint8_t> loadedMemory(const Bytes& file,
                                                   const std::vector<unboxkit::Segment>& segments) {
    std::map<std::uint16_t, std::uint8_t> memory;
    for (const auto& s : segments)
        for (std::size_t i = 0; i < s.length(); ++i)
            memory[static_cast<std::uint16_t>(s.start + i)] = file[s.dataOffset + i];
    memory.erase(kInitad);
    memory.erase(kInitad + 1);
    return memory;
}

struct BootCase {
    const char* name;
    Bytes file;
    ImageContainer container;
    std::uint32_t sectors;  ///< 720 or 1040
    std::uint16_t jumpTarget;
    std::uint8_t initCalls;
};

std::vector<BootCase> bootCases() {
    Bytes manySegments = append(initSegments(), segment(0x4000, patternBytes(5000, 2)));
    manySegments = append(manySegments, {0xFF, 0xFF});  // a repeated header
    manySegments = append(manySegments, segment(kInitad, word(kInitRoutine)));
    manySegments = append(manySegments, segment(0x2000, {0x55}));
    manySegments = append(manySegments, segment(kRunad, word(0x5000)));
    manySegments = append({0xFF, 0xFF}, manySegments);

    // Right beside each of the loader's areas.
    Bytes beside = {0xFF, 0xFF};
    beside = append(beside, segment(0x0042, {0x42}));
    beside = append(beside, segment(0x0047, patternBytes(9, 3)));
    beside = append(beside, segment(0x0380, patternBytes(128, 4)));
    beside = append(beside, segment(0x0480, patternBytes(384, 5)));
    beside = append(beside, segment(0x0600, patternBytes(256, 6)));
    beside = append(beside, segment(0x0880, {0x60}));
    beside = append(beside, segment(kRunad, word(0x0880)));

    // Past single density's capacity, with an INIT call after the routine
    // and after each part.
    Bytes enhanced = append({0xFF, 0xFF}, initSegments());
    for (std::uint32_t part = 1; part <= 3; ++part) {
        enhanced = append(enhanced, segment(0x4000, patternBytes(32'000, 10 + part)));
        enhanced = append(enhanced, segment(kInitad, word(kInitRoutine)));
    }
    enhanced = append(enhanced, segment(kRunad, word(0x4000)));

    const auto single = unboxkit::kBootDensities[0].capacity();
    const auto most = unboxkit::kMaxBootFile;
    return {
        {"one segment, no RUNAD", append({0xFF, 0xFF}, segment(0x2000, patternBytes(300, 1))),
         ImageContainer::kAtr, 720, 0x2000, 0},
        {"INITAD segments and a RUNAD", manySegments, ImageContainer::kAtr, 720, 0x5000, 2},
        {"the same as XFD", manySegments, ImageContainer::kXfd, 720, 0x5000, 2},
        {"segments beside the loader's areas", beside, ImageContainer::kAtr, 720, 0x0880, 0},
        {"enhanced density, INITAD after each part", enhanced, ImageContainer::kAtr, 1040, 0x4000,
         4},
        {"enhanced density as XFD", enhanced, ImageContainer::kXfd, 1040, 0x4000, 4},
        {"single density full", fileOfSize(single), ImageContainer::kAtr, 720, 0x4000, 0},
        {"one byte past single density", fileOfSize(single + 1), ImageContainer::kAtr, 1040, 0x4000,
         0},
        {"enhanced density full", fileOfSize(most), ImageContainer::kAtr, 1040, 0x4000, 0},
    };
}

TEST(BootDisk, BootsIntoTheFileFromItsSectors) {
    for (const auto& c : bootCases()) {
        SCOPED_TRACE(c.name);
        auto check = unboxkit::checkBinaryLoad(c.file);
        ASSERT_TRUE(check.ok) << check.problem;
        auto disk = unboxkit::makeBootDisk(c.file, check.segments, c.container);
        ASSERT_TRUE(disk.ok) << disk.problem;
        ASSERT_EQ(disk.density->sectors, c.sectors);

        // The container: the header of a 128-byte disk of that many sectors,
        // or none; the file behind the boot sectors, zeros after it.
        const bool atr = c.container == ImageContainer::kAtr;
        const std::size_t headerSize = atr ? 16 : 0;
        ASSERT_EQ(disk.image.size(), headerSize + c.sectors * 128);
        if (atr) {
            const std::array<std::uint8_t, 16> header = {
                0x96, 0x02, 0x80, static_cast<std::uint8_t>(c.sectors == 720 ? 0x16 : 0x20),
                0x80, 0x00};
            EXPECT_TRUE(std::equal(header.begin(), header.end(), disk.image.begin()));
        }
        const auto fileAt = disk.image.begin() + static_cast<long>(headerSize + 384);
        EXPECT_TRUE(std::equal(c.file.begin(), c.file.end(), fileAt));
        EXPECT_TRUE(std::all_of(fileAt + static_cast<long>(c.file.size()), disk.image.end(),
                                [](std::uint8_t b) { return b == 0; }));

        auto run = loaderrun::boot(atr ? loaderrun::Disk::atr(disk.image)
                                       : loaderrun::Disk::xfd(disk.image));
        ASSERT_EQ(run.outcome, loaderrun::Outcome::kRan);
        EXPECT_EQ(run.jumpTarget, c.jumpTarget);
        EXPECT_EQ(run.cpu.mem[kInitCount], c.initCalls);
        for (const auto& [address, value] : loadedMemory(c.file, check.segments))
            ASSERT_EQ(run.cpu.mem[address], value) << "address " << address;

        // Every sector of the file once, in order, and no further.
        std::vector<std::uint32_t> expected;
        for (std::uint32_t s = 4; s < 4 + (c.file.size() + 127) / 128; ++s) expected.push_back(s);
        EXPECT_EQ(run.sectorsRead, expected);
    }
}

TEST(BootDisk, TheLoaderChangesNothingButItsAreasAndTheFilesMemory) {
    // Memory filled with a pattern before the boot: afterwards only the
    // loader's areas, the OS's disk request block, RUNAD/INITAD, the stack and
    // the loaded segments may differ from it.
    const BootCase c = bootCases()[1];
    auto check = unboxkit::checkBinaryLoad(c.file);
    auto disk = unboxkit::makeBootDisk(c.file, check.segments, ImageContainer::kAtr);
    ASSERT_TRUE(disk.ok);
    loaderrun::BootOptions options;
    options.fill = 0x5A;
    auto run = loaderrun::boot(loaderrun::Disk::atr(disk.image), options);
    ASSERT_EQ(run.outcome, loaderrun::Outcome::kRan);

    auto allowed = [&](std::uint32_t address) {
        for (const auto& area : unboxkit::kLoaderAreas)
            if (address >= area.first && address <= area.last) return true;
        for (const auto& s : check.segments)
            if (address >= s.start && address <= s.end) return true;
        return (address >= 0x0100 && address <= 0x01FF) ||  // stack
               (address >= 0x0300 && address <= 0x030B) ||  // disk request block
               (address >= kRunad && address <= kInitad + 1) || address == kInitCount ||
               address == loaderrun::kOsReturn;
    };
    for (std::uint32_t address = 0; address < 0x10000; ++address) {
        if (run.cpu.mem[address] != 0x5A) {
            EXPECT_TRUE(allowed(address)) << "address " << address;
        }
    }
}

TEST(BootDisk, RefusesASegmentOverTheLoader) {
    struct Case {
        std::uint16_t start, end;
        const char* over;
    };
    const Case cases[] = {
        {0x0040, 0x0043, "the boot loader's pointers ($0043-$0046)"},
        {0x0046, 0x0046, "the boot loader's pointers ($0043-$0046)"},
        {0x0300, 0x0400, "the boot loader's sector buffer ($0400-$047F)"},
        {0x047F, 0x0500, "the boot loader's sector buffer ($0400-$047F)"},
        {0x06FF, 0x0700, "the boot loader ($0700-$087F)"},
        {0x087F, 0x2000, "the boot loader ($0700-$087F)"},
        // A segment over several areas names each of them.
        {0x0000, 0xFFFE,
         "the boot loader's pointers ($0043-$0046), the boot loader's sector buffer "
         "($0400-$047F) and the boot loader ($0700-$087F)"},
        {0x0046, 0x0400,
         "the boot loader's pointers ($0043-$0046) and the boot loader's sector buffer "
         "($0400-$047F)"},
        {0x0480, 0x0700, "the boot loader ($0700-$087F)"},
        {0x0400, 0x0900,
         "the boot loader's sector buffer ($0400-$047F) and the boot loader ($0700-$087F)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.over);
        // A good first segment, then the one in the way, then a RUNAD: the
        // last segment is not what lets it through.
        Bytes file = append({0xFF, 0xFF}, segment(0x2000, {0x60}));
        const std::size_t offset = file.size();
        file = append(file, segment(c.start, Bytes(c.end - c.start + 1u, 0xEA)));
        file = append(file, segment(kRunad, word(0x2000)));
        auto check = unboxkit::checkBinaryLoad(file);
        ASSERT_TRUE(check.ok) << check.problem;
        auto disk = unboxkit::makeBootDisk(file, check.segments, ImageContainer::kAtr);
        EXPECT_FALSE(disk.ok);
        EXPECT_TRUE(disk.image.empty());
        char range[16];
        std::snprintf(range, sizeof range, "$%04X-$%04X", c.start, c.end);
        EXPECT_EQ(disk.problem, std::string("the segment ") + range + " at offset " +
                                    std::to_string(offset) + " would load over " + c.over);
    }

    // The last segment is checked as well: the loader still runs after it.
    Bytes last = append({0xFF, 0xFF}, segment(0x0700, {0x00}));
    auto check = unboxkit::checkBinaryLoad(last);
    EXPECT_FALSE(unboxkit::makeBootDisk(last, check.segments, ImageContainer::kAtr).ok);
}

TEST(BootDisk, RefusesAFileTooLargeForEnhancedDensity) {
    Bytes file = fileOfSize(unboxkit::kMaxBootFile + 1);
    auto check = unboxkit::checkBinaryLoad(file);
    ASSERT_TRUE(check.ok);
    auto disk = unboxkit::makeBootDisk(file, check.segments, ImageContainer::kXfd);
    EXPECT_FALSE(disk.ok);
    EXPECT_EQ(disk.problem, "132737 bytes, too large for a boot disk (at most 132736 bytes)");
}

TEST(BootDisk, ContainerFollowsTheExtension) {
    const std::pair<const char*, ImageContainer> cases[] = {
        {"game.xfd", ImageContainer::kXfd},  {"GAME.XFD", ImageContainer::kXfd},
        {"dir/g.Xfd", ImageContainer::kXfd}, {".xfd", ImageContainer::kXfd},
        {"game.atr", ImageContainer::kAtr},  {"game.xfd.atr", ImageContainer::kAtr},
        {"game_xfd", ImageContainer::kAtr},  {"xfd", ImageContainer::kAtr},
        {"game.xfd/", ImageContainer::kAtr}, {"game", ImageContainer::kAtr},
    };
    for (const auto& [name, expected] : cases) {
        EXPECT_EQ(unboxkit::containerFor(name), expected) << name;
    }
}

}  // namespace
