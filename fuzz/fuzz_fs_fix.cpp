// Fuzz target for the allocation fix: on every hostile disk the fix either
// refuses and leaves every byte as it was, or mends the allocation so that
// the readers find no allocation problem, every file reads as before and a
// second fix has nothing left to do. Findings are crashes, sanitizer
// reports, hangs and the aborts below.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "filesystems/allocation_fix.h"
#include "fuzz_filesystem.h"

namespace {

struct Listed {
    std::string path;
    std::vector<std::uint8_t> bytes;
};

std::vector<Listed> filesOf(const atarifs::Volume& v) {
    std::vector<Listed> files;
    for (std::size_t i = 1; i < v.nodes().size(); ++i)
        files.push_back({v.path(i), v.node(i).directory ? std::vector<std::uint8_t>{}
                                                        : v.readFile(i).bytes});
    return files;
}

bool sameSectors(const atarifs::SectorSource& a, const atarifs::SectorSource& b) {
    for (std::uint32_t s = 1; s <= a.sectorCount(); ++s)
        if (!std::equal(a.sector(s).begin(), a.sector(s).end(), b.sector(s).begin(),
                        b.sector(s).end()))
            return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzzfs::FuzzDisk input(data, size);
    atarifs::Disk disk = atarifs::Disk::copyOf(input);
    const std::vector<Listed> before = filesOf(atarifs::readVolume(input));

    const atarifs::AllocationFix fix = atarifs::fixAllocation(disk);
    if (!fix.refusals.empty()) {
        if (!fix.changes.empty() || !sameSectors(disk, input)) std::abort();
        return 0;
    }
    const atarifs::Volume after = atarifs::readVolume(disk);
    for (const atarifs::Problem& p : after.problems())
        if (p.allocation) std::abort();
    const std::vector<Listed> files = filesOf(after);
    if (files.size() != before.size()) std::abort();
    for (std::size_t i = 0; i < files.size(); ++i)
        if (files[i].path != before[i].path || files[i].bytes != before[i].bytes) std::abort();
    if (fix.changes.empty() && !sameSectors(disk, input)) std::abort();

    const atarifs::AllocationFix again = atarifs::fixAllocation(disk);
    if (!again.changes.empty() || !again.refusals.empty()) std::abort();
    return 0;
}
