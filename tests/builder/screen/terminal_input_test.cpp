// Terminal bytes to key codes and presses, fed one byte at a time.
#include "platform/terminal_input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/keys.h"
#include "platform/terminal_cp437.h"
#include "platform/terminal_curses.h"

namespace {

using namespace keycode;

// Runs the bytes through a fresh decoder and empties its queue after every byte, so an event shows
// up as soon as its last byte has arrived. With expireAtEnd the delay counts as over after the
// last byte; without it, bytes still held back by the decoder give no event.
std::vector<InputEvent> decode(const std::string& bytes, bool expireAtEnd = false) {
    InputDecoder decoder;
    std::vector<InputEvent> events;
    for (char c : bytes) {
        decoder.feed(static_cast<std::uint8_t>(c));
        while (auto e = decoder.take()) events.push_back(*e);
    }
    // Only expire() gives up bytes of an open sequence. The loop after it is needed to collect
    // what this releases, such as Esc and '[' for "\x1b[".
    if (expireAtEnd) decoder.expire();
    while (auto e = decoder.take()) events.push_back(*e);
    return events;
}

// Joins the events with single blanks, so an empty list gives "" and a table row can state that
// nothing came out. Clicks are written row first, although the terminal's reports carry the column
// first.
std::string describe(const std::vector<InputEvent>& events) {
    std::string out;
    for (const auto& e : events) {
        if (!out.empty()) out += ' ';
        if (e.type == InputEvent::Type::Click) {
            out += "click(" + std::to_string(e.row) + "," + std::to_string(e.column) + ")";
        } else if (e.key.isPrintable()) {
            // The code of a printable key is a code page 437 byte, not UTF-8, which is why é is
            // expected as 0x82.
            out += std::string("'") + static_cast<char>(e.key.code) + "'";
        } else {
            out += keyName(e.key.code);
        }
    }
    return out;
}

TEST(TerminalInput, KeySequences) {
    struct Case {
        std::string bytes;
        std::string expected;
    };
    // Modifiers are dropped from cursor and editing keys: "\x1b[1;5A" is plain Up. In "\x1b\x1b[A"
    // the second ESC settles the first one as a key without any delay.
    const Case cases[] = {
        {"a", "'a'"},
        {"\r", "Enter"},
        {"\t", "Tab"},
        {"\x7f", "Backspace"},
        {"\x08", "Backspace"},
        {"\x01\x1a", "Ctrl+A Ctrl+Z"},
        {"\x1b[A\x1b[B\x1b[C\x1b[D", "Up Down Right Left"},
        {"\x1bOA\x1bOD", "Up Left"},
        {"\x1b[H\x1b[F\x1bOH\x1bOF", "Home End Home End"},
        {"\x1b[1~\x1b[4~\x1b[7~\x1b[8~", "Home End Home End"},
        {"\x1b[2~\x1b[3~\x1b[5~\x1b[6~", "Ins Del PgUp PgDn"},
        {"\x1bOP\x1bOQ\x1bOR\x1bOS", "F1 F2 F3 F4"},
        {"\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~", "F1 F2 F3 F4 F5"},
        {"\x1b[17~\x1b[21~\x1b[24~", "F6 F10 F12"},
        {"\x1b[[A\x1b[[E", "F1 F5"},
        {"\x1b[Z", "Shift-Tab"},
        {"\x1b[1;5A\x1b[3;2~", "Up Del"},
        {"\x1b"
         "x",
         "0x4D"},  // Alt+X: scan code 0x2D + 0x20
        {"\x1b\x1b[A", "Esc Up"},
        {"\xc3\xa9", "'\x82'"},      // é is 0x82 in code page 437
        {"\xe2\x96\x91", "'\xb0'"},  // light shade
        {"\xe2\x82\xac", ""},        // the euro sign has no code page 437 byte
        {"\x1b[99~x", "'x'"},        // an unknown sequence is dropped
        {"\x1b[?1;2c", ""},          // a terminal's answer is no key
    };
    for (const auto& c : cases) {
        EXPECT_EQ(describe(decode(c.bytes)), c.expected) << describe(decode(c.bytes));
    }
}

// The byte 0x1B is both the Esc key and the start of sequences, so the decoder holds it until a
// further byte or expire() decides. The passing of time is the caller's matter: here the test
// calls expire() itself.
TEST(TerminalInput, LoneEscWaitsForTheDelay) {
    InputDecoder decoder;
    decoder.feed(0x1B);
    EXPECT_TRUE(decoder.pending());
    EXPECT_FALSE(decoder.take().has_value());
    decoder.expire();
    // pending() speaks of unfinished bytes, not of events waiting to be taken: it is false here
    // while the Esc is still in the queue.
    EXPECT_FALSE(decoder.pending());
    auto e = decoder.take();
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->key, KeyCode::command(kEsc));
}

TEST(TerminalInput, UnfinishedSequenceAtTheDelayIsEscThenText) {
    EXPECT_EQ(describe(decode("\x1b[", true)), "Esc '['");
    EXPECT_EQ(describe(decode("\x1b[1", true)), "Esc '[' '1'");
    EXPECT_EQ(describe(decode("\x1bO", true)), "Esc 'O'");
    // The second ESC is not lost in the open sequence; it comes out as a key of its own.
    EXPECT_EQ(describe(decode("\x1b[\x1b", true)), "Esc '[' Esc");
    // 0xC3 opens a two-byte UTF-8 character. Without its second byte there is no character to hand
    // back, so it vanishes where the bytes of an escape sequence would become text.
    EXPECT_EQ(describe(decode("\xc3", true)), "");
}

// The state is kept between calls of feed(), so it does not matter how the reads cut the bytes.
// "\x1b[1" followed by "5~" is F5; an expire() in between would turn the first part into Esc '['
// '1'.
TEST(TerminalInput, SequenceSplitAcrossReadsStillDecodes) {
    InputDecoder decoder;
    for (char c : std::string("\x1b[1")) decoder.feed(static_cast<std::uint8_t>(c));
    EXPECT_TRUE(decoder.pending());
    for (char c : std::string("5~")) decoder.feed(static_cast<std::uint8_t>(c));
    auto e = decoder.take();
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->key, KeyCode::command(kF5));
}

TEST(TerminalInput, MouseReports) {
    struct Case {
        std::string bytes;
        std::string expected;
    };
    // The "<" form gives button, column and row as decimal numbers, so 0;12;5 is row 5, column 12.
    // The older "\x1b[M" form has one byte for each, with 32 added: 33 + 9 = 42 is column 10 and
    // 33 + 2 = 35 is row 3. Only a press of the left button counts as a click.
    const Case cases[] = {
        {"\x1b[<0;12;5M", "click(5,12)"},
        {"\x1b[<0;12;5m", ""},                 // release
        {"\x1b[<2;12;5M", ""},                 // right button
        {"\x1b[<32;12;5M", ""},                // motion with the button held
        {"\x1b[<64;12;5M", ""},                // wheel
        {"\x1b[<4;80;25M", "click(25,80)"},    // with Shift
        {"\x1b[<0;120;40M", "click(40,120)"},  // the terminal reports it; the screen drops it
        {std::string("\x1b[M") + char(32) + char(33 + 9) + char(33 + 2), "click(3,10)"},
        {std::string("\x1b[M") + char(35) + char(40) + char(40), ""},  // release
        {std::string("\x1b[M") + char(33) + char(40) + char(40), ""},  // middle button
        {"\x1b[<0;3;4Mq", "click(4,3) 'q'"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(describe(decode(c.bytes)), c.expected) << describe(decode(c.bytes));
    }
}

TEST(KeyCodes, NamesAndCodes) {
    struct Case {
        const char* name;
        std::uint8_t code;
    };
    // Keys without a control character have their PC scan code plus 0x20: F1 is 0x3B + 0x20 =
    // 0x5B, Up is 0x48 + 0x20 = 0x68. These values overlap with printable characters.
    const Case cases[] = {
        {"Backspace", 0x08}, {"Tab", 0x09},  {"Enter", 0x0D}, {"Esc", 0x1B},   {"Shift-Tab", 0x2F},
        {"F1", 0x5B},        {"F2", 0x5C},   {"F3", 0x5D},    {"F4", 0x5E},    {"Home", 0x67},
        {"Up", 0x68},        {"PgUp", 0x69}, {"Left", 0x6B},  {"Right", 0x6D}, {"End", 0x6F},
        {"Down", 0x70},      {"PgDn", 0x71}, {"Ins", 0x72},   {"Del", 0x73},   {"Ctrl+A", 0x01},
        {"Ctrl+Z", 0x1A},    {"Any", 0xFF},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(keyCodeByName(c.name), std::optional<std::uint8_t>(c.code)) << c.name;
    }
    // Names are matched with their case, so the small letter finds nothing.
    EXPECT_FALSE(keyCodeByName("Ctrl+a").has_value());
    EXPECT_FALSE(keyCodeByName("F13").has_value());
    EXPECT_EQ(keyName(0x09), "Tab");
    EXPECT_EQ(keyName(0x03), "Ctrl+C");
    EXPECT_EQ(keyName(0xEE), "0xEE");
}

// F1 and '[' share the code 0x5B. A key list holds bare bytes, so the kind of the key has to be
// compared as well, or typing '[' would act as F1.
TEST(KeyCodes, PrintableKeysNeverMatchKeyLists) {
    std::vector<std::uint8_t> list = {kEsc, kF1};
    EXPECT_TRUE(keyListMatches(list, KeyCode::command(kF1)));
    EXPECT_FALSE(keyListMatches(list, KeyCode::printable('[')));
    EXPECT_FALSE(keyListMatches(list, KeyCode::command(kF2)));
    // The entry for any key is the exception: it takes printable keys too.
    EXPECT_TRUE(keyListMatches({kAnyKey}, KeyCode::printable('[')));
    // Scan code 0x1E + 0x20 = 0x3E. A character that is no letter gives 0.
    EXPECT_EQ(altLetterCode('a'), 0x3E);
    EXPECT_EQ(altLetterCode('1'), 0);
}

// The loop starts at 1 because 0x00 is shown as a blank, and a blank converts back to 0x20.
// Passing for the other bytes also proves that no two of them share a character.
TEST(CodePage437, TableRoundTripsAndKnownCharacters) {
    for (int b = 1; b < 256; ++b) {
        auto back = unicodeToCp437(cp437ToUnicode(static_cast<std::uint8_t>(b)));
        ASSERT_TRUE(back.has_value()) << b;
        EXPECT_EQ(*back, b);
    }
    EXPECT_EQ(cp437ToUnicode(0x00), U' ');
    EXPECT_EQ(cp437ToUnicode(0xC9), U'╔');
    EXPECT_EQ(cp437ToUnicode(0xCD), U'═');
    EXPECT_EQ(cp437ToUnicode(0xBB), U'╗');
    EXPECT_EQ(cp437ToUnicode(0xBA), U'║');
    EXPECT_EQ(cp437ToUnicode(0xC8), U'╚');
    EXPECT_EQ(cp437ToUnicode(0xBC), U'╝');
    EXPECT_EQ(cp437ToUnicode(0x18), U'↑');
    EXPECT_EQ(cp437ToUnicode(0x19), U'↓');
    EXPECT_EQ(cp437ToUnicode(0xB0), U'░');
    EXPECT_EQ(cp437ToUnicode(0xDB), U'█');
    EXPECT_EQ(cp437ToUnicode(0xF1), U'±');
    EXPECT_EQ(utf8ToCp437("╔═[A]═╗"), std::optional<std::string>("\xC9\xCD[A]\xCD\xBB"));
    // A string that cannot be converted gives no value instead of a substitute, both for bytes
    // that are not UTF-8 and for a character the code page lacks.
    EXPECT_FALSE(utf8ToCp437("\xff").has_value());
    EXPECT_FALSE(utf8ToCp437("€").has_value());
    EXPECT_EQ(cp437ToUtf8("\xDB\xB0"), "█░");
}

TEST(CodePage437, PlainLinesDropFrameAndBlankRows) {
    std::vector<std::string> rows = {"\xC9\xCD[Title]\xCD\xBB", "\xBA       \xBA",
                                     "\xBA Text  \xBA", "\xC8\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBC"};
    // The frame and the blanks next to it go, the title stays in its brackets, and the row with
    // only blanks between its borders leaves no empty line.
    EXPECT_EQ(plainWindowLines(rows), (std::vector<std::string>{"[Title]", "Text"}));
}

TEST(CursesColours, PcColoursToPairs) {
    // White on red: bright white foreground.
    CursesColour c16 = cursesColourFor(0x4F, true);
    EXPECT_EQ(c16.background, 1);   // curses red
    EXPECT_EQ(c16.foreground, 15);  // bright white
    EXPECT_FALSE(c16.bold);
    // With eight colours there is no bright white: foreground 15 becomes 7 plus bold.
    CursesColour c8 = cursesColourFor(0x4F, false);
    EXPECT_EQ(c8.foreground, 7);
    EXPECT_TRUE(c8.bold);
    // The PC counts blue as 1 and red as 4, curses the other way round, so these two bits change
    // places: cyan 3 becomes 6, while green 2 stays.
    EXPECT_EQ(cursesColourFor(0x1F, false).background, 4);  // blue
    EXPECT_EQ(cursesColourFor(0x3F, false).background, 6);  // cyan
    EXPECT_EQ(cursesColourFor(0x2F, false).background, 2);  // green
    // Every attribute gets its own pair within the range the terminal has.
    std::vector<bool> seen16(1 + 8 * 16, false);
    // Eight backgrounds times sixteen foregrounds make 128 attributes; bit 7 is left out. Pair 0
    // is the terminal's default in curses, so the numbers run from 1 to 128.
    for (int a = 0; a < 128; ++a) {
        short pair = cursesColourFor(static_cast<std::uint8_t>(a), true).pair;
        // These two must stop the test, since the pair is used as an index into seen16 below.
        ASSERT_GE(pair, 1);
        ASSERT_LE(pair, 8 * 16);
        EXPECT_FALSE(seen16[pair]) << a;
        seen16[pair] = true;
    }
    // Here all 256 attributes have to fit into 8 * 8 = 64 pairs, so several share one and only the
    // range is checked.
    for (int a = 0; a < 256; ++a) {
        short pair = cursesColourFor(static_cast<std::uint8_t>(a), false).pair;
        EXPECT_GE(pair, 1);
        EXPECT_LE(pair, 64);
    }
}

}  // namespace
