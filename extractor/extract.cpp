/*
 * Copies the file held in a single-file boot image out to the host, with one result value passed
 * from step to step to carry the outcome. An image with the ATR magic is read straight from the
 * open host file; anything else is loaded by diskimage and read by sectors. Both ways match the
 * boot area against the reference before they take the length from it, then hand a piece reader to
 * the one copy loop. The ATR way never seeks, so header, boot area and data must be read in that
 * order. The finished result can then be turned into a line of text.
 */
#include "extract.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <functional>

#include "byteorder.h"
#include "diskimage/image_file.h"
#include "host_file.h"

namespace unboxkit {

namespace {

// Takes the result by value and changes only the status and error, so the length, the byte count
// and outputCreated gathered so far survive into the failure.
ExtractResult fail(ExtractResult result, ExtractStatus status, int systemError = 0) {
    result.status = status;
    result.systemError = systemError;
    return result;
}

/// Reads up to `length` of the file's next bytes into `buffer`: the count,
/// fewer only where the image ends, or -1 with `error` set.
using ReadPiece = std::function<long(std::uint8_t* buffer, std::size_t length, int& error)>;

/// The steps after the checks: the output is created (never over the image
/// itself) and gets the file's `result.length` bytes, at most kCopyChunk at a
/// time; a short read ends the copy and the output keeps what it got.
ExtractResult copyOut(ExtractResult result, const HostFile& image, const std::string& outputPath,
                      const ReadPiece& read) {
    // Creating the output would empty the image before it is read.
    if (image.isSameFileAs(outputPath)) return fail(result, ExtractStatus::kOutputIsImage);

    HostFile output;
    if (!output.create(outputPath))
        return fail(result, ExtractStatus::kCannotCreateOutput, output.lastError());
    // Set only once creation has succeeded, so every later failure tells the caller that a file
    // was left behind.
    result.outputCreated = true;

    std::array<std::uint8_t, kCopyChunk> chunk{};
    std::uint32_t remaining = result.length;
    while (remaining > 0) {
        // A length of 1000 is asked for as 384, 384 and 232 bytes.
        std::size_t want = std::min<std::size_t>(kCopyChunk, remaining);
        int readError = 0;
        long got = read(chunk.data(), want, readError);
        // What arrived is written before the count is judged, so a short last piece still reaches
        // the output. With length 1000 and 500 bytes present, 384 and then 116 are written before
        // the copy ends early.
        if (got > 0) {
            if (!output.write(chunk.data(), static_cast<std::size_t>(got))) {
                // Saved before closing, since a failing close could replace the error of the
                // write.
                const int error = output.lastError();
                output.close();
                return fail(result, ExtractStatus::kWriteFailed, error);
            }
            result.written += static_cast<std::uint64_t>(got);
        }
        if (got < 0) {
            output.close();
            return fail(result, ExtractStatus::kReadFailed, readError);
        }
        // A count of 0 also lands here, because `want` is at least 1; the loop therefore cannot
        // spin at the end of the image.
        if (static_cast<std::size_t>(got) < want) {
            output.close();
            return fail(result, ExtractStatus::kImageEndsEarly);
        }
        // Here `got` equals `want`, which is at most `remaining`, so the subtraction cannot wrap.
        remaining -= static_cast<std::uint32_t>(got);
    }

    // The system may report a failed write only at closing, so a full byte count alone does not
    // prove success.
    if (!output.close()) return fail(result, ExtractStatus::kWriteFailed, output.lastError());
    // Length 0 skips the loop and leaves a new, empty output, which ok() does not count as
    // success.
    result.status = result.length > 0 ? ExtractStatus::kOk : ExtractStatus::kEmptyFile;
    return result;
}

/// An image of another format, through the converter's loaders (which ask
/// nothing and repair nothing here): its sectors stand for the ATR body.
ExtractResult extractFromSectors(ExtractResult result, const HostFile& image,
                                 const std::string& imagePath, const std::string& outputPath,
                                 const BootArea& reference) {
    std::string problem;
    diskimage::LoadFailure failure = diskimage::LoadFailure::kNone;
    auto disk = diskimage::ImageFile::load(imagePath, {}, problem, &failure);
    if (!disk) {
        // No loader recognised the file, so there is no damage to describe; any other failure
        // keeps the loader's own words.
        if (failure == diskimage::LoadFailure::kUnknownFormat)
            return fail(result, ExtractStatus::kNotAtr);
        result.imageProblem = problem;
        result.repairable = failure == diskimage::LoadFailure::kNeedsRepair;
        return fail(result, ExtractStatus::kDamagedImage);
    }
    if (disk->sectorCount() < container::kBootSectors)
        return fail(result, ExtractStatus::kShortBootArea);

    // Sectors 1 to 3 keep 128 bytes each, whatever the disk's sector size.
    BootArea boot{};
    // Sectors count from 1 but the array from 0, so the three pieces land at offsets 0, 128 and
    // 256.
    for (std::uint32_t s = 1; s <= container::kBootSectors; ++s)
        std::copy_n(disk->sector(s).begin(), container::kBootSectorSize,
                    boot.begin() + (s - 1) * container::kBootSectorSize);
    if (!matchesReference(boot, reference)) return fail(result, ExtractStatus::kForeignBootArea);
    // Three bytes, lowest first: 10 27 00 in hex gives 10000. The length is read only after the
    // match, as a foreign boot area need not hold one there.
    result.length = bytes::getLe24(boot.data() + kLengthOffset);

    // The position outlives each call of the reader below, which captures it by reference. With
    // 256-byte sectors, the first 384-byte piece takes sector 4 and half of sector 5, and the next
    // resumes at offset 128 of sector 5.
    std::uint32_t sector = container::kBootSectors + 1;
    std::size_t offset = 0;  // in `sector`
    const ReadPiece read = [&](std::uint8_t* buffer, std::size_t length, int&) -> long {
        std::size_t done = 0;
        // Running out of sectors gives a short count and never -1, so copyOut reports an image
        // that ends early, not a read error.
        while (done < length && sector <= disk->sectorCount()) {
            const auto bytes = disk->sector(sector);
            const std::size_t n = std::min(length - done, bytes.size() - offset);
            std::copy_n(bytes.begin() + static_cast<long>(offset), n, buffer + done);
            done += n;
            offset += n;
            if (offset == bytes.size()) {
                ++sector;
                offset = 0;
            }
        }
        return static_cast<long>(done);
    };
    return copyOut(result, image, outputPath, read);
}

}  // namespace

ExtractResult extractFile(const std::string& imagePath, const std::string& outputPath,
                          const BootArea& reference) {
    ExtractResult result;
    HostFile image;
    if (!image.openRead(imagePath))
        return fail(result, ExtractStatus::kCannotOpenImage, image.lastError());

    std::array<std::uint8_t, container::kAtrHeaderSize> header{};
    long got = image.read(header.data(), header.size());
    if (got < 0) return fail(result, ExtractStatus::kReadFailed, image.lastError());
    // Tested before the format is chosen, so a file under 16 bytes is refused whatever format it
    // might be.
    if (static_cast<std::size_t>(got) < header.size())
        return fail(result, ExtractStatus::kShortHeader);
    if (bytes::getLe16(header.data()) != container::kAtrMagic)
        return extractFromSectors(result, image, imagePath, outputPath, reference);

    BootArea boot{};
    got = image.read(boot.data(), boot.size());
    if (got < 0) return fail(result, ExtractStatus::kReadFailed, image.lastError());
    if (static_cast<std::size_t>(got) < boot.size())
        return fail(result, ExtractStatus::kShortBootArea);
    if (!matchesReference(boot, reference)) return fail(result, ExtractStatus::kForeignBootArea);

    result.length = bytes::getLe24(boot.data() + kLengthOffset);
    // Header and boot area have been consumed, so the first call starts at file offset 400, where
    // the data begins.
    const ReadPiece read = [&image](std::uint8_t* buffer, std::size_t length, int& error) {
        const long n = image.read(buffer, length);
        if (n < 0) error = image.lastError();
        return n;
    };
    return copyOut(result, image, outputPath, read);
}

std::string failureCause(const ExtractResult& result, const std::string& imagePath,
                         const std::string& outputPath) {
    // Called only by the cases that stem from a system call; in the others systemError is 0 and
    // would explain nothing.
    const auto reason = [&result] {
        return hostfile::Status::failure(result.systemError, "").reason();
    };
    switch (result.status) {
        // Success has no cause to tell and falls through to the bare image path at the end.
        case ExtractStatus::kOk:
            break;
        case ExtractStatus::kCannotOpenImage:
            // HostFile turns a FIFO, a socket or a device down with EINVAL.
            if (result.systemError == EINVAL) return imagePath + ": not a regular file";
            return imagePath + ": " + reason();
        case ExtractStatus::kReadFailed:
            return imagePath + ": " + reason();
        case ExtractStatus::kShortHeader:
            return imagePath + ": too short for a disk image";
        case ExtractStatus::kNotAtr:
            return imagePath + ": not a disk image of a known format";
        case ExtractStatus::kDamagedImage:
            return imagePath + ": " + result.imageProblem +
                   (result.repairable ? " (imorph can repair it)" : "");
        case ExtractStatus::kShortBootArea:
            return imagePath + ": ends inside the boot sectors";
        case ExtractStatus::kForeignBootArea:
            return imagePath + ": not a single-file boot disk of this loader";
        case ExtractStatus::kOutputIsImage:
            return outputPath + ": is the image itself, which writing would empty";
        case ExtractStatus::kCannotCreateOutput:
        case ExtractStatus::kWriteFailed:
            return outputPath + ": " + reason();
        case ExtractStatus::kEmptyFile:
            return imagePath + ": the boot disk carries an empty file (length 0)";
        case ExtractStatus::kImageEndsEarly:
            return imagePath + ": ends after " + std::to_string(result.written) + " of the file's " +
                   std::to_string(result.length) + " bytes";
    }
    return imagePath;
}

}  // namespace unboxkit
