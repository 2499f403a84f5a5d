// The densities live with the file systems, which format blank disks of
// them too.
#pragma once

#include "filesystems/density.h"
