/*
 * Passes the command line to RunImorphProcess and returns its result.
 */
#include "driver.h"

int main(int argc, char** argv) {
    return RunImorphProcess(argc, argv);
}
