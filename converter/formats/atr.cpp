/*
 * Loads and saves ATR disk images. Loading checks the header first, then compares the file's
 * length with the one the header implies, and settles any damage by choosing a sector layout or a
 * new sector count before the disk is formatted and its sectors are read. The failure code
 * separates files that are not ATR from ATR files that are damaged, which decides whether other
 * formats are still tried. The header's flag byte is kept from load to save.
 */
#include "atr.h"

#include <climits>
#include <cstdint>

#include "console.h"
#include "container.h"
#include "file.h"
#include "formats/packed_image.h"

namespace {

// Answers of the length question: 1 change the file length, 2 change the
// header's sector count, 3 don't repair (also the answer at end of input).
int AskLengthRepair(Console& console, std::uint64_t expected, long actual) {
    console.Print("ATR with invalid length encountered.\n");
    console.Printf("Should be: $%08lX. Is: $%08lX.\n", static_cast<unsigned long>(expected),
                   static_cast<unsigned long>(actual));
    console.Print(
        "Choose:\n"
        "1) Change file length (shorten/pad)\n"
        "2) Change header info\n"
        "3) Don't repair\n");
    return ReadMenuChoice(console, '3', 3);
}

// The number of whole sectors a packed body of `bodyLength` bytes holds.
std::uint64_t SectorsInBody(std::uint64_t bodyLength, std::uint32_t sectorSize) {
    if (bodyLength > container::kBootAreaSize)
        return (bodyLength - container::kBootAreaSize) / sectorSize + container::kBootSectors;
    return bodyLength / container::kBootSectorSize;
}

// Limits the count before it is narrowed, so a huge value cannot turn into a negative sector
// count.
std::int32_t ClampCount(std::uint64_t n) {
    return n > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(n);
}

}  // namespace

bool CAtr::LoadFile(const char* path, bool repair, bool autoRepair) {
    // This code stands until the magic and the sector size have been accepted; the checks after
    // them set a code that means a damaged ATR.
    SetFailureCode(kNotThisFormat);
    packed::Layout layout = packed::Layout::kPacked;
    bool fullSize = false;

    CFile file;
    if (!file.Open(path)) {
        SetMessage("ATR: Can't open '%s'", path);
        SetFailureCode(kFailOpen);
        return false;
    }
    std::uint8_t raw[container::kAtrHeaderSize];
    long got = 0;
    // Read treats a short transfer as success, so the byte count must be checked as well before
    // the header is decoded.
    if (!file.Read(raw, sizeof raw, &got) || got != sizeof raw ||
        container::decodeAtrHeader(raw).magic != container::kAtrMagic) {
        SetMessage("ATR: File '%s' is not an ATR file!", path);
        return false;
    }
    container::AtrHeader header = container::decodeAtrHeader(raw);
    flagByte_ = header.flags;
    std::uint32_t size = header.sectorSize;
    if (size != 128 && size != 256 && size != 512) {
        SetMessage("ATR: Invalid sector size: %04X", size);
        return false;
    }
    container::AtrBodyShape shape = container::atrBodyShape(header.bodyLength(), size);
    std::uint64_t n = shape.sectorCount;
    long length = file.Length();

    if (shape.fullSize) {
        SetMessage("ATR: Format violated. First three sectors are not $80 long!");
        // Code and message are set before a repair is tried, so each refusal below can return at
        // once with the reason in place. They remain set after a successful repair; the return
        // value is what tells success.
        SetFailureCode(kFailAtrFormat);
        if (!repair) return false;
        packed::FullSizeScores scores =
            packed::ScoreFullSizeMethods(file, container::kAtrHeaderSize);
        int method = packed::ChooseFullSizeMethod(UserConsole(), scores, autoRepair);
        if (method == 0) return false;
        // The chosen number is used directly as a Layout value, so the menu's numbering and that
        // enumeration must stay in step. Zero is reserved for no repair.
        layout = static_cast<packed::Layout>(method);
        fullSize = true;
    }

    std::uint64_t expected =
        container::expectedAtrFileLength(static_cast<std::uint32_t>(n), size, fullSize);
    if (expected != static_cast<std::uint64_t>(length)) {
        SetMessage("ATR: Invalid length! %08lX <> %08lX (%08X)",
                   static_cast<unsigned long>(expected), static_cast<unsigned long>(length),
                   static_cast<unsigned>(n));
        SetFailureCode(kFailAtrFormat);
        // The two repairs are never combined.
        if (!repair || fullSize) return false;
        // Without auto-repair the console must first agree to a question; if it declines, the
        // length message set above is what the caller sees.
        if (!autoRepair && !UserConsole().OfferQuestion()) return false;
        int choice = autoRepair ? 1 : AskLengthRepair(UserConsole(), expected, length);
        if (choice == 1) {
            // Keeps the header's sector count and leaves it to ReadSectors to fit the file's data
            // to it.
            layout = packed::Layout::kResized;
        } else if (choice == 2) {
            // Only whole sectors behind the header count; a partial sector at
            // the end is dropped rather than filled with stale bytes.
            n = SectorsInBody(static_cast<std::uint64_t>(length) - container::kAtrHeaderSize, size);
        } else {
            return false;
        }
    }

    // Also catches the header repair above when the file has less than one whole sector behind its
    // header.
    if (n == 0) {
        SetMessage("ATR: File '%s' holds no sectors!", path);
        SetFailureCode(kFailAtrFormat);
        return false;
    }
    // The disk must have its geometry before ReadSectors can fill it.
    if (!Format(DefaultGeometry(ClampCount(n), static_cast<std::int32_t>(size)))) {
        // Recognised but unusable: keep the disk's message, and make sure the
        // file is not taken for some other format.
        if (FailureCode() == kNotThisFormat) SetFailureCode(kFailAtrFormat);
        return false;
    }
    if (!packed::ReadSectors(file, container::kAtrHeaderSize, layout, *this)) {
        SetMessage("ATR: Can't read '%s'", path);
        SetFailureCode(kFailOpen);
        return false;
    }
    file.Close();
    return true;
}

bool CAtr::SaveFile(const char* path, bool overwrite) {
    std::uint32_t n = static_cast<std::uint32_t>(SectorCount());
    std::uint32_t size = static_cast<std::uint32_t>(SectorSize());
    // This and the next two checks run before SaveImage, so a refused save leaves an existing file
    // alone.
    if (!overwrite && FileExists(path)) {
        SetMessage("ATR: File already exists! '%s'", path);
        return false;
    }
    if (n == 0) {
        SetMessage("ATR: Disk has no sectors!");
        return false;
    }
    if (!container::atrCanHold(n, size)) {
        SetMessage("ATR: Disk of %u sectors is too large for an ATR image!", n);
        return false;
    }
    auto header = container::encodeAtrHeader(container::makeAtrHeader(n, size, flagByte_));
    int error = 0;
    switch (packed::SaveImage(*this, path, header.data(), header.size(), error)) {
        case packed::SaveResult::kSaved:
            return true;
        case packed::SaveResult::kCantCreate:
            SetMessage("ATR: Can't create '%s'", path);
            AddSystemReason(error);
            return false;
        case packed::SaveResult::kCantWrite:
            break;
    }
    SetMessage("ATR: Can't write!");
    AddSystemReason(error);
    return false;
}

// Takes over the flag byte only when the source is an ATR image too; for any other source the
// present value stays and is what SaveFile writes.
void CAtr::KeepHeaderOf(const ADisk& source) {
    if (const auto* atr = dynamic_cast<const CAtr*>(&source)) flagByte_ = atr->FlagByte();
}
