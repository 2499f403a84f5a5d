// Receives and processes FUSE requests in one thread until the session exits or the device fails.
// The descriptor is made non-blocking so that an empty device gives -EAGAIN, which the loop
// answers by retrying until spinUntil and then sleeping in poll().
#define FUSE_USE_VERSION 31
#include "request_loop.h"

#include <fcntl.h>
#include <fuse_lowlevel.h>
#include <poll.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>

namespace unpakfs {

namespace {

using Clock = std::chrono::steady_clock;

/// After a request the loop looks for the next one this long before it
/// sleeps in poll().
constexpr auto kSpin = std::chrono::microseconds(1000);

}  // namespace

int serveRequests(fuse_session* session) {
    const int fd = fuse_session_fd(session);
    const int flags = ::fcntl(fd, F_GETFL);
    // If this fails, the receive call itself blocks and no spinning is needed.
    const bool spin = flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
    fuse_buf buffer{};
    int result = 0;
    Clock::time_point spinUntil = Clock::now();
    while (!fuse_session_exited(session)) {
        result = fuse_session_receive_buf(session, &buffer);
        if (result == -EAGAIN) {
            if (Clock::now() < spinUntil) continue;
            pollfd ready{fd, POLLIN, 0};
            if (::poll(&ready, 1, -1) < 0 && errno != EINTR) {
                result = -errno;
                break;
            }
            spinUntil = Clock::now() + kSpin;
            continue;
        }
        if (result == -EINTR) continue;
        if (result <= 0) break;
        fuse_session_process_buf(session, &buffer);
        if (spin) spinUntil = Clock::now() + kSpin;
    }
    std::free(buffer.mem);
    fuse_session_reset(session);
    // An idle device leaves -EAGAIN in result, which is no failure when the session ends then.
    return result < 0 && result != -EAGAIN ? result : 0;
}

}  // namespace unpakfs
