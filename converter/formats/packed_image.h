// What the ATR and XFD images share: the packed sector body, the full-size
// boot sector arrangements that the loaders can repair, the repair question
// and the writer of a packed body.
#pragma once

#include <cstddef>
#include <cstdint>

#include "disk.h"
#include "file.h"

class Console;

namespace packed {

/// How the sectors of an image lie in its body.
enum class Layout {
    kPacked = 0,        ///< sectors 1-3 of 128 bytes, then sectors of S bytes
    kGapAfterEach = 1,  ///< 256-byte slots, the boot sectors in the first half of theirs
    kGapAfterBoot = 2,  ///< three boot sectors, three empty 128-byte blocks, 256-byte sectors
    kEmptyAtEnd = 3,    ///< three boot sectors, 256-byte sectors, 384 empty bytes at the end
    kResized = 4,       ///< packed, cut or zero-padded to the disk's sector count
};

/// Place and length of sector `s` (1-based) from the start of the body.
struct SectorSpan {
    std::uint64_t offset = 0;
    std::uint32_t length = 0;
};
SectorSpan SectorPlace(Layout layout, std::uint32_t s, std::uint32_t sectorSize);

/// Scores of the three full-size arrangements: each starts at 3 and loses 1
/// for every one of its three expected empty 128-byte blocks that is all
/// zero in the file. `best` is the first method that scored 0, or 0.
struct FullSizeScores {
    int score[3] = {3, 3, 3};
    int best = 0;
};
FullSizeScores ScoreFullSizeMethods(CFile& file, long bodyStart);

/// The full-size repair method to use: with auto-repair the best one (method
/// 1 when none scored 0), otherwise the user's answer to the menu. 0 means
/// "don't repair", also when the console takes no questions.
int ChooseFullSizeMethod(Console& console, const FullSizeScores& scores, bool autoRepair);

/// Reads sectors 1..N of `disk` (already formatted) from `file`, the body
/// starting at `bodyStart`. Each sector's slot gets its stored bytes followed
/// by zeros; bytes beyond the end of the file read as zeros. False when the
/// file cannot be read.
bool ReadSectors(CFile& file, long bodyStart, Layout layout, CDisk& disk);

enum class SaveResult { kSaved, kCantCreate, kCantWrite };

/// Writes `header` (may be empty) and then the packed body of `disk` to
/// `path`, replacing a file of that name. A failed save leaves no new file
/// behind and an old one intact, and puts the system's error of the step
/// that failed in `systemError`.
SaveResult SaveImage(const CDisk& disk, const char* path, const std::uint8_t* header,
                     std::size_t headerLength, int& systemError);

}  // namespace packed
