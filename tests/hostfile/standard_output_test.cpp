// Every program ends with a failure when what it wrote to standard output
// did not arrive there: `--version` or `--help` into a full disk is no
// success.
#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace {

struct Case {
    const char* name;
    const char* path;
    const char* option;
    int statusWhenWritten;  ///< the exit status when the text arrived
};

TEST(StandardOutput, AProgramWhoseOutputCannotBeWrittenSaysSoAndFails) {
    const Case cases[] = {
        {"imorph", IMORPH_PATH, "--version", 0},     {"imorph", IMORPH_PATH, "--help", 0},
        {"treepak", TREEPAK_PATH, "--version", 0},   {"treepak", TREEPAK_PATH, "--help", 0},
        {"unboxkit", UNBOXKIT_PATH, "--version", 0}, {"unboxkit", UNBOXKIT_PATH, "--help", 0},
        {"unpak", UNPAK_PATH, "--version", 0},       {"unpak", UNPAK_PATH, "--help", 0},
        {"unpakfs", UNPAKFS_PATH, "--version", 0},   {"unpakfs", UNPAKFS_PATH, "--help", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.option);
        if (std::string(c.path).empty()) continue;  // not built on this machine
        const std::string command = std::string("exec '") + c.path + "' " + c.option;
        const testsupport::RunResult full =
            testsupport::run("/bin/sh", {"-c", command + " >/dev/full"});
        EXPECT_EQ(full.exitCode, 1);
        EXPECT_EQ(full.err, std::string(c.name) + ": standard output: cannot be written\n");
        const testsupport::RunResult written = testsupport::run("/bin/sh", {"-c", command});
        EXPECT_EQ(written.exitCode, c.statusWhenWritten) << written.err;
        EXPECT_NE(written.out, "");
        EXPECT_EQ(written.err, "");
    }
}

}  // namespace
