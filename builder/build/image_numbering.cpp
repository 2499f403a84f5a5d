#include "build/image_numbering.h"

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "frontend/listing.h"

namespace {

// The parent entry and the "<DIR>" entries of either listing form.
bool isDirectoryEntry(const std::uint8_t* entry) {
    static constexpr std::string_view kDirMark = " <DIR>      ";
    return std::equal(kDirMark.begin(), kDirMark.end(), entry + 12) ||
           entry[20] == kDirectoryMarker;
}

// A base name of a DOS file holds at most eight characters.
constexpr std::size_t kMaxDigits = 8;

}  // namespace

std::uint32_t highestImageNumber(std::span<const std::uint8_t> list) {
    std::uint32_t highest = 0;
    std::size_t seen = 0;
    for (std::size_t i = 0; (i + 1) * kEntrySize <= list.size() && seen < kMaxFileEntries; ++i) {
        const std::uint8_t* entry = list.data() + i * kEntrySize;
        if (entry[0] == 0) break;
        if (isDirectoryEntry(entry)) continue;
        ++seen;
        std::size_t digits = 0;
        std::uint32_t number = 0;
        while (digits < 12 && entry[digits] >= '0' && entry[digits] <= '9') {
            if (digits < kMaxDigits) number = number * 10 + (entry[digits] - '0');
            ++digits;
        }
        if (digits < 3 || digits > kMaxDigits || digits >= 12 || entry[digits] != '.') continue;
        highest = std::max(highest, number);
    }
    return highest;
}
