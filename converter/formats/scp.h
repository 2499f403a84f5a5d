// SCP images: a track-oriented image with a sector map. The header names
// the sector size, the track count T and the sectors per track P; the map
// holds, for every position of every track, the number (1..P) of the
// track's sector whose data is stored there, or 0 when nothing is stored.
// The stored sectors follow the map in map order.
#pragma once

#include "disk.h"

class CScp : public ADisk {
  public:
    CScp() = default;
    ~CScp() override = default;

    /// Every failure leaves failure code 0: a file that does not load as
    /// SCP may still be another format. The repair flags are not used.
    bool LoadFile(const char* path, bool repair, bool autoRepair) override;
    /// Writes one-sided disks of 40 tracks with 18 or 26 sectors per track.
    bool SaveFile(const char* path, bool overwrite) override;
};
