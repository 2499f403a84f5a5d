// Screen records as written in the source: the window's text as a picture
// (one UTF-8 string per row), the fields as a table and the key lists by key
// name. Linking (frontend/screen.h, linkScreenSet) turns a definition into
// the ScreenRecord that the engine runs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/screen.h"

struct FieldDefinition {
    int row = 0;  ///< within the window, 1-based
    int column = 0;
    int width = 0;
    int height = 1;
    bool editable = false;
    std::string_view clickKey{};  ///< key name; empty: not clickable
    int characterClass = 0;
    EditMode editMode = EditMode::Free;
    std::string_view allowed{};  ///< the characters of class 0; empty: any
    bool keepLowerCase = false;
    /// The linked record keeps a blank buffer of width x height for the
    /// field, which callers fill or replace; click areas have none.
    bool buffer = true;
    std::string_view initial{};      ///< UTF-8 start text of that buffer
    std::uint8_t lineAttribute = 0;  ///< one attribute for every line; 0: none
};

struct ScreenDefinition {
    std::string_view name{};
    int top = 1;
    int left = 1;
    int bottom = 1;
    int right = 1;
    std::uint8_t windowAttribute = 0;
    std::uint8_t fieldAttribute = 0;
    std::uint8_t selectionAttribute = 0;
    bool mouse = false;
    bool cursor = true;  ///< false: the window has no cursor
    std::vector<std::string_view> picture{};
    std::vector<std::string_view> exitKeys{};  ///< {"Any"}: any key
    std::vector<std::string_view> commitKeys{};
    std::vector<FieldDefinition> fields{};
};

// Definitions that several sets use unchanged (shared_screens.cpp).

/// The key names Ctrl+A to Ctrl+Z, in that order.
const std::vector<std::string_view>& ctrlLetterKeys();
/// A dialog's one-cell box at (row, column): letters and the blank may be
/// typed into it, a click gives Enter.
FieldDefinition boxField(int row, int column);
/// Boxes (as boxField) at column 5 of the rows `firstRow` to `lastRow`,
/// followed by the fields `rest`.
std::vector<FieldDefinition> withBoxes(int firstRow, int lastRow,
                                       std::vector<FieldDefinition> rest);
/// A list window (DRIVES, LIBFILES): rows 3 to 24, columns 2 to 27, white
/// on blue with a green selection bar, mouse on, no cursor; its picture is
/// the top border with the title, 18 empty rows, the two key lines `keys`
/// and `moreKeys` and the bottom border.
ScreenDefinition listWindow(std::string_view name, std::string_view top, std::string_view keys,
                            std::string_view moreKeys, std::vector<std::string_view> exitKeys,
                            std::vector<FieldDefinition> fields);
/// A help window (DRIVEHLP, LIBHELP): rows 3 to 24, columns 2 to 27, white
/// on green, any key ends it. Its picture is the top border `top`, an empty
/// row, the help `lines`, empty rows, "Press any key to exit" and the bottom
/// border.
ScreenDefinition helpWindow(std::string_view name, std::string_view top,
                            std::vector<std::string_view> lines);
/// A message window, white on red without a cursor, that any key ends.
ScreenDefinition alertWindow(std::string_view name, int top, int left, int bottom, int right,
                             std::vector<std::string_view> picture,
                             std::vector<FieldDefinition> fields = {});
/// The framed full-screen background of a phase (BG, BG2).
ScreenDefinition backgroundScreen(std::string_view name);
/// PATH: the search specification line of both browser phases.
ScreenDefinition pathScreen();
/// LIBFILES, the directory list; `configKey`: F4 (the configuration
/// screen) ends its run too, as in the source phase.
ScreenDefinition libFilesScreen(bool configKey);
/// ERROR1 of the destination phase and the tree build.
ScreenDefinition driveNotReadyScreen();
/// ERROR2, the I/O error window of both builders.
ScreenDefinition ioErrorScreen();
/// TOOLONG: a directory whose path would pass the 255-character limit is
/// not entered (both browser phases).
ScreenDefinition pathTooLongScreen();
/// NOIMAGE: an interactive build that wrote no image says why, in four
/// 40-character lines.
ScreenDefinition noImageScreen();
/// ADDDISKS, the numbering question of both builders.
ScreenDefinition addDisksScreen();
/// FORMAT, the formatting progress bar of both builders.
ScreenDefinition formatScreen();

const std::vector<ScreenDefinition>& sourceScreenDefinitions();
const std::vector<ScreenDefinition>& destinationScreenDefinitions();
const std::vector<ScreenDefinition>& treeScreenDefinitions();

const std::vector<ScreenDefinition>& screenDefinitions(ScreenSet set);

/// What is wrong with a definition: a name that is not 1 to 8 capital
/// letters and digits, a picture that does not match the rectangle or holds
/// characters code page 437 lacks, an unknown key name, a field outside the
/// window, a start text longer than its field. Empty when it links cleanly.
std::vector<std::string> checkScreenDefinition(const ScreenDefinition& definition);
