// One phase of the interactive run: the directory and image browser
// (LIBFILES) with its path line, the drive selection (DRIVES) and the help
// windows, over the screen records of the phase's set. The source phase
// lists every file; the destination phase the images of one kind.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "frontend/build_settings.h"
#include "frontend/drive_list.h"
#include "frontend/fixed_text.h"
#include "frontend/list_position.h"
#include "frontend/screen.h"
#include "platform/drive_map.h"

/// Entries the list buffer holds: the parent entry, 199 subdirectories,
/// 2000 files and room to spare.
constexpr std::size_t kListBufferEntries = 2216;
/// Room for the file mask behind a current path in a 255-character search
/// specification.
constexpr std::size_t kMaxCurrentPathLength = kPathFieldWidth - 12;

enum class ListingDirection { Fresh, Down, Up };

class BrowserPhase {
  public:
    /// What the phase's keys do beyond the browser itself.
    struct Actions {
        /// F2: the directory is chosen. True: leave the browser.
        std::function<bool(BrowserPhase&)> chooseDirectory;
        /// F4 (source phase only; empty: F4 does nothing): the
        /// configuration screen.
        std::function<void(BrowserPhase&)> configure;
    };

    /// `set` must be linked. `sourcePhase` picks how clicks are told from
    /// keys and that the drive list has F4.
    BrowserPhase(ScreenEngine& engine, ScreenSet set, const platform::DriveMap& drives,
                 bool sourcePhase);

    /// Current path ("C:\GAMES\"), file mask ("*.*", "*.ATR").
    FixedText<kPathFieldWidth> path;
    FixedText<12> mask{"*.*"};
    DriveLists lists;
    ListPosition position;       ///< of the directory list
    ListPosition drivePosition;  ///< of the drive list
    DepthStack depth;

    /// The search specification of the last listing (what the PATH line
    /// shows), without its zero byte; blank after F3.
    const std::string& searchSpec() const { return searchSpec_; }
    /// The list buffer: 24-byte display entries, zero after the last.
    std::span<const std::uint8_t> list() const { return list_; }
    /// The display text of entry `index` (1-based).
    std::string entryText(int index) const;

    /// Loads the listing of the current path: the parent entry, the
    /// subdirectories and the files the mask matches. Returns the count (0
    /// when a diskette drive holds no medium).
    int loadListing(ListingDirection direction);

    /// Selects in `lists` the entry of the current path's drive; when it is
    /// not there, the first entry's root becomes the current path and is
    /// listed. Returns the entry count (0: no drive, nothing changed).
    int selectCurrentDrive();

    /// The browser loop; returns when the user leaves the phase (Esc, or
    /// Esc in the drive selection, or a choice that ends the phase).
    void run(const Actions& actions);

    /// The drive selection: Enter after the current path has been set to
    /// the chosen drive's root, or Esc.
    int selectDrive(const Actions& actions);

    /// Draws the path line from the search specification.
    void drawPathLine(char command);

  private:
    void pointListField();
    void pointDriveField();
    // Paints the bar on the selected row, runs the list window and removes
    // the bar again.
    ScreenResult runList(ScreenRecord& record, int row);
    // The entry an Enter stands for: the selected one for the keyboard and
    // the Enter button, the clicked one on a list row (which becomes the
    // selected one), 0 for other clicks.
    int enteredEntry(const ScreenRecord& record, const ScreenResult& result,
                     ListPosition& position, bool enterButton) const;
    // Moves the selection for a movement key (false for other keys) and,
    // when the visible part moved, points the field at it and shows it.
    bool followMove(ListPosition& position, void (BrowserPhase::*pointField)(),
                    ScreenRecord& list, std::uint8_t key);
    // Enter on a directory list entry: false when the drive selection is
    // to follow.
    bool enter(int entry);
    bool atDriveRoot() const;
    // Lists the current path afresh and draws the list; false (nothing
    // drawn) when the listing is empty and the drive selection is to follow.
    bool showFreshListing();
    void buildSearchSpec(std::string_view fileMask);
    // A line behind the listing for what it does not show: the host's
    // reason for a directory that cannot be read, or the number of items
    // beyond the listing's limits.
    void addListingNotes();

    ScreenEngine& engine_;
    ScreenSet set_;
    const platform::DriveMap& drives_;
    bool source_;
    std::vector<std::uint8_t> list_;
    std::string searchSpec_;
    ScreenRecord* libFiles_;
    ScreenRecord* pathLine_;
    ScreenRecord* driveList_;
    ScreenRecord* freeware_;
    /// What an empty list field shows (the rest of the field is blank).
    std::uint8_t blank_ = ' ';
};

/// The destination phase's file mask for an image kind: "*.ATR" for A,
/// "*.XFD" otherwise.
std::string_view imageMask(char imageKind);
