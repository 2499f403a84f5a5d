/*
 * Builds the texts of the I/O error window and shows it, marking the build as failed each time a
 * window comes up.
 */
#include "build/io_error.h"

#include <algorithm>

#include "build/dos_files.h"
#include "frontend/window.h"

std::string pathMessage(std::string_view verb, std::string_view path) {
    std::string message(verb);
    message += ' ';
    // The verbs Opening and Reading have seven letters, so with the blank and 32 path characters
    // the message fills its field exactly: 7 + 1 + 32 = 40.
    message += path.substr(0, std::min<std::size_t>(path.size(), 32));
    return message;
}

void showIoError(BuildSession& session, ScreenSet set, std::string_view message,
                 std::string_view detail) {
    session.report().failed = true;
    // The message field, then the detail line below it, 40 characters each.
    constexpr std::size_t kLineWidth = 40;
    runMessageWindow(session.screen(), set, "ERROR2",
                     {std::string(message), endOfText(detail, kLineWidth)});
}

void showDosFileMissing(BuildSession& session, ScreenSet set, const std::string& path,
                        std::string_view notFound) {
    std::string folder = hostFolderLine(session.drives(), path);
    showIoError(session, set, pathMessage(ioerror::kOpening, path), folder);
    if (!notFound.empty()) showIoError(session, set, notFound, folder);
}
