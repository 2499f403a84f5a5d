// imorph with little memory: a child shell sets a virtual-memory limit and
// runs the program, so that the load, the copy or the save cannot get what
// it needs. Every such run fails with the disk's message and leaves no file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "image_fixtures.h"
#include "test_support.h"

#if defined(__SANITIZE_ADDRESS__)
#define IMORPH_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define IMORPH_TEST_ASAN 1
#endif
#endif

namespace {

using fixtures::Bytes;
using testsupport::RunResult;
using testsupport::TempDir;

#ifndef IMORPH_TEST_ASAN

constexpr char kNoMemory[] = "DISK: Can't format - Not enough memory!\n";

// imorph under `ulimit -v kilobytes`.
RunResult RunLimited(const TempDir& dir, long kilobytes, const std::vector<std::string>& args) {
    std::vector<std::string> all = {
        "-c", "ulimit -v " + std::to_string(kilobytes) + " && exec \"$0\" \"$@\"", PROGRAM_PATH};
    all.insert(all.end(), args.begin(), args.end());
    testsupport::RunOptions options;
    options.cwd = dir.path();
    return testsupport::run("/bin/sh", all, options);
}

std::vector<std::string> Names(const TempDir& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

#endif

TEST(ImorphMemory, ShortageInLoadCopyOrSaveFailsCleanly) {
#ifdef IMORPH_TEST_ASAN
    GTEST_SKIP() << "the address sanitizer reserves more address space than any limit allows";
#else
    TempDir dir;
    // A 256-byte disk of 60000 sectors, 15 MB: each of its two stores (the
    // input's and the output's) is far larger than the writer's buffer.
    constexpr std::uint32_t kSectors = 60000;
    constexpr long kImageKb = (384 + (kSectors - 3) * 256L) / 1024;
    testsupport::writeFile(dir / "big.xfd", fixtures::PackedBody(kSectors, 256));
    const std::vector<std::string> args = {"-over", "big.xfd", "big.atr"};

    // The smallest limit (to 16 KB) under which the conversion goes through.
    long fails = 1024, works = 1 << 20;
    ASSERT_EQ(RunLimited(dir, works, args).exitCode, 0);
    while (works - fails > 16) {
        long middle = (fails + works) / 2;
        (RunLimited(dir, middle, args).exitCode == 0 ? works : fails) = middle;
    }
    std::filesystem::remove(dir / "big.atr");
    const Bytes old = {'o', 'l', 'd'};

    struct Case {
        const char* phase;
        long kilobytes;
        std::string says;
    };
    const Case cases[] = {
        {"save", works - 16, "Output file 'big.atr' (ATR)\nError! " + std::string(kNoMemory)},
        {"copy", works - kImageKb / 2,
         "Input file 'big.xfd' (XFD)\nError! " + std::string(kNoMemory)},
        {"load", works - kImageKb * 3 / 2, "Load failed because:\n" + std::string(kNoMemory)},
    };
    for (const Case& c : cases) {
        for (bool replacing : {false, true}) {
            SCOPED_TRACE(std::string(c.phase) + (replacing ? ", replacing a file" : ""));
            if (replacing) testsupport::writeFile(dir / "big.atr", old);
            RunResult r = RunLimited(dir, c.kilobytes, args);
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
            EXPECT_EQ(r.out.find("Done."), std::string::npos) << r.out;
            EXPECT_EQ(r.err, "Imorph v1.07\n");
            if (replacing) {
                EXPECT_EQ(testsupport::readFile(dir / "big.atr"), old);
                std::filesystem::remove(dir / "big.atr");
            }
            EXPECT_EQ(Names(dir), std::vector<std::string>{"big.xfd"});
        }
    }
#endif
}

}  // namespace
