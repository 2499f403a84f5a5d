/*
 * Builds the paths of a DOS folder's files and reads those files from the host. Paths may be in
 * DOS or host form: hostPathFor() settles which, and both the reader and the error line go through
 * it. loadBootArea() is readDosFolderFile() with a fixed name and limit, copied into a zeroed
 * array. Each failing step of a read has its own status, which the caller must check before using
 * the bytes.
 */
#include "build/dos_files.h"

#include <algorithm>
#include <memory>

#include "frontend/window.h"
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

// A host path comes back unchanged, without a test that it exists; only DOS paths go through the
// drive map.
std::optional<std::string> hostPathFor(const platform::DriveMap& drives, const std::string& path) {
    if (path.empty()) return std::nullopt;
    if (!platform::isDosPath(path)) return path;
    return platform::dosToHostPath(drives, path);
}

std::string hostFolderLine(const platform::DriveMap& drives, const std::string& path) {
    constexpr std::size_t kLineWidth = 40;
    const bool dos = platform::isDosPath(path);
    const char separator = dos ? '\\' : '/';
    std::string folder = path.substr(0, path.find_last_of(separator) + 1);
    // The longest part of the folder that the host has, then the rest as
    // written.
    std::string found = folder;
    std::string rest;
    std::optional<std::string> host = hostPathFor(drives, found);
    // Moves one trailing component at a time from `found` to `rest` until the host knows what
    // remains. If only "C:\TREEPAK\" exists, "C:\TREEPAK\DOS25\" splits into that and "DOS25\". A
    // length of 3 is the drive root "C:\", which has nothing left to cut.
    while (!host && dos && found.size() > 3) {
        // Starting at size - 2 passes over the trailing backslash, which would otherwise be found
        // each time.
        std::size_t cut = found.find_last_of('\\', found.size() - 2);
        if (cut == std::string::npos) break;
        rest = found.substr(cut + 1) + rest;
        found.erase(cut + 1);
        host = hostPathFor(drives, found);
    }
    std::string shown = host ? *host : folder;
    if (host && !shown.empty() && shown.back() != '/') shown += '/';
    if (host) {
        std::replace(rest.begin(), rest.end(), '\\', '/');
        shown += rest;
    }
    // The three columns taken off are those of "in ".
    return "in " + endOfText(shown, kLineWidth - 3);
}

DosFileStatus loadBootArea(const platform::DriveMap& drives, const std::string& folder,
                           BootArea& boot) {
    boot.fill(0);
    std::vector<std::uint8_t> bytes;
    DosFileStatus status =
        readDosFolderFile(drives, dosFilePathOf(folder, "BOOTCODE"), bytes, kBootAreaBytes);
    // The read limit equals the array's size, so the copy cannot overrun it; on any failure `boot`
    // stays all zero.
    if (status == DosFileStatus::Ok) std::copy(bytes.begin(), bytes.end(), boot.begin());
    return status;
}

DosFileStatus readDosFolderFile(const platform::DriveMap& drives, const std::string& path,
                                std::vector<std::uint8_t>& bytes, std::size_t limit) {
    bytes.clear();
    std::optional<std::string> host = hostPathFor(drives, path);
    std::unique_ptr<HostFile> file;
    if (host) file = HostFile::open(*host, HostFile::Mode::Read);
    if (!file) return DosFileStatus::OpenFailed;
    std::optional<std::uint64_t> length = file->length();
    if (!length) return DosFileStatus::ReadFailed;
    std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(*length, limit));
    bytes.resize(wanted);
    std::optional<std::size_t> got = file->read(bytes.data(), wanted);
    // A short read counts as a failure, and `bytes` may then hold only part of the file.
    if (!got || *got != wanted) return DosFileStatus::ReadFailed;
    if (file->close() != platform::WriteResult::Ok) return DosFileStatus::CloseFailed;
    return DosFileStatus::Ok;
}
