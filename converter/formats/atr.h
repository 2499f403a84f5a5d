// ATR images: a 16-byte header and the packed sector body. The loader checks
// the header against the file and can repair, in memory only, a 256-byte disk
// whose boot sectors take full 256-byte slots and a file whose length does not
// match its header.
#pragma once

#include "disk.h"

class CAtr : public ADisk {
  public:
    /// Failure code 0 means the file is not an ATR image; kFailOpen and
    /// kFailAtrFormat mean it is one and cannot be used.
    bool LoadFile(const char* path, bool repair, bool autoRepair) override;
    bool SaveFile(const char* path, bool overwrite) override;
};
