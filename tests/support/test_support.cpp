/*
 * Gives tests throwaway directories, file reads and writes that throw when a file cannot be
 * opened, repeatable test bytes and a way to run a program with its output captured. inHome builds
 * the RunOptions that run then applies in the forked child, between redirecting the standard
 * streams and execv. The parent meanwhile feeds input and drains both outputs from one poll loop,
 * so neither side can block the other on a full pipe. An exit code comes back in RunResult for the
 * caller to judge, while a failed pipe or fork throws.
 */
#include "test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <stdexcept>

namespace testsupport {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "ait-test-XXXXXX").string();
    // mkdtemp overwrites the X's in place, so it needs a writable copy, and the copied characters
    // lack the ending NUL.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!::mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    path_ = buf.data();
}

TempDir::~TempDir() {
    // With an error_code, remove_all reports failure there instead of throwing out of the
    // destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

Bytes readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::map<std::string, Bytes> filesBelow(const std::filesystem::path& root) {
    std::map<std::string, Bytes> files;
    // Directories leave no entry of their own, so an empty one does not show in the map.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        if (entry.is_regular_file())
            files[std::filesystem::relative(entry.path(), root).string()] = readFile(entry.path());
    return files;
}

void setModified(const std::filesystem::path& path, std::time_t when) {
    const struct timespec times[2] = {{when, 0}, {when, 0}};
    if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
        throw std::runtime_error("cannot set the time of " + path.string());
}

void writeFile(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

void writeText(const std::filesystem::path& path, const std::string& text) {
    writeFile(path, Bytes(text.begin(), text.end()));
}

// Only spaces go: a tab or newline at the end stops the loop.
std::string trimmed(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

Bytes patternBytes(std::size_t length, std::uint32_t seed) {
    Bytes bytes(length);
    // Unsigned arithmetic wraps modulo 2^32, and the + 1 starts seed 0 at x = 1. Its first step
    // gives 1103527590 (0x41C67EA6), whose bits 16 to 23 make the first byte 0xC6. The low bits of
    // such a generator repeat after short periods, hence the shift.
    std::uint32_t x = seed * 2654435761u + 1;
    for (auto& b : bytes) {
        x = x * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(x >> 16);
    }
    return bytes;
}

RunOptions inHome(const std::filesystem::path& home) {
    RunOptions options;
    options.cwd = home;
    options.env["HOME"] = home.string();
    options.env["TREEPAK_DRIVES"] = "C=" + home.string();
    return options;
}

RunResult run(const std::string& program, const std::vector<std::string>& args,
              const RunOptions& options) {
    int inPipe[2], outPipe[2], errPipe[2];
    if (::pipe(inPipe) || ::pipe(outPipe) || ::pipe(errPipe)) throw std::runtime_error("pipe");
    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
        ::dup2(inPipe[0], 0);
        ::dup2(outPipe[1], 1);
        ::dup2(errPipe[1], 2);
        // The child must drop its copy of inPipe[1] above all: while it held a write end, its
        // standard input would never reach end of file.
        for (int fd : {inPipe[0], inPipe[1], outPipe[0], outPipe[1], errPipe[0], errPipe[1]})
            ::close(fd);
        ::setsid();  // no controlling terminal
        if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) ::_exit(126);
        // Removal comes before setting, so a name in both lists ends up set.
        for (const auto& name : options.unsetEnv) ::unsetenv(name.c_str());
        for (const auto& [name, value] : options.env) ::setenv(name.c_str(), value.c_str(), 1);
        // execv does not search PATH, and a relative program is resolved after the chdir, thus
        // from options.cwd.
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(inPipe[0]);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    ::signal(SIGPIPE, SIG_IGN);

    RunResult result;
    std::size_t written = 0;
    int inFd = inPipe[1];
    if (options.input.empty()) {
        ::close(inFd);
        // -1 keeps the closed descriptor out of the poll set and from being closed again.
        inFd = -1;
    } else {
        ::fcntl(inFd, F_SETFL, O_NONBLOCK);
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeoutSeconds);
    bool outOpen = true, errOpen = true, killed = false;
    while (outOpen || errOpen) {
        std::vector<pollfd> fds;
        if (outOpen) fds.push_back({outPipe[0], POLLIN, 0});
        if (errOpen) fds.push_back({errPipe[0], POLLIN, 0});
        if (inFd >= 0) fds.push_back({inFd, POLLOUT, 0});
        // Recomputed on each turn, so the timeout limits the whole exchange and not each single
        // wait.
        int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        deadline - std::chrono::steady_clock::now())
                                        .count());
        if (left <= 0) {
            ::kill(pid, SIGKILL);
            killed = true;
            break;
        }
        if (::poll(fds.data(), fds.size(), left) < 0) continue;
        for (const auto& p : fds) {
            // A hang-up counts as an event too; the read below then returns 0, which marks that
            // stream as finished.
            if (!p.revents) continue;
            if (p.fd == inFd) {
                ssize_t n =
                    ::write(inFd, options.input.data() + written, options.input.size() - written);
                if (n > 0) written += static_cast<std::size_t>(n);
                // With SIGPIPE ignored, a program that stops reading early makes write fail; the
                // rest of the input is dropped and its output is still collected.
                if (n < 0 || written >= options.input.size()) {
                    ::close(inFd);
                    inFd = -1;
                }
                continue;
            }
            char buf[65536];
            ssize_t n = ::read(p.fd, buf, sizeof buf);
            std::string& target = p.fd == outPipe[0] ? result.out : result.err;
            if (n > 0) {
                target.append(buf, static_cast<std::size_t>(n));
            } else {
                (p.fd == outPipe[0] ? outOpen : errOpen) = false;
            }
        }
    }
    if (inFd >= 0) ::close(inFd);
    ::close(outPipe[0]);
    ::close(errPipe[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A program ended by SIGSEGV (11) gives 139, a timeout 137, and a plain exit 3 stays 3.
    if (killed || WIFSIGNALED(status))
        result.exitCode = 128 + (killed ? SIGKILL : WTERMSIG(status));
    else
        result.exitCode = WEXITSTATUS(status);
    return result;
}

}  // namespace testsupport
