// ATR images: a 16-byte header and the packed sector body. The loader checks
// the header against the file and can repair, in memory only, a 256-byte disk
// whose boot sectors take full 256-byte slots and a file whose length does not
// match its header.
#pragma once

#include <cstdint>

#include "disk.h"

class CAtr : public ADisk {
  public:
    /// Failure code 0 means the file is not an ATR image; kFailOpen and
    /// kFailAtrFormat mean it is one and cannot be used.
    bool LoadFile(const char* path, bool repair, bool autoRepair) override;
    bool SaveFile(const char* path, bool overwrite) override;
    /// An ATR source passes on its flag byte.
    void KeepHeaderOf(const ADisk& source) override;

    /// Header byte 15. Emulators take any value but 0 for a write-protected
    /// disk, so a new image gets 0 and a loaded one keeps what it had.
    std::uint8_t FlagByte() const { return flagByte_; }
    void SetFlagByte(std::uint8_t flags) { flagByte_ = flags; }

  private:
    std::uint8_t flagByte_ = 0;
};
