/*
 * Passes the arguments after the program name to runUnpakfs and returns its exit status.
 */
#include <iostream>
#include <string>
#include <vector>

#include "hostfile/host_file.h"
#include "unpakfs.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    return hostfile::exitStatus("unpakfs", unpakfs::runUnpakfs(args, std::cout, std::cerr));
}
