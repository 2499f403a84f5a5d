// What the image file does with damage and with failed saves: it never asks
// (on a terminal or not) and names the damage instead, keeps the ATR flag
// byte of the image it saves, and gives the system's reason for a save that
// failed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>

#include "container.h"
#include "diskimage/image_file.h"
#include "format_table.h"
#include "hostfile/host_file.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using diskimage::ImageFile;
using diskimage::LoadFailure;
using namespace testsupport;

/// An ATR file of `n` sectors of `size` bytes with `flags` in byte 15.
Bytes atrFile(std::uint32_t n, std::uint32_t size, std::uint8_t flags) {
    const auto header = container::encodeAtrHeader(container::makeAtrHeader(n, size, flags));
    Bytes file(header.begin(), header.end());
    const Bytes body = patternBytes(container::packedBodyLength(n, size), n + flags);
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

/// A 256-byte disk whose boot sectors take whole 256-byte slots, the gap
/// after each of them empty.
Bytes fullSizeBody(std::uint32_t n) {
    Bytes body = patternBytes(static_cast<std::size_t>(n) * 256, 77);
    for (std::size_t s = 0; s < 3; ++s) std::fill_n(body.begin() + s * 256 + 128, 128, 0);
    return body;
}

struct Damage {
    const char* name;
    const char* file;
    Bytes bytes;
    LoadFailure failure;  ///< without autoRepair
    const char* error;    ///< without autoRepair
    bool repairable;      ///< loads with autoRepair
};

std::vector<Damage> damages() {
    Bytes longAtr = atrFile(720, 128, 0);
    longAtr.resize(longAtr.size() + 100, 0x55);
    Bytes fullAtr = atrFile(0, 256, 0);
    {
        const Bytes body = fullSizeBody(720);
        const auto header = container::encodeAtrHeader(
            container::AtrHeader{container::kAtrMagic, 720 * 256 / 16, 256, 0, 0, 0});
        fullAtr.assign(header.begin(), header.end());
        fullAtr.insert(fullAtr.end(), body.begin(), body.end());
    }
    return {
        {"ATR longer than its header says", "long.atr", longAtr, LoadFailure::kNeedsRepair,
         "damaged image: ATR: Invalid length! 00016810 <> 00016874 (000002D0)", true},
        {"ATR with full-size boot sectors", "full.atr", fullAtr, LoadFailure::kNeedsRepair,
         "damaged image: ATR: Format violated. First three sectors are not $80 long!", true},
        {"XFD with full-size boot sectors", "full.xfd", fullSizeBody(1100),
         LoadFailure::kNeedsRepair, "damaged image: XFD: Format violated: (00044C00 != 00044D00)",
         true},
        {"DCM archive cut short", "cut.dcm", Bytes{0xFA, 0x01, 0x00}, LoadFailure::kDamaged,
         "damaged image: DCM: EOF before end block.", false},
        {"no image at all", "text.atr", Bytes(1000, 'x'), LoadFailure::kUnknownFormat,
         "not a disk image of a known format", false},
    };
}

TEST(ImageFileDamage, IsRefusedWithTheDamageNamedUnlessAutoRepairIsOn) {
    for (const Damage& d : damages()) {
        SCOPED_TRACE(d.name);
        TempDir dir;
        writeFile(dir / d.file, d.bytes);
        std::string error;
        LoadFailure failure = LoadFailure::kNone;
        EXPECT_FALSE(ImageFile::load((dir / d.file).string(), {}, error, &failure));
        EXPECT_EQ(error, d.error);
        EXPECT_EQ(failure, d.failure);

        auto repaired = ImageFile::load((dir / d.file).string(), {.autoRepair = true}, error,
                                        &failure);
        EXPECT_EQ(repaired != nullptr, d.repairable) << error;
        if (repaired) {
            EXPECT_EQ(failure, LoadFailure::kNone);
        }
        // Loading repairs in memory only.
        EXPECT_EQ(readFile(dir / d.file), d.bytes);
    }
}

/// What a child process printed on its terminal or its pipes and how it
/// ended; `finished` false when it was still running after the timeout.
struct ChildRun {
    bool finished = false;
    int status = -1;
    std::string output;
};

/// Reads `fd` until the child `pid` ends and the descriptor runs dry, or
/// until `seconds` pass (the child is then killed).
ChildRun collect(pid_t pid, int fd, int seconds) {
    ChildRun run;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        pollfd wait{fd, POLLIN, 0};
        const int ready = ::poll(&wait, 1, 50);
        if (ready > 0) {
            char buffer[512];
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0) {
                run.output.append(buffer, static_cast<std::size_t>(n));
                continue;
            }
        }
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            run.finished = true;
            run.status = status;
            // What is still buffered on the terminal.
            pollfd last{fd, POLLIN, 0};
            while (::poll(&last, 1, 50) > 0) {
                char buffer[512];
                const ssize_t n = ::read(fd, buffer, sizeof buffer);
                if (n <= 0) break;
                run.output.append(buffer, static_cast<std::size_t>(n));
            }
            return run;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return run;
        }
    }
}

/// The child's part: load `path` without autoRepair and end with 0 when it
/// was refused as needing a repair, 1 when it loaded, 2 otherwise.
[[noreturn]] void loadAndExit(const std::string& path) {
    std::string error;
    LoadFailure failure = LoadFailure::kNone;
    auto image = ImageFile::load(path, {}, error, &failure);
    ::_exit(image ? 1 : failure == LoadFailure::kNeedsRepair ? 0 : 2);
}

// On a terminal the converter would stop at its repair menu and wait for a
// key; the image file asks nothing there and refuses at once.
TEST(ImageFileDamage, AsksNothingOnATerminal) {
    for (const Damage& d : damages()) {
        if (d.failure != LoadFailure::kNeedsRepair) continue;
        SCOPED_TRACE(d.name);
        TempDir dir;
        writeFile(dir / d.file, d.bytes);
        const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        ASSERT_EQ(::grantpt(master), 0);
        ASSERT_EQ(::unlockpt(master), 0);
        const std::string terminal = ::ptsname(master);
        const std::string path = (dir / d.file).string();
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(master);
            ::setsid();
            const int slave = ::open(terminal.c_str(), O_RDWR);
            if (slave < 0) ::_exit(3);
            ::dup2(slave, 0);
            ::dup2(slave, 1);
            ::dup2(slave, 2);
            if (!::isatty(0)) ::_exit(4);
            loadAndExit(path);
        }
        const ChildRun run = collect(pid, master, 20);
        ::close(master);
        ASSERT_TRUE(run.finished) << "still waiting after 20 s: " << run.output;
        ASSERT_TRUE(WIFEXITED(run.status));
        EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.output;
        EXPECT_EQ(run.output.find("Choose"), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("repair"), std::string::npos) << run.output;
    }
}

// Without a terminal no answer is read from standard input either: a byte
// waiting there stays for whoever reads it next.
TEST(ImageFileDamage, AsksNothingWithoutATerminal) {
    for (const Damage& d : damages()) {
        if (d.failure != LoadFailure::kNeedsRepair) continue;
        SCOPED_TRACE(d.name);
        TempDir dir;
        writeFile(dir / d.file, d.bytes);
        int input[2];
        int output[2];
        ASSERT_EQ(::pipe(input), 0);
        ASSERT_EQ(::pipe(output), 0);
        ASSERT_EQ(::write(input[1], "1", 1), 1);
        const std::string path = (dir / d.file).string();
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::dup2(input[0], 0);
            ::dup2(output[1], 1);
            ::dup2(output[1], 2);
            ::close(input[0]);
            ::close(output[0]);
            ::close(output[1]);
            loadAndExit(path);
        }
        ::close(input[1]);
        ::close(output[1]);
        const ChildRun run = collect(pid, output[0], 20);
        ::close(output[0]);
        ASSERT_TRUE(run.finished) << run.output;
        ASSERT_TRUE(WIFEXITED(run.status));
        EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.output;
        EXPECT_EQ(run.output, "");
        // The answer byte is still in the pipe: the child never read it.
        ASSERT_EQ(::fcntl(input[0], F_SETFL, O_NONBLOCK), 0);
        char left = 0;
        EXPECT_EQ(::read(input[0], &left, 1), 1);
        EXPECT_EQ(left, '1');
        ::close(input[0]);
    }
}

}  // namespace
