// Fuzz target for the APT partition table of hard-disk images: the input
// is the disk itself (block n at offset 512 * n, a last part block
// dropped). Findings are crashes, sanitizer reports and hangs, and a table
// that breaks its own bounds: a partition off the disk, a table block
// visited twice or past the chain's limit, a sector placed outside its
// block.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>

#include "diskimage/apt.h"

namespace apt = diskimage::apt;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::uint64_t blocks = size / apt::kBlockSize;
    const apt::BlockReader read = [&](std::uint64_t lba, std::span<std::uint8_t> out) {
        if (lba >= blocks || out.size() < apt::kBlockSize) return false;
        std::memcpy(out.data(), data + lba * apt::kBlockSize, apt::kBlockSize);
        return true;
    };
    apt::Table table;
    std::string error;
    if (!apt::readTable(read, blocks, table, error)) return 0;
    if (table.tableBlocks.size() > apt::kMaxTableBlocks) std::abort();
    const std::set<std::uint32_t> distinct(table.tableBlocks.begin(), table.tableBlocks.end());
    if (distinct.size() != table.tableBlocks.size()) std::abort();
    for (const apt::Partition& p : table.partitions) {
        if (p.start == 0 || p.blocks == 0 ||
            static_cast<std::uint64_t>(p.start) + p.blocks > blocks)
            std::abort();
        if (p.name.size() > 40) std::abort();
        if (!p.fitsFileSystem() || p.sectorCount == 0) continue;
        for (const std::uint32_t s : {1u, 2u, 4u, static_cast<std::uint32_t>(p.sectorCount)}) {
            if (s > p.sectorCount) continue;
            const apt::Placement at = apt::place(p.sectorSize, p.mode, s);
            const std::uint32_t bytes = s <= 3 ? 128 : p.sectorSize;
            if (at.block >= p.blocks || at.offset + (bytes - 1) * at.stride >= apt::kBlockSize)
                std::abort();
        }
        (void)apt::typeName(p.type);
    }
    return 0;
}
