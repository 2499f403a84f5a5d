// CFILES, the progress window of the DOS 2 and MYDOS builds: a bar of 32
// cells, the image's name and the file being read.
#pragma once

#include <cstddef>

#include "frontend/screen.h"

namespace filesprogress {
constexpr std::size_t kCells = 32;
constexpr std::uint8_t kCellEmpty = 0xB0;
constexpr std::uint8_t kCellFilled = 0xDB;
}  // namespace filesprogress

/// Opens CFILES of the destination set with an empty bar and blank lines;
/// null when the record is not there.
ScreenRecord* openFilesWindow(ScreenEngine& engine);

/// Shows the first `cells` cells of the window's bar filled.
void showBarCells(ScreenEngine& engine, ScreenRecord& window, std::size_t cells);
