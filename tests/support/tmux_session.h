// Driving a program in a real terminal: a tmux server of the test's own runs
// it in a detached session; keys are typed with send-keys and the screen is
// read with capture-pane.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "test_support.h"

namespace testsupport {

/// The tmux binary on PATH, or an empty string when there is none.
inline std::string findTmux() {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::filesystem::path candidate =
            std::filesystem::path(dirs.substr(start, end - start)) / "tmux";
        if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
        start = end + 1;
    }
    return {};
}

/// `s` quoted for a POSIX shell.
inline std::string shellQuote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

/// One tmux server on a socket in a temporary directory, killed with the
/// object. The session the tests start is named "t".
class TmuxSession {
  public:
    TmuxSession(std::string tmux, const TempDir& dir)
        : tmux_(std::move(tmux)), socket_((dir / "tmux.sock").string()) {}
    ~TmuxSession() { tmux({"kill-server"}); }
    TmuxSession(const TmuxSession&) = delete;
    TmuxSession& operator=(const TmuxSession&) = delete;

    RunResult tmux(const std::vector<std::string>& args) const {
        std::vector<std::string> all = {"-S", socket_, "-f", "/dev/null"};
        all.insert(all.end(), args.begin(), args.end());
        RunOptions options;
        options.unsetEnv = {"TMUX"};
        return run(tmux_, all, options);
    }

    std::string capture() const { return tmux({"capture-pane", "-p", "-t", "t"}).out; }

    /// Waits until the pane shows `text`; the number of looks is bounded so
    /// that a program that never gets there cannot hang the test.
    bool waitFor(const std::string& text) const { return waitUntil(text, true); }
    /// Waits until the pane no longer shows `text` (bounded as waitFor).
    bool waitWithout(const std::string& text) const { return waitUntil(text, false); }

  private:
    bool waitUntil(const std::string& text, bool shown) const {
        for (int i = 0; i < 200; ++i) {
            if ((capture().find(text) != std::string::npos) == shown) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    std::string tmux_;
    std::string socket_;
};

}  // namespace testsupport
