// The DOS system files of a bootable disk: BOOTCODE (sectors 1-3), DOS.SYS
// and DUP.SYS, copied from the DOS folder that the user fills
// (dosFilePath followed by "DOS25\", "MYDOS\", "SPARTA\", "SPARTAX\",
// "BEWEDOS\" or "MYOWNDOS\").
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dos2/dos2_layout.h"
#include "frontend/build_settings.h"
#include "platform/drive_map.h"

constexpr std::size_t kBootAreaBytes = 384;
using BootArea = std::array<std::uint8_t, kBootAreaBytes>;

/// The DOS folder of a DOS letter: D "DOS25\", M "MYDOS\", S "SPARTA\",
/// X "SPARTAX\", B "BEWEDOS\", any other "MYOWNDOS\", behind `dosFilePath`
/// (a DOS path such as "C:\TREEPAK\", or a host path, which gets "/" as
/// separator). Ends in the separator.
std::string dosFolderPath(std::string_view dosFilePath, char dosLetter);
/// A file of the DOS folder: the folder followed by the name.
std::string dosFilePathOf(const std::string& folder, std::string_view fileName);
/// The host path of a DOS or host path; nothing when its drive is not
/// mapped.
std::optional<std::string> hostPathFor(const platform::DriveMap& drives, const std::string& path);

enum class DosFileStatus { Ok, OpenFailed, ReadFailed, CloseFailed };

/// Reads up to 384 bytes of BOOTCODE into `boot` (zero-filled first; a
/// shorter file leaves the rest zero). `OpenFailed` when there is no such
/// file; the caller decides whether that matters ("Write DOS Files").
DosFileStatus loadBootArea(const platform::DriveMap& drives, const std::string& folder,
                           BootArea& boot);

/// DOS.SYS and, when asked, DUP.SYS, read once for every disk of a build.
struct DosSystemFiles {
    std::vector<std::uint8_t> dosSys;
    std::vector<std::uint8_t> dupSys;
    bool withDup = false;
    /// The data sectors both take on each disk.
    std::uint32_t sectors = 0;
};

/// What went wrong with which DOS file.
struct DosFileFailure {
    DosFileStatus status = DosFileStatus::Ok;
    std::string path;           ///< as shown ("C:\TREEPAK\DOS25\DOS.SYS")
    std::string_view fileName;  ///< "DOS.SYS" or "DUP.SYS"
};

/// Loads the DOS files and counts their sectors with `dataBytes` per
/// sector. On failure `files` is left incomplete and the failure names the
/// file.
DosFileFailure measureDosFiles(const platform::DriveMap& drives, const std::string& folder,
                               bool withDup, std::uint32_t dataBytes, DosSystemFiles& files);

/// Puts DOS.SYS (entry 0, "DOS     SYS") and DUP.SYS (entry 1) onto the disk
/// in progress, before any other file.
LayoutStatus writeDosSystemFiles(Dos2Layout& layout, const DosSystemFiles& files,
                                 std::uint32_t dataBytes);
