// The progress and notice windows of the tree build (CFILES, FORMAT,
// ANALYZE, VTOC). A command-line run shows none of them: every call is then
// a no-op.
#pragma once

#include <cstdint>
#include <string_view>

#include "frontend/build_session.h"
#include "frontend/screen.h"

class TreeProgress {
  public:
    TreeProgress(BuildSession& session, bool commandLine);
    ~TreeProgress();
    TreeProgress(const TreeProgress&) = delete;
    TreeProgress& operator=(const TreeProgress&) = delete;

    /// Opens CFILES with an empty bar and blank fields.
    void openFiles();
    void closeFiles();
    /// The 12-character image name of "Processing disk".
    void setImageName(std::string_view name);
    /// The status line (blank-filled to 32 characters).
    void setStatus(std::string_view text);
    /// "Processing dir" and "Processing file: NAME".
    void setFile(std::string_view directoryName, std::string_view fileName);
    /// Brings the bar up to `done` / `step` full cells.
    void advance(std::uint64_t done, std::uint64_t step);
    /// All 32 cells full.
    void fillBar();
    /// FORMAT while an image is formatted (in memory: shown and filled).
    void showFormat();
    /// ANALYZE or VTOC, opened and drawn; closed by closeNotice.
    void openNotice(std::string_view name);
    void closeNotice(std::string_view name);

  private:
    void refresh();

    BuildSession& session_;
    bool shown_;
    ScreenRecord* files_ = nullptr;
    bool filesOpen_ = false;
    int cellsShown_ = 0;
};
