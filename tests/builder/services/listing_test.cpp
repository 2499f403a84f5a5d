/*
 * Checks the routines that fill fixed-size listing records, along with the number, sort and
 * text-field helpers that belong to them. The listing tests build a real tree in a temporary
 * directory mapped as drive C, pass a zeroed buffer to listDirectories or listFiles, and read the
 * records back with countEntries. Expected display records come from dirEntry and fileEntry. The
 * latter calls formatNumber itself, so the digit layout is pinned by its own table. The sort is
 * held against a plain bubble sort, which fixes the order of equal keys too.
 */
#include "frontend/listing.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "test_support.h"

using testsupport::TempDir;

namespace {

// formatNumber works in place: the value goes in as four bytes, highest first, and the whole
// 11-byte field comes back as text. 1234 enters as 00 00 04 D2 and leaves as "1,234" behind six
// blanks.
std::string formatted(std::uint32_t value) {
    std::uint8_t field[11];
    // The filler makes a byte that formatNumber leaves unwritten show up as an 'x' in the
    // comparison.
    std::memset(field, 'x', sizeof field);
    field[0] = static_cast<std::uint8_t>(value >> 24);
    field[1] = static_cast<std::uint8_t>(value >> 16);
    field[2] = static_cast<std::uint8_t>(value >> 8);
    field[3] = static_cast<std::uint8_t>(value);
    formatNumber(field);
    return std::string(reinterpret_cast<char*>(field), 11);
}

// countEntries gets nothing but the buffer, so the end of the list has to be readable from its
// bytes. Each record is copied by length, which keeps zero bytes inside it.
std::vector<std::string> entries(const std::vector<std::uint8_t>& list) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < countEntries(list); ++i) {
        out.emplace_back(reinterpret_cast<const char*>(list.data()) + i * kEntrySize, kEntrySize);
    }
    return out;
}

// Twelve columns of name and twelve of tag make a 24-character record. resize also cuts, so a name
// longer than twelve characters would lose its end.
std::string dirEntry(const std::string& name) {
    std::string entry = name;
    entry.resize(12, ' ');
    return entry + " <DIR>      ";
}

// The thirteenth column is the blank between name and size; with the 11 characters of the number
// the record is again 24 long.
std::string fileEntry(const std::string& name, std::uint32_t size) {
    std::string entry = name;
    entry.resize(13, ' ');
    return entry + formatted(size);
}

// The bubble sort whose order sortEntries gives.
void bubbleSort(std::vector<std::uint8_t>& list, std::size_t count, std::size_t length,
                std::size_t keyStart, std::size_t keyLength) {
    // keyStart counts from one, hence the - 1. Bytes compare as signed values, so 0x80 (-128)
    // sorts before 0x21 (33). Equal keys give false, which prevents a swap and keeps the sort
    // stable.
    auto greater = [&](std::size_t a, std::size_t b) {
        for (std::size_t i = 0; i < keyLength; ++i) {
            auto x = static_cast<std::int8_t>(list[a * length + keyStart - 1 + i]);
            auto y = static_cast<std::int8_t>(list[b * length + keyStart - 1 + i]);
            if (x != y) return x > y;
        }
        return false;
    };
    for (std::size_t pass = 1; pass < count; ++pass) {
        // Each pass moves the largest remaining record to the end, so the range shrinks by one.
        // Since pass stays below count, the subtraction cannot wrap, and an empty list never gets
        // here.
        for (std::size_t i = 0; i + 1 <= count - pass; ++i) {
            if (greater(i, i + 1)) {
                // Whole records change places, not just their keys.
                std::swap_ranges(list.begin() + static_cast<long>(i * length),
                                 list.begin() + static_cast<long>((i + 1) * length),
                                 list.begin() + static_cast<long>((i + 1) * length));
            }
        }
    }
}

// Maps drive C to the root of a fresh temporary directory, so "C:\\*.*" lists exactly what a test
// puts there.
struct Listing {
    TempDir tmp;
    platform::DriveMap drives;
    Listing() { drives = platform::DriveMap::parse("C=" + tmp.path().string()); }
};

}  // namespace

TEST(FormatNumber, DigitsCommasAndLeadingBlanks) {
    // Nine digits and two commas fill the 11 columns. Larger values would not fit and are held at
    // 999,999,999.
    const std::pair<std::uint32_t, const char*> cases[] = {
        {0, "          0"},          {7, "          7"},          {999, "        999"},
        {1000, "      1,000"},       {10000, "     10,000"},      {123456, "    123,456"},
        {1234567, "  1,234,567"},    {655359999, "655,359,999"},  {999999999, "999,999,999"},
        {1000000000, "999,999,999"}, {0xFFFFFFFF, "999,999,999"},
    };
    for (auto [value, text] : cases) EXPECT_EQ(formatted(value), text) << value;
}

TEST(SortEntries, SignedBytesAndStableOrder) {
    // Key is byte 1 (one byte); the second byte tells the records apart.
    std::vector<std::uint8_t> list = {'B', 1, 0x80, 2, 'A', 3, 'B', 4, 0x21, 5, 0xFF, 6, 'A', 7};
    // As signed bytes the keys are -128, -1, 33, 65 and 66. The second bytes show stability: 3
    // stays ahead of 7 and 1 ahead of 4.
    sortEntries(list.data(), 7, 2, 1, 1);
    EXPECT_EQ(list, (std::vector<std::uint8_t>{0x80, 2, 0xFF, 6, 0x21, 5, 'A', 3, 'A', 7, 'B', 1,
                                               'B', 4}));
}

TEST(SortEntries, SameOrderAsTheBubbleSort) {
    // The fixed seed repeats the same 50 lists on each run. Counts run from 0 to 39, so the empty
    // list can occur.
    std::mt19937 random(11);
    for (int round = 0; round < 50; ++round) {
        std::size_t count = random() % 40;
        std::size_t length = 6;
        std::vector<std::uint8_t> list(count * length);
        // Few key values, so that equal keys are common; the whole byte range.
        for (auto& byte : list) byte = static_cast<std::uint8_t>((random() % 4) * 0x45);
        std::vector<std::uint8_t> expected = list;
        // The key covers bytes 2 to 4, counted from one. The other three only travel along and
        // reveal equal keys that changed order.
        bubbleSort(expected, count, length, 2, 3);
        sortEntries(list.data(), count, length, 2, 3);
        EXPECT_EQ(list, expected) << round;
    }
}

TEST(ListDirectories, ParentEntrySortsAmongTheNames) {
    Listing l;
    for (const char* name : {"games", "Docs", "!first", "-dash", ".hidden"}) {
        std::filesystem::create_directories(l.tmp / name);
    }
    testsupport::writeText(l.tmp / "file.txt", "x");
    std::vector<std::uint8_t> list(kEntrySize * 300, 0);
    listDirectories('2', "C:\\*.*", list, l.drives);
    // The parent record takes part in the sort and lands behind "-DASH" instead of at the top. The
    // dot-named directory and the plain file must not appear.
    EXPECT_EQ(entries(list), (std::vector<std::string>{dirEntry("!FIRST"), dirEntry("-DASH"),
                                                       std::string(kParentEntry), dirEntry("DOCS"),
                                                       dirEntry("GAMES")}));
}

TEST(ListDirectories, UnreadableDirectoryGivesTheParentEntryAlone) {
    Listing l;
    std::vector<std::uint8_t> list(kEntrySize * 10, 0);
    // A missing directory and an unmapped drive must both still yield the parent record, here in
    // either record form. listFiles has no such record and returns nothing.
    listDirectories('2', "C:\\MISSING\\*.*", list, l.drives);
    EXPECT_EQ(entries(list), (std::vector<std::string>{std::string(kParentEntry)}));
    std::vector<std::uint8_t> other(kEntrySize * 10, 0);
    listDirectories('1', "Q:\\*.*", other, l.drives);
    EXPECT_EQ(entries(other), (std::vector<std::string>{std::string(kParentEntry)}));
    std::vector<std::uint8_t> files(kEntrySize * 10, 0);
    listFiles('2', "C:\\MISSING\\*.*", files, l.drives);
    EXPECT_EQ(countEntries(files), 0u);
}

TEST(ListDirectories, StopsAtTwoHundredEntriesWithTheParent) {
    Listing l;
    for (int i = 0; i < 230; ++i)
        std::filesystem::create_directories(l.tmp / ("d" + std::to_string(i)));
    // The buffer has room for far more than 231 records, so only the limit itself can end the
    // list. The parent counts towards that limit.
    std::vector<std::uint8_t> list(kEntrySize * 2216, 0);
    listDirectories('2', "C:\\*.*", list, l.drives);
    auto found = entries(list);
    ASSERT_EQ(found.size(), kMaxDirectoryEntries);
    EXPECT_EQ(found[0], std::string(kParentEntry));
    for (std::size_t i = 1; i < found.size(); ++i) EXPECT_EQ(found[i].substr(12), " <DIR>      ");
}

TEST(ListFiles, StopsAtTwoThousandEntries) {
    Listing l;
    for (int i = 0; i < 2010; ++i) testsupport::writeText(l.tmp / ("f" + std::to_string(i)), "");
    std::vector<std::uint8_t> list(kEntrySize * 2216, 0);
    listFiles('2', "C:\\*.*", list, l.drives);
    EXPECT_EQ(countEntries(list), kMaxFileEntries);
}

TEST(ListFiles, NoMoreEntriesThanTheTargetHolds) {
    Listing l;
    for (int i = 0; i < 10; ++i) testsupport::writeText(l.tmp / ("f" + std::to_string(i)), "");
    std::vector<std::uint8_t> list(kEntrySize * 4, 0);
    // The target holds three records and five spare bytes. A fourth record must not be started
    // there; the zero checked below would reveal it.
    listFiles('2', "C:\\*.*", std::span(list).first(kEntrySize * 3 + 5), l.drives);
    EXPECT_EQ(countEntries(list), 3u);
    EXPECT_EQ(list[kEntrySize * 3], 0);
}

TEST(ListFiles, DisplayFormBehindTheDirectories) {
    Listing l;
    std::filesystem::create_directories(l.tmp / "sub");
    testsupport::writeText(l.tmp / "b.atr", std::string(1234, 'x'));
    testsupport::writeText(l.tmp / "A Long Name.atr", "");
    testsupport::writeText(l.tmp / "c.xfd", "xx");
    testsupport::writeText(l.tmp / ".hidden.atr", "xx");
    // The pipe and the dangling link both match the mask, so only their file type can keep them
    // out. The test would prove nothing without the pipe, hence the assertion.
    ASSERT_EQ(::mkfifo((l.tmp / "pipe.atr").c_str(), 0600), 0);
    std::filesystem::create_symlink(l.tmp / "gone", l.tmp / "broken.atr");
    std::vector<std::uint8_t> list(kEntrySize * 20, 0);
    listDirectories('2', "C:\\*.*", list, l.drives);
    std::size_t dirs = countEntries(list);
    // The files go directly behind the directories, and the whole buffer then reads as one list.
    // Each part is sorted by itself: "SUB" stays ahead of "ALONGN~1.ATR".
    listFiles('2', "C:\\*.ATR", std::span(list).subspan(dirs * kEntrySize), l.drives);
    EXPECT_EQ(entries(list),
              (std::vector<std::string>{std::string(kParentEntry), dirEntry("SUB"),
                                        fileEntry("ALONGN~1.ATR", 0), fileEntry("B.ATR", 1234)}));
}

TEST(ListFiles, DataFormHoldsNameSizeDateTimeAndMarker) {
    Listing l;
    std::filesystem::create_directories(l.tmp / "sub");
    testsupport::writeText(l.tmp / "game.xex", std::string(70000, 'x'));
    std::vector<std::uint8_t> list(kEntrySize * 10, 0);
    // '1' selects the data form, where names are padded with zeros instead of blanks and the
    // numbers are binary.
    listDirectories('1', "C:\\*.*", list, l.drives);
    ASSERT_EQ(countEntries(list), 2u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(list.data()), kEntrySize), kParentEntry);
    const std::uint8_t* dir = list.data() + kEntrySize;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(dir), 12),
              std::string("SUB\0\0\0\0\0\0\0\0\0", 12));
    EXPECT_EQ(dir[20], kDirectoryMarker);

    std::vector<std::uint8_t> files(kEntrySize * 10, 0);
    listFiles('1', "C:\\*.XEX", files, l.drives);
    ASSERT_EQ(countEntries(files), 1u);
    const std::uint8_t* file = files.data();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(file), 12),
              std::string("GAME.XEX\0\0\0\0", 12));
    // The size is stored lowest byte first. 70000 is 0x11170, stored as 70 11 01 00, so a size cut
    // to 16 bits would fail.
    EXPECT_EQ(file[12] | (file[13] << 8) | (file[14] << 16) | (file[15] << 24), 70000);
    struct stat info {};
    ASSERT_EQ(::stat((l.tmp / "game.xex").c_str(), &info), 0);
    std::tm local{};
    ::localtime_r(&info.st_mtime, &local);
    int date = file[16] | (file[17] << 8);
    int time = file[18] | (file[19] << 8);
    // The date packs years since 1980, month and day: offset 20, month 3 and day 15 give 10240 +
    // 96 + 15 = 10351. tm_year counts from 1900 and tm_mon from zero, hence the corrections.
    EXPECT_EQ(date,
              ((local.tm_year + 1900 - 1980) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
    // Seconds are kept in steps of two: 13:45:31 becomes 26624 + 1440 + 15 = 28079.
    EXPECT_EQ(time, (local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
    EXPECT_EQ(file[20], kFileMarker);
    EXPECT_EQ(file[21] | file[22] | file[23], 0);
}

TEST(ListFiles, SearchSpecEndsAtABlankAndMasksIgnoreCase) {
    Listing l;
    std::filesystem::create_directories(l.tmp / "Games");
    testsupport::writeText(l.tmp / "Games" / "one.atr", "");
    testsupport::writeText(l.tmp / "Games" / "two.ATR", "");
    testsupport::writeText(l.tmp / "Games" / "three.xfd", "");
    std::vector<std::uint8_t> list(kEntrySize * 10, 0);
    listFiles('2', "c:\\games\\*.atr     ", list, l.drives);
    EXPECT_EQ(entries(list),
              (std::vector<std::string>{fileEntry("ONE.ATR", 0), fileEntry("TWO.ATR", 0)}));
    // The mask stands behind the last separator, a slash counting as one.
    std::vector<std::uint8_t> slashed(kEntrySize * 10, 0);
    listFiles('2', "C:\\GAMES/*.XFD", slashed, l.drives);
    EXPECT_EQ(entries(slashed), (std::vector<std::string>{fileEntry("THREE.XFD", 0)}));
}

TEST(TextFields, AppendAfterText) {
    struct Case {
        std::string target;
        std::string source;
        std::size_t gap;
        std::string expected;
    };
    // The gap is counted from the last non-blank character, or from the start of an all-blank
    // target. In the ten-character case "Opening" and one blank use eight, leaving room for "C:"
    // alone.
    const Case cases[] = {
        {"Opening             ", "C:\\X.ATR", 1, "Opening C:\\X.ATR    "},
        {"Opening             ", "C:\\X.ATR", 0, "OpeningC:\\X.ATR     "},
        {"                    ", "ABC", 2, "  ABC               "},
        {"Opening   ", "C:\\GAMES\\X.ATR", 1, "Opening C:"},
        {"Full field", "XYZ", 1, "Full field"},
    };
    for (const Case& c : cases) {
        std::string target = c.target;
        appendAfterText(target.data(), target.size(), c.source.data(), c.source.size(), c.gap);
        EXPECT_EQ(target, c.expected);
    }
}

TEST(TextFields, UpperCaseTextStopsAtZeroOr256) {
    // '{' directly follows 'z' in ASCII and so tests the upper edge of the letter range. The
    // explicit length 13 below takes in the zero and the untouched "def".
    char text[] = "abc-xyz{}\0def";
    upperCaseText(text);
    EXPECT_EQ(std::string(text, 13), std::string("ABC-XYZ{}\0def", 13));
    std::string longText(300, 'q');
    // With no zero among the first 256 characters the limit ends the work, leaving the last 44 as
    // they were.
    upperCaseText(longText.data());
    EXPECT_EQ(longText, std::string(256, 'Q') + std::string(44, 'q'));
}
