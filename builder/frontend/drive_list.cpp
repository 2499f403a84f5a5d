/*
 * Turns drive letters into a fixed table of 16-byte entries and answers lookups on it. No length
 * is stored: entries are packed from the front, and a blank first byte ends the list.
 * buildDriveLists picks the letters, parks them at the head of the table and has scanDrives expand
 * them in place.
 */
#include "frontend/drive_list.h"

#include <algorithm>
#include <string>

#include "platform/drives.h"

namespace {

void writeEntry(std::uint8_t* entry, char letter, const platform::DriveMap& drives) {
    platform::MediaInformation media = platform::mediaInformation(drives, letter);
    // A label that cannot be read shows as blanks; the drive stays listed.
    std::string label = media.error == 0 ? media.label : std::string();
    // Padding or cutting the label to 11 keeps the text at 1 + 3 + 11 + 1 = 16 characters, exactly
    // what the copy below takes.
    label.resize(11, ' ');
    std::string text = std::string(1, letter) + ": [" + label + "]";
    std::copy_n(text.begin(), kDriveEntrySize, entry);
}

}  // namespace

// The bound is tested before the entry is read, because a table with all 26 entries in use has no
// blank entry to stop at.
int DriveLists::count() const {
    int n = 0;
    while (n < static_cast<int>(kMaxDrives) &&
           entries[static_cast<std::size_t>(n) * kDriveEntrySize] != ' ')
        ++n;
    return n;
}

int DriveLists::indexOf(char letter) const {
    int n = count();
    for (int i = 0; i < n; ++i) {
        if (entries[static_cast<std::size_t>(i) * kDriveEntrySize] == letter) return i + 1;
    }
    return 0;
}

// Takes the numbers indexOf gives: index 3 reads the byte at 32. An index outside the list, 0
// included, yields a blank.
char DriveLists::letterOf(int index) const {
    if (index < 1 || index > count()) return ' ';
    return static_cast<char>(entries[static_cast<std::size_t>(index - 1) * kDriveEntrySize]);
}

void scanDrives(char mode, std::span<std::uint8_t> target, const platform::DriveMap& drives) {
    switch (mode) {
        case '1': {
            if (target.size() < kMaxDrives) return;
            std::string letters = platform::availableDrives(drives);
            std::fill_n(target.begin(), kMaxDrives, ' ');
            std::copy_n(letters.begin(), std::min(letters.size(), kMaxDrives), target.begin());
            return;
        }
        case '2': {
            if (target.size() < kMaxDrives * kDriveEntrySize) return;
            std::fill_n(target.begin(), kMaxDrives * kDriveEntrySize, ' ');
            std::string letters = platform::availableDrives(drives);
            for (std::size_t i = 0; i < letters.size() && i < kMaxDrives; ++i)
                writeEntry(target.data() + i * kDriveEntrySize, letters[i], drives);
            return;
        }
        case '3': {
            if (target.size() < kMaxDrives * kDriveEntrySize) return;
            // The letters are copied out first, since input and output share the same bytes: the
            // first entry alone covers the places of letters 1 to 16.
            std::string letters(target.begin(), target.begin() + kMaxDrives);
            std::fill_n(target.begin(), kMaxDrives * kDriveEntrySize, ' ');
            std::size_t written = 0;
            for (char letter : letters) {
                if (letter == ' ') break;
                writeEntry(target.data() + written++ * kDriveEntrySize, letter, drives);
            }
            return;
        }
        default:
            return;
    }
}

int buildDriveLists(DriveLists& lists, std::string_view startupDrives,
                    const platform::DriveMap& drives) {
    // The drives are scanned once; the entries follow the kept letters.
    std::string kept;
    if (!startupDrives.empty() && startupDrives[0] == '*') {
        kept = platform::availableDrives(drives).substr(0, kMaxDrives);
    } else {
        for (char letter : startupDrives.substr(0, std::min(startupDrives.size(), kMaxDrives))) {
            if (letter == ' ') break;
            // Capitals come before the availability test, so "c" is kept as "C". An unavailable
            // letter is skipped without ending the list, and a repeated one gets a second entry.
            if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
            if (platform::driveAvailable(drives, letter)) kept.push_back(letter);
        }
    }
    lists.activeLetters.assign(kept);
    lists.entries.fill(' ');
    std::copy(kept.begin(), kept.end(), lists.entries.begin());
    scanDrives('3', lists.entries, drives);
    return lists.count();
}
