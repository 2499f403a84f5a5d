// Small ATR and XFD images built in memory for the converter tests.
#pragma once

#include <cstdint>
#include <vector>

#include "disk.h"

namespace fixtures {

using Bytes = std::vector<std::uint8_t>;

/// The repair question that the ATR and XFD readers ask about a full-size
/// double-density image, up to its "looks best" line.
inline constexpr char kMethodMenu[] =
    "Invalid DD ATR file encountered.\n"
    "Choose repair method:\n"
    "1) Sector, gap, sector, gap, sector, gap, data\n"
    "2) Three sectors, three empty sectors, data\n"
    "3) Data, three empty sectors\n"
    "4) Don't repair\n";

/// Never-zero contents of sector `s`, `length` bytes.
inline Bytes SectorData(std::uint32_t s, std::uint32_t length) {
    Bytes b(length);
    for (std::uint32_t i = 0; i < length; ++i)
        b[i] = static_cast<std::uint8_t>((s * 13 + i) % 255 + 1);
    return b;
}

inline void Append(Bytes& to, const Bytes& more) {
    to.insert(to.end(), more.begin(), more.end());
}

/// An ATR header; `flags` is byte 15 (0: writable, anything else:
/// write-protected for emulators).
inline Bytes AtrHeader(std::uint32_t paragraphs, std::uint32_t sectorSize,
                       std::uint8_t flags = 0) {
    Bytes h(16, 0);
    h[0] = 0x96;
    h[1] = 0x02;
    h[2] = static_cast<std::uint8_t>(paragraphs);
    h[3] = static_cast<std::uint8_t>(paragraphs >> 8);
    h[4] = static_cast<std::uint8_t>(sectorSize);
    h[5] = static_cast<std::uint8_t>(sectorSize >> 8);
    h[6] = static_cast<std::uint8_t>(paragraphs >> 16);
    h[15] = flags;
    return h;
}

/// Packed body of N sectors: sectors 1-3 take 128 bytes.
inline Bytes PackedBody(std::uint32_t n, std::uint32_t sectorSize) {
    Bytes body;
    for (std::uint32_t s = 1; s <= n; ++s) Append(body, SectorData(s, s <= 3 ? 128 : sectorSize));
    return body;
}

inline Bytes WithAtrHeader(const Bytes& body, std::uint32_t sectorSize, std::uint8_t flags = 0) {
    Bytes file = AtrHeader(static_cast<std::uint32_t>(body.size() / 16), sectorSize, flags);
    Append(file, body);
    return file;
}

/// Body of an N-sector 256-byte disk in one of the full-size arrangements
/// (1: gap after each boot sector, 2: three empty blocks after the boot
/// sectors, 3: three empty blocks at the end). N * 256 bytes.
inline Bytes FullSizeBody(std::uint32_t n, int method) {
    Bytes zero(128, 0);
    Bytes body;
    for (std::uint32_t s = 1; s <= 3; ++s) {
        Append(body, SectorData(s, 128));
        if (method == 1) Append(body, zero);
    }
    if (method == 2) Append(body, Bytes(384, 0));
    for (std::uint32_t s = 4; s <= n; ++s) Append(body, SectorData(s, 256));
    if (method == 3) Append(body, Bytes(384, 0));
    return body;
}

/// The slot a loaded disk must hold for sector `s` of the fixtures above.
inline Bytes ExpectedSlot(std::uint32_t s, std::uint32_t sectorSize) {
    Bytes slot = SectorData(s, s <= 3 ? 128 : sectorSize);
    slot.resize(sectorSize, 0);
    return slot;
}

/// Sector `s` of a disk as bytes.
inline Bytes SlotOf(CDisk& disk, std::int32_t s) {
    Bytes slot(static_cast<std::size_t>(disk.SectorSize()));
    if (!disk.ReadSector(slot.data(), s)) slot.clear();
    return slot;
}

/// First sector (1-based) of `disk` whose slot differs from ExpectedSlot, or 0.
inline std::int32_t FirstWrongSector(CDisk& disk, std::int32_t upTo) {
    for (std::int32_t s = 1; s <= upTo; ++s)
        if (SlotOf(disk, s) != ExpectedSlot(static_cast<std::uint32_t>(s),
                                            static_cast<std::uint32_t>(disk.SectorSize())))
            return s;
    return 0;
}

/// A disk model that only holds sectors (for tests of the model and writers).
class PlainDisk : public ADisk {
  public:
    bool LoadFile(const char*, bool, bool) override { return false; }
    bool SaveFile(const char*, bool) override { return false; }
};

}  // namespace fixtures
