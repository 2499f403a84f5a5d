#include <iostream>
#include <string>
#include <vector>

#include "unpak.h"

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    const std::vector<std::string> args(argv + 1, argv + argc);
    const int status = unpak::runUnpak(args, std::cout, std::cerr);
    std::cout.flush();
    // A listing or a file's bytes that never reached their place (a full
    // disk, a closed pipe) is no success.
    if (!std::cout) {
        std::cerr << "unpak: standard output: cannot be written\n";
        return 1;
    }
    return status;
}
