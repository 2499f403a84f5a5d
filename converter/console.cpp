#include "console.h"

#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <vector>

namespace {

std::string FormatText(const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n <= 0) return {};
    std::vector<char> text(static_cast<std::size_t>(n) + 1);
    std::vsnprintf(text.data(), text.size(), format, args);
    return std::string(text.data(), static_cast<std::size_t>(n));
}

/// Whether a write to standard output failed.
bool outputLost = false;

void WriteAll(int fd, std::string_view text) {
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (fd == STDOUT_FILENO) outputLost = true;
            return;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

int ReadOneByte(int fd) {
    unsigned char byte = 0;
    for (;;) {
        ssize_t n = ::read(fd, &byte, 1);
        if (n == 1) return byte;
        if (n < 0 && errno == EINTR) continue;
        return Console::kEndOfInput;
    }
}

// One more byte of a key's sequence if it comes within `milliseconds`; a
// terminal sends the bytes of one key together, so a pause ends the key.
int ReadFollowingByte(int fd, int milliseconds) {
    pollfd wait{fd, POLLIN, 0};
    for (;;) {
        int ready = ::poll(&wait, 1, milliseconds);
        if (ready > 0) return ReadOneByte(fd);
        if (ready < 0 && errno == EINTR) continue;
        return Console::kEndOfInput;
    }
}

// Reads the rest of a sequence that began with Esc: a control sequence
// (Esc [ parameters, intermediates, final byte), a single shift (Esc O and
// one byte), or Esc and one key as Alt sends it. A lone Esc ends after the
// pause. Nothing of the key stays queued on the terminal.
void SkipEscapeSequence(int fd) {
    constexpr int kPauseMs = 60;
    constexpr int kLongestSequence = 64;
    int next = ReadFollowingByte(fd, kPauseMs);
    if (next == '[') {
        for (int i = 0; i < kLongestSequence; ++i) {
            int byte = ReadFollowingByte(fd, kPauseMs);
            // Parameter bytes 0x30-0x3F and intermediate bytes 0x20-0x2F go
            // on; a final byte 0x40-0x7E (or anything unexpected) ends it.
            if (byte < 0x20 || byte > 0x3F) return;
        }
    } else if (next == 'O') {
        ReadFollowingByte(fd, kPauseMs);
    }
}

// The terminal mode to put back if a signal ends the process while a key is
// awaited in raw mode. Only the signal handler and RawMode touch it.
termios gSavedMode;
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

extern "C" void RestoreModeAndReraise(int signal) {
    ::tcsetattr(STDIN_FILENO, TCSANOW, &gSavedMode);
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

// Raw mode (no line editing, no echo) for the life of the object.
class RawMode {
  public:
    explicit RawMode(const termios& saved) {
        gSavedMode = saved;
        struct sigaction action {};
        action.sa_handler = RestoreModeAndReraise;
        sigemptyset(&action.sa_mask);
        for (std::size_t i = 0; i < std::size(kEndingSignals); ++i)
            ::sigaction(kEndingSignals[i], &action, &previous_[i]);
        termios raw = saved;
        raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    }
    ~RawMode() {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &gSavedMode);
        for (std::size_t i = 0; i < std::size(kEndingSignals); ++i)
            ::sigaction(kEndingSignals[i], &previous_[i], nullptr);
    }
    RawMode(const RawMode&) = delete;
    RawMode& operator=(const RawMode&) = delete;

  private:
    struct sigaction previous_[std::size(kEndingSignals)];
};

class ProcessConsoleImpl : public Console {
    static constexpr int kEscape = 0x1B;

  public:
    void Print(std::string_view text) override { WriteAll(STDOUT_FILENO, text); }
    void PrintError(std::string_view text) override { WriteAll(STDERR_FILENO, text); }
    int ReadKey() override {
        termios saved;
        if (!::isatty(STDIN_FILENO) || ::tcgetattr(STDIN_FILENO, &saved) != 0)
            return ReadOneByte(STDIN_FILENO);
        RawMode raw(saved);
        int key = ReadOneByte(STDIN_FILENO);
        if (key != kEscape) return key;
        SkipEscapeSequence(STDIN_FILENO);
        return kSequenceKey;
    }
};

}  // namespace

void Console::Printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = FormatText(format, args);
    va_end(args);
    Print(text);
}

void Console::ErrorPrintf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = FormatText(format, args);
    va_end(args);
    PrintError(text);
}

Console& ProcessConsole() {
    static ProcessConsoleImpl console;
    return console;
}

bool ProcessOutputLost() {
    return outputLost;
}

int ReadMenuChoice(Console& console, char lastKey, int answerAtEnd) {
    for (;;) {
        int key = console.ReadKey();
        if (key == Console::kEndOfInput) return answerAtEnd;
        if (key >= '1' && key <= lastKey) return key - '0';
    }
}
