#include "hostfile/ending_signals.h"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace hostfile {

namespace {

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

// A slot is free, being filled, or holds a file to remove. The handler
// reads only slots that hold one.
enum : int { kFree = 0, kFilling = 1, kHeld = 2 };

struct Slot {
    std::atomic<int> state{kFree};
    int directoryFd = -1;
    char name[NAME_MAX + 1] = {};
};

constexpr int kSlots = 64;
Slot gSlots[kSlots];

static_assert(std::atomic<int>::is_always_lock_free, "the handler reads the slots' states");

extern "C" void removeAndEnd(int signal) {
    const int savedErrno = errno;
    removeNamedTemporaries();
    // The same signal again, now with its default action: the process ends
    // as it would have without the handler once this one returns and the
    // signal is no longer held back.
    struct sigaction plain;
    std::memset(&plain, 0, sizeof plain);
    plain.sa_handler = SIG_DFL;
    sigemptyset(&plain.sa_mask);
    ::sigaction(signal, &plain, nullptr);
    ::raise(signal);
    errno = savedErrno;
}

sigset_t endingSet() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : kEndingSignals) sigaddset(&set, s);
    return set;
}

}  // namespace

bool removeTemporariesOnEndingSignals() {
    bool ok = true;
    for (int s : kEndingSignals) {
        struct sigaction before;
        if (::sigaction(s, nullptr, &before) != 0) {
            ok = false;
            continue;
        }
        if (before.sa_handler == SIG_IGN) continue;
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        action.sa_handler = removeAndEnd;
        // Every ending signal waits while one handler runs, so two signals
        // never remove the same files at once.
        action.sa_mask = endingSet();
        if (::sigaction(s, &action, nullptr) != 0) ok = false;
    }
    return ok;
}

void removeNamedTemporaries() noexcept {
    for (Slot& slot : gSlots) {
        if (slot.state.load(std::memory_order_acquire) != kHeld) continue;
        // The slot stays its owner's until the owner forgets it, so a
        // ticket never comes to stand for another file.
        ::unlinkat(slot.directoryFd, slot.name, 0);
    }
}

int nameForRemoval(int directoryFd, const char* name) noexcept {
    if (std::strlen(name) > NAME_MAX) return -1;
    for (int i = 0; i < kSlots; ++i) {
        int expected = kFree;
        if (!gSlots[i].state.compare_exchange_strong(expected, kFilling)) continue;
        gSlots[i].directoryFd = directoryFd;
        std::strcpy(gSlots[i].name, name);
        gSlots[i].state.store(kHeld, std::memory_order_release);
        return i;
    }
    return -1;
}

void forgetRemoval(int ticket) noexcept {
    if (ticket < 0 || ticket >= kSlots) return;
    gSlots[ticket].state.store(kFree, std::memory_order_release);
}

EndingSignalsBlocked::EndingSignalsBlocked() {
    const sigset_t set = endingSet();
    ::pthread_sigmask(SIG_BLOCK, &set, &previous_);
}

EndingSignalsBlocked::~EndingSignalsBlocked() {
    ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

}  // namespace hostfile
