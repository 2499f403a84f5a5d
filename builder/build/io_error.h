// The I/O error window ERROR2 and its messages, shown by both builders.
#pragma once

#include <string>
#include <string_view>

#include "frontend/build_session.h"
#include "frontend/screen.h"

namespace ioerror {
constexpr std::string_view kDriveFull = "The destination drive is full!";
constexpr std::string_view kImageNotOpened = "ATR disk image could not be opened!";
constexpr std::string_view kOpening = "Opening";
constexpr std::string_view kReading = "Reading";
constexpr std::string_view kBootCodeNotFound = "BOOTCODE file not found!";
constexpr std::string_view kDosSysNotFound = "DOS.SYS file not found!";
constexpr std::string_view kDupSysNotFound = "DUP.SYS file not found!";
constexpr std::string_view kAllocationError = "ATR disk image sector allocation error!";
constexpr std::string_view kWritingError = "ATR disk image sector writing error!";
/// The text the window's message field holds until a message is put in.
constexpr std::string_view kUnknown = "I/O ERROR - Reason Unknown!";
}  // namespace ioerror

/// "Opening" or "Reading", a blank and the first 32 characters of the path.
std::string pathMessage(std::string_view verb, std::string_view path);

/// Shows ERROR2 of `set` with `message` (cut to its 40-character field)
/// and, on the line below it, `detail`: the host's reason ("Permission
/// denied") or the host place concerned, its end shown when it is longer
/// than the line. Waits for any key and closes the window. Marks the
/// session's report as failed.
void showIoError(BuildSession& session, ScreenSet set, std::string_view message,
                 std::string_view detail = {});

/// The ERROR2 windows of the DOS file `path` that cannot be opened:
/// "Opening PATH", then, unless it is empty, `notFound` ("BOOTCODE file not
/// found!"), each with the host folder the file was looked for in on the
/// line below.
void showDosFileMissing(BuildSession& session, ScreenSet set, const std::string& path,
                        std::string_view notFound = {});

/// A build whose source mask matched no file: nothing to build is no error,
/// but it says so instead of ending in silence, with the host's reason when
/// the directory cannot be read (or is gone). `spec` is the source search
/// path ("C:\GAMES\*.XEX"), `hostDirectory` its directory on the host.
/// A command-line run gets the note "no file matches SPEC; no image
/// written"; an interactive run the NOIMAGE window. No image is written, so
/// an earlier image of the name stays as it was.
void reportNoFileMatches(BuildSession& session, bool interactive, const std::string& spec,
                         const std::string& hostDirectory);

/// A source file that cannot be opened or read ends the build: ERROR2 shows
/// `verb` (ioerror::kOpening or kReading) with the file's DOS path and the
/// host's `reason` ("Permission denied") on the line below, and the report
/// gets "cannot open HOST: REASON" (or "cannot read") for standard error.
void showSourceFileError(BuildSession& session, ScreenSet set, std::string_view verb,
                         const std::string& dosPath, const std::string& hostPath,
                         const std::string& reason);

/// The reason of a source file read that failed with `error` (an errno
/// value), or, for 0, ended before the listed length.
std::string sourceReadReason(int error);
