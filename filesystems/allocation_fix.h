// Mending a damaged allocation: the free map and the free counts of a DOS
// 2 / DOS 2.5 / MYDOS or SpartaDOS disk rebuilt from the files and
// directories that read whole.
//
//     atarifs::Disk disk = atarifs::Disk::copyOf(source);
//     atarifs::AllocationFix fix = atarifs::fixAllocation(disk);
//     if (!fix.refusals.empty()) ...  // nothing changed; the lines name the files
//     for (const std::string& line : fix.changes) ...  // "VTOC: free sectors 702, was 700"
//     // then write the disk back through a safe replace
//
// What is mended: every sector that a file, a directory or the file system
// itself uses is marked in use, every other sector the DOS allocates is
// marked free (bits of sectors beyond the disk in use), and the free counts
// are the map's. DOS 2.5's second map (sector 1024) is set from the first;
// MYDOS's VTOC sectors below 360 and SpartaDOS's bitmap sectors and
// boot-sector count likewise. On DOS 2 and MYDOS a directory entry's
// sector count becomes its chain's, and a file never closed whose chain
// reads whole is marked closed; on SpartaDOS a sector map's back link and
// a directory header's parent map become what the walk found.
//
// What is refused: chains that cross, loop or leave the disk, and sectors
// missing from the image. Freeing or keeping such sectors would lose a
// file's bytes either way, so the disk is left as it was and each refusal
// names the file ("GAMES/PAC.COM: chain crosses DATA.BIN at sector 412");
// the user deletes or extracts those files first.
//
// What the fix does not mend (a SpartaDOS directory's length, a boot
// sector's sector count) is refused the same way, with the readers' line for it. After a
// fix without refusals, readVolume() of the disk finds no allocation
// problem and every file reads as before.
#pragma once

#include <string>
#include <vector>

#include "filesystems/writer.h"

namespace atarifs {

struct AllocationFix {
    std::vector<std::string> changes;   ///< one line per change made, in disk order
    std::vector<std::string> refusals;  ///< "PATH: chain crosses OTHER at sector N", ...; nothing changed when not empty
    /// False when the disk carries no file system this library knows
    /// (then `refusals` says so, and nothing changed).
    bool known = true;
};

/// Rebuilds the allocation of `disk` in place from its files and
/// directories. Changes nothing when it refuses (or when nothing is
/// wrong: then `changes` is empty).
AllocationFix fixAllocation(Disk& disk);

}  // namespace atarifs
