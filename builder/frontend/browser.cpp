/*
 * Lets the user walk through drives and directories on a text screen. run alternates between the
 * directory list and the drive list: loadListing fills the buffer from the current path and mask,
 * runList waits for a key, and the key moves the bar, enters an entry, calls one of the caller's
 * actions or switches to the drives. The screen fields are views into the list buffers, so they
 * have to be pointed anew whenever a list is reloaded or scrolled. List positions count from 1,
 * and 0 stands for no entry.
 */
#include "frontend/browser.h"

#include <algorithm>

#include "frontend/listing.h"
#include "frontend/window.h"
#include "platform/dos_path.h"
#include "platform/dos_view.h"
#include "platform/drives.h"
#include "platform/terminal_keys.h"

namespace {

constexpr std::uint8_t kBarAttribute = 0x2F;
constexpr std::uint8_t kNoCursor = 0xFF;
constexpr int kEnterButtonRow = 22;      // screen row of "Enter=Select"
constexpr std::size_t kTypeColumn = 13;  // "<" of " <DIR>" in a display entry

// The part of a list of `entrySize`-byte entries that a 17-line field
// shows from `first` on. Bytes past the span are drawn as blanks.
std::span<std::uint8_t> visiblePart(std::uint8_t* list, std::size_t listSize, std::size_t entrySize,
                                    int first, int count, std::uint8_t& blank) {
    // An empty list gives a view of one blank byte, so the field has valid memory to show.
    // Otherwise the page is cut at the end of the list: with 40 entries and `first` at 30, 11
    // entries are shown, starting 29 entries into the buffer.
    if (first < 1 || first > count) return {&blank, 1};
    std::size_t shown = static_cast<std::size_t>(std::min(kListPageSize, count - first + 1));
    std::size_t offset = static_cast<std::size_t>(first - 1) * entrySize;
    return {list + offset, std::min(shown * entrySize, listSize - offset)};
}

// 18000 as "18,000".
std::string groupedNumber(std::size_t number) {
    const std::string digits = std::to_string(number);
    std::string grouped;
    grouped.reserve(digits.size() + digits.size() / 3);
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes where the digits still to come are a multiple of three: in 18000 before the
        // third digit, with three left. The test on `i` keeps 123456 from starting with a comma.
        if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
        grouped += digits[i];
    }
    return grouped;
}

// The list line that says how many items a listing cut at its limits left
// out, fitted into an entry.
std::string notShownLine(std::size_t count) {
    std::string number = groupedNumber(count);
    // An entry holds 24 characters. The first form fits numbers of up to 5 characters ("1,234"),
    // the second 6 ("12,345"), and longer ones such as "123,456" take the short form.
    std::string line = "... " + number + " more not shown";
    if (line.size() > kEntrySize) line = "..." + number + " more not shown";
    if (line.size() > kEntrySize) line = "+" + number + " not shown";
    return line;
}

}  // namespace

std::string_view imageMask(char imageKind) {
    return imageKind == 'A' ? "*.ATR" : "*.XFD";
}

// The list buffer gets its full size here and is only refilled later, so the views that the screen
// fields hold into it stay valid.
BrowserPhase::BrowserPhase(ScreenEngine& engine, ScreenSet set, const platform::DriveMap& drives,
                           bool sourcePhase)
    : engine_(engine),
      set_(set),
      drives_(drives),
      source_(sourcePhase),
      list_(kListBufferEntries * kEntrySize, 0),
      libFiles_(&definedScreen(set, "LIBFILES")),
      pathLine_(&definedScreen(set, "PATH")),
      driveList_(&definedScreen(set, "DRIVES")),
      freeware_(&definedScreen(set, "FREEWARE")) {}

// Takes an index counted from 1 and returns the entry at its full width, trailing blanks included.
// An index outside the buffer gives an empty string, which enter treats like a file.
std::string BrowserPhase::entryText(int index) const {
    if (index < 1 || index > static_cast<int>(kListBufferEntries)) return {};
    auto begin = list_.begin() + static_cast<std::ptrdiff_t>((index - 1) * kEntrySize);
    return std::string(begin, begin + kEntrySize);
}

// Appends the mask directly, so the path must already end in a backslash: "C:\DATA\" and "*.*"
// give "C:\DATA\*.*".
void BrowserPhase::buildSearchSpec(std::string_view fileMask) {
    searchSpec_ = path.trimmed();
    searchSpec_ += fileMask;
}

void BrowserPhase::drawPathLine(char command) {
    std::span<std::uint8_t> line = pathLine_->fields.at(0).buffer;
    // Blanked first, or a shorter path would leave the end of the longer one before it on the
    // line.
    std::fill(line.begin(), line.end(), ' ');
    // A long path shows its end: the directory one is in stays visible.
    std::string shown = endOfText(searchSpec_, line.size());
    std::copy_n(shown.begin(), std::min(shown.size(), line.size()), line.begin());
    engine_.screenCommand(*pathLine_, command);
}

void BrowserPhase::pointListField() {
    libFiles_->fields.at(0).buffer = visiblePart(list_.data(), list_.size(), kEntrySize,
                                                 position.firstVisible(), position.count, blank_);
}

void BrowserPhase::pointDriveField() {
    driveList_->fields.at(0).buffer =
        visiblePart(lists.entries.data(), lists.entries.size(), kDriveEntrySize,
                    drivePosition.firstVisible(), drivePosition.count, blank_);
}

// Reads the current path into the list and places the bar: at the top, or after going up, where it
// was before the directory was entered. Returns the number of entries; on 0 the callers that check
// it turn to the drive list.
int BrowserPhase::loadListing(ListingDirection direction) {
    // Has to run before the position is reset below, as it saves the place in the directory being
    // left.
    if (direction == ListingDirection::Down) depth.push(position.index, position.row);
    // The zeros also mark the end of the list: countEntries relies on them to find where the
    // directories stop and the files may start.
    std::fill(list_.begin(), list_.end(), 0);
    position = ListPosition{};

    char drive = path[0];
    if (drive == 'A' || drive == 'B') {
        if (platform::mediaInformation(drives_, drive).error == platform::kErrorAccessDenied) {
            runMessageWindow(engine_, set_, "ERROR1");
            pointListField();
            return 0;
        }
    }
    // Directories are listed with "*.*" whatever the mask is, so that a mask such as "*.ATR" does
    // not hide the way to other directories.
    std::string directories = path.trimmed() + "*.*";
    listDirectories('0', directories.c_str(), list_, drives_);
    buildSearchSpec(mask.trimmed());
    std::size_t used = countEntries(list_) * kEntrySize;
    listFiles('0', searchSpec_.c_str(), std::span<std::uint8_t>(list_).subspan(used), drives_);
    // Runs before the entries are counted for the position, because its note lines become entries
    // of the list too.
    addListingNotes();

    position.count = static_cast<int>(countEntries(list_));
    int index = 1;
    int row = 1;
    if (direction == ListingDirection::Up && depth.pop(index, row)) {
        // The parent may have changed meanwhile: stay inside the list.
        index = std::clamp(index, 1, std::max(1, position.count));
        row = std::clamp(row, 1, std::min(index, kListPageSize));
    }
    position.index = index;
    position.row = row;
    pointListField();
    drawPathLine('D');
    return position.count;
}

// Adds text lines behind the entries when a listing is empty or was cut short. Without a reason or
// hidden items the note stays empty and the list is unchanged.
void BrowserPhase::addListingNotes() {
    std::size_t count = countEntries(list_);
    if (count >= kListBufferEntries) return;
    std::size_t directories = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* entry = list_.data() + i * kEntrySize;
        if (entry[kTypeColumn] == '<') ++directories;
    }
    std::size_t files = count - directories;
    std::string note;
    std::optional<std::string> host = platform::dosToHostPath(drives_, path.trimmed());
    if (count <= 1) {
        // Only the parent entry: an empty directory, or one that cannot be
        // read, which says why.
        std::string reason = unreadableReason(host ? *host : std::string());
        if (!reason.empty()) note = "(" + reason + ")";
    } else if (host && (directories >= kMaxDirectoryEntries || files >= kMaxFileEntries)) {
        // Cut at a limit of the listing: say how much is not shown.
        std::size_t allDirectories = 1;  // the parent entry
        std::size_t allFiles = 0;
        // The list itself cannot tell what was dropped, so the directory view is counted again
        // with the same mask for files.
        for (const platform::DosEntry& item : platform::dosView(*host)->entries()) {
            if (item.directory) {
                ++allDirectories;
            } else if (platform::matchesDosMask(mask.trimmed(), item.dosName)) {
                ++allFiles;
            }
        }
        // Each kind is compared on its own, which keeps the unsigned differences from wrapping.
        // With 300 of 320 directories and 1,000 of 1,250 files listed, 20 + 250 = 270 are hidden.
        std::size_t hidden = (allDirectories > directories ? allDirectories - directories : 0) +
                             (allFiles > files ? allFiles - files : 0);
        if (hidden > 0) note = notShownLine(hidden);
    }
    // The note in lines of an entry's width, broken at blanks.
    while (!note.empty() && count < kListBufferEntries) {
        std::size_t take = note.size();
        if (take > kEntrySize) {
            // The search includes position 24, so a word that ends exactly at the entry's width
            // stays whole. Without a usable blank the text is cut at 24; a blank at 0 must not
            // count, since taking nothing would loop forever.
            std::size_t blank = note.rfind(' ', kEntrySize);
            take = blank == std::string::npos || blank == 0 ? kEntrySize : blank;
        }
        std::uint8_t* entry = list_.data() + count * kEntrySize;
        std::fill(entry, entry + kEntrySize, static_cast<std::uint8_t>(' '));
        std::copy_n(note.begin(), take, entry);
        note.erase(0, take);
        if (!note.empty() && note[0] == ' ') note.erase(0, 1);
        ++count;
    }
}

// Puts the bar of the drive list on the drive of the current path. When that drive is not in the
// lists, the first one takes its place, and the source side also goes back to "*.*" and reads the
// new drive. With no drives at all it returns 0 and changes nothing.
int BrowserPhase::selectCurrentDrive() {
    int count = lists.count();
    if (count == 0) return 0;
    int index = lists.indexOf(path[0]);
    if (index == 0) {
        index = 1;
        path.assign(platform::driveRoot(lists.letterOf(1)));
        if (source_) {
            mask.assign("*.*");
            loadListing(ListingDirection::Fresh);
        }
    }
    drivePosition.count = count;
    drivePosition.selectOnPage(index);
    pointDriveField();
    return count;
}

// Shows the bar, waits for a key, then redraws the line in the normal colour so that no bar is
// left behind when the list scrolls or another window takes over.
ScreenResult BrowserPhase::runList(ScreenRecord& list, int row) {
    list.selectionAttribute = kBarAttribute;
    list.selectedField = 1;
    list.selectedLine = static_cast<std::uint8_t>(row);
    // Reset before each wait: a different value afterwards means that the mouse was used, which
    // enteredEntry relies on.
    list.cursorRow = kNoCursor;
    engine_.screenCommand(list, 'S');
    ScreenResult result = engine_.screenCommand(list, 'R');
    list.selectionAttribute = list.fieldAttribute;
    engine_.screenCommand(list, 'S');
    list.selectionAttribute = kBarAttribute;
    return result;
}

// Finds the entry that Enter or a click means. A key press, or a click on the "Enter=Select" row
// where `enterButton` allows it, takes the entry under the bar. Any other click takes the entry on
// its row and moves the bar there; 0 means an empty list or a click beside the entries, and
// callers ignore it.
int BrowserPhase::enteredEntry(const ScreenRecord& list, const ScreenResult& result,
                               ListPosition& at, bool enterButton) const {
    bool click = source_ ? list.cursorRow != kNoCursor : result.code == screenresult::kClicked;
    int selected = at.count > 0 ? at.index : 0;
    if (!click || (enterButton && list.cursorRow == kEnterButtonRow)) return selected;
    int entry = entryOnScreenRow(at, list.cursorRow);
    if (entry != 0) {
        // The row follows from the page shown: with entry 30 on top, a click on entry 35 gives row
        // 6.
        at.row = entry - at.firstVisible() + 1;
        at.index = entry;
    }
    return entry;
}

// Returns true when the key was a movement, so the caller just waits again. The field is pointed
// anew and redrawn only when the page scrolled; otherwise the next runList draws the bar in its
// new place.
bool BrowserPhase::followMove(ListPosition& at, void (BrowserPhase::*pointField)(),
                              ScreenRecord& list, std::uint8_t key) {
    int first = at.firstVisible();
    if (!moveSelection(at, key)) return false;
    if (at.firstVisible() != first) {
        (this->*pointField)();
        engine_.screenCommand(list, 'F');
    }
    return true;
}

bool BrowserPhase::atDriveRoot() const {
    // A root is a letter, a colon and a backslash, as in "C:\", which makes three characters.
    return path.trimmed().size() <= 3;
}

// Returns false when the drive list should come next: for the parent entry at a root, or when the
// new directory lists nothing. True keeps the file list, also when nothing was entered.
bool BrowserPhase::enter(int entry) {
    std::string text = entryText(entry);
    if (text == kParentEntry) {
        if (atDriveRoot()) return false;
        std::string up = path.trimmed();
        // Drops the closing backslash, then everything behind the one before it: "C:\A\B\" becomes
        // "C:\A\B" and then "C:\A\".
        up.pop_back();
        up.erase(up.rfind('\\') + 1);
        path.assign(up);
        return loadListing(ListingDirection::Up) > 0;
    }
    if (text.size() > kTypeColumn && text[kTypeColumn] == '<') {
        // The name fills the first 12 columns, padded with blanks that must not get into the path.
        std::string name = text.substr(0, 12);
        while (!name.empty() && name.back() == ' ') name.pop_back();
        std::string down = path.trimmed() + name + "\\";
        // A path that would leave no room for the mask is not entered.
        if (down.size() > kMaxCurrentPathLength) {
            runMessageWindow(engine_, set_, "TOOLONG");
            return true;
        }
        path.assign(down);
        return loadListing(ListingDirection::Down) > 0;
    }
    return true;  // a file: nothing to do
}

// Runs the drive list until a drive is chosen (kEnter) or the user leaves (kEsc). Closed input
// counts as kEsc, so that run ends too.
int BrowserPhase::selectDrive(const Actions& actions) {
    using namespace keycode;
    path.assign(std::string(1, path[0]));
    drivePosition.count = lists.count();
    // The lists may have become shorter since the last visit; a bar beyond the end goes back to
    // the first drive.
    if (drivePosition.index > drivePosition.count) drivePosition.selectOnPage(1);
    pointDriveField();
    engine_.screenCommand(*driveList_, 'D');
    for (;;) {
        ScreenResult result = runList(*driveList_, drivePosition.row);
        std::uint8_t key = result.key.code;
        if (result.code == screenresult::kInputClosed) return kEsc;
        if (followMove(drivePosition, &BrowserPhase::pointDriveField, *driveList_, key)) continue;
        switch (key) {
            case kEnter: {
                int entry = enteredEntry(*driveList_, result, drivePosition, source_);
                if (entry == 0) break;
                path.assign(platform::driveRoot(lists.letterOf(entry)));
                searchSpec_ = path.trimmed();
                drawPathLine('F');
                // The remembered positions belong to directories of the drive being left.
                depth.clear();
                return kEnter;
            }
            case kF4:
                if (source_ && actions.configure) {
                    actions.configure(*this);
                    pointDriveField();
                    engine_.screenCommand(*driveList_, 'F');
                }
                break;
            case kF1:
                runMessageWindow(engine_, set_, "DRIVEHLP");
                break;
            case kEsc:
                return kEsc;
            default:
                break;
        }
    }
}

// False when nothing could be listed; the screen is then not drawn and run offers the drives
// instead.
bool BrowserPhase::showFreshListing() {
    if (loadListing(ListingDirection::Fresh) == 0) return false;
    engine_.screenCommand(*libFiles_, 'D');
    return true;
}

// `chooseDrive` decides which of the two lists each pass shows. The loop ends on Esc in either
// list, on closed input, or when the directory action reports that it is done.
void BrowserPhase::run(const Actions& actions) {
    using namespace keycode;
    bool chooseDrive = !showFreshListing();
    for (;;) {
        if (chooseDrive) {
            // An empty spec blanks the path line while no drive is chosen.
            searchSpec_.clear();
            drawPathLine('D');
            if (selectDrive(actions) != kEnter) return;
            chooseDrive = !showFreshListing();
            continue;
        }
        engine_.screenCommand(*freeware_, 'D');
        ScreenResult result = runList(*libFiles_, position.row);
        if (result.code == screenresult::kInputClosed) return;
        std::uint8_t key = result.key.code;
        if (followMove(position, &BrowserPhase::pointListField, *libFiles_, key)) continue;
        switch (key) {
            case kEnter: {
                int entry = enteredEntry(*libFiles_, result, position, true);
                if (entry == 0) break;
                // When enter asks for the drives, the file list is not redrawn, as the drive list
                // comes up in the next pass.
                chooseDrive = !enter(entry);
                if (!chooseDrive) engine_.screenCommand(*libFiles_, 'F');
                break;
            }
            case kF2:
                if (actions.chooseDirectory && actions.chooseDirectory(*this)) return;
                engine_.screenCommand(*libFiles_, 'F');
                break;
            case kF3:
                chooseDrive = true;
                break;
            case kF4:
                if (source_ && actions.configure) {
                    actions.configure(*this);
                    // The screen's close brings back the PATH line as it was
                    // before; the new drive lists may have moved the path.
                    drawPathLine('F');
                    pointListField();
                    engine_.screenCommand(*libFiles_, 'F');
                }
                break;
            case kF1:
                runMessageWindow(engine_, set_, "LIBHELP");
                break;
            case kEsc:
                return;
            default:
                // Ctrl with a letter goes straight to the root of that drive: Ctrl+C is two past
                // Ctrl+A and gives C. A letter that is not among the active drives opens the drive
                // list and leaves the path alone.
                if (key >= kCtrlA && key <= kCtrlZ) {
                    char letter = static_cast<char>('A' + key - kCtrlA);
                    if (lists.activeLetters.trimmed().find(letter) == std::string::npos) {
                        chooseDrive = true;
                        break;
                    }
                    path.assign(platform::driveRoot(letter));
                    searchSpec_.clear();
                    chooseDrive = !showFreshListing();
                }
                break;
        }
    }
}
