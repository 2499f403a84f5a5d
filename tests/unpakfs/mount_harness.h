// A mount of unpakfs run as a process, for the tests: the daemon in the
// foreground (-f) as a child, the mount awaited in /proc/self/mounts, and
// an unmount with fusermount3 (or a kill and a lazy unmount). Every wait
// is bounded.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"
#include "tmux_session.h"

namespace mountharness {

namespace fs = std::filesystem;

/// Whether FUSE mounts can be made here.
inline bool fuseAvailable() {
    return ::access("/dev/fuse", R_OK | W_OK) == 0;
}

/// Whether `path` is a mount point now.
inline bool isMounted(const fs::path& path) {
    std::ifstream mounts("/proc/self/mounts");
    std::string device, point, rest;
    while (mounts >> device >> point && std::getline(mounts, rest))
        if (point == path.string()) return true;
    return false;
}

/// A program of the host (cp, mv, ...) run as a process.
inline testsupport::RunResult shell(const std::string& command, int timeoutSeconds = 120) {
    testsupport::RunOptions options;
    options.timeoutSeconds = timeoutSeconds;
    return testsupport::run("/bin/sh", {"-c", command}, options);
}

/// Single quotes for a shell word.
inline std::string quoted(const fs::path& path) {
    return testsupport::shellQuote(path.string());
}

class Mount {
  public:
    /// Starts `unpakfs IMAGE POINT -f ARGS...` and waits (bounded) until the
    /// mount stands or the daemon has ended. A `runner` (a program and its
    /// arguments, the first word a full path) runs the daemon through it,
    /// as `setpriv ... unpakfs ...`.
    Mount(const fs::path& image, const fs::path& point, std::vector<std::string> args = {},
          std::vector<std::string> runner = {})
        : point_(fs::absolute(point)), log_(point_.string() + ".log") {
        fs::create_directories(point_);
        std::vector<std::string> words = std::move(runner);
        for (const std::string& word :
             {std::string(PROGRAM_PATH), image.string(), point_.string(), std::string("-f")})
            words.push_back(word);
        words.insert(words.end(), args.begin(), args.end());
        pid_ = ::fork();
        if (pid_ == 0) {
            const int out = ::open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(out, 1);
            ::dup2(out, 2);
            const int none = ::open("/dev/null", O_RDONLY);
            ::dup2(none, 0);
            std::vector<char*> argv;
            for (std::string& w : words) argv.push_back(w.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            if (isMounted(point_)) {
                mounted_ = true;
                return;
            }
            if (reap(false)) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    ~Mount() {
        if (mounted_ || !ended_) kill();
    }
    Mount(const Mount&) = delete;
    Mount& operator=(const Mount&) = delete;

    bool mounted() const { return mounted_; }
    const fs::path& point() const { return point_; }
    fs::path operator/(const std::string& name) const { return point_ / name; }
    pid_t pid() const { return pid_; }

    /// What the daemon printed so far.
    std::string log() const {
        std::ifstream in(log_);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    /// Unmounts with fusermount3 -u and waits (bounded) for the daemon to
    /// end; gives its exit status (-1 when it did not end in time).
    int unmount() {
        if (mounted_) {
            shell("fusermount3 -u " + quoted(point_) + " 2>/dev/null || umount " + quoted(point_));
            mounted_ = isMounted(point_);
        }
        return wait(std::chrono::seconds(60));
    }

    /// Waits for the daemon to end by itself; its exit status, -1 on timeout.
    int wait(std::chrono::seconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!reap(false) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return ended_ ? status_ : -1;
    }

    /// SIGKILL, then a lazy unmount of the dead mount.
    void kill() {
        killDaemon();
        detach();
    }

    /// SIGKILL alone: the mount stays, dead ("Transport endpoint is not
    /// connected"), until detach().
    void killDaemon() {
        if (ended_) return;
        ::kill(pid_, SIGKILL);
        reap(true);
    }

    /// A lazy unmount of a mount whose daemon is gone.
    void detach() {
        if (isMounted(point_))
            shell("fusermount3 -uz " + quoted(point_) + " 2>/dev/null || umount -l " +
                  quoted(point_));
        mounted_ = false;
    }

  private:
    /// Collects the daemon's status; true once it has ended.
    bool reap(bool block) {
        if (ended_) return true;
        int status = 0;
        if (::waitpid(pid_, &status, block ? 0 : WNOHANG) != pid_) return false;
        ended_ = true;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return true;
    }

    fs::path point_;
    std::string log_;
    pid_t pid_ = -1;
    bool mounted_ = false;
    bool ended_ = false;
    int status_ = -1;
};

}  // namespace mountharness
