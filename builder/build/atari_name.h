// The host-name rule lives with the file systems, where unpak names the
// files it adds by it too.
#pragma once

#include "filesystems/atari_name.h"
