#include <iostream>
#include <string>
#include <vector>

#include "hostfile/ending_signals.h"
#include "hostfile/host_file.h"
#include "unpak.h"

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    // A change interrupted by Ctrl-C, a kill or a closed terminal leaves
    // the image as it was and no temporary file beside it.
    hostfile::removeTemporariesOnEndingSignals();
    const std::vector<std::string> args(argv + 1, argv + argc);
    // A listing or a file's bytes that never reached their place (a full
    // disk, a closed pipe) is no success.
    return hostfile::exitStatus("unpak", unpak::runUnpak(args, std::cout, std::cerr));
}
