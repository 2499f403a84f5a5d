/*
 * Turns file failures into ERROR2 windows and report notes. showIoError is the shared last step
 * for missing DOS files and bad source files: it marks the report as failed, then runs the window.
 * A search that matched nothing bypasses it and leaves the failed flag alone.
 */
#include "build/io_error.h"

#include <algorithm>
#include <cstring>

#include "build/dos_files.h"
#include "frontend/listing.h"
#include "frontend/window.h"

// Both "Opening" and "Reading" have seven letters, so with the blank and 32 characters of path the
// message is at most 40, the width of the window's field.
std::string pathMessage(std::string_view verb, std::string_view path) {
    std::string message(verb);
    message += ' ';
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

void reportNoFileMatches(BuildSession& session, bool interactive, const std::string& spec,
                         const std::string& hostDirectory) {
    std::string reason = unreadableReason(hostDirectory);
    if (!interactive) {
        std::string note = "no file matches " + spec + "; no image written";
        if (!reason.empty()) note += " (" + reason + ")";
        session.report().notes.push_back(note);
        return;
    }
    // The semicolon is added before the cut and so counts toward the 40 characters; a long path
    // keeps its end, where the mask stands.
    runMessageWindow(session.screen(), ScreenSet::Destination, "NOIMAGE",
                     {"No file matches", endOfText(spec + ";", 40), "no image written.",
                      reason.empty() ? std::string() : "(" + reason + ")"});
}

void showSourceFileError(BuildSession& session, ScreenSet set, std::string_view verb,
                         const std::string& dosPath, const std::string& hostPath,
                         const std::string& reason) {
    showIoError(session, set, pathMessage(verb, dosPath), reason);
    // Any verb other than kOpening is noted as a read failure. The note prefers the host path and
    // falls back to the DOS path when that is empty.
    std::string note = verb == ioerror::kOpening ? "cannot open " : "cannot read ";
    note += hostPath.empty() ? dosPath : hostPath;
    if (!reason.empty()) note += ": " + reason;
    session.report().notes.push_back(note);
}

std::string sourceReadReason(int error) {
    // Zero means no system call failed but the data ran out early, so strerror would have nothing
    // useful to say.
    if (error != 0) return std::strerror(error);
    return "shorter than listed (changed while the build ran)";
}
