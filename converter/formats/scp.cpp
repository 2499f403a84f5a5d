#include "scp.h"

#include <cstring>
#include <new>
#include <vector>

#include "file.h"

namespace {

constexpr std::uint8_t kSignature = 0xFD;
constexpr std::uint8_t kSizeCode128 = 0x80;
constexpr std::uint8_t kSizeCode256 = 0x00;
constexpr long kHeaderSize = 5;
// The first three positions of track 0 hold the boot sectors, which carry
// 128 bytes whatever the sector size.
constexpr int kBootPositions = 3;
constexpr int kBootBytes = 128;
constexpr int kTracks = 40;

bool AllZero(const std::uint8_t* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (p[i] != 0) return false;
    return true;
}

}  // namespace

bool CScp::LoadFile(const char* path, bool, bool) {
    SetFailureCode(kNotThisFormat);
    CFile file;
    if (!file.Open(path)) {
        SetMessage("SCP: Can't open '%s'", path);
        return false;
    }

    std::uint8_t header[kHeaderSize] = {};
    long got = 0;
    if (!file.Read(header, kHeaderSize, &got) || got < 2 || header[0] != kSignature ||
        header[1] != kSignature) {
        SetMessage("SCP: File '%s' is not an SCP file!", path);
        return false;
    }

    // A size code that is there is judged before a header cut short behind
    // it (a missing one reads as 0x00).
    int sectorSize;
    if (header[2] == kSizeCode256) {
        sectorSize = 256;
    } else if (header[2] == kSizeCode128) {
        sectorSize = 128;
    } else {
        SetMessage("SCP: Invalid sector size: %02X", header[2]);
        return false;
    }
    if (got < kHeaderSize) {
        SetMessage("SCP: Image broken!");
        return false;
    }
    const int tracks = header[3];
    const int perTrack = header[4];
    const long mapSize = static_cast<long>(tracks) * perTrack;

    // The map is checked against the file before the disk is formatted, so
    // a header cut off behind its geometry costs no disk-sized allocation.
    if (file.Length() - kHeaderSize < mapSize) {
        SetMessage("SCP: Can't read sector table!");
        return false;
    }
    if (!Format(DiskGeometry{1, tracks, perTrack, sectorSize, 0})) return false;

    std::unique_ptr<std::uint8_t[]> map(new (std::nothrow) std::uint8_t[mapSize > 0 ? mapSize : 1]);
    if (!map) {
        SetMessage("SCP: Not enough memory for sector table!");
        return false;
    }
    if (!file.Read(map.get(), mapSize, &got) || got != mapSize) {
        SetMessage("SCP: Can't read sector table!");
        return false;
    }
    // A map byte beyond the track would land in the next track's sectors.
    for (long i = 0; i < mapSize; ++i) {
        if (map[i] > perTrack) {
            SetMessage("SCP: Sector table names sector %d of track %ld, which has %d sectors!",
                       map[i], i / perTrack, perTrack);
            return false;
        }
    }

    std::uint8_t buffer[256] = {};
    for (int t = 0; t < tracks; ++t) {
        for (int i = 0; i < perTrack; ++i) {
            const int e = map[static_cast<long>(t) * perTrack + i];
            if (e == 0) continue;
            const long want = (t == 0 && i < kBootPositions) ? kBootBytes : sectorSize;
            if (!file.Read(buffer, want, &got) || got != want) {
                SetMessage("SCP: Image broken!");
                return false;
            }
            if (want < sectorSize) std::memset(buffer + want, 0, sizeof buffer - want);
            if (!WriteSector(t * perTrack + e, buffer)) return false;
        }
    }
    file.Close();
    return true;
}

bool CScp::SaveFile(const char* path, bool overwrite) {
    if (!overwrite && FileExists(path)) {
        SetMessage("SCP: File already exists! '%s'", path);
        return false;
    }
    const DiskGeometry& g = Geometry();
    // The size code tells only 128- and 256-byte sectors apart.
    if (g.sides != 1 || g.tracks != kTracks ||
        (g.sectorsPerTrack != 18 && g.sectorsPerTrack != 26) ||
        (g.bytesPerSector != 128 && g.bytesPerSector != 256)) {
        SetMessage("SCP: Can't export, because of invalid disk size!");
        return false;
    }
    const int perTrack = g.sectorsPerTrack;
    const int sectorSize = g.bytesPerSector;
    const long mapSize = static_cast<long>(g.tracks) * perTrack;

    std::vector<std::uint8_t> map;
    std::vector<std::uint8_t> data;
    try {
        map.assign(static_cast<std::size_t>(mapSize), 0);
        data.reserve(static_cast<std::size_t>(SectorCount()) * sectorSize);
    } catch (const std::bad_alloc&) {
        SetMessage("SCP: Can't allocate memory for map!");
        return false;
    }

    // An existing file of that name is replaced only once the new image is
    // complete; a failed save leaves nothing behind that could pass for one.
    COutputFile file;
    if (!file.Create(path)) {
        SetMessage("SCP: Can't create '%s'", path);
        AddSystemReason(file.Error());
        return false;
    }

    // The stored sectors are gathered first, so that the map in front of
    // them is known when it is written.
    std::uint8_t sector[256];
    for (std::int32_t s = 1; s <= SectorCount(); ++s) {
        if (!ReadSector(sector, s)) return false;
        const std::size_t stored = s <= kBootPositions ? kBootBytes : sectorSize;
        if (AllZero(sector, stored)) continue;
        data.insert(data.end(), sector, sector + stored);
        map[s - 1] = static_cast<std::uint8_t>((s - 1) % perTrack + 1);
    }

    const std::uint8_t header[kHeaderSize] = {
        kSignature, kSignature, sectorSize == 128 ? kSizeCode128 : kSizeCode256,
        static_cast<std::uint8_t>(g.tracks), static_cast<std::uint8_t>(perTrack)};
    if (!file.Write(header, kHeaderSize)) {
        SetMessage("SCP: Error writing to '%s'", path);
        AddSystemReason(file.Error());
        return false;
    }
    if (!file.Write(map.data(), mapSize)) {
        SetMessage("SCP: Can't write!");
        AddSystemReason(file.Error());
        return false;
    }
    const long dataSize = static_cast<long>(data.size());
    if ((dataSize > 0 && !file.Write(data.data(), dataSize)) || !file.Commit()) {
        SetMessage("SCP: Error writing to '%s'", path);
        AddSystemReason(file.Error());
        return false;
    }
    return true;
}
