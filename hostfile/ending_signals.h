// Temporary files removed when an ending signal (SIGINT, SIGTERM, SIGHUP)
// comes: a program installs the handlers once, and every ReplacingWriter
// names its temporary file here from its creation until its rename or
// removal. The handler removes each named file and then ends the process
// by the same signal, so the target stays the old file or the new one and
// no half-written "NAME.tmp-XXXXXX" is left beside it.
//
//     int main(...) {
//         hostfile::removeTemporariesOnEndingSignals();
//         ...  // every replacement from here on is covered
//     }
//
// The registry is a fixed table touched only with async-signal-safe calls:
// naming a file allocates nothing, and the handler only calls unlinkat.
#pragma once

#include <signal.h>

namespace hostfile {

/// Installs the handlers for SIGINT, SIGTERM and SIGHUP; a signal the
/// program was started with ignored (nohup) stays ignored. False when the
/// system refused a handler.
bool removeTemporariesOnEndingSignals();

/// Names the file `name` in the open directory `directoryFd` for removal
/// by the handlers; the ticket for forgetRemoval, or -1 when the table is
/// full (the file is then not covered). The caller keeps the directory
/// open until it forgets the file. Callers block the ending signals (see
/// EndingSignalsBlocked) from the file's creation until it is named here.
int nameForRemoval(int directoryFd, const char* name) noexcept;

/// Takes the file of `ticket` off the table (nothing for -1). Call it after
/// the file is renamed or removed, so that a signal in between finds only
/// a name that is gone.
void forgetRemoval(int ticket) noexcept;

/// Removes every file named for removal now (async-signal-safe): for a
/// program with handlers of its own, which call it before the process ends.
void removeNamedTemporaries() noexcept;

/// Holds SIGINT, SIGTERM and SIGHUP back for this thread while it lives;
/// one that comes meanwhile is delivered when it goes.
class EndingSignalsBlocked {
  public:
    EndingSignalsBlocked();
    ~EndingSignalsBlocked();
    EndingSignalsBlocked(const EndingSignalsBlocked&) = delete;
    EndingSignalsBlocked& operator=(const EndingSignalsBlocked&) = delete;

  private:
    sigset_t previous_;
};

}  // namespace hostfile
