/*
 * Runs the built program as a child process and checks its exit status, its two output streams and
 * the files it leaves behind. Each test has its own temporary directory, in which inHome prepares
 * a home folder before the program starts. That home has no DOS files, so the message about
 * DOS.SYS serves as the sign that the parameters were accepted and a build began.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "test_support.h"

using testsupport::RunOptions;
using testsupport::TempDir;

namespace {

// Creates "home" and "games" in one step. The folder has to exist before the run because several
// tests name "~/games" as their source.
RunOptions inHome(const TempDir& tmp) {
    std::filesystem::create_directories(tmp / "home" / "games");
    return testsupport::inHome(tmp / "home");
}

}  // namespace

TEST(TreepakProcess, FiveParametersPrintTheCommandLineErrorAndExitOne) {
    TempDir tmp;
    auto result = testsupport::run(PROGRAM_PATH, {"a", "b", "c", "d", "e"}, inHome(tmp));
    EXPECT_EQ(result.exitCode, 1);
    // Five is one short of the six parameters a build takes. The text belongs on the error stream,
    // and standard output must stay empty.
    EXPECT_NE(result.err.find("[Command Line Interface Error]"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("The number of specified CLI parameters is"), std::string::npos);
    EXPECT_NE(result.err.find("to the documentation file TREEPAK.TXT."), std::string::npos);
    EXPECT_EQ(result.out, "");
}

TEST(TreepakProcess, HelpExitsZero) {
    TempDir tmp;
    auto result = testsupport::run(PROGRAM_PATH, {"--help"}, inHome(tmp));
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_NE(result.out.find("treepak SOURCE IMAGE DENSITY KIND FORMAT SUBDIRS"),
              std::string::npos);
    // Help also quotes the error text, but on standard output and with status zero.
    EXPECT_NE(result.out.find("are incorrectly specified. Please refer"), std::string::npos);
}

TEST(TreepakProcess, SixParametersStartABuildThatNeedsTheDosFiles) {
    TempDir tmp;
    // The default configuration writes DOS files; there is no DOS folder.
    auto result =
        testsupport::run(PROGRAM_PATH, {"~/games", "out.atr", "s", "a", "d", "n"}, inHome(tmp));
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("DOS.SYS file not found!"), std::string::npos) << result.err;
    // A build that stops this early must not leave an image behind.
    EXPECT_FALSE(std::filesystem::exists(tmp / "home" / "out.atr"));
}

TEST(TreepakProcess, AQuotedSourceWithBlanksIsOneParameter) {
    TempDir tmp;
    RunOptions options = inHome(tmp);
    std::filesystem::create_directories(tmp / "home" / "My Games");
    auto found =
        testsupport::run(PROGRAM_PATH, {"~/My Games", "out.atr", "s", "a", "d", "n"}, options);
    EXPECT_EQ(found.exitCode, 1);
    EXPECT_NE(found.err.find("DOS.SYS file not found!"), std::string::npos) << found.err;
    // Split at its blank, the same path would have named the missing "~/My".
    auto missing = testsupport::run(PROGRAM_PATH, {"~/My", "Games", "s", "a", "d", "n"}, options);
    EXPECT_EQ(missing.exitCode, 1);
    // The message repeats the path as typed. Without any mention of DOS.SYS, the run must have
    // ended at the source check, before a build.
    EXPECT_NE(missing.err.find("~/My"), std::string::npos) << missing.err;
    EXPECT_EQ(missing.err.find("DOS.SYS"), std::string::npos) << missing.err;
}

namespace {

// Paths are taken relative to the root, and folders are included, so a stray folder is noticed as
// well. Only names are collected; changed contents need a check of their own.
std::set<std::string> treeOf(const std::filesystem::path& root) {
    std::set<std::string> names;
    for (const auto& item : std::filesystem::recursive_directory_iterator(root)) {
        names.insert(std::filesystem::relative(item.path(), root).string());
    }
    return names;
}

}  // namespace

TEST(TreepakProcess, AnImagePathWithBlanksIsUsedExactlyAsTyped) {
    TempDir tmp;
    RunOptions options = inHome(tmp);
    testsupport::writeText(tmp / "home" / "games" / "game.xex", "\xff\xff\x00\x20\x01\x20\x60");
    std::filesystem::create_directories(tmp / "data" / "My Images");
    // What the image path would name if it were cut at its first blank.
    testsupport::writeText(tmp / "data" / "My", "keep me");
    // Taken after the setup and before the run, so any name that appears later comes from the
    // program.
    std::set<std::string> before = treeOf(tmp.path());

    std::filesystem::path image = tmp / "data" / "My Images" / "games.atr";
    auto result =
        testsupport::run(PROGRAM_PATH, {"~/games", image.string(), "s", "a", "d", "n"}, options);

    // The name set cannot show an overwritten file, so the decoy's bytes are compared directly.
    EXPECT_EQ(testsupport::readFile(tmp / "data" / "My"),
              testsupport::Bytes({'k', 'e', 'e', 'p', ' ', 'm', 'e'}));
    std::set<std::string> added;
    for (const std::string& name : treeOf(tmp.path())) {
        if (!before.count(name)) added.insert(name);
    }
    // Either outcome is accepted here. What the test fixes is which names may appear in each case.
    if (result.exitCode == 0) {
        // A build that ran wrote the image where it was typed, and nothing else.
        EXPECT_EQ(added, std::set<std::string>{"data/My Images/games.atr"}) << result.err;
        EXPECT_GT(std::filesystem::file_size(image), 16u);
    } else {
        // A build that did not run (or stopped) leaves no file looking like one.
        for (const std::string& name : added) {
            // A failed run may leave the image at its full path or nothing at all, but no file
            // under a shortened name.
            EXPECT_EQ(name, "data/My Images/games.atr") << result.err;
        }
        EXPECT_FALSE(result.err.empty());
    }
}

TEST(TreepakProcess, ASettingsFileLinkedToADeviceIsNotRead) {
    TempDir tmp;
    RunOptions options = inHome(tmp);
    options.timeoutSeconds = 20;
    // Reading /dev/zero never reaches an end, so a program that read its settings from this link
    // to the end would hang until the time limit.
    std::filesystem::create_symlink("/dev/zero", tmp / "home" / "TREEPAK.CFG");
    auto result =
        testsupport::run(PROGRAM_PATH, {"~/games", "out.atr", "s", "a", "d", "n"}, options);
    // 128 + 9 is the customary status of a process ended by signal 9, SIGKILL.
    EXPECT_NE(result.exitCode, 128 + 9) << "hung on the device";
    // The bound on the error text catches a run that echoes what it read from the device.
    EXPECT_LT(result.err.size(), 4096u);
}

TEST(TreepakProcess, NoParametersWithoutATerminalIsAnError) {
    TempDir tmp;
    // An empty parameter list asks for the interactive mode rather than a build.
    auto result = testsupport::run(PROGRAM_PATH, {}, inHome(tmp));
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("treepak: "), std::string::npos);
}
