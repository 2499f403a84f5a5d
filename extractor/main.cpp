// unboxkit: takes the file out of a single-file boot image.
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "hostfile/host_file.h"
#include "program.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return hostfile::exitStatus(
        "unboxkit",
        unboxkit::runProgram(args, std::getenv("UNBOXKIT_BOOT"), std::cout, std::cerr));
}
