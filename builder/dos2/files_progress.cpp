/*
 * Draws the progress window through its screen record: both functions change the field buffers
 * first and then issue the screen commands that show them.
 */
#include "dos2/files_progress.h"

#include <algorithm>

#include "frontend/window.h"

ScreenRecord* openFilesWindow(ScreenEngine& engine) {
    ScreenRecord* window = linkedScreen(ScreenSet::Destination, "CFILES");
    // The three fields are indexed unchecked from here on, also by showBarCells().
    if (!window || window->fields.size() < 3) return nullptr;
    auto bar = window->fields[0].buffer;
    std::fill(bar.begin(), bar.end(), filesprogress::kCellEmpty);
    putFieldText(window->fields[1], "");
    putFieldText(window->fields[2], "");
    engine.screenCommand(*window, 'O');
    engine.screenCommand(*window, 'D');
    return window;
}

void showBarCells(ScreenEngine& engine, ScreenRecord& window, std::size_t cells) {
    auto bar = window.fields[0].buffer;
    for (std::size_t i = 0; i < bar.size(); ++i)
        bar[i] = i < cells ? filesprogress::kCellFilled : filesprogress::kCellEmpty;
    engine.screenCommand(window, 'F');
}
