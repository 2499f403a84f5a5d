// The highest image number of a destination listing, shared by the flat and
// the SpartaDOS single-directory builds.
#include "build/image_numbering.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "frontend/listing.h"

namespace {

std::vector<std::uint8_t> listing(const std::vector<std::string>& entries) {
    std::vector<std::uint8_t> list((entries.size() + 1) * kEntrySize, 0);
    for (std::size_t i = 0; i < entries.size(); ++i)
        std::copy(entries[i].begin(), entries[i].end(),
                  list.begin() + static_cast<long>(i * kEntrySize));
    return list;
}

// A data-form entry: the name zero-filled, byte 20 the kind.
std::string dataEntry(std::string_view name, std::uint8_t kind) {
    std::string e(kEntrySize, '\0');
    std::copy(name.begin(), name.end(), e.begin());
    e[20] = static_cast<char>(kind);
    return e;
}

}  // namespace

TEST(ImageNumbering, NamesOfThreeOrMoreDigitsAndAPointCount) {
    struct Case {
        std::vector<std::string> entries;
        std::uint32_t highest;
    };
    const Case cases[] = {
        {{}, 0},
        {{"000.ATR           92,176"}, 0},
        {{"005.ATR           92,176", "012.ATR           92,176"}, 12},
        {{"999.ATR           92,176", "1000.ATR          92,176"}, 1000},
        {{"1000.ATR          92,176", "1002.XFD          92,176", "999.ATR           92,176"},
         1002},
        {{"12345678.ATR     92,176"}, 12345678},
        // Not numbered: too few digits, no point right behind them, more
        // digits than a DOS name holds.
        {{"05.ATR            92,176", "12A.ATR           92,176", "0123A.ATR         92,176",
          "123456789.AT      92,176", "GAMES.ATR         92,176"},
         0},
        // Directories, in either form, never count.
        {{std::string(kParentEntry), "123         <DIR>      ",
          dataEntry("456.ATR", kDirectoryMarker), dataEntry("007.ATR", kFileMarker)},
         7},
    };
    for (const Case& c : cases) {
        auto list = listing(c.entries);
        EXPECT_EQ(highestImageNumber(list), c.highest)
            << (c.entries.empty() ? "(empty)" : c.entries.front());
    }
}

// A destination of more than 999 numbered images: the whole list counts, so
// the images behind the 999th are not overlooked and replaced.
TEST(ImageNumbering, TheWholeListingCountsUpToItsLimit) {
    std::vector<std::string> entries{std::string(kParentEntry)};
    for (int n = 1; n <= static_cast<int>(kMaxFileEntries); ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "%03d.ATR", n);
        entries.push_back(dataEntry(name, kFileMarker));
    }
    EXPECT_EQ(highestImageNumber(listing(entries)), kMaxFileEntries);
    // Entries past the listing's limit of files are not looked at.
    entries.push_back(dataEntry("9999.ATR", kFileMarker));
    EXPECT_EQ(highestImageNumber(listing(entries)), kMaxFileEntries);
}
