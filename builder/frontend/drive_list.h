// The drives the front end offers: the active drive letters and one entry
// per drive ("C: [MY_VOLUME  ]"), from a scan of all drives or from the
// letters of the "Startup Drives" setting.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "frontend/fixed_text.h"
#include "platform/drive_map.h"

constexpr std::size_t kDriveEntrySize = 16;
constexpr std::size_t kMaxDrives = 26;

struct DriveLists {
    /// The offered letters in scan order, blank-filled.
    FixedText<kMaxDrives> activeLetters;
    /// Up to 26 entries of 16 characters; the list ends at the first entry
    /// that begins with a blank.
    std::array<std::uint8_t, kMaxDrives * kDriveEntrySize> entries{};

    DriveLists() { entries.fill(' '); }
    int count() const;
    /// The 1-based number of the first entry of `letter`, 0 when none.
    int indexOf(char letter) const;
    char letterOf(int index) const;
};

/// The drive scan. Mode '1': the letters of all available drives into the
/// 26-character `target`. Mode '2': `target` (26 entries) blank-filled,
/// then the entries of all available drives. Mode '3': the 26 letters at the
/// start of `target` (blank-filled) are replaced by their entries. Other
/// modes do nothing; a target too small for the mode is left alone.
void scanDrives(char mode, std::span<std::uint8_t> target, const platform::DriveMap& drives);

/// Builds the lists from the "Startup Drives" setting: "*" offers every
/// available drive, otherwise its letters up to the first blank that name an
/// available drive, in their order. Returns the number of entries.
int buildDriveLists(DriveLists& lists, std::string_view startupDrives,
                    const platform::DriveMap& drives);
