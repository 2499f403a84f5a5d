// A process-wide request to end: set from a signal handler (SIGTERM, SIGHUP,
// SIGINT), read by long-running work, which then stops at its next safe
// point.
#pragma once

namespace platform {

/// Async-signal-safe.
void requestTermination();
bool terminationRequested();
/// For tests: forget an earlier request.
void clearTerminationRequest();

}  // namespace platform
