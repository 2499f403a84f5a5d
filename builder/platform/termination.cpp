#include "platform/termination.h"

#include <csignal>

namespace platform {
namespace {
volatile std::sig_atomic_t requested = 0;
}

void requestTermination() {
    requested = 1;
}
bool terminationRequested() {
    return requested != 0;
}
void clearTerminationRequest() {
    requested = 0;
}

}  // namespace platform
