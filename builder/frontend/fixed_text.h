// Fixed-width, blank-filled text fields, as the builder keeps its paths,
// masks and settings. A field of N characters carries a zero byte behind
// them, so that it can be handed on as a path (which is cut at its first
// blank or zero byte).
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

template <std::size_t N>
class FixedText {
  public:
    FixedText() { clear(); }
    explicit FixedText(std::string_view text) { assign(text); }

    static constexpr std::size_t size() { return N; }

    /// All blanks.
    void clear() {
        chars_.fill(' ');
        chars_[N] = '\0';
    }
    /// The text cut to N characters and blank-filled.
    void assign(std::string_view text) {
        clear();
        for (std::size_t i = 0; i < text.size() && i < N; ++i) chars_[i] = text[i];
    }

    /// All N characters, trailing blanks included.
    std::string_view view() const { return std::string_view(chars_.data(), N); }
    /// The characters without the trailing blanks.
    std::string trimmed() const {
        std::size_t end = N;
        while (end > 0 && chars_[end - 1] == ' ') --end;
        return std::string(chars_.data(), end);
    }
    /// The characters up to the first blank or zero byte (a path as the host
    /// gets it).
    std::string untilBlank() const {
        std::size_t end = 0;
        while (end < N && chars_[end] != ' ' && chars_[end] != '\0') ++end;
        return std::string(chars_.data(), end);
    }

    char* data() { return chars_.data(); }
    const char* data() const { return chars_.data(); }
    /// Zero-terminated: the N characters and the zero byte behind them.
    const char* c_str() const { return chars_.data(); }
    char& operator[](std::size_t index) { return chars_[index]; }
    char operator[](std::size_t index) const { return chars_[index]; }

    friend bool operator==(const FixedText&, const FixedText&) = default;

  private:
    std::array<char, N + 1> chars_;
};
