// The input form of the file-system fuzz targets: byte 0 picks the disk's
// shape (one of the seven densities), the rest is the packed body (sectors
// 1-3 of 128 bytes, then S bytes each). Sectors beyond the input read as
// zeros, so small inputs stand for whole disks; a sector the input cuts
// short reads as missing.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "container.h"
#include "filesystems/sector_source.h"

namespace fuzzfs {

struct Shape {
    std::uint32_t n, s;
};
constexpr std::array<Shape, 7> kShapes = {
    {{720, 128}, {1040, 128}, {720, 256}, {1440, 256}, {2880, 256}, {5760, 256}, {65535, 256}}};

class FuzzDisk : public atarifs::SectorSource {
  public:
    FuzzDisk(const std::uint8_t* data, std::size_t size)
        : shape_(kShapes[size ? data[0] % kShapes.size() : 0]),
          body_(size ? data + 1 : data),
          length_(size ? size - 1 : 0) {}

    std::uint32_t sectorCount() const override { return shape_.n; }
    std::uint32_t sectorSize() const override { return shape_.s; }
    std::span<const std::uint8_t> sector(std::uint32_t s) const override {
        if (s == 0 || s > shape_.n) return {};
        const std::uint64_t offset = container::bodyOffset(s, shape_.s);
        const std::uint32_t length = atarifs::sectorBytes(s, shape_.s);
        if (offset >= length_) return {kZeros.data(), length};
        if (offset + length > length_) return {};
        return {body_ + offset, length};
    }

    /// The input form of a disk: shape index, then its body up to the last
    /// sector that is not all zero.
    static std::vector<std::uint8_t> encode(std::uint8_t shape, const atarifs::SectorSource& disk) {
        std::vector<std::uint8_t> out{shape};
        std::size_t keep = 1;
        for (std::uint32_t s = 1; s <= disk.sectorCount(); ++s) {
            const auto bytes = disk.sector(s).first(atarifs::sectorBytes(s, disk.sectorSize()));
            out.insert(out.end(), bytes.begin(), bytes.end());
            for (std::uint8_t b : bytes)
                if (b != 0) {
                    keep = out.size();
                    break;
                }
        }
        out.resize(keep);
        return out;
    }

  private:
    static constexpr std::array<std::uint8_t, 256> kZeros{};
    Shape shape_;
    const std::uint8_t* body_;
    std::size_t length_;
};

}  // namespace fuzzfs
