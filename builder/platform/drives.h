// Drive services of the builder on top of the drive map: which letters are
// available, the diskette equipment, and the media information (volume
// label, or error 5 for a diskette drive without a medium).
#pragma once

#include <string>
#include <vector>

#include "platform/drive_map.h"

namespace platform {

/// Error codes of the drive queries, as DOS gives them.
constexpr int kErrorAccessDenied = 5;   ///< a diskette drive without a medium
constexpr int kErrorInvalidDrive = 15;  ///< no drive of that letter
constexpr int kErrorNotReady = 21;      ///< the directory of a hard drive is gone

/// The diskette equipment: how many of A: and B: exist and, with one, which
/// letter it answers to (single-drive byte 0 for A:, 1 for B:).
struct DisketteEquipment {
    int count = 0;
    int singleDriveByte = 0;
};
DisketteEquipment disketteEquipment(const DriveMap& drives);

/// The drive validity query for C: to Z:: 0, or kErrorInvalidDrive.
int driveValidity(const DriveMap& drives, char letter);

/// Whether a drive letter (either case) is available: A: and B: by the
/// diskette equipment (with one diskette drive only the letter it answers
/// to), C: to Z: by the validity query. Any other character is not.
bool driveAvailable(const DriveMap& drives, char letter);

/// All available letters in order A to Z.
std::string availableDrives(const DriveMap& drives);

struct MediaInformation {
    int error = 0;      ///< 0, kErrorAccessDenied, kErrorInvalidDrive or kErrorNotReady
    std::string label;  ///< 11 characters, blank-filled; blanks when none
};

/// The media information query for a drive.
MediaInformation mediaInformation(const DriveMap& drives, char letter);

/// The volume label of a host directory: the file system's label when the
/// directory is a mount point that has one (a link in `labelDirectory`
/// that leads to the mount's device), otherwise the directory's last name
/// in capitals, "/" giving "ROOT"; cut or blank-filled to 11 characters.
std::string volumeLabelFor(const std::string& hostDirectory, const std::vector<MountEntry>& mounts,
                           const std::string& labelDirectory);

}  // namespace platform
