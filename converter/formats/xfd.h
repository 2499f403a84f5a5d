// XFD images: the packed sector body alone. Sector size and count follow
// from the file length; a 256-byte disk whose boot sectors take full 256-byte
// slots can be repaired in memory as for ATR.
#pragma once

#include "disk.h"

class CXfd : public ADisk {
  public:
    /// Failure code 0 means the file is not an XFD image; kFailXfdLength
    /// means its length shows a full-size layout that was not repaired.
    bool LoadFile(const char* path, bool repair, bool autoRepair) override;
    bool SaveFile(const char* path, bool overwrite) override;
};
