/*
 * Loads and saves images that consist of the sector body alone, so the geometry comes from the
 * file length. Loading turns the length into a shape, picks a repair layout if the two disagree,
 * formats the disk and then fills its sectors, which must exist by then. Saving hands the body to
 * packed::SaveImage and turns its result into a message.
 */
#include "xfd.h"

#include <climits>
#include <cstdint>

#include "container.h"
#include "file.h"
#include "formats/packed_image.h"

bool CXfd::LoadFile(const char* path, bool repair, bool autoRepair) {
    SetFailureCode(kNotThisFormat);
    packed::Layout layout = packed::Layout::kPacked;

    CFile file;
    if (!file.Open(path)) {
        SetMessage("XFD: Can't open '%s'", path);
        return false;
    }
    long length = file.Length();
    if (length % 128 != 0) {
        SetMessage("XFD: Strange length!");
        return false;
    }
    // Zero is a multiple of 128, so an empty file gets past the test above.
    if (length == 0) {
        SetMessage("XFD: File '%s' is empty!", path);
        return false;
    }
    container::XfdShape shape = container::xfdShape(static_cast<std::uint64_t>(length));
    std::uint32_t size = shape.sectorSize;
    std::uint64_t n = shape.sectorCount;

    if (!shape.consistent) {
        SetMessage("XFD: Format violated: (%08lX != %08X)", static_cast<unsigned long>(length),
                   static_cast<unsigned>(n * size));
        SetFailureCode(kFailXfdLength);
        if (!repair) return false;
        // Full-size layouts give the boot sectors whole slots, so the plain quotient counts:
        // 184320 / 256 = 720, while 720 packed sectors take 183936 bytes.
        n = static_cast<std::uint64_t>(length) / size;
        packed::FullSizeScores scores = packed::ScoreFullSizeMethods(file, 0);
        int method = packed::ChooseFullSizeMethod(UserConsole(), scores, autoRepair);
        if (method == 0) return false;
        // Methods 1 to 3 equal the Layout values of the three arrangements; renumbering either
        // breaks this cast.
        layout = static_cast<packed::Layout>(method);
    }

    // Clamped because a plain cast could turn a huge count negative.
    std::int32_t count = n > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(n);
    if (!Format(DefaultGeometry(count, static_cast<std::int32_t>(size)))) {
        // Keep the disk's message; the file is an XFD image that cannot be held.
        SetFailureCode(kFailXfdLength);
        return false;
    }
    if (!packed::ReadSectors(file, 0, layout, *this)) {
        SetMessage("XFD: Can't read '%s'", path);
        SetFailureCode(kFailXfdLength);
        return false;
    }
    file.Close();
    return true;
}

bool CXfd::SaveFile(const char* path, bool overwrite) {
    if (!overwrite && FileExists(path)) {
        SetMessage("XFD: File already exists! '%s'", path);
        return false;
    }
    if (SectorCount() <= 0) {
        SetMessage("XFD: Disk has no sectors!");
        return false;
    }
    int error = 0;
    switch (packed::SaveImage(*this, path, nullptr, 0, error)) {
        case packed::SaveResult::kSaved:
            return true;
        case packed::SaveResult::kCantCreate:
            SetMessage("XFD: Can't create '%s'", path);
            AddSystemReason(error);
            return false;
        case packed::SaveResult::kCantWrite:
            break;
    }
    SetMessage("XFD: Can't write!");
    AddSystemReason(error);
    return false;
}
