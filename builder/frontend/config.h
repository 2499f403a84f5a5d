// The configuration file "C:\TREEPAK.CFG" (through the drive map, so
// ~/TREEPAK.CFG by default): nine setting lines, and comment lines that are
// empty or begin with "#" or a blank. Lines end with carriage return and
// line feed; a carriage return is dropped wherever it stands.
#pragma once

#include <cstdint>

#include "frontend/build_settings.h"
#include "frontend/file_service.h"
#include "frontend/fixed_text.h"

constexpr const char* kConfigFileName = "C:\\TREEPAK.CFG";

struct Configuration {
    FixedText<26> startupDrives{"*"};                ///< "*" or the drive letters to offer
    FixedText<kPathFieldWidth> imagesLocation{"*"};  ///< "*" or a DOS directory
    char density = 'M';
    char imageKind = 'A';
    FixedText<kPathFieldWidth> dosFilePath{"C:\\TREEPAK\\"};
    char diskFormat = 'D';
    char writeDosFiles = 'Y';
    char writeDupSys = 'Y';
    char useSpartaMain = 'Y';

    std::uint8_t writeDosFilesFlag = 1;
    std::uint8_t writeDupSysFlag = 1;
    std::uint8_t useSpartaMainFlag = 1;

    /// Sets the three flags from their characters: 0 for "N", 1 for any
    /// other character (a lower-case n and a blank included).
    void updateFlags();
};

/// 0 for "N", 1 for anything else.
std::uint8_t configurationFlag(char setting);

/// Calls `visit` with each of the nine settings of `config` (const or not)
/// in the order of their lines in the file.
template <typename Config, typename Visit>
void forEachSetting(Config& config, Visit&& visit) {
    visit(config.startupDrives);
    visit(config.imagesLocation);
    visit(config.density);
    visit(config.imageKind);
    visit(config.dosFilePath);
    visit(config.diskFormat);
    visit(config.writeDosFiles);
    visit(config.writeDupSys);
    visit(config.useSpartaMain);
}

/// Reads the file that `request.name` names into `config` with the
/// commands I, G and C. A setting line is taken as it stands, cut or
/// blank-filled to the setting's width; settings the file does not reach
/// become blank. Returns false, leaving `config` untouched, when the file
/// cannot be opened.
bool readConfiguration(Configuration& config, FileRequest& request);
