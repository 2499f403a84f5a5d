#include "di.h"

#include <cstring>
#include <new>
#include <vector>

#include "byteorder.h"
#include "file.h"

namespace {

constexpr std::uint8_t kSignature[2] = {0x44, 0x49};  // "DI"
constexpr std::uint8_t kVersion[2] = {0x20, 0x02};
// The creator text may take at most this many bytes, its zero included.
constexpr int kMaxCreator = 199;
// Reserved byte, tracks, sectors per track (2), sides - 1, reserved byte,
// bytes per sector (2), reserved byte.
constexpr int kGeometrySize = 9;
// Sectors 1 to 3 are stored with their 128 data bytes only.
constexpr std::int32_t kBootSectors = 3;
constexpr std::size_t kBootBytes = 128;

std::size_t StoredLength(std::int64_t s, int sectorSize) {
    return s <= kBootSectors ? kBootBytes : static_cast<std::size_t>(sectorSize);
}

}  // namespace

std::uint8_t CDi::Checksum(const std::uint8_t* bytes, std::size_t count) {
    unsigned sum = 0;
    for (std::size_t i = 0; i < count; ++i) {
        sum += bytes[i];
        if (sum > 255) sum -= 255;
    }
    return static_cast<std::uint8_t>(sum);
}

bool CDi::LoadFile(const char* path, bool, bool) {
    SetFailureCode(kNotThisFormat);
    CFile file;
    if (!file.Open(path)) {
        SetMessage("DI: Can't open '%s'", path);
        SetFailureCode(kFailOpen);
        return false;
    }
    auto broken = [&](std::int32_t code) {
        SetFailureCode(code);
        return false;
    };

    // The whole header fits in the first 4 + 199 + 9 bytes.
    std::uint8_t head[4 + kMaxCreator + kGeometrySize];
    long got = 0;
    if (!file.Read(head, sizeof head, &got)) got = 0;
    if (got < 2 || head[0] != kSignature[0] || head[1] != kSignature[1]) {
        SetMessage("DI: File '%s' is not an DI file!", path);
        return false;
    }
    // A version byte that is there and wrong makes a strange version; one
    // that is missing, a file cut short.
    const bool versionWrong =
        (got > 2 && head[2] != kVersion[0]) || (got > 3 && head[3] != kVersion[1]);
    if (got < 4 || versionWrong) {
        if (!versionWrong) {
            SetMessage("DI: Read error. File truncated?");
        } else {
            SetMessage(
                "DI: The file '%s' has strange version!\nThis program can't work with it "
                "now.\nSend the file for the analysis.",
                path);
        }
        return broken(kFailDiData);
    }
    const long textLimit = got - 4 < kMaxCreator ? got - 4 : kMaxCreator;
    const void* zero = std::memchr(head + 4, 0, static_cast<std::size_t>(textLimit));
    if (!zero) {
        if (textLimit < kMaxCreator)
            SetMessage("DI: Read error. File truncated?");
        else
            SetMessage("DI: Runaway in header ('%s')", path);
        return broken(kFailDiData);
    }
    const long geometryAt = static_cast<const std::uint8_t*>(zero) - head + 1;
    if (got - geometryAt < kGeometrySize) {
        SetMessage("DI: Read error. File truncated?");
        return broken(kFailDiData);
    }
    const std::uint8_t* g = head + geometryAt;
    const int tracks = g[1];
    const int perTrack = bytes::getBe16(g + 2);
    const int sides = g[4] + 1;
    const int sectorSize = bytes::getBe16(g + 6);
    if (sectorSize != 128 && sectorSize != 256) {
        SetMessage("DI: Invalid sector size: %04X", static_cast<unsigned>(sectorSize));
        return broken(kFailDiData);
    }

    // Before anything is allocated, the map and the sectors it names must
    // fit in the file: a header can name some 2 x 255 x 65535 sectors.
    const long mapAt = geometryAt + kGeometrySize;
    const std::int64_t n = static_cast<std::int64_t>(sides) * tracks * perTrack;
    if (file.Length() - mapAt < n) {
        SetMessage("DI: Read error. File truncated?");
        return broken(kFailDiData);
    }
    // Memory that runs out here ends the load through Load's handler.
    std::vector<std::uint8_t> map(static_cast<std::size_t>(n));
    if (!file.Seek(mapAt, CGenFile::kFromStart) ||
        !file.Read(map.data(), static_cast<long>(n), &got) || got != n) {
        SetMessage("DI: Read error. File truncated?");
        return broken(kFailDiData);
    }
    std::int64_t dataSize = 0;
    for (std::int64_t s = 1; s <= n; ++s)
        if (map[s - 1] != 0) dataSize += static_cast<std::int64_t>(StoredLength(s, sectorSize));

    if (!Format(DiskGeometry{sides, tracks, perTrack, sectorSize, 0})) return false;

    // The sectors are read in large pieces; each is checked and stored in
    // sector order, so the first bad one ends the load.
    constexpr long kChunk = 64 * 1024;
    std::vector<std::uint8_t> chunk(kChunk);
    long chunkFill = 0, chunkAt = 0;
    std::int64_t dataLeft = dataSize;
    std::uint8_t sector[256];
    for (std::int32_t s = 1; s <= n; ++s) {
        if (map[s - 1] == 0) continue;
        const long want = static_cast<long>(StoredLength(s, sectorSize));
        if (chunkFill - chunkAt < want) {
            const long keep = chunkFill - chunkAt;
            std::memmove(chunk.data(), chunk.data() + chunkAt, static_cast<std::size_t>(keep));
            long ask = kChunk - keep;
            if (dataLeft < ask) ask = static_cast<long>(dataLeft);
            if (!file.Read(chunk.data() + keep, ask, &got)) got = 0;
            dataLeft -= got;
            chunkFill = keep + got;
            chunkAt = 0;
            if (chunkFill < want) {
                SetMessage("DI: Read error. File truncated?");
                return broken(kFailDiData);
            }
        }
        std::memset(sector, 0, sizeof sector);
        std::memcpy(sector, chunk.data() + chunkAt, static_cast<std::size_t>(want));
        chunkAt += want;
        const std::uint8_t computed = Checksum(sector, static_cast<std::size_t>(want));
        if (computed != map[s - 1]) {
            SetMessage("DI: Sector checksum failed: Sector %d Given: %02X Computed: %02X", s,
                       map[s - 1], computed);
            return broken(kFailDiData);
        }
        if (!WriteSector(s, sector)) return false;
    }
    file.Close();
    return true;
}

bool CDi::SaveFile(const char* path, bool overwrite) {
    const DiskGeometry& g = Geometry();
    // The reader takes sectors of 128 and 256 bytes only.
    if (g.tracks > 255 || g.sectorsPerTrack > 65535 || g.sides > 2 || g.sides < 1 || g.tracks < 0 ||
        g.sectorsPerTrack < 0 || (g.bytesPerSector != 128 && g.bytesPerSector != 256)) {
        SetMessage("DI: Can't create such file! Is it possible? :-)");
        return false;
    }
    if (!overwrite && FileExists(path)) {
        SetMessage("DI: File already exists! '%s'", path);
        return false;
    }
    // An existing file of that name is replaced only once the new image is
    // complete; a failed save leaves nothing behind that could pass for one.
    COutputFile file;
    if (!file.Create(path)) {
        SetMessage("DI: Can't create '%s'", path);
        AddSystemReason(file.Error());
        return false;
    }

    const std::int32_t n = SectorCount();
    const int sectorSize = g.bytesPerSector;
    std::vector<std::uint8_t> out;
    const std::size_t creatorSize = std::strlen(kCreator) + 1;
    try {
        out.reserve(4 + creatorSize + kGeometrySize + static_cast<std::size_t>(n));
    } catch (const std::bad_alloc&) {
        SetMessage("DI: Can't write!");
        AddSystemReason(file.Error());
        return false;
    }
    out.insert(out.end(), kSignature, kSignature + 2);
    out.insert(out.end(), kVersion, kVersion + 2);
    out.insert(out.end(), kCreator, kCreator + creatorSize);
    std::uint8_t geometry[kGeometrySize] = {0x01,
                                            static_cast<std::uint8_t>(g.tracks),
                                            0,
                                            0,
                                            static_cast<std::uint8_t>(g.sides - 1),
                                            0x00,
                                            0,
                                            0,
                                            0x00};
    bytes::putBe16(geometry + 2, static_cast<std::uint32_t>(g.sectorsPerTrack));
    bytes::putBe16(geometry + 6, static_cast<std::uint32_t>(sectorSize));
    out.insert(out.end(), geometry, geometry + kGeometrySize);

    std::uint8_t sector[256];
    for (std::int32_t s = 1; s <= n; ++s) {
        if (!ReadSector(sector, s)) return false;
        out.push_back(Checksum(sector, StoredLength(s, sectorSize)));
    }
    auto put = [&](const std::uint8_t* p, std::size_t count) {
        return file.Write(p, static_cast<long>(count));
    };
    if (!put(out.data(), out.size())) {
        SetMessage("DI: Can't write!");
        AddSystemReason(file.Error());
        return false;
    }

    // The sector data goes out through a buffer of moderate size, so a
    // large disk needs no second copy of its store.
    const std::size_t mapAt = out.size() - static_cast<std::size_t>(n);
    std::vector<std::uint8_t> map(out.begin() + static_cast<long>(mapAt), out.end());
    constexpr std::size_t kChunk = 64 * 1024;
    out.clear();
    for (std::int32_t s = 1; s <= n; ++s) {
        if (map[static_cast<std::size_t>(s - 1)] == 0) continue;
        if (!ReadSector(sector, s)) return false;
        out.insert(out.end(), sector, sector + StoredLength(s, sectorSize));
        if (out.size() >= kChunk) {
            if (!put(out.data(), out.size())) {
                SetMessage("DI: Can't write!");
                AddSystemReason(file.Error());
                return false;
            }
            out.clear();
        }
    }
    if ((!out.empty() && !put(out.data(), out.size())) || !file.Commit()) {
        SetMessage("DI: Can't write!");
        AddSystemReason(file.Error());
        return false;
    }
    return true;
}
