// The built-in boot loader: its table against its source, and the loader run
// on an emulated 6502 with a stand-in for the OS disk routine.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "extract.h"
#include "fixtures.h"
#include "loader_run.h"

namespace {

namespace fs = std::filesystem;
using fixtures::Bytes;
using testsupport::TempDir;
using unboxkit::kBuiltInBootArea;

TEST(BootLoader, TableMatchesTheAssembledSource) {
    const fs::path source = fs::path(SOURCE_ROOT) / "extractor";
    auto assembled =
        loaderrun::assemble(source / "bootloader.s", source / "bootloader.cfg", source);
    if (assembled.skipped)
        GTEST_SKIP() << "ca65/ld65 not found in PATH (Debian package cc65): cannot reassemble "
                        "extractor/bootloader.s";
    ASSERT_EQ(assembled.bytes.size(), kBuiltInBootArea.size());
    for (std::size_t i = 0; i < assembled.bytes.size(); ++i)
        EXPECT_EQ(assembled.bytes[i], kBuiltInBootArea[i]) << "offset " << i;
}

using loaderrun::append;
using loaderrun::Boot;
using loaderrun::kInitad;
using loaderrun::kOsReturn;
using loaderrun::kRunad;
using loaderrun::Outcome;
using loaderrun::segment;
using loaderrun::word;

/// Boots the ATR `image` until the CPU reaches `stopAt` (the program's
/// start) or the loader returns to the OS.
Boot boot(const Bytes& image, std::uint16_t stopAt, std::optional<std::uint32_t> badSector = {}) {
    loaderrun::BootOptions options;
    options.stopAt = stopAt;
    options.badSector = badSector;
    options.maxSteps = 2'000'000;
    return loaderrun::boot(loaderrun::Disk::atr(image), options);
}

/// The image of a file: sectors padded with 0xFF bytes, which would read as
/// a further header if the loader went past the file's end.
Bytes imageOf(const Bytes& file) {
    Bytes body = file;
    body.resize((file.size() + 127) / 128 * 128 + 256, 0xFF);
    return fixtures::makeImage(kBuiltInBootArea, static_cast<std::uint32_t>(file.size()), body);
}

TEST(BootLoader, LoadsSegmentsCallsInitAndRunsTheFile) {
    const Bytes initCode = {0xEE, 0x00, 0x31, 0x60};  // INC $3100 / RTS
    const Bytes data = fixtures::content(300);        // crosses sector boundaries
    Bytes file = {0xFF, 0xFF};
    file = append(file, segment(0x3000, initCode));
    file = append(file, segment(kInitad, word(0x3000)));  // first init call
    file = append(file, segment(0x4000, data));           // no init here
    file = append(file, {0xFF, 0xFF});                    // a repeated header is allowed
    file = append(file, segment(kInitad, word(0x3000)));  // second init call
    file = append(file, segment(0x2000, {0x55}));         // a one-byte segment
    file = append(file, segment(kRunad, word(0x5000)));

    Boot b = boot(imageOf(file), 0x5000);
    ASSERT_EQ(b.outcome, Outcome::kRan);
    EXPECT_EQ(b.cpu.mem[0x3100], 2);
    for (std::size_t i = 0; i < data.size(); ++i) ASSERT_EQ(b.cpu.mem[0x4000 + i], data[i]) << i;
    EXPECT_EQ(b.cpu.mem[0x4000 + data.size()], 0);
    EXPECT_EQ(b.cpu.mem[0x2000], 0x55);
    EXPECT_EQ(b.cpu.mem[0x2001], 0);

    // Sectors 4 onwards, each once, and none past the file's end.
    std::vector<std::uint32_t> expected;
    for (std::uint32_t s = 4; s < 4 + (file.size() + 127) / 128; ++s) expected.push_back(s);
    EXPECT_EQ(b.sectorsRead, expected);
}

TEST(BootLoader, RunsTheFirstSegmentWhenRunadIsNotSet) {
    Bytes file = {0xFF, 0xFF};
    file = append(file, segment(0x6000, {0xEA, 0xEA, 0x60}));
    file = append(file, segment(0x7000, fixtures::content(200)));
    Boot b = boot(imageOf(file), 0x6000);
    ASSERT_EQ(b.outcome, Outcome::kRan);
    EXPECT_EQ(b.cpu.mem[0x7000 + 199], fixtures::contentByte(199));
}

TEST(BootLoader, FileThatEndsOnASectorBoundaryReadsNoFurther) {
    // 2 + 4 + 122 = 128 bytes: exactly one sector.
    Bytes file = append({0xFF, 0xFF}, segment(0x6000, fixtures::content(122)));
    ASSERT_EQ(file.size(), 128u);
    Boot b = boot(imageOf(file), 0x6000);
    ASSERT_EQ(b.outcome, Outcome::kRan);
    EXPECT_EQ(b.sectorsRead, std::vector<std::uint32_t>{4});
}

TEST(BootLoader, DamagedFilesAndReadErrorsGiveBootError) {
    Bytes good = append({0xFF, 0xFF}, segment(0x6000, fixtures::content(400)));
    Bytes noHeader = good;
    noHeader[1] = 0x00;
    Bytes cut(good.begin(), good.end() - 10);  // ends inside the segment
    Bytes headerCut(good.begin(), good.begin() + 4);
    struct Case {
        const char* name;
        Bytes file;
        std::optional<std::uint32_t> badSector;
    };
    const Case cases[] = {
        {"no $FF $FF header", noHeader, {}},
        {"ends inside a segment", cut, {}},
        {"ends inside a segment header", headerCut, {}},
        {"header only, no segment", {0xFF, 0xFF}, {}},
        {"empty file", {}, {}},
        {"read error", good, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Boot b = boot(imageOf(c.file), 0x6000, c.badSector);
        EXPECT_EQ(b.outcome, Outcome::kBootError);
        // The error exit unwinds the loader's own calls.
        EXPECT_EQ(b.cpu.sp, static_cast<std::uint8_t>(b.stackAtEntry + 2));
    }
}

TEST(BootLoader, InitialisationAddressIsAReturn) {
    // The OS calls the boot initialisation address after a boot (and on
    // RESET); it must come straight back.
    testcpu::Cpu6502 cpu;
    for (std::size_t i = 0; i < 384; ++i) cpu.mem[0x0700 + i] = kBuiltInBootArea[i];
    cpu.pushWord(kOsReturn - 1);
    cpu.pc = bytes::getLe16(&kBuiltInBootArea[4]);
    ASSERT_TRUE(cpu.step());
    EXPECT_EQ(cpu.pc, kOsReturn);
}

TEST(BootLoader, SwitchesBasicOffOnAnXlThatBootedWithIt) {
    const Bytes data = fixtures::content(300);
    const Bytes file = append({0xFF, 0xFF}, segment(0x6000, data));
    struct Case {
        const char* name;
        std::uint8_t portb;
        bool switched;
    };
    const Case cases[] = {
        {"an XL/XE with BASIC in", 0xFD, true},
        {"an XL/XE with BASIC out, or a 400/800", 0xFF, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        loaderrun::BootOptions options;
        options.stopAt = 0x6000;
        options.portb = c.portb;
        options.fill = 0x5A;
        const Bytes image = imageOf(file);
        Boot b = loaderrun::boot(loaderrun::Disk::atr(image), options);
        ASSERT_EQ(b.outcome, Outcome::kRan);
        for (std::size_t i = 0; i < data.size(); ++i) ASSERT_EQ(b.cpu.mem[0x6000 + i], data[i]);
        const auto& mem = b.cpu.mem;
        EXPECT_EQ(mem[loaderrun::kPortb], 0xFF);
        EXPECT_NE(mem[loaderrun::kBasicf], 0);
        EXPECT_EQ(mem[loaderrun::kRamtop], 0xC0);
        EXPECT_EQ(mem[loaderrun::kGintlk], mem[loaderrun::kTrig3]);
        EXPECT_EQ(mem[loaderrun::kNmien], 0x40);
        if (c.switched) {
            ASSERT_EQ(b.cioCalls.size(), 2u);
            EXPECT_EQ(b.cioCalls[0].iocb, 0);
            EXPECT_EQ(b.cioCalls[0].command, 0x0C);  // close the screen
            EXPECT_EQ(b.cioCalls[1].command, 0x03);  // and open it again
            EXPECT_EQ(b.cioCalls[1].device, "E:");
            EXPECT_EQ(b.cpu.word(loaderrun::kSavmsc), loaderrun::screenBelow(0xC0));
        } else {
            EXPECT_TRUE(b.cioCalls.empty());
            EXPECT_EQ(mem[loaderrun::kBasicf], 1);  // as the OS left it
        }
    }
}

TEST(BootLoader, ImagesOfTheEarlierLoaderAreRecognised) {
    unboxkit::BootArea earlier = unboxkit::kEarlierBootArea;
    bytes::putLe24(&earlier[unboxkit::kLengthOffset], 1234);
    EXPECT_TRUE(unboxkit::matchesReference(earlier, kBuiltInBootArea));
    EXPECT_TRUE(unboxkit::matchesReference(kBuiltInBootArea, kBuiltInBootArea));
    EXPECT_NE(kBuiltInBootArea, unboxkit::kEarlierBootArea);
    // Only the built-in reference stands for both; a reference given instead
    // is matched alone.
    unboxkit::BootArea other = kBuiltInBootArea;
    other[200] ^= 0x01;
    EXPECT_FALSE(unboxkit::matchesReference(earlier, other));
    EXPECT_FALSE(unboxkit::matchesReference(other, kBuiltInBootArea));

    TempDir dir;
    const Bytes content = fixtures::content(500);
    Bytes body = content;
    body.resize(512, 0);
    testsupport::writeFile(dir / "old.atr",
                           fixtures::makeImage(unboxkit::kEarlierBootArea, 500, body));
    auto result = unboxkit::extractFile((dir / "old.atr").string(), (dir / "out.bin").string(),
                                        kBuiltInBootArea);
    EXPECT_EQ(result.status, unboxkit::ExtractStatus::kOk);
    EXPECT_EQ(testsupport::readFile(dir / "out.bin"), content);
}

}  // namespace
