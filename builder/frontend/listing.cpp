/*
 * Builds directory listings as fixed 24-byte entries in a caller's buffer. The directory and file
 * variants share one path: split the search specification, pick matching items from the DOS view
 * of the host directory, fetch sizes and times for those, write each entry in display or data
 * form, then sort the whole list by name. The number of entries is not returned; countEntries
 * finds it by the first entry that begins with a zero byte, which is why the target has to be
 * zero-filled beforehand.
 */
#include "frontend/listing.h"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "byteorder.h"
#include "platform/dos_path.h"
#include "platform/dos_view.h"

namespace {

constexpr std::size_t kMaxSpecLength = 256;
constexpr std::size_t kNameWidth = 12;
constexpr std::size_t kSizeWidth = 11;
constexpr std::uint32_t kLargestShown = 999'999'999;

struct SearchSpec {
    std::string hostDirectory;
    std::string mask;
    bool valid = false;
};

// Splits "C:\GAMES\*.XEX" into the host directory of "C:\GAMES\" and the
// mask "*.XEX"; an empty mask means "*.*".
SearchSpec resolveSearchSpec(const char* text, const platform::DriveMap& drives) {
    SearchSpec spec;
    if (text == nullptr) return spec;
    // The text may sit in a blank-filled field, so a blank ends it as a zero byte does.
    std::size_t length = 0;
    while (length < kMaxSpecLength && text[length] != '\0' && text[length] != ' ') ++length;
    std::string_view whole(text, length);
    std::size_t slash = whole.find_last_of("\\/");
    // A specification without a slash, such as C:*.XEX, stays invalid, and listEntries then adds
    // no items.
    if (!platform::isDosPath(whole) || slash == std::string_view::npos) return spec;
    std::optional<std::string> host = platform::dosToHostPath(drives, whole.substr(0, slash + 1));
    if (!host) return spec;
    spec.hostDirectory = *host;
    spec.mask = std::string(whole.substr(slash + 1));
    if (spec.mask.empty()) spec.mask = "*.*";
    spec.valid = true;
    return spec;
}

void putDisplayEntry(std::uint8_t* entry, const platform::DosEntry& item) {
    std::memset(entry, ' ', kEntrySize);
    std::memcpy(entry, item.dosName.data(), std::min(item.dosName.size(), kNameWidth));
    if (item.directory) {
        std::memcpy(entry + kNameWidth, " <DIR>      ", 12);
        return;
    }
    // The size starts at byte 13 (24 - 11), which leaves byte 12 blank after the name. The value
    // goes in most significant byte first, because formatNumber reads it from the field it then
    // overwrites.
    std::uint8_t* size = entry + kEntrySize - kSizeWidth;
    size[0] = static_cast<std::uint8_t>(item.size >> 24);
    size[1] = static_cast<std::uint8_t>(item.size >> 16);
    size[2] = static_cast<std::uint8_t>(item.size >> 8);
    size[3] = static_cast<std::uint8_t>(item.size);
    formatNumber(size);
}

void putDataEntry(std::uint8_t* entry, const platform::DosEntry& item) {
    std::memset(entry, 0, kEntrySize);
    std::memcpy(entry, item.dosName.data(), std::min(item.dosName.size(), kNameWidth));
    bytes::putLe32(entry + 12, item.directory ? 0 : item.size);
    bytes::putLe16(entry + 16, item.date);
    bytes::putLe16(entry + 18, item.time);
    entry[20] = item.directory ? kDirectoryMarker : kFileMarker;
}

void listEntries(char mode, const char* searchSpec, std::span<std::uint8_t> target,
                 const platform::DriveMap& drives, bool directories) {
    std::size_t capacity = target.size() / kEntrySize;
    std::size_t limit = std::min(capacity, directories ? kMaxDirectoryEntries : kMaxFileEntries);
    std::size_t count = 0;
    // The parent entry counts towards the limit and is written even when the specification is
    // invalid.
    if (directories && count < limit) {
        std::memcpy(target.data(), kParentEntry.data(), kEntrySize);
        ++count;
    }
    SearchSpec spec = resolveSearchSpec(searchSpec, drives);
    if (spec.valid) {
        // The kept view gives names and kinds; sizes and times are taken
        // afresh for the items listed only.
        std::vector<platform::DosEntry> items;
        for (const platform::DosEntry& item : platform::dosView(spec.hostDirectory)->entries()) {
            // The cut comes before the sort, so a full list holds the first matches in the order
            // of the view, not the first by name.
            if (count + items.size() >= limit) break;
            if (item.directory != directories) continue;
            if (!platform::matchesDosMask(spec.mask, item.dosName)) continue;
            items.push_back(item);
        }
        platform::fillDosDetails(spec.hostDirectory, items);
        for (const platform::DosEntry& item : items) {
            std::uint8_t* entry = target.data() + count * kEntrySize;
            if (mode == '1') {
                putDataEntry(entry, item);
            } else {
                putDisplayEntry(entry, item);
            }
            ++count;
        }
    }
    // The parent entry is sorted along with the rest: a name starting with ! (0x21) lands ahead of
    // its dot (0x2E).
    if (count >= 2) sortEntries(target.data(), count, kEntrySize, 1, kNameWidth);
}

}  // namespace

void listDirectories(char mode, const char* searchSpec, std::span<std::uint8_t> target,
                     const platform::DriveMap& drives) {
    listEntries(mode, searchSpec, target, drives, true);
}

void listFiles(char mode, const char* searchSpec, std::span<std::uint8_t> target,
               const platform::DriveMap& drives) {
    listEntries(mode, searchSpec, target, drives, false);
}

void sortEntries(std::uint8_t* list, std::size_t count, std::size_t recordLength,
                 std::size_t keyStart, std::size_t keyLength) {
    if (list == nullptr || count < 2 || recordLength == 0 || keyStart == 0) return;
    std::size_t keyOffset = keyStart - 1;
    if (keyOffset >= recordLength) return;
    // A key reaching past the record is cut at the record's end, so comparisons stay within one
    // record.
    keyLength = std::min(keyLength, recordLength - keyOffset);

    // Sorting indices and copying once afterwards lets records of a length known only at run time
    // be ordered without swapping them.
    std::vector<std::size_t> order(count);
    for (std::size_t i = 0; i < count; ++i) order[i] = i;
    auto less = [&](std::size_t a, std::size_t b) {
        const std::uint8_t* keyA = list + a * recordLength + keyOffset;
        const std::uint8_t* keyB = list + b * recordLength + keyOffset;
        for (std::size_t i = 0; i < keyLength; ++i) {
            auto byteA = static_cast<std::int8_t>(keyA[i]);
            auto byteB = static_cast<std::int8_t>(keyB[i]);
            if (byteA != byteB) return byteA < byteB;
        }
        return false;
    };
    // A stable sort with this comparison gives the order of a bubble sort
    // that swaps only when the first key is greater.
    std::stable_sort(order.begin(), order.end(), less);
    std::vector<std::uint8_t> sorted(count * recordLength);
    for (std::size_t i = 0; i < count; ++i) {
        std::memcpy(sorted.data() + i * recordLength, list + order[i] * recordLength, recordLength);
    }
    std::memcpy(list, sorted.data(), sorted.size());
}

void formatNumber(std::uint8_t* field) {
    // The value has to be read out first: the template copied in below overwrites its four bytes.
    // 123456 becomes 000,123,456 and then 123,456 behind four blanks.
    std::uint32_t value = (static_cast<std::uint32_t>(field[0]) << 24) |
                          (static_cast<std::uint32_t>(field[1]) << 16) |
                          (static_cast<std::uint32_t>(field[2]) << 8) | field[3];
    value = std::min(value, kLargestShown);
    std::memcpy(field, "000,000,000", kSizeWidth);
    for (int place = static_cast<int>(kSizeWidth) - 1; place >= 0 && value > 0; --place) {
        if (field[place] == ',') continue;
        field[place] = static_cast<std::uint8_t>('0' + value % 10);
        value /= 10;
    }
    // Stops one short of the last place, so a size of 0 still shows one 0.
    for (std::size_t place = 0; place < kSizeWidth - 1; ++place) {
        if (field[place] != '0' && field[place] != ',') break;
        field[place] = ' ';
    }
}

void appendAfterText(char* target, std::size_t targetLength, const char* source, std::size_t count,
                     std::size_t gap) {
    // With a gap of 1, CD behind AB gives AB CD. In an all-blank field the end is 0, so the text
    // begins at offset gap.
    std::size_t end = targetLength;
    while (end > 0 && target[end - 1] == ' ') --end;
    std::size_t place = end + gap;
    for (std::size_t i = 0; i < count && place < targetLength; ++i) target[place++] = source[i];
}

void upperCaseText(char* text) {
    for (std::size_t i = 0; i < 256 && text[i] != '\0'; ++i) {
        if (text[i] >= 'a' && text[i] <= 'z') text[i] = static_cast<char>(text[i] - 'a' + 'A');
    }
}

std::size_t countEntries(std::span<const std::uint8_t> list) {
    // Checks that a whole entry is left before looking at its first byte, so a full list without a
    // zero entry ends at the span's end.
    std::size_t count = 0;
    while ((count + 1) * kEntrySize <= list.size() && list[count * kEntrySize] != 0) ++count;
    return count;
}

std::string unreadableReason(const std::string& hostDirectory) {
    if (hostDirectory.empty()) return std::strerror(ENOENT);
    // The directory is opened only as a test; the pointer closes it again on return.
    std::unique_ptr<DIR, int (*)(DIR*)> directory(::opendir(hostDirectory.c_str()), ::closedir);
    return directory ? std::string() : std::string(std::strerror(errno));
}
