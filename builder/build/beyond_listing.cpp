/*
 * Finds the items of a directory that match a mask but are missing from a listing cut off at its
 * limit. The listed names are sorted once, then each entry of the directory's DOS view that has
 * the right kind and matches the mask is looked up among them.
 */
#include "build/beyond_listing.h"

#include <algorithm>
#include <cstring>

#include "platform/dos_path.h"
#include "platform/dos_view.h"

std::optional<BeyondListing> itemsBeyondListing(const platform::DriveMap& drives,
                                                const std::string& spec,
                                                std::span<const std::uint8_t> listed,
                                                std::size_t count, bool directories) {
    constexpr std::size_t kEntryBytes = 24;
    std::size_t slash = spec.find_last_of('\\');
    std::string mask = slash == std::string::npos ? "*.*" : spec.substr(slash + 1);
    // Without a backslash, npos + 1 wraps to 0 and the directory part is empty.
    std::optional<std::string> host = platform::dosToHostPath(drives, spec.substr(0, slash + 1));
    if (!host) return std::nullopt;
    std::vector<std::string> names;
    for (std::size_t i = 0; i < count; ++i) {
        const char* name = reinterpret_cast<const char*>(listed.data() + i * kEntryBytes);
        // A name such as "ABCDEFGH.TXT" fills all 12 bytes with no terminating zero, so the length
        // is bounded.
        names.emplace_back(name, strnlen(name, 12));
    }
    std::sort(names.begin(), names.end());
    BeyondListing beyond{*host, {}};
    for (const platform::DosEntry& item : platform::dosView(*host)->entries()) {
        if (item.directory != directories || !platform::matchesDosMask(mask, item.dosName))
            continue;
        if (std::binary_search(names.begin(), names.end(), item.dosName)) continue;
        beyond.hostPaths.push_back(*host + "/" + item.hostName);
    }
    return beyond;
}
