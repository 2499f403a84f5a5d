#include <algorithm>

#include "build/beyond_listing.h"
#include "build/existing_images.h"
#include "build/io_error.h"
#include "byteorder.h"
#include "frontend/file_service.h"
#include "frontend/listing.h"
#include "frontend/window.h"
#include "platform/dos_path.h"
#include "platform/drives.h"
#include "sparta/tree_steps.h"

namespace {

// A path handed to the host holds at most 255 characters; a file's path is
// its directory's part and a name of up to 12 characters.
constexpr std::size_t kMaxPathLength = 255;
constexpr std::size_t kMaxNameLength = 12;

std::uint32_t maxEntriesOf(char dosLetter) {
    switch (dosLetter) {
        case 'X':
            return 1024;
        case 'B':
            return 1424;
        default:
            return 126;  // SpartaDOS 3.3a and the user's own DOS
    }
}

// A diskette drive without a disk: ERROR1, and the listing is empty.
bool driveNotReady(const std::string& spec, BuildSession& session) {
    char drive = spec.empty() ? ' ' : spec[0];
    if (drive != 'A' && drive != 'B') return false;
    if (platform::mediaInformation(session.drives(), drive).error != platform::kErrorAccessDenied)
        return false;
    runMessageWindow(session.screen(), ScreenSet::Tree, "ERROR1");
    return true;
}

// A listing stops at its limit (199 subdirectories, 2000 files). What lies
// beyond it is named in the summary rather than dropped without a word.
// A directory whose subdirectories are lost loses whole trees, and a file
// that the single-directory build cannot reach would have gone onto a
// further image: both end the run with status 1. Files beyond the listing
// of a whole-tree directory are past its entry limit anyway.
void reportBeyondListing(TreeBuildState& state, const std::string& spec,
                         const std::vector<std::uint8_t>& listed, bool directories) {
    const std::size_t limit = directories ? kMaxDirectoryEntries - 1 : kMaxFileEntries;
    if (entryCount(listed) < limit) return;
    std::optional<BeyondListing> beyond =
        itemsBeyondListing(state.session.drives(), spec, listed, entryCount(listed), directories);
    if (!beyond) return;
    std::vector<std::string>& over = state.session.report().filesOverEntryLimit;
    over.insert(over.end(), beyond->hostPaths.begin(), beyond->hostPaths.end());
    if (beyond->hostPaths.empty() || (!directories && state.subdirAnswer == 'Y')) return;
    state.session.report().failed = true;
    state.session.report().notes.push_back(
        beyond->hostDirectory + " holds more than " + std::to_string(limit) +
        (directories ? " subdirectories; " : " files; ") +
        std::to_string(beyond->hostPaths.size()) + " were left out");
}

std::vector<std::uint8_t> listDirectoriesOf(const std::string& spec, TreeBuildState& state) {
    if (driveNotReady(spec, state.session)) return {};
    std::vector<std::uint8_t> area(kMaxDirectoryEntries * kEntrySize + kEntrySize, 0);
    listDirectories('1', spec.c_str(), area, state.session.drives());
    return listingEntries(area, true);
}

std::vector<std::uint8_t> listFilesOf(const std::string& spec, TreeBuildState& state) {
    if (driveNotReady(spec, state.session)) return {};
    std::vector<std::uint8_t> area(kMaxFileEntries * kEntrySize + kEntrySize, 0);
    listFiles('1', spec.c_str(), area, state.session.drives());
    return listingEntries(area, false);
}

enum class PassResult { Done, Cancelled };

// Counts one directory's files. The whole-tree count follows the build
// exactly: too-big files are not counted, and a file that would pass the
// directory's entry limit is taken back with the rest of the directory.
PassResult filePass(TreeBuildState& state, DirRecord& record, std::uint32_t subdirCount,
                    bool mainDirectory) {
    const bool wholeTree = state.subdirAnswer == 'Y';
    if (wholeTree) record.files = listFilesOf(record.path, state);
    reportBeyondListing(state, record.path, record.files, false);
    std::uint32_t fileCount = 0;
    for (std::size_t i = 0; i < entryCount(record.files); ++i) {
        const std::uint8_t* entry = record.files.data() + i * kEntrySize;
        std::uint64_t length = bytes::getLe32(entry + 12);
        if (state.tooBig(length)) continue;
        std::uint32_t data = dataSectorsOf(length, state.sectorSize);
        if (!wholeTree) {
            state.sectorsTotal += data;
            continue;
        }
        if (subdirCount + fileCount + 1 > state.maxDirEntries) {
            if (!state.tooManyShown) {
                state.tooManyShown = true;
                int key = runMessageWindow(state.session.screen(), ScreenSet::Tree, "ERROR5");
                if (key == keycode::kEsc) return PassResult::Cancelled;
            }
            break;
        }
        ++fileCount;
        state.sectorsTotal += data;
        state.usedSectors += chainSectors(data, state.geometry.mapEntries);
        if (state.usedSectors > state.geometry.sectorCount) {
            state.overflow = true;
            return PassResult::Done;
        }
    }
    if (wholeTree) {
        // DOS.SYS's entry is not counted against the limit, but it takes
        // its 23 bytes in the main directory.
        std::uint32_t entries =
            subdirCount + fileCount + (mainDirectory && state.settings.writeDosFiles ? 1 : 0);
        std::uint32_t sectors = directorySectors(entries, state.geometry);
        state.dirSectors += sectors;
        state.usedSectors += sectors;
        if (state.usedSectors > state.geometry.sectorCount) state.overflow = true;
    }
    state.progressStep = (state.sectorsTotal + 31) / 32;
    return PassResult::Done;
}

bool pathTooLong(TreeBuildState& state, const std::string& path) {
    if (directoryPart(path).size() + kMaxNameLength <= kMaxPathLength) return false;
    showIoError(state.session, ScreenSet::Tree, "Directory path too long!");
    state.session.err() << "treepak: directory path too long: " << path << '\n';
    state.buildFailed = true;
    return true;
}

// The largest file that fits on an image whose directory area takes
// `reserve` sectors.
void setMaxFileSectors(TreeBuildState& state, std::uint32_t reserve) {
    const SpartaGeometry& g = state.geometry;
    std::int64_t room = std::int64_t{g.sectorCount} - state.usedSectors - reserve - 2;
    if (room < 0) room = 0;
    state.maxFileSectors =
        static_cast<std::uint32_t>(room - (room + g.mapEntries - 1) / g.mapEntries);
}

PassResult walk(TreeBuildState& state) {
    if (state.subdirAnswer != 'Y') {
        DirRecord& source = state.dirTable[0];
        source.files = listFilesOf(source.path, state);
        // Each image sizes its main directory's reserve for the files it
        // receives (buildSingleDirectory); a file fits when it fits alone
        // beside the smallest reserve.
        state.dirReserve = mainDirectoryReserve(state, 1);
        setMaxFileSectors(state, state.dirReserve);
        state.usedSectors += state.dirReserve;
        PassResult result = filePass(state, state.dirTable[0], 1, true);
        if (state.usedSectors > state.geometry.sectorCount) state.overflow = true;
        return result;
    }
    if (pathTooLong(state, state.dirTable[0].path)) return PassResult::Done;
    for (std::size_t k = 0; k < state.dirTable.size(); ++k) {
        std::vector<std::uint8_t> subdirectories =
            k == 0 && state.sourceListed ? state.sourceSubdirectories
                                         : listDirectoriesOf(state.dirTable[k].path, state);
        reportBeyondListing(state, state.dirTable[k].path, subdirectories, true);
        std::uint32_t subdirCount = 1;
        const std::string base = directoryPart(state.dirTable[k].path);
        for (std::size_t i = 0; i < entryCount(subdirectories); ++i) {
            ++subdirCount;
            DirRecord child;
            child.path = base + entryName(subdirectories.data() + i * kEntrySize) + "\\*.*";
            child.number = static_cast<std::uint32_t>(state.dirTable.size() + 1);
            child.parentNumber = static_cast<std::uint32_t>(k + 1);
            if (pathTooLong(state, child.path)) return PassResult::Done;
            state.dirTable.push_back(std::move(child));
        }
        state.dirTable[k].subdirectories = std::move(subdirectories);
        if (filePass(state, state.dirTable[k], subdirCount, k == 0) == PassResult::Cancelled)
            return PassResult::Cancelled;
        if (state.overflow) return PassResult::Done;
    }
    // Two spare sectors behind the directories belong to the directory area.
    state.dirReserve = state.dirSectors + 2;
    state.usedSectors += 2;
    if (state.usedSectors > state.geometry.sectorCount) state.overflow = true;
    return PassResult::Done;
}

TreeBuildResult questions(TreeBuildState& state) {
    state.subdirAnswer = 'N';
    state.dirTable.clear();
    DirRecord first;
    first.path = state.settings.sourceSpec.untilBlank();
    first.number = 1;
    state.dirTable.push_back(std::move(first));
    state.maxDirEntries = maxEntriesOf(state.options.dosLetter);

    state.sourceSubdirectories = listDirectoriesOf(state.dirTable[0].path, state);
    state.sourceListed = true;
    bool ask = !state.sourceSubdirectories.empty();
    for (;;) {
        if (ask) {
            if (state.commandLine) {
                state.subdirAnswer = state.settings.processSubdirs == 'Y' ? 'Y' : 'N';
            } else {
                char answer = askSubdirectories(state);
                if (answer == 0) return TreeBuildResult::Cancelled;
                state.subdirAnswer = answer;
            }
        }
        if (state.subdirAnswer == 'Y') {
            if (state.commandLine && state.settings.answers.addAtEnd)
                state.session.report().notes.emplace_back(kAddAtEndIgnored);
            state.volumeName = defaultVolumeName(state.dirTable[0].path);
            // --volume gives a command-line run the VOLUME dialog's answer.
            const FixedText<8>& given = state.settings.answers.volumeName;
            if (state.commandLine && !given.trimmed().empty())
                std::copy_n(given.data(), state.volumeName.size(), state.volumeName.begin());
            if (!state.commandLine && !askVolumeName(state)) continue;
            std::array<char, 8> usable = imageVolumeName(state.volumeName, state.dirTable[0].path);
            if (usable != state.volumeName) {
                auto text = [](const std::array<char, 8>& n) {
                    std::string t(n.begin(), n.end());
                    return t.substr(0, t.find_last_not_of(' ') + 1);
                };
                state.session.report().notes.push_back(
                    "the volume name \"" + text(state.volumeName) +
                    "\" cannot name a file; the image is " + text(usable));
                state.volumeName = usable;
            }
        } else if (state.commandLine) {
            if (!state.settings.answers.volumeName.trimmed().empty())
                state.session.report().notes.emplace_back(kVolumeIgnored);
            // --add-at-end: the ADDDISKS answer E, after the images there.
            if (state.settings.answers.addAtEnd)
                state.diskNumber = highestExistingImage(state.settings, state.kind);
        } else if (!checkAddDisks(state)) {
            ask = true;
            continue;
        }
        return TreeBuildResult::Done;
    }
}

// The data sectors of DOS.SYS, or nothing when it cannot be opened.
std::optional<std::uint64_t> measureDosSys(TreeBuildState& state) {
    std::optional<std::uint64_t> length = state.dosFileLength("DOS.SYS");
    if (!length) showDosFileMissing(state.session, ScreenSet::Tree, state.dosFolder + "DOS.SYS");
    return length;
}

}  // namespace

TreeBuildResult analyzeTree(TreeBuildState& state, TreeProgress& progress) {
    if (questions(state) == TreeBuildResult::Cancelled) return TreeBuildResult::Cancelled;

    progress.openNotice("ANALYZE");
    const SpartaGeometry& g = state.geometry;
    state.tooManyShown = false;
    state.overflow = false;
    state.sectorsTotal = 0;
    state.dirSectors = 0;
    state.usedSectors = 3 + g.bitmapSectors;
    if (state.settings.writeDosFiles) {
        std::optional<std::uint64_t> length = measureDosSys(state);
        if (length) {
            state.dosSysLength = *length;
            state.usedSectors += chainSectors(dataSectorsOf(*length, g.sectorSize), g.mapEntries);
        } else {
            state.buildFailed = true;
        }
    }
    // For the whole tree: the largest file that fits beside the smallest
    // directory area.
    setMaxFileSectors(state, singleDirectoryReserve(state.sectorSize));

    PassResult result = walk(state);
    if (result == PassResult::Cancelled) {
        progress.closeNotice("ANALYZE");
        return TreeBuildResult::Cancelled;
    }
    if (state.overflow && !state.buildFailed) {
        runMessageWindow(state.session.screen(), ScreenSet::Tree,
                         state.density.letter == 'H' ? "ERROR7" : "ERROR6");
        progress.closeNotice("ANALYZE");
        return TreeBuildResult::Cancelled;
    }
    progress.closeNotice("ANALYZE");
    return TreeBuildResult::Done;
}
