// Running whole windows through the screen engine.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "frontend/screen.h"

/// Opens, draws and runs the record `name` of `set` until a key of its exit
/// list arrives (any key when the list says so), then closes it. Links the
/// set first when it is not linked. Returns the code of the ending key, or
/// -1 when the set has no such record. Without a terminal (plain-text
/// terminal) the window's text goes to standard error and Enter ends it.
int runMessageWindow(ScreenEngine& engine, ScreenSet set, std::string_view name);
/// The same with `lines` put into the record's fields that have a buffer,
/// in their order (each cut to its field and blank-filled; fields beyond
/// the lines are blanked).
int runMessageWindow(ScreenEngine& engine, ScreenSet set, std::string_view name,
                     const std::vector<std::string>& lines);

/// `text` fitted into `width` characters: as it is when it fits, otherwise
/// "..." and its end, so that the last part of a path stays visible.
std::string endOfText(std::string_view text, std::size_t width);
/// Puts `text` into the field's buffer, cut to it and blank-filled; a zero
/// byte (the end of a name in a fixed field) shows as a blank.
void putFieldText(FieldEntry& field, std::string_view text);

/// The text of a window as UTF-8 lines for printing: the frame removed,
/// each line trimmed, blank lines left out ("[Command Line Interface
/// Error]", "The number of specified CLI parameters is", ...).
std::vector<std::string> windowTextLines(const ScreenRecord& record);
/// The same for the record `name` of `set` (linking the set when needed);
/// empty when there is no such record.
std::vector<std::string> windowTextLines(ScreenSet set, std::string_view name);
