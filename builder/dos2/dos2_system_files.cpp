/*
 * Loads DOS.SYS and optionally DUP.SYS into memory and puts them on a disk as ordinary files.
 * measureDosFiles runs once for a build and sums up the sectors, and writeDosSystemFiles then uses
 * the loaded bytes for each disk. Both must get the same dataBytes, or the sum would not match the
 * sectors written.
 */
#include "dos2/dos2_system_files.h"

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
        // The entry follows its chain at once, because the chain was linked with the number this
        // entry is about to get.
        layout.addEntry(atariNameOf(item.name), sectors, start);
    }
    return LayoutStatus::Ok;
}
