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

/// The line below an error window's message that names the host folder a
/// DOS file `path` was looked for in ("in /home/ann/TREEPAK/DOS25/"), the
/// folder's end shown when the line is too short for it. A folder that does
/// not exist is named as far as it would be found.
std::string hostFolderLine(const platform::DriveMap& drives, const std::string& path);

enum class DosFileStatus { Ok, OpenFailed, ReadFailed, CloseFailed };

/// Reads up to 384 bytes of BOOTCODE into `boot` (zero-filled first; a
/// shorter file leaves the rest zero). `OpenFailed` when there is no such
/// file; the caller decides whether that matters ("Write DOS Files").
DosFileStatus loadBootArea(const platform::DriveMap& drives, const std::string& folder,
                           BootArea& boot);

/// Reads the DOS or host file `path` whole into `bytes`, keeping at most
/// `limit` bytes. `OpenFailed` when there is no such file.
DosFileStatus readDosFolderFile(const platform::DriveMap& drives, const std::string& path,
                                std::vector<std::uint8_t>& bytes, std::size_t limit);
