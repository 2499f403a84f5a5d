// The loop that takes FUSE requests off the device and hands them to
// libfuse, one at a time. It spins a little before it sleeps: a program
// working through a tree sends its next request within microseconds, and
// waking a sleeping thread costs far more than that.
#pragma once

struct fuse_session;

namespace unpakfs {

/// Serves `session` until it ends (unmount or signal). 0 when it ended,
/// a negative errno on a failure of the device.
int serveRequests(fuse_session* session);

}  // namespace unpakfs
