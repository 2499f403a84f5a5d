// DOS.SYS and DUP.SYS on a DOS 2.5 or MYDOS disk: read once for every disk
// of a build, then written as the first two entries of each.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "build/dos_files.h"
#include "dos2/dos2_layout.h"
#include "frontend/build_session.h"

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

/// Sectors MENU.SYS takes on a menu disk of `dataBytes` per data sector.
std::uint32_t menuFileSectors(std::uint32_t dataBytes);

/// Puts MENU.SYS, titled `name` and `diskNumber` (0: a disk on its own), as
/// the first entry onto the disk in progress and sets `boot` to the menu's
/// boot sectors that load it.
LayoutStatus writeMenuFile(Dos2Layout& layout, const std::string& name, std::uint32_t diskNumber,
                           const DensitySpec& density, BootArea& boot);

/// A menu build: names in the report's notes every segment of `file` (the
/// bytes of `shownPath`) that would load over the part of the menu that
/// stays in memory; such a program stays on the disk, and the menu refuses
/// to load it.
void noteMenuCollisions(BuildReport& report, const std::string& shownPath,
                        const std::vector<std::uint8_t>& file);

/// Shows in ERROR2 (destination set) why the DOS file of `failure` cannot
/// be used, with the folder it was looked for in, and names it in the
/// report with what to do about it.
void reportDosFileFailure(BuildSession& session, const DosFileFailure& failure);

/// Whether a build that writes files can use the boot area it loaded
/// (`status`, from loadBootArea on `dosFolder`): a BOOTCODE that could not
/// be closed cannot, nor a missing one when the DOS files are written (a
/// data disk keeps zero boot sectors then). Shows why in ERROR2 and marks
/// the report as failed.
bool bootAreaUsable(BuildSession& session, DosFileStatus status, const std::string& dosFolder,
                    bool writeDosFiles);
