/*
 * Provides the boot area that images are measured against, and the comparison itself. Without an
 * override the built-in bytes serve; otherwise the size and magic of the named file decide where
 * its 384 bytes are taken from.
 */
#include <algorithm>
#include <array>
#include <cstring>

#include "byteorder.h"
#include "host_file.h"
#include "reference_boot.h"

namespace unboxkit {

namespace {

constexpr std::size_t kImagePrefix = container::kAtrHeaderSize + container::kBootAreaSize;  // 400

// Leaves `ok` at its default of false, so the caller only has to show the message.
ReferenceLoad refuse(const std::string& path, const std::string& why) {
    ReferenceLoad load;
    load.error = "UNBOXKIT_BOOT=" + path + ": " + why;
    return load;
}

}  // namespace

ReferenceLoad loadReference(const char* overridePath) {
    if (overridePath == nullptr || *overridePath == '\0') {
        ReferenceLoad load;
        load.ok = true;
        load.bootArea = kBuiltInBootArea;
        return load;
    }
    const std::string path = overridePath;
    HostFile file;
    if (!file.openRead(path))
        return refuse(
            path, std::string("cannot open the file (") + std::strerror(file.lastError()) + ")");

    // One byte more than an image prefix tells a bare boot area (exactly 384
    // bytes) from anything longer.
    std::array<std::uint8_t, kImagePrefix + 1> head{};
    long got = file.read(head.data(), head.size());
    if (got < 0)
        return refuse(
            path, std::string("cannot read the file (") + std::strerror(file.lastError()) + ")");
    const auto size = static_cast<std::size_t>(got);

    ReferenceLoad load;
    // At 400 bytes or more the magic is required; 384 bytes are taken as bare even if they begin
    // with it, and 385 to 399 are refused.
    if (size >= kImagePrefix && bytes::getLe16(head.data()) == container::kAtrMagic) {
        std::copy_n(head.begin() + container::kAtrHeaderSize, container::kBootAreaSize,
                    load.bootArea.begin());
    } else if (size == container::kBootAreaSize) {
        std::copy_n(head.begin(), container::kBootAreaSize, load.bootArea.begin());
    } else {
        return refuse(path,
                      "neither an ATR image (the ATR magic and at least 400 bytes) nor a "
                      "bare 384-byte boot area");
    }
    load.ok = true;
    return load;
}

bool matchesReference(const BootArea& candidate, const BootArea& reference) {
    auto same = [&](const BootArea& area) {
        for (std::size_t i = 0; i < candidate.size(); ++i) {
            // Skips indexes 9 to 12, so two images that differ only in file length still match;
            // bytes 8 and 13 are compared.
            if (i >= kVariableBegin && i < kVariableEnd) continue;
            if (candidate[i] != area[i]) return false;
        }
        return true;
    };
    // The test for the built-in reference covers all 384 bytes, so an override brings in the
    // earlier loader only when it is identical throughout.
    return same(reference) || (reference == kBuiltInBootArea && same(kEarlierBootArea));
}

}  // namespace unboxkit
