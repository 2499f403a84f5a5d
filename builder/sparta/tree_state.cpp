/*
 * Sizes directories and files in sectors, finds the host paths of listed DOS names, and holds the
 * checks that the steps of a tree build share. The constructor derives the geometry and the DOS
 * folder once from the settings and options. Host lookups are kept in the DirRecord: hostPathOf
 * goes through hostDirectoryOf, which fills in the directory and its view on first use. A
 * requested stop sets buildFailed for the whole build, while a file left out is only named in the
 * session's report.
 */
#include "sparta/tree_state.h"

#include <algorithm>
#include <cstring>

#include "build/dos_files.h"
#include "filesystems/sparta_layout.h"
#include "frontend/file_service.h"
#include "frontend/listing.h"
#include "platform/dos_path.h"

SpartaGeometry spartaGeometry(const DensitySpec& density) {
    SpartaGeometry g;
    g.sectorCount = density.sectorCount;
    g.sectorSize = density.sectorSize;
    g.bitmapSectors = atarifs::sparta::bitmapSectors(density.sectorCount, density.sectorSize);
    g.mapEntries = atarifs::sparta::mapEntries(density.sectorSize);
    return g;
}

std::uint32_t dataSectorsOf(std::uint64_t length, std::uint32_t sectorSize) {
    return atarifs::sparta::dataSectorsOf(length, sectorSize);
}

std::uint32_t chainSectors(std::uint32_t dataSectors, std::uint32_t mapEntries) {
    return atarifs::sparta::chainSectors(dataSectors, mapEntries);
}

std::uint32_t directorySectors(std::uint32_t entries, const SpartaGeometry& geometry) {
    // Widened to 64 bits before multiplying, so a large entry count cannot overflow. 20 entries
    // make 20 x 23 + 6 = 466 bytes, which is 4 data sectors of 128 bytes.
    std::uint32_t data = dataSectorsOf(std::uint64_t{entries} * 23 + 6, geometry.sectorSize);
    return chainSectors(data, geometry.mapEntries);
}

std::uint32_t singleDirectoryReserve(std::uint32_t sectorSize) {
    return sectorSize == 128 ? 12 : 6;
}

std::uint32_t mainDirectoryReserve(const TreeBuildState& state, std::uint32_t files) {
    // The 1 is the header, and the cap leaves room for it; DOS.SYS comes on top of the cap. With a
    // limit of 126 and 200 files that is 1 + 125 + 1 = 127 entries. The limit must be at least 1,
    // or the subtraction wraps.
    std::uint32_t entries =
        1 + std::min(files, state.maxDirEntries - 1) + (state.settings.writeDosFiles ? 1 : 0);
    std::uint32_t data = dataSectorsOf(std::uint64_t{entries} * 23, state.sectorSize);
    return std::max(singleDirectoryReserve(state.sectorSize),
                    chainSectors(data, state.geometry.mapEntries));
}

// Members are initialised in the order of their declaration, so geometry and sectorSize may read
// density, which is declared before them. Settings, options and session are held by reference and
// must outlive the state. Density 'S' is used when the options give none.
TreeBuildState::TreeBuildState(BuildSettings& s, const TreeBuildOptions& o, BuildSession& b)
    : settings(s),
      options(o),
      session(b),
      density(o.density ? *o.density : *findDensity('S')),
      geometry(spartaGeometry(density)),
      kind(containerKindOf(s.imageKind)),
      commandLine(s.commandLine != 0),
      sectorSize(density.sectorSize) {
    dosFolder = dosFolderPath(s.dosFilePath.trimmed(), o.dosLetter);
}

void TreeBuildState::leaveOut(const std::string& pcPath, LeftOutReason reason) {
    std::optional<std::string> host = platform::dosToHostPath(session.drives(), pcPath);
    // A path with no host equivalent is reported in its DOS form rather than dropped.
    std::string shown = host ? *host : pcPath;
    if (reason == LeftOutReason::TooBig) {
        session.report().filesLeftOut.push_back(shown);
    } else {
        session.report().filesOverEntryLimit.push_back(shown);
    }
}

const std::string& TreeBuildState::hostDirectoryOf(DirRecord& record) {
    if (!record.hostResolved) {
        // Set before the lookup, so a failed one is not repeated for each file. The directory then
        // stays empty and the view null, which hostPathOf tests.
        record.hostResolved = true;
        std::optional<std::string> host =
            platform::dosToHostPath(session.drives(), directoryPart(record.path));
        if (host) {
            record.hostDirectory = *host;
            record.view = platform::dosView(record.hostDirectory);
        }
    }
    return record.hostDirectory;
}

std::string TreeBuildState::hostPathOf(DirRecord& record, const std::uint8_t* entry,
                                       bool directory) {
    hostDirectoryOf(record);
    if (!record.view) return {};
    const platform::DosEntry* item = record.view->find(entryName(entry));
    // A name that exists as the other kind, a directory where a file was listed or the reverse,
    // counts as not found.
    if (!item || item->directory != directory) return {};
    std::string path = record.hostDirectory;
    if (!path.empty() && path.back() != '/') path += '/';
    return path + item->hostName;
}

// Compares file identity rather than path text, so an image reached by another path is still
// recognised. A match is also written to the report, so ask once for each file.
bool TreeBuildState::isImageOfThisBuild(const std::string& hostPath) {
    if (imageIds.empty()) return false;
    std::optional<HostFileId> id = hostFileId(hostPath);
    if (!id || std::find(imageIds.begin(), imageIds.end(), *id) == imageIds.end()) return false;
    noteReplacedByImage(session.report(), hostPath);
    return true;
}

bool TreeBuildState::tooBig(std::uint64_t length) const {
    // The first limit excludes its own value, the second allows it: a file of exactly
    // maxFileSectors data sectors still passes. maxFileSectors starts at 0, so it must be set
    // before this is asked, or every file with data is too big.
    return length >= kTooBigLength || dataSectorsOf(length, sectorSize) > maxFileSectors;
}

bool TreeBuildState::checkStop() {
    // Also returns true for an earlier failure of another kind, and then no longer asks the
    // session.
    if (!buildFailed && session.stopRequested()) {
        buildFailed = true;
        session.report().failed = true;
    }
    return buildFailed;
}

std::optional<std::uint64_t> TreeBuildState::dosFileLength(const std::string& name) {
    std::string path = dosFolder + name;
    FileRequest request;
    // The request keeps a pointer into `path`, which must stay alive and unchanged until the close
    // below.
    request.name = path.c_str();
    request.drives = &session.drives();
    std::optional<std::uint64_t> length;
    if (fileService(request, 'I') == filestatus::kDone) length = fileLength(request);
    fileService(request, 'C');
    return length;
}

std::vector<std::uint8_t> listingEntries(std::span<const std::uint8_t> list, bool directories) {
    std::vector<std::uint8_t> out;
    // An incomplete entry at the end is ignored: 50 bytes hold two entries of 24, and the last 2
    // bytes are not read.
    for (std::size_t at = 0; at + kEntrySize <= list.size(); at += kEntrySize) {
        const std::uint8_t* entry = list.data() + at;
        if (entry[0] == 0) break;
        // The parent entry is display text; real entries carry their marker.
        if (entry[20] != (directories ? kDirectoryMarker : kFileMarker)) continue;
        out.insert(out.end(), entry, entry + kEntrySize);
    }
    return out;
}

std::string entryName(const std::uint8_t* entry) {
    // A name that fills all 12 bytes has no zero after it, so the length is limited as well.
    std::size_t length = 0;
    while (length < 12 && entry[length] != 0) ++length;
    return std::string(reinterpret_cast<const char*>(entry), length);
}

std::string directoryPart(const std::string& path) {
    std::size_t slash = path.find_last_of('\\');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}
