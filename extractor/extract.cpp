/*
 * Copies the file held in a boot image to an output file, reading the image front to back through
 * one handle with no seeking: header, boot area, then the file's bytes. The order of the reads
 * therefore fixes what each one gets. A failed check returns at once with its status, and the
 * output is created after the last of them.
 */
#include "extract.h"

#include <algorithm>
#include <array>

#include "byteorder.h"
#include "host_file.h"

namespace unboxkit {

namespace {

// Takes the result by value, so length, written and outputCreated go back as they stood when the
// step failed.
ExtractResult fail(ExtractResult result, ExtractStatus status) {
    result.status = status;
    return result;
}

}  // namespace

ExtractResult extractFile(const std::string& imagePath, const std::string& outputPath,
                          const BootArea& reference) {
    ExtractResult result;
    HostFile image;
    if (!image.openRead(imagePath)) return fail(result, ExtractStatus::kCannotOpenImage);

    std::array<std::uint8_t, container::kAtrHeaderSize> header{};
    long got = image.read(header.data(), header.size());
    if (got < 0) return fail(result, ExtractStatus::kReadFailed);
    // HostFile::read() stops short only at the end of the file, so a low count means the image is
    // too small.
    if (static_cast<std::size_t>(got) < header.size())
        return fail(result, ExtractStatus::kShortHeader);
    if (bytes::getLe16(header.data()) != container::kAtrMagic)
        return fail(result, ExtractStatus::kNotAtr);

    BootArea boot{};
    got = image.read(boot.data(), boot.size());
    if (got < 0) return fail(result, ExtractStatus::kReadFailed);
    if (static_cast<std::size_t>(got) < boot.size())
        return fail(result, ExtractStatus::kShortBootArea);
    if (!matchesReference(boot, reference)) return fail(result, ExtractStatus::kForeignBootArea);

    result.length = bytes::getLe24(boot.data() + kLengthOffset);

    // Creating the output would empty the image before it is read.
    if (image.isSameFileAs(outputPath)) return fail(result, ExtractStatus::kOutputIsImage);

    HostFile output;
    if (!output.create(outputPath)) return fail(result, ExtractStatus::kCannotCreateOutput);
    result.outputCreated = true;

    std::array<std::uint8_t, kCopyChunk> chunk{};
    std::uint32_t remaining = result.length;
    while (remaining > 0) {
        std::size_t want = std::min<std::size_t>(kCopyChunk, remaining);
        got = image.read(chunk.data(), want);
        // A short piece is written before it is judged: with a length of 1000 and 500 bytes
        // present, 384 and 116 bytes go out, written is 500 and the status is kImageEndsEarly.
        if (got > 0) {
            if (!output.write(chunk.data(), static_cast<std::size_t>(got))) {
                output.close();
                return fail(result, ExtractStatus::kWriteFailed);
            }
            result.written += static_cast<std::uint64_t>(got);
        }
        if (got < 0) {
            output.close();
            return fail(result, ExtractStatus::kReadFailed);
        }
        if (static_cast<std::size_t>(got) < want) {
            output.close();
            return fail(result, ExtractStatus::kImageEndsEarly);
        }
        remaining -= static_cast<std::uint32_t>(got);
    }

    // Closing can still report a failed write, so success is settled after it.
    if (!output.close()) return fail(result, ExtractStatus::kWriteFailed);
    result.status = result.length > 0 ? ExtractStatus::kOk : ExtractStatus::kEmptyFile;
    return result;
}

}  // namespace unboxkit
