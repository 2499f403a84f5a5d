// The listing of a volume, one line per directory and file.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "filesystems/volume.h"

namespace unpak {

/// Lines like ls -l: flags ("drw" directory, "-rw" file, "-r-" locked),
/// size in bytes, sectors, date and time where the layout keeps one, then
/// the path ("GAMES/" for a directory, "GAMES/PAC.COM" for a file), in
/// directory order, each directory followed by what it holds. The last
/// line: "SpartaDOS, single density, 690 free sectors". Each line is
/// written as it is made; paths are the volume's shown paths with their
/// control bytes escaped, so output grows with the number of entries only.
void writeListing(const atarifs::Volume& volume, std::ostream& out);

/// "SpartaDOS, single density, 690 free sectors": the listing's last line,
/// and what a change or a blank disk ends with after the image's name.
std::string summaryLine(atarifs::Kind kind, std::uint32_t sectorCount, std::uint32_t sectorSize,
                        std::uint32_t freeSectors);

/// "2024-03-12 14:05" (seconds when not zero: "14:05:07").
std::string formatDate(const atarifs::Date& date);

}  // namespace unpak
