/*
 * Shows the progress of a tree build by writing into the field buffers of its screens and having
 * the session's screen engine redraw them. The constructor settles once whether anything is shown,
 * and the public calls do nothing if not. Text set before openFiles is lost, because openFiles
 * blanks the fields, and refresh sends nothing while the screen is closed. The destructor closes
 * the screen, so a build may return early without doing so itself; the session must therefore
 * outlive the object.
 */
#include "sparta/tree_progress.h"

#include <algorithm>

#include "frontend/window.h"

namespace {

constexpr int kBarCells = 32;
constexpr std::uint8_t kEmptyCell = 0xB0;
constexpr std::uint8_t kFullCell = 0xDB;
// Field order of CFILES: bar, image name, directory name, status line.
constexpr std::size_t kBarField = 0;
constexpr std::size_t kImageField = 1;
constexpr std::size_t kDirectoryField = 2;
constexpr std::size_t kStatusField = 3;

}  // namespace

TreeProgress::TreeProgress(BuildSession& session, bool commandLine)
    : session_(session), shown_(!commandLine) {
    if (!shown_) return;
    files_ = linkedScreen(ScreenSet::Tree, "CFILES");
    // The status line has the highest index in use, so this one test covers all four fields.
    // Clearing shown_ also keeps the other methods from using a null files_.
    if (!files_ || files_->fields.size() <= kStatusField) shown_ = false;
}

TreeProgress::~TreeProgress() {
    closeFiles();
}

void TreeProgress::openFiles() {
    if (!shown_ || filesOpen_) return;
    std::fill(files_->fields[kBarField].buffer.begin(), files_->fields[kBarField].buffer.end(),
              kEmptyCell);
    putFieldText(files_->fields[kImageField], "");
    putFieldText(files_->fields[kDirectoryField], "");
    putFieldText(files_->fields[kStatusField], "");
    // Must match the emptied bar: with an old count left here, advance could take its cells as
    // already drawn and return early.
    cellsShown_ = 0;
    ScreenEngine& engine = session_.screen();
    engine.screenCommand(*files_, 'O');
    engine.screenCommand(*files_, 'D');
    filesOpen_ = true;
}

void TreeProgress::closeFiles() {
    // A second call does nothing, so the destructor may follow an explicit close.
    if (!filesOpen_) return;
    session_.screen().screenCommand(*files_, 'C');
    filesOpen_ = false;
}

void TreeProgress::refresh() {
    if (filesOpen_) session_.screen().screenCommand(*files_, 'F');
}

void TreeProgress::setImageName(std::string_view name) {
    if (!shown_) return;
    putFieldText(files_->fields[kImageField], name);
    refresh();
}

void TreeProgress::setStatus(std::string_view text) {
    if (!shown_) return;
    putFieldText(files_->fields[kStatusField], text);
    refresh();
}

void TreeProgress::setFile(std::string_view directoryName, std::string_view fileName) {
    if (!shown_) return;
    putFieldText(files_->fields[kDirectoryField], directoryName);
    std::string status = "Processing file: ";
    // The label takes 17 characters, so with at most 12 of the name the text is 29 long and fits
    // the 32 of the status line.
    status += fileName.substr(0, 12);
    putFieldText(files_->fields[kStatusField], status);
    refresh();
}

void TreeProgress::advance(std::uint64_t done, std::uint64_t step) {
    // A step of 0, the initial value of progressStep, would divide by zero below.
    if (!shown_ || step == 0) return;
    // Limited to 32 while still 64 bits wide, so the cast cannot overflow: done 50 with step 20
    // gives 2 cells, done 700 gives 35 and so 32.
    int cells = static_cast<int>(std::min<std::uint64_t>(done / step, kBarCells));
    // Most of the cost is the redraw, so it happens only when the number of full cells changes.
    if (cells == cellsShown_) return;
    cellsShown_ = cells;
    auto& bar = files_->fields[kBarField].buffer;
    for (int i = 0; i < kBarCells && static_cast<std::size_t>(i) < bar.size(); ++i)
        bar[static_cast<std::size_t>(i)] = i < cells ? kFullCell : kEmptyCell;
    refresh();
}

void TreeProgress::fillBar() {
    if (!shown_) return;
    auto& bar = files_->fields[kBarField].buffer;
    std::fill(bar.begin(), bar.end(), kFullCell);
    cellsShown_ = kBarCells;
    refresh();
}

void TreeProgress::showFormat() {
    if (!shown_) return;
    ScreenRecord* format = findScreen(ScreenSet::Tree, "FORMAT");
    if (!format || format->fields.empty()) return;
    ScreenEngine& engine = session_.screen();
    auto& bar = format->fields[0].buffer;
    std::fill(bar.begin(), bar.end(), kEmptyCell);
    engine.screenCommand(*format, 'O');
    engine.screenCommand(*format, 'D');
    // The image is formatted in memory at once: the bar fills in one step.
    std::fill(bar.begin(), bar.end(), kFullCell);
    engine.screenCommand(*format, 'F');
    engine.screenCommand(*format, 'C');
}

// No record is kept of an open notice, and the destructor does not close it: the caller must pass
// the same name to closeNotice on every path.
void TreeProgress::openNotice(std::string_view name) {
    if (!shown_) return;
    ScreenRecord* notice = findScreen(ScreenSet::Tree, name);
    if (!notice) return;
    session_.screen().screenCommand(*notice, 'O');
    session_.screen().screenCommand(*notice, 'D');
}

void TreeProgress::closeNotice(std::string_view name) {
    if (!shown_) return;
    ScreenRecord* notice = findScreen(ScreenSet::Tree, name);
    if (notice) session_.screen().screenCommand(*notice, 'C');
}
