/*
 * Moves sector data between a disk and image files whose body may be arranged in several ways. A
 * 256-byte image with full-size boot slots is first probed for zero blocks where each arrangement
 * would leave them, and the scores lead to a method, picked automatically or by the user.
 * ReadSectors then fills an already formatted disk, straight into its store for packed bodies and
 * sector by sector through SectorPlace for the others. SaveImage writes the packed form only, and
 * the output file is committed as the last step.
 */
#include "packed_image.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "console.h"
#include "container.h"

namespace packed {

namespace {

constexpr std::uint32_t kSlot = 256;
constexpr std::uint32_t kBlock = 128;
// Images are read and written in pieces of this size rather than a sector
// at a time.
constexpr std::size_t kChunk = 1 << 20;

// A block that lies before the file's start or cannot be read in full counts as not empty, so it
// never speaks for a repair method. Negative offsets arise when the file is shorter than the 384
// bytes probed at its end.
bool BlockIsEmpty(CFile& file, long offset) {
    if (offset < 0) return false;
    std::uint8_t block[kBlock];
    long got = 0;
    if (!file.Seek(offset, CGenFile::kFromStart) || !file.Read(block, kBlock, &got) ||
        got != kBlock)
        return false;
    return std::all_of(block, block + kBlock, [](std::uint8_t b) { return b == 0; });
}

// Serves the increasing sector spans of one load from large reads.
class ChunkReader {
  public:
    // The buffer is no larger than the file, so a small image does not take a full megabyte.
    ChunkReader(CFile& file, std::uint64_t fileLength)
        : file_(file),
          fileLength_(fileLength),
          buffer_(static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, fileLength))) {}

    // Copies what the file holds of [offset, offset + length) to `out`,
    // which the caller has zeroed.
    bool Copy(std::uint64_t offset, std::uint32_t length, std::uint8_t* out) {
        // A span wholly past the end of the file succeeds and leaves the caller's zeros in place.
        if (offset >= fileLength_) return true;
        std::uint64_t want = std::min<std::uint64_t>(length, fileLength_ - offset);
        // A span that is not wholly in the buffer is read again from its own start, so none is
        // pieced together from two reads. Dropping the bytes before it costs nothing, as spans
        // come in increasing order.
        if (offset < start_ || offset + want > start_ + size_) {
            std::uint64_t fill = std::min<std::uint64_t>(buffer_.size(), fileLength_ - offset);
            long got = 0;
            if (!file_.Seek(static_cast<long>(offset), CGenFile::kFromStart) ||
                !file_.Read(buffer_.data(), static_cast<long>(fill), &got))
                return false;
            start_ = offset;
            size_ = static_cast<std::uint64_t>(got);
            // The read may return less than asked; only the bytes that arrived are copied.
            want = std::min(want, size_);
        }
        std::memcpy(out, buffer_.data() + (offset - start_), static_cast<std::size_t>(want));
        return true;
    }

  private:
    CFile& file_;
    std::uint64_t fileLength_;
    std::vector<std::uint8_t> buffer_;
    // The buffer holds the file's bytes from start_ up to start_ + size_. Both being 0 makes the
    // first copy fill it.
    std::uint64_t start_ = 0;
    std::uint64_t size_ = 0;
};

// Collects output into large writes.
class ChunkWriter {
  public:
    explicit ChunkWriter(COutputFile& file) : file_(file) { buffer_.reserve(kChunk); }

    // Flushing before the insert keeps the buffer within its reserved capacity, as long as a
    // single piece is no longer than kChunk.
    bool Put(const std::uint8_t* data, std::size_t length) {
        if (buffer_.size() + length > kChunk && !Flush()) return false;
        buffer_.insert(buffer_.end(), data, data + length);
        return true;
    }
    // Must be called after the last Put, since nothing writes the remainder on destruction. The
    // buffer is emptied even when the write fails, so a failed piece is not tried again.
    bool Flush() {
        bool ok = buffer_.empty() || file_.Write(buffer_.data(), static_cast<long>(buffer_.size()));
        buffer_.clear();
        return ok;
    }

  private:
    COutputFile& file_;
    std::vector<std::uint8_t> buffer_;
};

}  // namespace

// Gives the place of sector s, counted from 1, relative to the start of the body. With a gap after
// each boot sector, sector 2 lies at 256 and sector 5 at 768 + 256 = 1024; with the gap after all
// three, sector 2 lies at 128 and sector 5 again at 1024.
SectorSpan SectorPlace(Layout layout, std::uint32_t s, std::uint32_t sectorSize) {
    bool boot = s <= container::kBootSectors;
    std::uint64_t index = s - 1;
    // The subtraction is unsigned and would wrap for sectors 1 to 3, so they get 0.
    std::uint64_t afterBoot = boot ? 0 : s - 4;
    switch (layout) {
        case Layout::kGapAfterEach:
            return boot ? SectorSpan{index * kSlot, kBlock}
                        : SectorSpan{3 * kSlot + afterBoot * kSlot, kSlot};
        case Layout::kGapAfterBoot:
            return boot ? SectorSpan{index * kBlock, kBlock}
                        : SectorSpan{3 * kSlot + afterBoot * kSlot, kSlot};
        case Layout::kEmptyAtEnd:
            return boot ? SectorSpan{index * kBlock, kBlock}
                        : SectorSpan{container::kBootAreaSize + afterBoot * kSlot, kSlot};
        case Layout::kPacked:
        case Layout::kResized:
            break;
    }
    return SectorSpan{container::bodyOffset(s, sectorSize),
                      container::storedSectorLength(s, sectorSize)};
}

// Probes three 128-byte blocks for each method: the second halves of the three boot slots, the 384
// bytes behind three packed boot sectors, and the last 384 bytes of the file. Each empty block
// lowers that method's score by one, and a score of 0 makes it a candidate.
FullSizeScores ScoreFullSizeMethods(CFile& file, long bodyStart) {
    long end = file.Length();
    const long blocks[3][3] = {
        {bodyStart + 128, bodyStart + 384, bodyStart + 640},
        {bodyStart + 384, bodyStart + 512, bodyStart + 640},
        {end - 384, end - 256, end - 128},
    };
    FullSizeScores scores;
    for (int m = 0; m < 3; ++m)
        for (long offset : blocks[m])
            if (BlockIsEmpty(file, offset)) --scores.score[m];
    // The lowest-numbered method with score 0 wins. Methods 1 and 2 share the blocks at 384 and
    // 640, so only those at 128 and 512 tell them apart.
    for (int m = 0; m < 3 && scores.best == 0; ++m)
        if (scores.score[m] == 0) scores.best = m + 1;
    return scores;
}

int ChooseFullSizeMethod(Console& console, const FullSizeScores& scores, bool autoRepair) {
    // Automatic repair never answers 0: without a clear favourite it falls back on method 1.
    if (autoRepair) return scores.best ? scores.best : 1;
    // Where no question can be put, the answer is 0, the same as the user's choice not to repair.
    if (!console.OfferQuestion()) return 0;
    console.Print(
        "Invalid DD ATR file encountered.\n"
        "Choose repair method:\n"
        "1) Sector, gap, sector, gap, sector, gap, data\n"
        "2) Three sectors, three empty sectors, data\n"
        "3) Data, three empty sectors\n"
        "4) Don't repair\n");
    if (scores.best) console.Printf("(Method %d looks best)\n", scores.best);
    console.Print("\n");
    int key = ReadMenuChoice(console, '4', 4);
    return key == 4 ? 0 : key;
}

namespace {

// Reads what the file holds of [offset, offset + length) straight into
// `out`, which Format has zeroed: a file cut short leaves zeros.
bool ReadInto(CFile& file, std::uint64_t offset, std::uint64_t length, std::uint8_t* out) {
    const std::uint64_t fileLength = static_cast<std::uint64_t>(file.Length());
    if (offset >= fileLength || length == 0) return true;
    const std::uint64_t want = std::min(length, fileLength - offset);
    long got = 0;
    // The count in got is not compared with want: a short read is no error, and the bytes not
    // reached stay zero.
    return file.Seek(static_cast<long>(offset), CGenFile::kFromStart) &&
           file.Read(out, static_cast<long>(want), &got);
}

}  // namespace

// The disk must already be formatted, because its sector count and size control the reading. Data
// missing at the end of the file gives zero sectors, not a failure.
bool ReadSectors(CFile& file, long bodyStart, Layout layout, CDisk& disk) {
    std::uint32_t n = static_cast<std::uint32_t>(disk.SectorCount());
    std::uint32_t size = static_cast<std::uint32_t>(disk.SectorSize());
    std::uint64_t length = static_cast<std::uint64_t>(file.Length());
    if (layout == Layout::kPacked || layout == Layout::kResized) {
        // The packed body is the store with sectors 1-3 cut to their stored
        // length: three small reads, then one for every sector from 4 on.
        std::uint8_t* store = disk.MutableStore();
        const std::uint64_t base = static_cast<std::uint64_t>(bodyStart);
        // In the store each boot sector takes a full slot of the sector size, while the file holds
        // only its stored length; the rest of the slot is left as Format set it.
        for (std::uint32_t s = 1; s <= n && s <= container::kBootSectors; ++s)
            if (!ReadInto(file, base + container::bodyOffset(s, size),
                          container::storedSectorLength(s, size),
                          store + static_cast<std::size_t>(s - 1) * size))
                return false;
        // The count is unsigned, so the subtraction below would wrap on a disk of fewer than three
        // sectors.
        if (n <= container::kBootSectors) return true;
        // For 720 sectors of 256 bytes this is a single read of 717 x 256 = 183552 bytes.
        return ReadInto(file, base + container::bodyOffset(4, size),
                        static_cast<std::uint64_t>(n - container::kBootSectors) * size,
                        store + static_cast<std::size_t>(container::kBootSectors) * size);
    }
    ChunkReader reader(file, length);
    std::vector<std::uint8_t> sector(size);
    for (std::uint32_t s = 1; s <= n; ++s) {
        SectorSpan span = SectorPlace(layout, s, size);
        // Copy touches only the bytes it finds, so without this a boot sector's upper half or a
        // sector past the end of the file would repeat older data.
        std::fill(sector.begin(), sector.end(), 0);
        // Spans of 256 bytes are cut to the sector size so that they cannot overrun the buffer.
        if (!reader.Copy(static_cast<std::uint64_t>(bodyStart) + span.offset,
                         std::min(span.length, size), sector.data()))
            return false;
        if (!disk.WriteSector(static_cast<std::int32_t>(s), sector.data())) return false;
    }
    return true;
}

namespace {

SaveResult WritePacked(COutputFile& out, const CDisk& disk, const char* path,
                       const std::uint8_t* header, std::size_t headerLength) {
    ChunkWriter writer(out);
    if (!out.Create(path)) return SaveResult::kCantCreate;
    if (headerLength > 0 && !writer.Put(header, headerLength)) return SaveResult::kCantWrite;
    std::uint32_t n = static_cast<std::uint32_t>(disk.SectorCount());
    std::uint32_t size = static_cast<std::uint32_t>(disk.SectorSize());
    const std::uint8_t* store = disk.Store();
    for (std::uint32_t s = 1; s <= n && s <= container::kBootSectors; ++s) {
        const std::uint8_t* slot = store + static_cast<std::size_t>(s - 1) * size;
        if (!writer.Put(slot, std::min(container::storedSectorLength(s, size), size)))
            return SaveResult::kCantWrite;
    }
    // The header and boot sectors are still in the writer's buffer, while the next write bypasses
    // it; without the flush they would land behind the data.
    if (!writer.Flush()) return SaveResult::kCantWrite;
    // From sector 4 on the store is the body as it stands: written from
    // where it lies.
    if (n > container::kBootSectors &&
        !out.Write(store + static_cast<std::size_t>(container::kBootSectors) * size,
                   static_cast<long>(n - container::kBootSectors) * size))
        return SaveResult::kCantWrite;
    if (!out.Commit()) return SaveResult::kCantWrite;
    return SaveResult::kSaved;
}

}  // namespace

SaveResult SaveImage(const CDisk& disk, const char* path, const std::uint8_t* header,
                     std::size_t headerLength, int& systemError) {
    // The writer's buffer is taken before the file is made: memory that runs
    // out leaves no file behind.
    COutputFile out;
    // The output file belongs to this function, so its error code can still be read after any of
    // the early returns in WritePacked.
    const SaveResult result = WritePacked(out, disk, path, header, headerLength);
    systemError = out.Error();
    return result;
}

}  // namespace packed
