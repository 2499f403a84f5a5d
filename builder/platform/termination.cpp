/*
 * Turns the ending signals into flags that the program polls, and holds what is needed to end at
 * once. The handler and the program share the volatile flags, the restore pointer and the removal
 * path. The first signal is only recorded; a further one goes to endBySignal.
 */
#include "platform/termination.h"

#include <limits.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>

namespace platform {
namespace {

volatile std::sig_atomic_t requested = 0;
volatile std::sig_atomic_t requestingSignal = 0;
volatile std::sig_atomic_t installedCount = 0;
void (*volatile emergencyRestore)() = nullptr;

// The file removeOnEnd names; the handler reads it only while the flag is
// set, and the flag is cleared before the path changes.
char removalPath[PATH_MAX];
volatile std::sig_atomic_t removalSet = 0;

constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT};
constexpr int kSignalCount = sizeof kSignals / sizeof kSignals[0];
// Entry i belongs to kSignals[i]: the constructor fills it, the destructor puts it back.
struct sigaction previousActions[kSignalCount];

extern "C" void onEndingSignal(int signal) {
    // Also nonzero after requestTermination(), in which case the first signal already ends the
    // process.
    if (requested == 0) {
        // Stored before the flag, so code that sees the request from a signal also finds its
        // number.
        requestingSignal = signal;
        requested = 1;
        return;
    }
    // Asked twice: the program did not get to its end in time.
    endBySignal(signal);
}

}  // namespace

void requestTermination() {
    requested = 1;
}
bool terminationRequested() {
    return requested != 0;
}
void clearTerminationRequest() {
    requested = 0;
    requestingSignal = 0;
}
int terminationSignal() {
    return requestingSignal;
}

TerminationSignals::TerminationSignals() {
    struct sigaction action {};
    action.sa_handler = onEndingSignal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a wait for input returns early and sees the request.
    action.sa_flags = 0;
    for (int i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &action, &previousActions[i]);
    installedCount = installedCount + 1;
}

TerminationSignals::~TerminationSignals() {
    for (int i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &previousActions[i], nullptr);
    installedCount = installedCount - 1;
}

bool TerminationSignals::installed() {
    return installedCount > 0;
}

void setEmergencyRestore(void (*restore)()) {
    emergencyRestore = restore;
}

void runEmergencyRestore() {
    void (*restore)() = emergencyRestore;
    if (restore) restore();
}

void removeOnEnd(const std::string& path) {
    // Cleared before the copy, so a signal in the middle of it does not unlink a half-written
    // path.
    removalSet = 0;
    // The fences keep the compiler from moving the plain writes to removalPath across the changes
    // of the flag.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    // The size must leave room for the terminating null; a path that does not fit leaves no file
    // registered.
    if (path.empty() || path.size() >= sizeof removalPath) return;
    std::memcpy(removalPath, path.c_str(), path.size() + 1);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    removalSet = 1;
}

EndingSignalsHeld::EndingSignalsHeld() {
    sigset_t ending;
    sigemptyset(&ending);
    for (int signal : kSignals) sigaddset(&ending, signal);
    // Keeps the whole earlier mask, so a signal that was already blocked stays blocked after the
    // destructor.
    pthread_sigmask(SIG_BLOCK, &ending, &previous_);
}

EndingSignalsHeld::~EndingSignalsHeld() {
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

}  // namespace platform

namespace platform {

void endBySignal(int signal) {
    runEmergencyRestore();
    if (removalSet) ::unlink(removalPath);
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    // When called from the handler, the signal is blocked until the handler returns; only then
    // does the default action end the process.
    raise(signal);
}

}  // namespace platform
