// The converter's console: the driver's messages and the repair menus go
// through it, and the menus read their one-key answers from it. The process
// console talks to the real standard streams; tests use a StringConsole.
#pragma once

#include <string>
#include <string_view>
#include <utility>

class Console {
  public:
    /// What ReadKey gives when no further key can come (end of input).
    static constexpr int kEndOfInput = -1;
    /// What ReadKey gives for a key that a terminal sends as an escape
    /// sequence (cursor, function and editing keys, Esc itself).
    static constexpr int kSequenceKey = 0x100;

    virtual ~Console() = default;

    /// Text for standard output.
    virtual void Print(std::string_view text) = 0;
    /// Text for the error stream.
    virtual void PrintError(std::string_view text) = 0;
    /// One key, read without echo: a byte value 0..255, kSequenceKey, or
    /// kEndOfInput.
    virtual int ReadKey() = 0;

    /// Asked by a loader before it puts a repair question: false when this
    /// console takes no questions, and the loader then refuses the file
    /// without printing the question or reading a key.
    virtual bool OfferQuestion() { return true; }

    void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void ErrorPrintf(const char* format, ...) __attribute__((format(printf, 2, 3)));
};

/// A console that passes text on to another one and takes no questions: the
/// loaders refuse what they would have asked about, on a terminal or not.
/// It remembers whether a question was turned away.
class NoQuestionsConsole : public Console {
  public:
    explicit NoQuestionsConsole(Console& output) : output_(output) {}

    void Print(std::string_view text) override { output_.Print(text); }
    void PrintError(std::string_view text) override { output_.PrintError(text); }
    int ReadKey() override { return kEndOfInput; }
    bool OfferQuestion() override {
        declined_ = true;
        return false;
    }

    /// Whether a loader wanted to ask and was turned away.
    bool Declined() const { return declined_; }

  private:
    Console& output_;
    bool declined_ = false;
};

/// The console of this process: unbuffered writes to file descriptors 1 and 2;
/// keys from standard input, in raw mode when it is a terminal (the terminal
/// mode is restored before ReadKey returns, and also when a signal ends the
/// process while it waits), otherwise one byte of the input. At a terminal
/// an escape sequence is read to its end and given as kSequenceKey.
Console& ProcessConsole();
/// Whether something the process console printed did not reach standard
/// output (a full disk, a closed pipe).
bool ProcessOutputLost();

/// A console in memory: keys are taken from a string, output is collected.
class StringConsole : public Console {
  public:
    explicit StringConsole(std::string keys = {}) : keys_(std::move(keys)) {}

    void Print(std::string_view text) override { out_.append(text); }
    void PrintError(std::string_view text) override { err_.append(text); }
    int ReadKey() override {
        if (next_ >= keys_.size()) return kEndOfInput;
        return static_cast<unsigned char>(keys_[next_++]);
    }

    const std::string& Out() const { return out_; }
    const std::string& Err() const { return err_; }
    /// Keys not read yet.
    std::size_t KeysLeft() const { return keys_.size() - next_; }

  private:
    std::string keys_;
    std::size_t next_ = 0;
    std::string out_;
    std::string err_;
};

/// Reads keys until one of '1'..lastKey arrives and returns its number;
/// other keys are ignored. End of input gives `answerAtEnd`.
int ReadMenuChoice(Console& console, char lastKey, int answerAtEnd);
