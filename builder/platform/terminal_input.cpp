/*
 * Splits a stream of terminal bytes into key and click events. Bytes collect in buffer_, and after
 * each one the scanners try to take a whole unit from its front: a control or ASCII byte, a UTF-8
 * character or an escape sequence. Finished events queue in ready_ until take() fetches them,
 * while NeedMore leaves the bytes in place for the next feed(). Only time can tell a lone Esc from
 * the start of a sequence, so the caller has to call expire() when pending() stays true past its
 * delay.
 */
#include "platform/terminal_input.h"

#include <cctype>
#include <string_view>
#include <vector>

#include "platform/terminal_cp437.h"

namespace {

constexpr std::uint8_t kEscByte = 0x1B;

// Scan codes of the letter keys on the PC keyboard, A to Z.
constexpr std::uint8_t kLetterScanCodes[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                               0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                               0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

// Splits parameters at semicolons, with -1 marking a field that has no digit yet. Missing fields
// count as 0: ";5" gives 0 and 5, "1;" gives 1 and 0, and an empty string gives no values.
std::vector<int> numbers(const std::string& params) {
    std::vector<int> result;
    int value = -1;
    for (char c : params) {
        if (c >= '0' && c <= '9') {
            value = (value < 0 ? 0 : value) * 10 + (c - '0');
            // The cap keeps a long run of digits from overflowing the int.
            if (value > 100000) value = 100000;
        } else if (c == ';') {
            result.push_back(value < 0 ? 0 : value);
            value = -1;
        }
    }
    if (value >= 0 || !params.empty()) result.push_back(value < 0 ? 0 : value);
    return result;
}

// Maps the number in ESC [ n ~ to a key code; 0 means no key, and callers then emit nothing.
std::uint8_t tildeKey(int n) {
    using namespace keycode;
    switch (n) {
        case 1:
        case 7:
            return kHome;
        case 2:
            return kIns;
        case 3:
            return kDel;
        case 4:
        case 8:
            return kEnd;
        case 5:
            return kPgUp;
        case 6:
            return kPgDn;
        case 11:
            return kF1;
        case 12:
            return kF2;
        case 13:
            return kF3;
        case 14:
            return kF4;
        case 15:
            return kF5;
        case 17:
            return kF6;
        case 18:
            return kF7;
        case 19:
            return kF8;
        case 20:
            return kF9;
        case 21:
            return kF10;
        case 23:
            return kF11;
        case 24:
            return kF12;
        default:
            return 0;
    }
}

// Shared by the ESC O and ESC [ forms, which use the same final letters; 0 means no key.
std::uint8_t letterKey(char final) {
    using namespace keycode;
    switch (final) {
        case 'A':
            return kUp;
        case 'B':
            return kDown;
        case 'C':
            return kRight;
        case 'D':
            return kLeft;
        case 'H':
            return kHome;
        case 'F':
            return kEnd;
        case 'P':
            return kF1;
        case 'Q':
            return kF2;
        case 'R':
            return kF3;
        case 'S':
            return kF4;
        default:
            return 0;
    }
}

bool isLeftPress(int button) {
    // Bits 0-1 the button (0 = left, 3 = release), 32 motion, 64 wheel;
    // the modifier bits 4, 8 and 16 do not matter.
    return (button & 3) == 0 && (button & (32 | 64 | 128)) == 0;
}

}  // namespace

std::uint8_t altLetterCode(char letter) {
    int c = std::toupper(static_cast<unsigned char>(letter));
    if (c < 'A' || c > 'Z') return 0;
    // For example, 'a' and 'A' both give 0x1E + 0x20 = 0x3E.
    return static_cast<std::uint8_t>(kLetterScanCodes[c - 'A'] + 0x20);
}

// Loops because one byte can complete several units: when a scanner gives up on a sequence it
// removes just the Esc, and the bytes behind it must be scanned again. Each Done has removed at
// least one byte, so the loop ends.
void InputDecoder::feed(std::uint8_t byte) {
    buffer_ += static_cast<char>(byte);
    while (!buffer_.empty() && scan() == Scan::Done) {
    }
}

void InputDecoder::expire() {
    if (buffer_.empty()) return;
    // The copy is needed because feed() below appends to buffer_ itself.
    std::string rest = buffer_;
    buffer_.clear();
    // An unfinished UTF-8 character is dropped.
    if (static_cast<std::uint8_t>(rest[0]) != kEscByte) return;
    emitKey(KeyCode::command(keycode::kEsc));
    // With ESC [ 1 waiting, this yields Esc, '[' and '1'. The replayed bytes may start a new
    // sequence, but each round drops at least the leading byte, so the recursion ends.
    for (std::size_t i = 1; i < rest.size(); ++i) feed(static_cast<std::uint8_t>(rest[i]));
    // What is still unfinished has had its delay too.
    if (!buffer_.empty()) expire();
}

std::optional<InputEvent> InputDecoder::take() {
    if (ready_.empty()) return std::nullopt;
    InputEvent event = ready_.front();
    ready_.pop_front();
    return event;
}

// Looks at the start of the buffer; when a whole unit is there, emits it,
// removes its bytes and returns Done.
InputDecoder::Scan InputDecoder::scan() {
    auto b = static_cast<std::uint8_t>(buffer_[0]);
    if (b == kEscByte) return scanEscape();
    if (b >= 0x80) return scanUtf8();
    buffer_.erase(0, 1);
    // Terminals differ in which of these two bytes the Backspace key sends, so both give the same
    // key.
    if (b == 0x7F || b == 0x08) {
        emitKey(KeyCode::command(keycode::kBackspace));
    } else if (b == 0x00) {
        // Ctrl+Space: no key of the PC keyboard.
    } else if (b < 0x20) {
        emitKey(KeyCode::command(b));
    } else {
        emitKey(KeyCode::printable(b));
    }
    return Scan::Done;
}

// Decides by the byte after Esc. '[' and 'O' are tested before the Alt letters, as they introduce
// sequences; a capital O after Esc is therefore not Alt+O, while a small one is.
InputDecoder::Scan InputDecoder::scanEscape() {
    if (buffer_.size() < 2) return Scan::NeedMore;
    auto second = static_cast<std::uint8_t>(buffer_[1]);
    if (second == '[') return scanCsi();
    if (second == 'O') {
        if (buffer_.size() < 3) return Scan::NeedMore;
        char final = buffer_[2];
        buffer_.erase(0, 3);
        if (final == 'M') {
            emitKey(KeyCode::command(keycode::kEnter));
        } else if (std::uint8_t code = letterKey(final)) {
            emitKey(KeyCode::command(code));
        }
        return Scan::Done;
    }
    if (second == kEscByte) {
        // Esc pressed twice: the first is a key on its own.
        buffer_.erase(0, 1);
        // The second Esc stays in the buffer and may begin a sequence: ESC ESC [ A gives Esc, then
        // Up.
        emitKey(KeyCode::command(keycode::kEsc));
        return Scan::Done;
    }
    if (std::uint8_t alt = altLetterCode(static_cast<char>(second))) {
        buffer_.erase(0, 2);
        emitKey(KeyCode::command(alt));
        return Scan::Done;
    }
    // Esc followed by something else: Esc, then that byte on its own.
    buffer_.erase(0, 1);
    emitKey(KeyCode::command(keycode::kEsc));
    return Scan::Done;
}

InputDecoder::Scan InputDecoder::scanCsi() {
    // buffer_ starts with ESC [.
    if (buffer_.size() < 3) return Scan::NeedMore;
    // Must come before the general search for a final byte, which would accept 'M' at once and
    // leave the three report bytes to be read as typed text.
    if (buffer_[2] == 'M') {
        // Three-byte mouse report: button, column and row, each + 32.
        if (buffer_.size() < 6) return Scan::NeedMore;
        int button = static_cast<std::uint8_t>(buffer_[3]) - 32;
        int column = static_cast<std::uint8_t>(buffer_[4]) - 32;
        int row = static_cast<std::uint8_t>(buffer_[5]) - 32;
        buffer_.erase(0, 6);
        // Bytes 32, 44, 37 mean button 0, column 12, row 5. Other reports are consumed without an
        // event.
        if (isLeftPress(button) && row >= 1 && column >= 1) {
            ready_.push_back(InputEvent::clickEvent(row, column));
        }
        return Scan::Done;
    }
    // Also ahead of the general search, since the second '[' lies in the range of final bytes.
    if (buffer_[2] == '[') {
        // Linux console: ESC [ [ A .. E are F1 .. F5.
        if (buffer_.size() < 4) return Scan::NeedMore;
        char final = buffer_[3];
        buffer_.erase(0, 4);
        if (final >= 'A' && final <= 'E') {
            emitKey(KeyCode::command(static_cast<std::uint8_t>(keycode::kF1 + (final - 'A'))));
        }
        return Scan::Done;
    }
    // Looks for the final byte, 0x40 to 0x7E, that closes the sequence. The bound on i stops a
    // sequence that never closes from holding back input.
    std::size_t i = 2;
    while (i < buffer_.size()) {
        auto c = static_cast<std::uint8_t>(buffer_[i]);
        if (c >= 0x40 && c <= 0x7E) {
            std::string params = buffer_.substr(2, i - 2);
            char final = static_cast<char>(c);
            buffer_.erase(0, i + 1);
            finishCsi(params, final);
            return Scan::Done;
        }
        if (c < 0x20 || c > 0x7E || i > 32) {
            // Not a sequence after all: Esc, then the bytes behind it as
            // they are.
            buffer_.erase(0, 1);
            emitKey(KeyCode::command(keycode::kEsc));
            return Scan::Done;
        }
        ++i;
    }
    return Scan::NeedMore;
}

// Gets the text between ESC [ and the final byte, already removed from the buffer, so returning
// without an event swallows the sequence.
void InputDecoder::finishCsi(const std::string& params, char final) {
    if (!params.empty() && params[0] == '<') {
        // SGR mouse report: ESC [ < button ; column ; row M (press) or m.
        auto values = numbers(params.substr(1));
        // Column comes before row in the report: "<0;12;5" with 'M' is a click at row 5, column
        // 12.
        if (final == 'M' && values.size() == 3 && isLeftPress(values[0]) && values[1] >= 1 &&
            values[2] >= 1) {
            ready_.push_back(InputEvent::clickEvent(values[2], values[1]));
        }
        return;
    }
    if (!params.empty() && (params[0] < '0' || params[0] > ';')) return;  // private forms
    if (final == '~') {
        auto values = numbers(params);
        if (!values.empty()) {
            // Only the first number picks the key, so a modifier is ignored: "3;5" is still Del.
            if (std::uint8_t code = tildeKey(values[0])) emitKey(KeyCode::command(code));
        }
        return;
    }
    if (final == 'Z') {
        emitKey(KeyCode::command(keycode::kShiftTab));
        return;
    }
    if (std::uint8_t code = letterKey(final)) emitKey(KeyCode::command(code));
}

// The lead byte tells the length, and the bytes that have arrived are checked at once, so a broken
// character is dropped without waiting for the rest.
InputDecoder::Scan InputDecoder::scanUtf8() {
    auto b = static_cast<std::uint8_t>(buffer_[0]);
    std::size_t length = (b & 0xE0) == 0xC0   ? 2
                         : (b & 0xF0) == 0xE0 ? 3
                         : (b & 0xF8) == 0xF0 ? 4
                                              : 1;
    if (length == 1) {
        buffer_.erase(0, 1);  // a stray continuation byte
        return Scan::Done;
    }
    for (std::size_t k = 1; k < length && k < buffer_.size(); ++k) {
        if ((static_cast<std::uint8_t>(buffer_[k]) & 0xC0) != 0x80) {
            // Drops only the bytes before the offending one, which is then scanned afresh: 0xE2
            // 0x41 loses 0xE2 and still types 'A'.
            buffer_.erase(0, k);  // broken sequence
            return Scan::Done;
        }
    }
    if (buffer_.size() < length) return Scan::NeedMore;
    std::vector<char32_t> points;
    bool ok = decodeUtf8(std::string_view(buffer_).substr(0, length), points);
    buffer_.erase(0, length);
    if (ok && points.size() == 1) {
        auto cp = unicodeToCp437(points[0]);
        // Characters that code page 437 lacks, or keeps below 0x20 among the control codes, give
        // no key.
        if (cp && *cp >= 0x20) emitKey(KeyCode::printable(*cp));
    }
    return Scan::Done;
}
