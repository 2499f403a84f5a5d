// The built-in boot loader: its table against its source, and the loader run
// on an emulated 6502 with a stand-in for the OS disk routine.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>

#include "fixtures.h"
#include "loader_run.h"

namespace {

namespace fs = std::filesystem;
using fixtures::Bytes;
using testsupport::TempDir;
using unboxkit::kBuiltInBootArea;

std::optional<fs::path> findInPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (!path) return std::nullopt;
    std::stringstream dirs(path);
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        if (dir.empty()) continue;
        fs::path candidate = fs::path(dir) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

TEST(BootLoader, TableMatchesTheAssembledSource) {
    auto ca65 = findInPath("ca65");
    auto ld65 = findInPath("ld65");
    if (!ca65 || !ld65)
        GTEST_SKIP() << "ca65/ld65 not found in PATH (Debian package cc65): cannot reassemble "
                        "extractor/bootloader.s";
    TempDir dir;
    const fs::path source = fs::path(SOURCE_ROOT) / "extractor";
    auto as = testsupport::run(
        ca65->string(), {"-o", (dir / "boot.o").string(), (source / "bootloader.s").string()});
    ASSERT_EQ(as.exitCode, 0) << as.out << as.err;
    auto ld =
        testsupport::run(ld65->string(), {"-C", (source / "bootloader.cfg").string(), "-o",
                                          (dir / "boot.bin").string(), (dir / "boot.o").string()});
    ASSERT_EQ(ld.exitCode, 0) << ld.out << ld.err;

    Bytes assembled = testsupport::readFile(dir / "boot.bin");
    ASSERT_EQ(assembled.size(), kBuiltInBootArea.size());
    for (std::size_t i = 0; i < assembled.size(); ++i)
        EXPECT_EQ(assembled[i], kBuiltInBootArea[i]) << "offset " << i;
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

}  // namespace
