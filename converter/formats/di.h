// DI images: a header with the geometry (its numbers big-endian), a map of
// one checksum byte per sector, and the contents of the non-empty sectors.
#pragma once

#include <cstddef>
#include <cstdint>

#include "disk.h"

class CDi : public ADisk {
  public:
    /// The creator text this class writes into every header.
    static constexpr const char* kCreator = "Quillwork's DI class v1.00";

    CDi() = default;
    ~CDi() override = default;

    /// Checks every stored sector against its checksum. The repair flags
    /// are not used.
    bool LoadFile(const char* path, bool repair, bool autoRepair) override;
    bool SaveFile(const char* path, bool overwrite) override;

    /// Sum of the bytes with end-around carry: 0 only when every byte is 0.
    static std::uint8_t Checksum(const std::uint8_t* bytes, std::size_t count);
};
