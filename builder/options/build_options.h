// The build options step: between the front end and the two builders. It
// settles density, container kind, DOS and the DOS-file switches (the
// MEDIUM and DOSMASK dialogs; in a command-line run the preset boxes are
// checked without a dialog), then runs the tree build for B, S, X and Y or,
// after ADDDISKS, the flat build for D, M and O.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "frontend/build_session.h"
#include "frontend/build_settings.h"

class BuildOptionsStep {
  public:
    BuildOptionsStep();
    ~BuildOptionsStep();

    /// Runs the step for one build. `destinationList` is the destination
    /// browser's current list (24-byte entries, the subdirectory entries at
    /// its head), empty in a command-line run. Returns the key code that
    /// ended it: Esc when the MEDIUM dialog was cancelled, another key when
    /// a build ran. The session's report says whether the build failed.
    int run(BuildSettings& settings, BuildSession& session,
            std::span<const std::uint8_t> destinationList = {});

  private:
    // The boxes of both dialogs, preset on the first call and kept for the
    // whole program run (the records are linked afresh in every
    // destination phase, so the state lives here).
    struct State;
    std::unique_ptr<State> state_;
};
