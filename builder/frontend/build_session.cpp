/*
 * Gives a build its drives, streams and screen, and prints the summary of what it did. The two
 * constructors differ in whether engine_ is set. With a borrowed engine, screen() just hands it
 * back. Without one, the first call to screen() builds a terminal and an engine over it, and later
 * calls return that same pair. printBuildReport needs no session, only the finished report.
 */
#include "frontend/build_session.h"

#include <ostream>

#include "platform/terminal_text.h"
#include "platform/termination.h"

BuildSession::BuildSession(const platform::DriveMap& drives,
                           std::function<std::unique_ptr<Terminal>()> openTerminal,
                           std::ostream& out, std::ostream& err)
    : drives_(drives), openTerminal_(std::move(openTerminal)), out_(out), err_(err) {}

BuildSession::BuildSession(const platform::DriveMap& drives, ScreenEngine& engine,
                           std::ostream& out, std::ostream& err)
    : drives_(drives), engine_(&engine), out_(out), err_(err) {}

// Members are destroyed in reverse order of declaration, so ownEngine_ goes before ownTerminal_,
// which it was built on; keep that order in the class.
BuildSession::~BuildSession() = default;

ScreenEngine& BuildSession::screen() {
    if (!engine_) {
        // Both an empty openTerminal_ and one that returns null end in the plain-text terminal on
        // err_.
        if (openTerminal_) ownTerminal_ = openTerminal_();
        if (!ownTerminal_) ownTerminal_ = std::make_unique<TextTerminal>(err_);
        ownEngine_ = std::make_unique<ScreenEngine>(*ownTerminal_);
        engine_ = ownEngine_.get();
    }
    return *engine_;
}

bool BuildSession::stopRequested() const {
    return platform::terminationRequested();
}

void printBuildReport(const BuildReport& report, std::ostream& out, std::ostream& err) {
    for (const BuiltImage& image : report.images) {
        out << image.path << ": " << image.files << (image.files == 1 ? " file, " : " files, ")
            << image.freeSectors << (image.freeSectors == 1 ? " free sector" : " free sectors")
            << '\n';
    }
    for (const std::string& path : report.filesLeftOut)
        err << "treepak: left out (fits on no disk): " << path << '\n';
    for (const std::string& path : report.filesOverEntryLimit)
        err << "treepak: left out (too many files in its directory): " << path << '\n';
    for (const std::string& note : report.notes) err << "treepak: " << note << '\n';
    if (!report.unfinishedImage.empty())
        err << "treepak: unfinished image (the build stopped): " << report.unfinishedImage
            << " (not written)\n";
}
