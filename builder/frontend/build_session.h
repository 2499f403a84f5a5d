// What one build works with besides its settings: the drives, the screen
// for its windows and the record of what it wrote. The build options step
// and both builders take a BuildSession; the front end makes one per run.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "frontend/screen.h"
#include "platform/drive_map.h"
#include "platform/terminal.h"

/// One image that a build finished.
struct BuiltImage {
    std::string path;         ///< host path
    std::uint32_t files = 0;  ///< directory entries of files, DOS files included
    std::uint32_t freeSectors = 0;
};

/// What a build did, for the summary of a command-line run.
struct BuildReport {
    std::vector<BuiltImage> images;         ///< finished images, in the order written
    std::vector<std::string> filesLeftOut;  ///< source paths that fit on no disk
    /// Source paths left out because their directory had too many entries.
    std::vector<std::string> filesOverEntryLimit;
    /// Host path of the image a stop left unfinished: it was not written
    /// (no file under its name; an earlier file of that name unchanged).
    std::string unfinishedImage;
    /// Further lines for standard error that say what went wrong and how to
    /// go on (full paths that a window had to cut).
    std::vector<std::string> notes;
    bool failed = false;  ///< an error window was shown, or the options were refused
    /// The build names its images as a numbered set (IMAGE, IMAGE_002, ...
    /// or 001.ATR, ... in a directory); not a whole tree named after its
    /// volume.
    bool numberedSet = false;
    /// The number of the last image of the set written (IMAGE itself
    /// counting as 1); 0 when none was.
    std::uint32_t lastImageNumber = 0;
};

class BuildSession {
  public:
    /// A command-line run: the terminal is opened when the first window is
    /// shown (`openTerminal` gives the plain-text terminal on standard error
    /// when the process has none).
    BuildSession(const platform::DriveMap& drives,
                 std::function<std::unique_ptr<Terminal>()> openTerminal, std::ostream& out,
                 std::ostream& err);
    /// An interactive run: windows go onto the browsers' screen.
    BuildSession(const platform::DriveMap& drives, ScreenEngine& engine, std::ostream& out,
                 std::ostream& err);
    ~BuildSession();
    BuildSession(const BuildSession&) = delete;
    BuildSession& operator=(const BuildSession&) = delete;

    const platform::DriveMap& drives() const { return drives_; }
    /// The screen engine of the windows, opened on first use.
    ScreenEngine& screen();
    BuildReport& report() { return report_; }
    const BuildReport& report() const { return report_; }
    std::ostream& out() { return out_; }
    std::ostream& err() { return err_; }
    /// True once the process has been asked to end (a signal): a build stops
    /// at its next file or sector as after an I/O error, without a window,
    /// leaving the images finished before complete and the one in progress
    /// named unfinished.
    bool stopRequested() const;

  private:
    const platform::DriveMap& drives_;
    std::function<std::unique_ptr<Terminal>()> openTerminal_;
    std::unique_ptr<Terminal> ownTerminal_;
    std::unique_ptr<ScreenEngine> ownEngine_;
    ScreenEngine* engine_ = nullptr;
    std::ostream& out_;
    std::ostream& err_;
    BuildReport report_;
};

/// The summary of a command-line run: on `out` one line per image written
/// (path, files, free sectors); on `err` the files left out and an image
/// left unfinished, named as such.
void printBuildReport(const BuildReport& report, std::ostream& out, std::ostream& err);
