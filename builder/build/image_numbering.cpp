/*
 * Reads image numbers out of file names, for one base name or for a whole listing.
 * highestImageNumber() walks the fixed-size entries, passes over directories and hands what
 * precedes the point to imageNumberOf().
 */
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

std::optional<std::uint32_t> imageNumberOf(std::string_view digits) {
    if (digits.size() < 3 || digits.size() > kMaxDigits) return std::nullopt;
    std::uint32_t number = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        // Eight digits give at most 99,999,999, so the sum cannot overflow 32 bits.
        number = number * 10 + static_cast<std::uint32_t>(c - '0');
    }
    return number;
}

std::uint32_t highestImageNumber(std::span<const std::uint8_t> list) {
    std::uint32_t highest = 0;
    std::size_t seen = 0;
    // Only entries that lie wholly inside `list` are read. `seen` counts files alone, so directory
    // entries do not use up the limit.
    for (std::size_t i = 0; (i + 1) * kEntrySize <= list.size() && seen < kMaxFileEntries; ++i) {
        const std::uint8_t* entry = list.data() + i * kEntrySize;
        if (entry[0] == 0) break;
        if (isDirectoryEntry(entry)) continue;
        ++seen;
        std::string_view name(reinterpret_cast<const char*>(entry), 12);
        std::size_t dot = name.find('.');
        if (dot == std::string_view::npos) continue;
        if (std::optional<std::uint32_t> number = imageNumberOf(name.substr(0, dot)))
            highest = std::max(highest, *number);
    }
    return highest;
}
