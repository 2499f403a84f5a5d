// The Configuration Setup screen (CONFIG) and the rewrite of the
// configuration file that its F2 asks for.
#pragma once

#include <functional>

#include "frontend/config.h"
#include "frontend/drive_list.h"
#include "frontend/screen.h"
#include "platform/drive_map.h"

/// Runs CONFIG over `configuration`; `lists` gives the "Currently Active"
/// letters. Enter and F2 store the edited fields into the settings (only
/// the shown part of the two paths), recompute the flags and call
/// `applied`, which rebuilds the drive lists and returns their count; when
/// that is 0 (it has shown its error window) the screen runs again. F2 then
/// rewrites the file. Esc changes nothing. Returns the key that ended it.
int runSetupScreen(ScreenEngine& engine, Configuration& configuration, const DriveLists& lists,
                   const platform::DriveMap& drives, const std::function<int()>& applied);

/// Rewrites the configuration file (kConfigFileName through `drives`):
/// the lines of the existing file in their order, comment lines unchanged
/// and setting lines replaced by the settings in order; settings that had
/// no line follow at the end; lines beyond the ninth setting line stay as
/// they are. Each line is written without trailing blanks. The new text
/// goes into a file beside the old one that then replaces it, so a failed
/// write leaves the old file as it was. Failures give no message; returns
/// whether the file was replaced.
bool updateConfigurationFile(const Configuration& configuration, const platform::DriveMap& drives);
