// The input form of the file-system fuzz targets: byte 0 picks the disk's
// shape (one of the seven densities); then come records of 2 + S bytes, a
// sector number (16 bits, little-endian) and the sector's bytes (the boot
// sectors use the first 128). Sectors no record names read as zeros, so a
// few records stand for a whole disk and mutations move sectors around; a
// record cut short is dropped. When a sector has several records the first
// counts.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "byteorder.h"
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
        : shape_(kShapes[size ? data[0] % kShapes.size() : 0]) {
        const std::size_t record = 2 + shape_.s;
        for (std::size_t at = 1; at + record <= size; at += record)
            sectors_.emplace_back(bytes::getLe16(data + at), data + at + 2);
        std::stable_sort(sectors_.begin(), sectors_.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
    }

    std::uint32_t sectorCount() const override { return shape_.n; }
    std::uint32_t sectorSize() const override { return shape_.s; }
    std::span<const std::uint8_t> sector(std::uint32_t s) const override {
        if (s == 0 || s > shape_.n) return {};
        const auto it = std::lower_bound(sectors_.begin(), sectors_.end(), s,
                                         [](const std::pair<std::uint32_t, const std::uint8_t*>& a,
                                            std::uint32_t v) { return a.first < v; });
        const std::uint8_t* bytes =
            it != sectors_.end() && it->first == s ? it->second : kZeros.data();
        return {bytes, atarifs::sectorBytes(s, shape_.s)};
    }

    /// The input form of a disk: its shape index and a record for every
    /// sector that is not all zero.
    static std::vector<std::uint8_t> encode(std::uint8_t shape, const atarifs::SectorSource& disk) {
        std::vector<std::uint8_t> out{shape};
        const std::uint32_t size = disk.sectorSize();
        for (std::uint32_t s = 1; s <= disk.sectorCount(); ++s) {
            const auto bytes = disk.sector(s).first(atarifs::sectorBytes(s, size));
            if (std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; }))
                continue;
            out.push_back(static_cast<std::uint8_t>(s));
            out.push_back(static_cast<std::uint8_t>(s >> 8));
            out.insert(out.end(), bytes.begin(), bytes.end());
            out.insert(out.end(), size - bytes.size(), 0);
        }
        return out;
    }

  private:
    static constexpr std::array<std::uint8_t, 256> kZeros{};
    Shape shape_;
    std::vector<std::pair<std::uint32_t, const std::uint8_t*>> sectors_;
};

}  // namespace fuzzfs
