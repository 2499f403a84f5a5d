// A process-wide request to end: set from a signal handler (SIGTERM, SIGHUP,
// SIGINT), read by long-running work, which then stops at its next safe
// point.
#pragma once

#include <signal.h>

namespace platform {

/// Async-signal-safe.
void requestTermination();
bool terminationRequested();
/// For tests: forget an earlier request.
void clearTerminationRequest();
/// The signal that asked for the end (0 when none did, or the request came
/// from requestTermination()).
int terminationSignal();

/// While an object lives, SIGTERM, SIGHUP and SIGINT only request the end:
/// the program unwinds, stops a build at its next safe point and gives the
/// terminal back on the way. A second such signal ends the process at once,
/// after the emergency restore (below). The previous handlers come back when
/// the object goes.
class TerminationSignals {
  public:
    TerminationSignals();
    ~TerminationSignals();
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    /// Whether an object is alive (so that others leave these signals alone).
    static bool installed();
};

/// A function that puts the terminal back without help from the program
/// (async-signal-safe: raw writes and tcsetattr only); called before a
/// signal ends the process at once. Null: none.
void setEmergencyRestore(void (*restore)());
/// Calls the emergency restore, if any (async-signal-safe).
void runEmergencyRestore();

/// Ends the process by `signal` at once: the emergency restore, the
/// removal of the temporary files the host-file library has named (an
/// image being written), the signal's default action, the signal raised
/// again (async-signal-safe).
void endBySignal(int signal);

}  // namespace platform
