// Atari DOS 3 and DOS 1 beside the other file systems: a blank DOS 3 disk,
// and the words with which DOS 1 disks are refused for changes.
//
//     atarifs::Status status;
//     atarifs::Disk disk = atarifs::formatDos3Disk('S', status);  // or 'M'
//     if (!status) ...  // status.message
//
// readVolume() reads both kinds, and Editor::open() opens an editor on a
// DOS 3 disk (add, delete, rename, lock; one directory, no dates) and
// refuses a DOS 1 disk with kDos1ReadOnly.
#pragma once

#include "filesystems/writer.h"

namespace atarifs {

/// Why a DOS 1 disk is not changed.
inline constexpr const char* kDos1ReadOnly = "DOS 1 disks are read only here";

/// "DOS XE disk: not supported": why a disk of a kind the library only
/// names (readable() false, kUnknown aside) is neither read nor changed.
std::string notSupportedText(Kind kind);

/// A blank DOS 3 disk: density 'S' (720 sectors, 87 blocks) or 'M' (1040
/// sectors, 127 blocks) as treepak names them. Sectors 1-9 hold a boot
/// record of 9 sectors (load 0x3200, start 0x3206) whose code only says
/// that the disk holds no DOS; sector 16 the signature, sector 24 a table
/// of free blocks. An empty Disk and `status` set for another letter.
Disk formatDos3Disk(char density, Status& status);

}  // namespace atarifs
