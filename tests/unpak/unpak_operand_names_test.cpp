// Host names given to unpak -a side by side: they land in one directory of
// the disk, so they get their Atari names together.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fs_fixtures.h"
#include "test_support.h"
#include "unpak_run.h"

namespace {

namespace fs = std::filesystem;
using fsfix::pattern;
using testsupport::TempDir;
using testsupport::writeFile;
using unpaktest::unpak;

// Makes a blank disk in a fresh directory for each case, adds three host files or directories in a
// single unpak -a call, then prints each one back by the Atari name it should have received. The
// host names differ only in their last digit, so shortening alone would make them equal. A final
// unpak -c must also exit with 0.
TEST(UnpakOperandNames, LongNamesGivenSideBySideGetDistinctAliases) {
    struct Case {
        const char* what;
        const char* format;
        bool directories;
    };
    for (const Case& c :
         {Case{"files on MYDOS", "M", false}, Case{"directories on SpartaDOS", "S", true}}) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        std::vector<std::string> args = {"-a", "disk.atr"};
        for (int i = 0; i < 3; ++i) {
            const std::string name = "A very long name that clashes " + std::to_string(i);
            if (c.directories) {
                fs::create_directories(dir / name);
                // The seed i gives each file its own bytes, so a swapped alias shows up as wrong
                // contents.
                writeFile(dir / name / "f.dat", pattern(100, static_cast<unsigned>(i)));
            } else {
                writeFile(dir / name, pattern(100, static_cast<unsigned>(i)));
            }
            args.push_back(name);
        }
        ASSERT_EQ(unpak({"-n", "disk.atr", "D", c.format}, dir.path()).exitCode, 0);
        const auto added = unpak(args, dir.path());
        ASSERT_EQ(added.exitCode, 0) << added.err;
        for (int i = 0; i < 3; ++i) {
            // Aliases count from 1 in argument order: i = 0 gives AVERYL_1, which fills the eight
            // characters of an Atari name.
            const std::string alias = "AVERYL_" + std::to_string(i + 1);
            const std::string path = c.directories ? alias + "/F.DAT" : alias;
            const auto r = unpak({"-p", "disk.atr", path}, dir.path());
            EXPECT_EQ(r.exitCode, 0) << path << ": " << r.err;
            EXPECT_EQ(fsfix::Bytes(r.out.begin(), r.out.end()),
                      pattern(100, static_cast<unsigned>(i)))
                << path;
        }
        EXPECT_EQ(unpak({"-c", "disk.atr"}, dir.path()).exitCode, 0);
    }
}

}  // namespace
