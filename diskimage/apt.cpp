/*
 * Finds an APT partition table through a caller's block reader and turns it into a list of
 * partitions. readTable locates the first table block, follows the chain while gathering raw
 * slots, then decodes them, joins drive mappings to list entries, and numbers, names and checks
 * the result for overlaps. A fault in the first table block fails the call, while a later one cuts
 * the table and is noted in its problems. Separate helpers work out how sectors lie within the
 * blocks of a partition.
 */
#include "diskimage/apt.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <unordered_set>

#include "byteorder.h"
#include "hostfile/host_file.h"

namespace diskimage::apt {

namespace {

constexpr std::uint32_t kSlotSize = 16;
constexpr std::uint32_t kSlots = kBlockSize / kSlotSize;
// Four 16-byte records from 446 end at 510, just where the MBR's 0x55 0xAA mark begins.
constexpr std::uint32_t kMbrRecords = 0x1BE;
constexpr std::uint8_t kMbrAptType = 0x7F;
// Tested in byte 0 of a slot, whereas kWriteProtect, of equal value, is tested in byte 12.
constexpr std::uint8_t kDeleted = 0x80;
constexpr std::uint8_t kWriteProtect = 0x80;

using Block = std::array<std::uint8_t, kBlockSize>;

// Byte 0 is left out of the comparison because in a header it carries data, such as the mapping
// slot count.
bool hasSignature(const std::uint8_t* slot) {
    return slot[1] == 'A' && slot[2] == 'P' && slot[3] == 'T';
}

std::string lbaText(std::uint64_t lba) {
    return "LBA " + std::to_string(lba);
}

/// One entry slot as found along the chain.
struct RawEntry {
    std::array<std::uint8_t, kSlotSize> bytes;
};

/// The fields of an entry, checked against the disk; false with `why`
/// when it does not fit.
bool decode(const RawEntry& raw, std::uint64_t diskBlocks, Partition& p, std::string& why) {
    const std::uint8_t* b = raw.bytes.data();
    p.flags = b[0];
    p.type = b[1];
    p.start = bytes::getLe32(b + 2);
    p.blocks = bytes::getLe32(b + 6);
    p.id = bytes::getLe16(b + 10);
    std::copy_n(b + 12, 4, p.details);
    // Size codes 1, 2 and 3 give 128, 256 and 512 bytes. Code 0 would give 64, but readTable drops
    // such slots before decoding.
    p.sectorSize = 64u << (p.flags & 3);
    // A 512-byte sector fills its block, so its mode bits are ignored.
    p.mode = p.sectorSize == 512 ? 0 : (p.flags >> 2) & 3;
    p.sectorCount = static_cast<std::uint64_t>(p.blocks) * sectorsPerBlock(p.sectorSize, p.mode);
    p.writeProtected = (p.details[0] & kWriteProtect) != 0;
    // Refusing block 0 also keeps the subtraction of 1 in metadataName from wrapping.
    if (p.start == 0) {
        why = "starts at block 0";
        return false;
    }
    if (p.start >= diskBlocks) {
        why = "starts past the end of the disk";
        return false;
    }
    if (p.blocks == 0) {
        why = "has no blocks";
        return false;
    }
    // Added in 64 bits, since two 32-bit values could wrap and seem to fit. Ending exactly at the
    // disk's end is allowed: start 100 with 50 blocks fits a disk of 150.
    if (static_cast<std::uint64_t>(p.start) + p.blocks > diskBlocks) {
        why = "ends past the end of the disk";
        return false;
    }
    return true;
}

/// The name in a partition's metadata block, when it has one.
std::string metadataName(const BlockReader& read, std::uint64_t diskBlocks, const Partition& p) {
    // External partitions give the block number in three detail bytes; for others it is the block
    // just before the partition. An unreadable or unmarked block yields an empty name and no
    // problem entry.
    const std::uint64_t lba = p.type == kTypeExternal ? bytes::getLe24(p.details + 1)
                                                      : static_cast<std::uint64_t>(p.start) - 1;
    if (lba >= diskBlocks) return {};
    Block block{};
    if (!read(lba, block)) return {};
    if (block[0] != 'A' || block[1] != 'P' || block[2] != 'T' || block[3] != 0 ||
        !std::equal(block.begin() + 4, block.begin() + 8, "META"))
        return {};
    // The field is 40 bytes long. Only trailing spaces and zeros are trimmed, so those inside a
    // name stay.
    std::string name(block.begin() + 16, block.begin() + 56);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\0')) name.pop_back();
    return name;
}

/// Marks every partition that shares a block with another one or with a
/// table block.
void markOverlaps(Table& table) {
    // Indices are sorted instead of the partitions, which keep their table order and so their
    // numbers.
    std::vector<std::size_t> order(table.partitions.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    auto& parts = table.partitions;
    auto end = [&](std::size_t i) {
        return static_cast<std::uint64_t>(parts[i].start) + parts[i].blocks;
    };
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return parts[a].start < parts[b].start; });
    // Sorted by start: a partition overlaps an earlier one when it starts
    // before the furthest end so far, and a later one when it ends after
    // the next start.
    std::uint64_t furthest = 0;
    for (std::size_t k = 0; k < order.size(); ++k) {
        Partition& p = parts[order[k]];
        // Comparing with the previous end alone would miss nesting: with spans 10-110, 20-25 and
        // 50-55, the third clears the second but still lies in the first.
        if (k > 0 && p.start < furthest) p.overlaps = true;
        // The next start is the smallest one left, so a partition that clears it clears all later
        // ones too.
        if (k + 1 < order.size() && end(order[k]) > parts[order[k + 1]].start) p.overlaps = true;
        furthest = std::max(furthest, end(order[k]));
    }
    for (Partition& p : parts)
        for (const std::uint32_t lba : table.tableBlocks)
            if (lba >= p.start && lba < static_cast<std::uint64_t>(p.start) + p.blocks)
                p.overlaps = true;
    // A separate pass, so a partition with several overlaps is reported once.
    for (const Partition& p : parts)
        if (p.overlaps)
            table.problems.push_back("partition " + std::to_string(p.number) +
                                     " shares blocks with another partition or the table; it is "
                                     "only read");
}

}  // namespace

std::string typeName(std::uint8_t type) {
    switch (type) {
        case kTypeAtari:
            return "Atari DOS";
        case kTypeConfig:
            return "config";
        case kTypeDrawer:
            return "floppy drawer";
        case kTypeExternal:
            return "external";
        default: {
            static const char digits[] = "0123456789ABCDEF";
            return std::string("type $") + digits[type >> 4] + digits[type & 15];
        }
    }
}

// Returns 0 for anything that is not a number, and also for "0" itself. Five digits at most keep
// the value to 99999, so the sum can't overflow.
unsigned partitionNumber(std::string_view text) {
    if (text.empty() || text.size() > 5) return 0;
    unsigned number = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return 0;
        number = number * 10 + static_cast<unsigned>(c - '0');
    }
    return number;
}

std::uint32_t sectorsPerBlock(std::uint32_t sectorSize, unsigned mode) {
    return sectorSize < 512 && mode >= 2 ? 2 : 1;
}

// Sectors count from 1; 0 would wrap to a huge index. The result is the block index, the first
// byte within the block and the step between bytes. Sector 4 of 256 bytes has i = 3: mode 2 gives
// block 1, bytes 1, 3, 5 and so on, and mode 3 gives block 1, bytes 256 to 511.
Placement place(std::uint32_t sectorSize, unsigned mode, std::uint32_t s) {
    const std::uint32_t i = s - 1;
    if (sectorSize >= 512) return {i, 0, 1};
    // The stride that spreads a sector over a whole block (mode 0) or half
    // of it; 128-byte sectors take every other position of 256-byte ones.
    const std::uint32_t wide = sectorSize == 256 ? 2 : 4;
    const std::uint32_t narrow = sectorSize == 256 ? 1 : 2;
    switch (mode & 3) {
        case 0:
            return {i, 0, wide};
        case 1:
            return {i, 0, narrow};
        case 2:
            return {i / 2, i & 1, wide};
        default:
            return {i / 2, 256 * (i & 1), narrow};
    }
}

// A result of 0 means the table begins in block 0 itself, which differs from no result at all. The
// APT signature is tried before the MBR mark, and the first MBR record of the APT type wins.
std::optional<std::uint32_t> tableStart(std::span<const std::uint8_t> block0) {
    if (block0.size() < kBlockSize) return std::nullopt;
    if (hasSignature(block0.data())) return 0;
    if (block0[510] != 0x55 || block0[511] != 0xAA) return std::nullopt;
    for (std::uint32_t r = 0; r < 4; ++r) {
        const std::uint8_t* record = block0.data() + kMbrRecords + r * kSlotSize;
        if (record[4] == kMbrAptType) return bytes::getLe32(record + 8);
    }
    return std::nullopt;
}

bool looksLikeApt(std::span<const std::uint8_t> block0) {
    return tableStart(block0).has_value();
}

bool fileLooksLikeApt(const std::string& path) {
    hostfile::Fd fd;
    if (!hostfile::openRead(fd, path)) return false;
    Block block{};
    std::size_t got = 0;
    // Short reads are continued and interrupted ones repeated; a file that ends before a full
    // block gives false.
    while (got < block.size()) {
        const ssize_t n =
            ::pread(fd.get(), block.data() + got, block.size() - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        got += static_cast<std::size_t>(n);
    }
    return looksLikeApt(block);
}

// Returns false with `error` set when no first table block can be accepted. After that it returns
// true, and `complete` turns false if the chain was cut or an entry left out, so callers must look
// at it as well.
bool readTable(const BlockReader& read, std::uint64_t diskBlocks, Table& table,
               std::string& error) {
    table = Table();
    Block block{};
    if (diskBlocks == 0 || !read(0, block)) {
        error = "shorter than one block";
        return false;
    }
    const std::optional<std::uint32_t> start = tableStart(block);
    if (!start) {
        error = "no APT partition table";
        return false;
    }
    table.behindMbr = *start != 0;
    table.firstBlock = *start;
    if (*start >= diskBlocks) {
        error = "the MBR's APT record points past the end of the disk";
        return false;
    }

    std::vector<RawEntry> entries;
    std::unordered_set<std::uint32_t> visited;
    // The starting values put the first header in slot 0 and require its previous-block link to be
    // 0.
    std::uint32_t lba = *start, headerSlot = 0, previousLba = 0, previousSlot = 0;
    for (bool first = true;; first = false) {
        if (table.tableBlocks.size() >= kMaxTableBlocks) {
            table.complete = false;
            table.problems.push_back("the table's chain is longer than " +
                                     std::to_string(kMaxTableBlocks) + " blocks; cut there");
            break;
        }
        visited.insert(lba);
        if (!read(lba, block)) {
            if (first) {
                error = lbaText(lba) + ": the table block cannot be read";
                return false;
            }
            table.complete = false;
            table.problems.push_back(lbaText(lba) +
                                     ": the table block cannot be read; the table "
                                     "is cut there");
            break;
        }
        // Each header index was range-checked in the block before, so this pointer stays inside
        // the block.
        const std::uint8_t* h = block.data() + headerSlot * kSlotSize;
        const std::uint32_t count = h[5];
        std::string fault;
        if (!hasSignature(h))
            fault = "no APT signature";
        else if (count < 1 || count > kSlots)
            fault = "a slot count of " + std::to_string(count);
        else if (h[6] >= kSlots || h[7] >= kSlots)
            fault = "a header slot index out of range";
        else if (bytes::getLe32(h + 12) != previousLba)
            fault = "a previous-block link that does not lead back";
        else if (!first && h[7] != previousSlot)
            fault = "a previous-header index that does not lead back";
        if (!fault.empty()) {
            if (first) {
                error = lbaText(lba) + ": not an APT table block (" + fault + ")";
                return false;
            }
            table.complete = false;
            table.problems.push_back(lbaText(lba) + ": a table block with " + fault +
                                     "; the table is cut there");
            break;
        }
        table.tableBlocks.push_back(lba);
        if (first) {
            // The low four bits add to a base of 15, which gives 15 to 30 mapping slots.
            table.mappingSlots = 15 + (h[0] & 0x0F);
            table.bootDrive = h[4];
            if (table.bootDrive > 15) {
                table.problems.push_back("boot drive " + std::to_string(table.bootDrive) +
                                         " is no drive; taken as unspecified");
                table.bootDrive = 0;
            }
        }
        // The slots in use hold the header and count - 1 entries.
        std::uint32_t taken = 0;
        // With the header in slot 1 and a count of 4, slots 0, 2 and 3 are taken; a count of 1
        // takes none.
        for (std::uint32_t slot = 0; slot < kSlots && taken + 1 < count; ++slot) {
            if (slot == headerSlot) continue;
            RawEntry& entry = entries.emplace_back();
            std::copy_n(block.begin() + slot * kSlotSize, kSlotSize, entry.bytes.begin());
            ++taken;
        }
        const std::uint32_t next = bytes::getLe32(h + 8);
        if (next == 0) break;
        if (next >= diskBlocks) {
            table.complete = false;
            table.problems.push_back(lbaText(lba) +
                                     ": the next table block lies past the end of "
                                     "the disk; the table is cut there");
            break;
        }
        // The current block is already in the set, so a link to itself is caught too.
        if (visited.count(next)) {
            table.complete = false;
            table.problems.push_back(lbaText(lba) + ": the table's chain loops back to " +
                                     lbaText(next) + "; the table is cut there");
            break;
        }
        previousLba = lba;
        // Must be saved before headerSlot moves on, because the next header is checked against it.
        previousSlot = headerSlot;
        headerSlot = h[6];
        lba = next;
    }

    // The mapping slots first, then the list; a mapping is a copy of a
    // list entry of the same ID.
    std::vector<Partition> mapped;
    for (std::size_t k = 0; k < entries.size(); ++k) {
        const RawEntry& raw = entries[k];
        // The index runs over the slots of the whole chain, so the mapping area may continue into
        // a later table block.
        const bool mapping = k < table.mappingSlots;
        const std::uint8_t flags = raw.bytes[0];
        // Tested before the size bits, so a deleted slot can't end the list. It still uses up an
        // index, which keeps later drive numbers right.
        if (flags & kDeleted) continue;
        if ((flags & 3) == 0) {
            if (mapping) continue;  // drive not mapped
            break;                  // the end of the table
        }
        Partition p;
        std::string why;
        if (!decode(raw, diskBlocks, p, why)) {
            table.complete = false;
            // Slot 0 is reported as drive D1; with 15 mapping slots, slot 15 is partition entry 1.
            table.problems.push_back(
                (mapping ? "the entry of drive D" + std::to_string(k + 1) + ":"
                         : "partition entry " + std::to_string(k + 1 - table.mappingSlots)) +
                " " + why + "; left out");
            continue;
        }
        if (mapping) {
            p.drive = static_cast<unsigned>(k + 1);
            mapped.push_back(p);
        } else {
            table.partitions.push_back(p);
        }
    }
    for (const Partition& m : mapped) {
        // These two IDs identify no list entry, so a mapping that has one is added as a partition
        // of its own.
        const bool reserved = m.id == 0x0000 || m.id == 0xFFFF;
        auto same = std::find_if(table.partitions.begin(), table.partitions.end(),
                                 [&](const Partition& p) { return !reserved && p.id == m.id; });
        // A partition mapped to two drives is listed once, at the first.
        if (same == table.partitions.end())
            table.partitions.push_back(m);
        else if (same->drive == 0)
            same->drive = m.drive;
    }
    // Numbering waits until the mappings are merged, so partitions found only there come after the
    // list's own.
    for (std::size_t i = 0; i < table.partitions.size(); ++i) {
        Partition& p = table.partitions[i];
        p.number = static_cast<unsigned>(i + 1);
        p.name = metadataName(read, diskBlocks, p);
    }
    // Runs last because its messages quote the partition numbers.
    markOverlaps(table);
    return true;
}

}  // namespace diskimage::apt
