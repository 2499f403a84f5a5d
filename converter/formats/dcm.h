// DCM archives: the non-empty sectors of a disk, each coded as one block
// (often as the difference to the sector stored before it), grouped into
// passes of at most 24576 bytes. Three disk kinds can be archived: 720
// sectors of 128 or 256 bytes (40 x 18) and 1040 sectors of 128 bytes
// (40 x 26).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "disk.h"

class CGenFile;

class CDcm : public ADisk {
  public:
    /// Largest pass the writer produces, and the size of its pass buffer.
    static constexpr std::size_t kMaxPass = 24576;
    static constexpr std::size_t kPassBuffer = 25856;
    /// A new pass is begun before a sector once the pass holds more than this.
    static constexpr std::size_t kPassFull = 24316;

    CDcm() = default;
    ~CDcm() override = default;

    /// Reads through a 20 KB read-ahead buffer. The repair flags are not used.
    bool LoadFile(const char* path, bool repair, bool autoRepair) override;
    bool SaveFile(const char* path, bool overwrite) override;

  private:
    enum class Step { kOk, kEof, kDecodeError };

    Step DecodeBlock(CGenFile& in, std::uint8_t type);
    void AppendBlock(const std::uint8_t* cur, const std::uint8_t* prev, bool firstOfPass);

    // Reader state.
    std::uint8_t sector_[256] = {};  ///< the sector decoded last; its first S bytes count
    int sectorSize_ = 128;           ///< S of the pass being decoded

    // Writer state.
    std::vector<std::uint8_t> pass_;  ///< the pass being gathered
    std::size_t lastBlock_ = 0;       ///< offset in pass_ of the last block's type byte
};
