/*
 * Reads the DOS files into a DosSystemFiles and writes them, or the menu file, into a Dos2Layout
 * in progress. measureDosFiles fills that struct without touching a layout, so the sector total is
 * known before a disk is begun, and writeDosSystemFiles can use the same bytes for several disks.
 * The remaining functions turn failed reads, an unusable boot area and menu collisions into
 * messages and report notes.
 */
#include "dos2/dos2_system_files.h"

#include "build/io_error.h"
#include "menu_disk.h"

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
        DosFileStatus status = readDosFolderFile(drives, path, *item.bytes, kLargestFileBytes);
        // The name in the failure views a string literal, so it stays valid after `items` is gone.
        if (status != DosFileStatus::Ok) return {status, path, item.name};
        // Rounds up per file because each one starts in a sector of its own: with 125 data bytes,
        // two files of 130 bytes take 2 + 2 = 4 sectors, not the 3 that 260 bytes would.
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

std::uint32_t menuFileSectors(std::uint32_t dataBytes) {
    // Measures a menu built with default title values, so the count agrees with writeMenuFile only
    // while the title does not change the file's length.
    return sectorsForLength(menuboot::menuFile({}).size(), dataBytes);
}

LayoutStatus writeMenuFile(Dos2Layout& layout, const std::string& name, std::uint32_t diskNumber,
                           const DensitySpec& density, BootArea& boot) {
    const std::vector<std::uint8_t> menu = menuboot::menuFile({name, diskNumber});
    const std::uint32_t sectors = sectorsForLength(menu.size(), density.dataBytes);
    // Taken before addEntry raises the count, so that the boot sectors get the same file number as
    // the links in the chain.
    const std::uint32_t number = layout.entriesUsed();
    std::uint32_t start = 0;
    LayoutStatus status = layout.writeFileChain(menu, sectors, start);
    if (status != LayoutStatus::Ok) return status;
    layout.addEntry(atariNameOf(menuboot::kMenuFileName), sectors, start);
    boot = menuboot::bootSectors(density.sectorSize, start, sectors, number,
                                 layout.geometry().fileNumberLinks);
    return LayoutStatus::Ok;
}

void noteMenuCollisions(BuildReport& report, const std::string& shownPath,
                        const std::vector<std::uint8_t>& file) {
    for (const std::string& line : menuboot::residentCollisions(file))
        report.notes.push_back(shownPath + ": " + line +
                               "; it stays on the disk, and the menu refuses to load it");
}

void reportDosFileFailure(BuildSession& session, const DosFileFailure& failure) {
    bool opening = failure.status == DosFileStatus::OpenFailed;
    showIoError(session, ScreenSet::Destination,
                pathMessage(opening ? ioerror::kOpening : ioerror::kReading, failure.path),
                hostFolderLine(session.drives(), failure.path));
    std::string note = std::string(opening ? "cannot open " : "cannot read ") +
                       hostPathFor(session.drives(), failure.path).value_or(failure.path);
    // Advice is added only when opening failed. DUP.SYS can be left out by itself, while for
    // DOS.SYS the alternative is a disk with no DOS files.
    if (opening) {
        note += failure.fileName == "DUP.SYS"
                    ? "; put DUP.SYS there, or leave it out with --no-dup-sys (or by"
                      " setting line 8, \"Write DUP.SYS file\", of ~/TREEPAK.CFG to N)"
                    : "; put the DOS files there, or make data disks without them with"
                      " --no-dos-files (or by setting line 7, \"Write DOS Files\", of"
                      " ~/TREEPAK.CFG to N)";
    }
    session.report().notes.push_back(note);
}

bool bootAreaUsable(BuildSession& session, DosFileStatus status, const std::string& dosFolder,
                    bool writeDosFiles) {
    // This test does not look at `writeDosFiles`: a failed close refuses even a data disk, while
    // other failures pass when no DOS files are written.
    if (status == DosFileStatus::CloseFailed) {
        showIoError(session, ScreenSet::Destination, ioerror::kBootCodeNotFound);
        return false;
    }
    if (status != DosFileStatus::Ok && writeDosFiles) {
        showDosFileMissing(session, ScreenSet::Destination, dosFilePathOf(dosFolder, "BOOTCODE"),
                           ioerror::kBootCodeNotFound);
        return false;
    }
    return true;
}
