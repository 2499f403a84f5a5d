/*
 * Finds and loads the files of a DOS folder and writes the system files to a disk. dosFolderPath
 * and dosFilePathOf build a path, hostPathFor turns it into one for the host, and readWhole loads
 * the file up to a limit. loadBootArea and measureDosFiles rest on readWhole and pass its status
 * on; writeDosSystemFiles works from memory alone.
 */
#include "dos2/dos_files.h"

#include <algorithm>
#include <memory>

#include "platform/dos_path.h"
#include "platform/host_file.h"

using platform::HostFile;

namespace {

std::string_view folderName(char dosLetter) {
    switch (dosLetter) {
        case 'D':
            return "DOS25";
        case 'M':
            return "MYDOS";
        case 'S':
            return "SPARTA";
        case 'X':
            return "SPARTAX";
        case 'B':
            return "BEWEDOS";
        default:
            return "MYOWNDOS";
    }
}

// Reads the whole file; `limit` caps what is kept.
DosFileStatus readWhole(const platform::DriveMap& drives, const std::string& path,
                        std::vector<std::uint8_t>& bytes, std::size_t limit) {
    bytes.clear();
    std::optional<std::string> host = hostPathFor(drives, path);
    std::unique_ptr<HostFile> file;
    if (host) file = HostFile::open(*host, HostFile::Mode::Read);
    // A path without a host equivalent and a file that cannot be opened end in the same status.
    if (!file) return DosFileStatus::OpenFailed;
    std::optional<std::uint64_t> length = file->length();
    if (!length) return DosFileStatus::ReadFailed;
    // A file above the limit is cut, not refused: 500 bytes with a limit of 384 load as 384 and
    // can still end in Ok.
    std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(*length, limit));
    bytes.resize(wanted);
    std::optional<std::size_t> got = file->read(bytes.data(), wanted);
    // A short read counts as a failure, so on Ok the vector holds the full wanted length.
    if (!got || *got != wanted) return DosFileStatus::ReadFailed;
    if (file->close() != platform::WriteResult::Ok) return DosFileStatus::CloseFailed;
    return DosFileStatus::Ok;
}

}  // namespace

std::string dosFolderPath(std::string_view dosFilePath, char dosLetter) {
    std::string folder(dosFilePath);
    char separator = platform::isDosPath(folder) ? '\\' : '/';
    if (folder.empty() || (folder.back() != '\\' && folder.back() != '/')) folder += separator;
    folder += folderName(dosLetter);
    folder += separator;
    return folder;
}

std::string dosFilePathOf(const std::string& folder, std::string_view fileName) {
    return folder + std::string(fileName);
}

std::optional<std::string> hostPathFor(const platform::DriveMap& drives, const std::string& path) {
    if (path.empty()) return std::nullopt;
    // A path that is not in DOS form needs no drive map and goes back unchanged.
    if (!platform::isDosPath(path)) return path;
    return platform::dosToHostPath(drives, path);
}

DosFileStatus loadBootArea(const platform::DriveMap& drives, const std::string& folder,
                           BootArea& boot) {
    boot.fill(0);
    std::vector<std::uint8_t> bytes;
    DosFileStatus status =
        readWhole(drives, dosFilePathOf(folder, "BOOTCODE"), bytes, kBootAreaBytes);
    // A short BOOTCODE leaves the rest of the area zero, and a failed read leaves all of it zero;
    // the limit keeps the copy at kBootAreaBytes or less.
    if (status == DosFileStatus::Ok) std::copy(bytes.begin(), bytes.end(), boot.begin());
    return status;
}

DosFileFailure measureDosFiles(const platform::DriveMap& drives, const std::string& folder,
                               bool withDup, std::uint32_t dataBytes, DosSystemFiles& files) {
    files = DosSystemFiles{};
    files.withDup = withDup;
    struct Item {
        std::string_view name;
        std::vector<std::uint8_t>* bytes;
    };
    std::vector<Item> items = {{"DOS.SYS", &files.dosSys}};
    if (withDup) items.push_back({"DUP.SYS", &files.dupSys});
    for (const Item& item : items) {
        std::string path = dosFilePathOf(folder, item.name);
        // A DOS file larger than a disk can hold never fits; reading stops there.
        DosFileStatus status = readWhole(drives, path, *item.bytes, kLargestFileBytes);
        // The loop stops at the first failure, so files.sectors then covers just the files before
        // it. The name is a view of a string literal and stays valid after the return.
        if (status != DosFileStatus::Ok) return {status, path, item.name};
        files.sectors += sectorsForLength(item.bytes->size(), dataBytes);
    }
    return {};
}

LayoutStatus writeDosSystemFiles(Dos2Layout& layout, const DosSystemFiles& files,
                                 std::uint32_t dataBytes) {
    struct Item {
        std::string_view name;
        const std::vector<std::uint8_t>* bytes;
    };
    std::vector<Item> items = {{"DOS.SYS", &files.dosSys}};
    if (files.withDup) items.push_back({"DUP.SYS", &files.dupSys});
    for (const Item& item : items) {
        std::uint32_t sectors = sectorsForLength(item.bytes->size(), dataBytes);
        std::uint32_t start = 0;
        LayoutStatus status = layout.writeFileChain(*item.bytes, sectors, start);
        if (status != LayoutStatus::Ok) return status;
        layout.addEntry(atariNameOf(item.name), sectors, start);
    }
    return LayoutStatus::Ok;
}
