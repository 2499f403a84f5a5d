/*
 * Turns the first ending signal into a flag that running work polls, and a second one into the
 * process's immediate end. The handler shares the flags and the restore pointer with normal code;
 * TerminationSignals installs it and later puts the saved actions back.
 */
#include "platform/termination.h"

#include <csignal>

#include "hostfile/ending_signals.h"

namespace platform {
namespace {

volatile std::sig_atomic_t requested = 0;
volatile std::sig_atomic_t requestingSignal = 0;
volatile std::sig_atomic_t installedCount = 0;
void (*volatile emergencyRestore)() = nullptr;

constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT};
constexpr int kSignalCount = sizeof kSignals / sizeof kSignals[0];
struct sigaction previousActions[kSignalCount];

extern "C" void onEndingSignal(int signal) {
    if (requested == 0) {
        // Stored before the flag, so whoever sees the request also finds its signal.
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
    // A single read, so the pointer tested is the one called.
    void (*restore)() = emergencyRestore;
    if (restore) restore();
}

// When onEndingSignal calls this, the signal is still blocked: raise() leaves it pending, and the
// default action strikes once the handler returns. Without SIG_DFL set first, the handler would
// run again instead.
void endBySignal(int signal) {
    runEmergencyRestore();
    hostfile::removeNamedTemporaries();
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    raise(signal);
}

}  // namespace platform
