/*
 * Builds a boot disk image in memory from a binary-load file. makeBootDisk() picks the density,
 * then checks the segments against the memory the loader needs, and only then lays out the
 * container's header, the boot area and the file. A refusal at either check comes back as a
 * BootDisk with ok false and the reason in words.
 */
#include "boot_disk.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "byteorder.h"
#include "container.h"

namespace unboxkit {

namespace {

constexpr std::uint32_t kSectorSize = 128;
// The builder's flag byte for single and enhanced density.
constexpr std::uint8_t kAtrFlags = 0x00;

/// "a", "a and b", "a, b and c".
std::string listInWords(const std::vector<std::string>& items) {
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) text += i + 1 == items.size() ? " and " : ", ";
        text += items[i];
    }
    return text;
}

BootDisk refuse(std::string problem) {
    BootDisk disk;
    disk.problem = std::move(problem);
    return disk;
}

}  // namespace

std::string tooLargeForBootDisk(std::uint64_t size) {
    return std::to_string(size) + " bytes, too large for a boot disk (at most " +
           std::to_string(kMaxBootFile) + " bytes)";
}

ImageContainer containerFor(const std::string& imagePath) {
    constexpr std::string_view kXfd = ".xfd";
    // A shorter path would put the start of the comparison below before the string's beginning.
    if (imagePath.size() < kXfd.size()) return ImageContainer::kAtr;
    const bool xfd =
        std::equal(kXfd.begin(), kXfd.end(), imagePath.end() - kXfd.size(),
                   [](char a, char b) { return a == (b >= 'A' && b <= 'Z' ? b - 'A' + 'a' : b); });
    return xfd ? ImageContainer::kXfd : ImageContainer::kAtr;
}

BootDisk makeBootDisk(const std::vector<std::uint8_t>& file, const std::vector<Segment>& segments,
                      ImageContainer container) {
    const BootDensity* density = nullptr;
    // The first density that fits is taken, so the table must run from small to large: single
    // holds 717 * 128 = 91,776 bytes, and one byte more moves on to enhanced.
    for (const auto& d : kBootDensities) {
        if (file.size() <= d.capacity()) {
            density = &d;
            break;
        }
    }
    if (density == nullptr) return refuse(tooLargeForBootDisk(file.size()));

    for (const auto& segment : segments) {
        // Every area the segment reaches is named, not only the first.
        std::vector<std::string> over;
        for (const auto& area : kLoaderAreas) {
            // Two inclusive ranges meet when each starts no later than the other ends: $0470-$0700
            // reaches both the sector buffer and the loader, $0480-$06FF neither.
            if (segment.start <= area.last && segment.end >= area.first)
                over.push_back(std::string(area.what) + " (" +
                               addressRange(area.first, area.last) + ")");
        }
        if (!over.empty())
            return refuse("the segment " + addressRange(segment.start, segment.end) +
                          " at offset " + std::to_string(segment.offset) + " would load over " +
                          listInWords(over));
    }

    const std::size_t headerSize =
        container == ImageContainer::kAtr ? container::kAtrHeaderSize : 0;
    BootDisk disk;
    // The image has its full size from the start, filled with zeros, so the space after the file's
    // last byte needs no padding step.
    disk.image.assign(headerSize + container::packedBodyLength(density->sectors, kSectorSize), 0);
    if (container == ImageContainer::kAtr) {
        auto header = container::encodeAtrHeader(
            container::makeAtrHeader(density->sectors, kSectorSize, kAtrFlags));
        std::copy(header.begin(), header.end(), disk.image.begin());
    }
    auto boot = disk.image.begin() + static_cast<long>(headerSize);
    std::copy(kBuiltInBootArea.begin(), kBuiltInBootArea.end(), boot);
    // Must follow the copy of the boot area, which would overwrite it. The low byte comes first:
    // 70,000 is $011170 and is stored as $70 $11 $01.
    bytes::putLe24(&boot[kLengthOffset], static_cast<std::uint32_t>(file.size()));
    std::copy(file.begin(), file.end(), boot + container::kBootAreaSize);
    disk.density = density;
    disk.ok = true;
    return disk;
}

}  // namespace unboxkit
