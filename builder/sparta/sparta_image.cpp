/*
 * Builds SpartaDOS disk images in memory, one at a time, and gives each to the host as a temporary
 * file that is renamed once complete. createImage lays out a blank disk; files and directories are
 * then stored as chains of sector maps and the data sectors they list, taken from two cursors, one
 * for the directory area and one for the data area. The bitmap and boot area stay in buffers of
 * their own until finishLayout, which must therefore run after the last chain and before writeOut.
 * Failures that end the build set state_.buildFailed, and callers have to test it, because a
 * sector number returned after a failure means nothing.
 */
#include "sparta/sparta_image.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "build/image_path.h"
#include "build/io_error.h"
#include "byteorder.h"
#include "filesystems/writer.h"
#include "frontend/file_service.h"
#include "sparta/tree_progress.h"

namespace {

// Three boot sectors of 128 bytes, whatever the sector size of the rest of the disk.
constexpr std::size_t kBootAreaSize = 384;
// 8192 bytes hold 65536 bits, one for every sector number that fits in the 16-bit links of the
// maps.
constexpr std::size_t kBitmapBufferSize = 8192;
constexpr std::uint32_t kFirstBitmapSector = atarifs::sparta::kFirstBitmapSector;

// A boot area without BOOTCODE still has to be taken for a SpartaDOS disk:
// SpartaDOS knows its disks by the jump at offset 6 (0x80 at offset 7) and
// reads the format version at offset 32.
constexpr const std::uint8_t (&kBootJump)[3] = spartaboot::kJumpBytes;
constexpr std::size_t kBootJumpOffset = spartaboot::kJump;
constexpr std::size_t kFormatVersionOffset = spartaboot::kFormatVersion;
constexpr std::uint8_t kFormatVersion = spartaboot::kVersion;

// DOS.SYS carries a fixed date: 13-01-99 18:00.
constexpr std::uint8_t kDosSysDay = 13, kDosSysMonth = 1, kDosSysYear = 99, kDosSysHour = 18;

// Reads up to `length` bytes, as many calls as the host needs.
std::size_t readFully(platform::HostFile& file, std::uint8_t* into, std::size_t length) {
    // A short count means the end of the file or a read error. The two are not told apart here;
    // copyOpenFile compares the count with what it asked for and looks at errno.
    std::size_t got = 0;
    while (got < length) {
        std::optional<std::size_t> part = file.read(into + got, length - got);
        if (!part || *part == 0) break;
        got += *part;
    }
    return got;
}

std::string fileNamePart(const std::string& pcPath) {
    std::size_t slash = pcPath.find_last_of('\\');
    return slash == std::string::npos ? pcPath : pcPath.substr(slash + 1);
}

// "Processing dir": the PC directory's own name, or "Root\" in a drive root.
std::string directoryNameOf(const std::string& pcPath) {
    // "D:\GAMES\A.COM" has its backslashes at 2 and 8, so the five characters from 3 on give
    // "GAMES"; "D:\A.COM" has only one and gives "Root\". A path without a backslash gives an
    // empty name.
    std::size_t last = pcPath.find_last_of('\\');
    if (last == std::string::npos) return {};
    // With the backslash at 0, `last - 1` would wrap round to npos and the search would find the
    // same backslash again.
    std::size_t before = last == 0 ? std::string::npos : pcPath.find_last_of('\\', last - 1);
    if (before == std::string::npos) return "Root\\";
    return pcPath.substr(before + 1, last - before - 1);
}

}  // namespace

// Name and extension are copied as 8 and 3 raw bytes, so both must already be padded with blanks.
// The order of the six date bytes is the order on disk and matches setSpartaDate.
void SpartaDirEntry::encode(std::uint8_t* out) const {
    atarifs::sparta::Entry entry;
    entry.status = status;
    entry.firstMap = firstMap;
    entry.length = length;
    std::memcpy(entry.name, name.name.data(), 8);
    std::memcpy(entry.name + 8, name.extension.data(), 3);
    const std::uint8_t date[6] = {day, month, year, hour, minute, second};
    std::memcpy(entry.date, date, sizeof date);
    entry.encode(out);
}

namespace {

void setSpartaDate(SpartaDirEntry& entry, const atarifs::Date& date) {
    std::uint8_t bytes[6];
    atarifs::sparta::encodeDate(date, bytes);
    entry.day = bytes[0];
    entry.month = bytes[1];
    entry.year = bytes[2];
    entry.hour = bytes[3];
    entry.minute = bytes[4];
    entry.second = bytes[5];
}

}  // namespace

// Replaces a date that was raised to the first year the DOS form can hold. The entry alone cannot
// show that this happened, so the host's own file time is asked again; when it cannot be had, the
// entry keeps its date.
void clampSpartaDate(SpartaDirEntry& entry, const std::string& hostPath) {
    // Only a date in 1980 may stand for an earlier year.
    if (entry.year != atarifs::sparta::kFirstDate.year % 100) return;
    struct stat info {};
    if (hostPath.empty() || ::stat(hostPath.c_str(), &info) != 0) return;
    bool clamped = false;
    const atarifs::Date date = atarifs::dateFromHostTime(info.st_mtime, &clamped);
    if (clamped) setSpartaDate(entry, date);
}

// Unpacks the packed DOS date, whose year counts from 1980 in the top seven bits. 0x3325 gives day
// 5, month 9 and year count 25, stored as (25 + 80) % 100 = 5 for 2005. Seven bits reach past the
// last year SpartaDOS can show, so later dates become kLastDate as a whole.
void setDosDate(SpartaDirEntry& entry, std::uint16_t dosDate, std::uint16_t dosTime) {
    if (atarifs::sparta::kFirstDate.year + (dosDate >> 9) > atarifs::sparta::kLastDate.year) {
        setSpartaDate(entry, atarifs::sparta::kLastDate);
        return;
    }
    entry.day = static_cast<std::uint8_t>(dosDate & 0x1F);
    entry.month = static_cast<std::uint8_t>((dosDate >> 5) & 0x0F);
    // SpartaDOS keeps two digits (SpartaDOS X reads 0-79 as 2000-2079).
    entry.year = static_cast<std::uint8_t>(((dosDate >> 9) + 80) % 100);
    entry.hour = static_cast<std::uint8_t>(dosTime >> 11);
    entry.minute = static_cast<std::uint8_t>((dosTime >> 5) & 0x3F);
    // The two-second count in the low five bits of the DOS time is dropped.
    entry.second = 0;
}

// Opens nothing: createImage does that, and one object can serve for several images in turn, as
// buildSingleDirectory uses it.
SpartaImage::SpartaImage(TreeBuildState& state, TreeProgress& progress)
    : state_(state),
      progress_(progress),
      geometry_(state.geometry),
      headerBytes_(headerLength(state.kind)),
      bitmap_(kBitmapBufferSize, 0) {}

// Covers the early returns of a build: an image that was created but never reached writeOut is
// discarded and reported as unfinished.
SpartaImage::~SpartaImage() {
    if (imageOpen_) closeUnfinished();
}

// Valid only after createImage has sized image_. The number is not checked here, so callers keep
// it within the disk.
std::uint8_t* SpartaImage::sector(std::uint32_t s) {
    return image_.data() + sectorOffset(state_.density, state_.kind, s);
}

const std::uint8_t* SpartaImage::sector(std::uint32_t s) const {
    return image_.data() + sectorOffset(state_.density, state_.kind, s);
}

// The highest bit of a byte stands for its lowest sector: sector 10 is mask 0x20 in byte 1. The
// count drops only when the bit was still set, so marking a sector twice does not count it twice.
void SpartaImage::markUsed(std::uint32_t s) {
    std::size_t byte = s / 8;
    auto mask = static_cast<std::uint8_t>(0x80u >> (s % 8));
    if (byte < bitmap_.size() && (bitmap_[byte] & mask)) {
        bitmap_[byte] = static_cast<std::uint8_t>(bitmap_[byte] & ~mask);
        --freeCount_;
    }
}

// Fills bootArea_ with the boot code or, when no DOS files are wanted and there is none, with the
// bare marks of a SpartaDOS disk. It replaces the whole area, so the fields of an image can be set
// only afterwards.
bool SpartaImage::loadBootCode() {
    if (loadedBootArea_) {
        bootArea_ = *loadedBootArea_;
        return true;
    }
    // A BOOTCODE shorter than the boot area leaves zeros behind it.
    bootArea_.fill(0);
    std::string path = state_.dosFolder + "BOOTCODE";
    FileRequest request;
    request.name = path.c_str();
    request.drives = &state_.session.drives();
    if (fileService(request, 'I') != filestatus::kDone) {
        // With DOS files wanted the disk has to boot, so a missing BOOTCODE ends the build instead
        // of falling back to the bare marks.
        if (state_.settings.writeDosFiles) {
            showDosFileMissing(state_.session, ScreenSet::Tree, path, ioerror::kBootCodeNotFound);
            state_.buildFailed = true;
            return false;
        }
        std::copy(std::begin(kBootJump), std::end(kBootJump), bootArea_.begin() + kBootJumpOffset);
        bootArea_[kFormatVersionOffset] = kFormatVersion;
        loadedBootArea_ = bootArea_;
        return true;
    }
    readFully(*request.file, bootArea_.data(), bootArea_.size());
    if (fileService(request, 'C') != filestatus::kDone) {
        showIoError(state_.session, ScreenSet::Tree, ioerror::kBootCodeNotFound);
        state_.buildFailed = true;
        return false;
    }
    // Kept before createImage and finishLayout write their fields, so the next image starts from
    // the plain boot code and not from the values of this one.
    loadedBootArea_ = bootArea_;
    return true;
}

std::string spartaImageBaseName(const TreeBuildState& state, bool wholeTree,
                                std::uint32_t diskNumber) {
    if (wholeTree) return std::string(state.volumeName.begin(), state.volumeName.end());
    // Three digits, more from 1000 on: image 1000 must not replace 000.
    char digits[16];
    std::snprintf(digits, sizeof digits, "%03u", diskNumber);
    std::string name8 = digits;
    // Blanks up to eight, because createImage copies eight bytes of the name into the boot area as
    // the volume name.
    name8.resize(8, ' ');
    return name8;
}

std::string spartaImageHostPath(const TreeBuildState& state, bool wholeTree,
                                std::uint32_t diskNumber) {
    std::string name8 = spartaImageBaseName(state, wholeTree, diskNumber);
    // Takes the padding off for the host: "001     " becomes "001". For a name of blanks only,
    // npos + 1 is 0 and nothing is left before the dot.
    std::string trimmed = name8.substr(0, name8.find_last_not_of(' ') + 1);
    return imageHostPath(state.settings, state.session.drives(),
                         trimmed + "." + std::string(imageExtension(state.kind)), diskNumber);
}

// state_.dirReserve must be set before the call, since it decides where the data area starts.
// Every false return has set buildFailed and leaves imageOpen_ false.
bool SpartaImage::createImage(bool wholeTree) {
    ++state_.diskNumber;
    imageName_ = spartaImageBaseName(state_, wholeTree, state_.diskNumber) + "." +
                 std::string(imageExtension(state_.kind));
    progress_.setImageName(imageName_);
    hostPath_ = spartaImageHostPath(state_, wholeTree, state_.diskNumber);

    // The file first: a destination that cannot take it ends the build
    // before anything else is done. The image is written to a temporary
    // file beside its name and gets the name only when it is complete.
    hostfile::Status begun = file_.begin(hostPath_);
    if (!begun) {
        state_.session.report().notes.push_back("cannot create the image " +
                                                (hostPath_.empty() ? imageName_ : hostPath_) +
                                                ": " + begun.reason());
        showIoError(state_.session, ScreenSet::Tree, ioerror::kDriveFull, begun.reason());
        state_.buildFailed = true;
        return false;
    }
    // A file of the image's name is replaced by it: no source of this build.
    if (std::optional<HostFileId> replaced = hostFileId(hostPath_))
        state_.imageIds.push_back(*replaced);

    const std::uint32_t n = geometry_.sectorCount;
    const std::uint32_t b = geometry_.bitmapSectors;
    std::fill(bitmap_.begin(), bitmap_.end(), 0);
    freeCount_ = 0;
    // Bits for sectors 0 to N - 1 start free; sectors 0 to 3 + B are in use.
    for (std::uint32_t s = 0; s < n && s / 8 < bitmap_.size(); ++s) {
        bitmap_[s / 8] = static_cast<std::uint8_t>(bitmap_[s / 8] | (0x80u >> (s % 8)));
        ++freeCount_;
    }
    // With 720 sectors and one bitmap sector the loop above counts 720, and marking sectors 0 to 4
    // leaves 715 free. The directory area is not marked here; its sectors are taken off as chains
    // use them.
    for (std::uint32_t s = 0; s <= 3 + b; ++s) markUsed(s);

    progress_.setStatus("Formatting disk, please wait...");
    // Also clears what the previous image left. Later steps rely on the zeros: the unused tail of
    // a last data sector is never written.
    image_.assign(imageFileLength(state_.density, state_.kind), 0);
    if (state_.kind == ContainerKind::Atr)
        std::copy(state_.density.atrHeader.begin(), state_.density.atrHeader.end(), image_.begin());
    // The header and the boot area's place go out now, so that a
    // destination that takes no bytes at all is found before the copying.
    if (hostfile::Status written = file_.write(image_.data(), headerBytes_ + kBootAreaSize);
        !written) {
        // imageOpen_ is not set yet, so the destructor would not report this image; the discard
        // and the report entry have to be made here.
        file_.discard();
        showIoError(state_.session, ScreenSet::Tree, ioerror::kDriveFull, written.reason());
        state_.buildFailed = true;
        state_.session.report().unfinishedImage = hostPath_;
        return false;
    }

    if (!loadBootCode()) {
        file_.discard();
        state_.session.report().unfinishedImage = hostPath_;
        return false;
    }
    // Names the first sector of the directory area before any directory exists, so the first
    // directory chain written must be the main directory's.
    bytes::putLe16(bootArea_.data() + spartaboot::kMainDirectory, 4 + b);
    bytes::putLe16(bootArea_.data() + spartaboot::kSectorCount, n);
    std::memcpy(bootArea_.data() + spartaboot::kVolumeName, imageName_.data(), 8);
    bootArea_[spartaboot::kDensityFlag] = geometry_.sectorSize == 128 ? 0x80 : 0x00;

    progress_.showFormat();
    progress_.setStatus("Processing file:");
    // With one bitmap sector and a reserve of 10, directories get sectors 5 to 14 and files start
    // at 15. Each cursor only moves up.
    nextDirSector_ = 4 + b;
    dataAreaStart_ = 4 + b + state_.dirReserve;
    nextDataSector_ = dataAreaStart_;
    lastDirSectors_ = 0;
    // Set last: from here on the destructor or closeUnfinished discards the file unless writeOut
    // takes it over.
    imageOpen_ = true;
    return true;
}

// Counts the maps as well as the data. A chain of 21 sectors starting at 700 ends at 700 + 21 - 1
// = 720 and just fits on a disk of 720 sectors.
bool SpartaImage::roomFor(std::uint32_t dataSectors) const {
    return std::uint64_t{nextDataSector_} + chainSectors(dataSectors, geometry_.mapEntries) - 1 <=
           geometry_.sectorCount;
}

// `entries` includes the header. Twelve entries are 276 bytes, three sectors of 128 and one map;
// from sector 5 they end at 8, which fits when the data area starts at 9.
bool SpartaImage::directoryRoomFor(std::uint32_t entries) const {
    std::uint32_t data =
        dataSectorsOf(std::uint64_t{entries} * spartaentry::kSize, geometry_.sectorSize);
    return nextDirSector_ + chainSectors(data, geometry_.mapEntries) <= dataAreaStart_;
}

// Gives `chain` its next data sector from the cursor `pointer`, putting a new map in front when
// the current one is full; 0 means that `limit`, the last sector allowed, is passed. With 62
// places to a map, 63 data sectors from sector 20 on give map 20, data 21 to 82, map 83 and data
// 84.
std::uint32_t SpartaImage::allocate(Chain& chain, std::uint32_t& pointer, std::uint32_t limit) {
    const std::uint32_t s = geometry_.sectorSize;
    if (!chain.open || chain.freePlaces == 0) {
        // A new map is taken only when a data sector fits behind it, so a chain never ends in a
        // map without data for want of room.
        if (pointer + 1 > limit) return 0;
        if (chain.open) {
            // The full map could not be written earlier, because its forward link is the sector of
            // the next map, known only now.
            bytes::putLe16(chain.map.data(), pointer);
            bytes::putLe16(chain.map.data() + 2, chain.previousMap);
            std::memcpy(sector(chain.mapSector), chain.map.data(), s);
            markUsed(chain.mapSector);
            chain.previousMap = chain.mapSector;
        } else {
            chain.firstSector = pointer;
        }
        chain.open = true;
        chain.mapSector = pointer++;
        chain.map.assign(s, 0);
        chain.freePlaces = geometry_.mapEntries;
    }
    if (pointer > limit) return 0;
    // The places of a map are filled in order after the two links: with 60 of 62 free, the next is
    // place 2 at byte 8.
    std::uint32_t place = geometry_.mapEntries - chain.freePlaces;
    bytes::putLe16(chain.map.data() + 4 + 2 * place, pointer);
    --chain.freePlaces;
    markUsed(pointer);
    return pointer++;
}

// Writes the last map with a forward link of 0. Until then that map exists only in `chain`, so
// skipping this call would leave the last sectors of the chain unlisted and the map unmarked. A
// chain that never opened is left alone.
void SpartaImage::endChain(Chain& chain) {
    if (!chain.open) return;
    bytes::putLe16(chain.map.data(), 0);
    bytes::putLe16(chain.map.data() + 2, chain.previousMap);
    std::memcpy(sector(chain.mapSector), chain.map.data(), geometry_.sectorSize);
    markUsed(chain.mapSector);
    chain.open = false;
}

// Opens the source by its host path when that is known and otherwise looks it up by its PC path. A
// file that did not open goes on as null, so that copyOpenFile reports it like its other errors.
std::uint16_t SpartaImage::copyFile(const std::string& pcPath, std::uint64_t length,
                                    const std::string& hostPath) {
    std::unique_ptr<platform::HostFile> file;
    std::string reason = "not found";
    if (!hostPath.empty()) {
        file = platform::HostFile::open(hostPath, platform::HostFile::Mode::Read, reason);
    } else {
        FileRequest request;
        request.name = pcPath.c_str();
        request.drives = &state_.session.drives();
        if (fileService(request, 'I') == filestatus::kDone) file = std::move(request.file);
    }
    return copyOpenFile(std::move(file), pcPath, length, hostPath, reason);
}

// Copies exactly `length` bytes: a file that has grown is cut there, and one that has shrunk ends
// the build. The result is the chain's first map, and it may be used only if the copy ran to its
// end.
std::uint16_t SpartaImage::copyOpenFile(std::unique_ptr<platform::HostFile> file,
                                        const std::string& pcPath, std::uint64_t length,
                                        const std::string& hostPath, const std::string& reason) {
    const std::uint32_t s = geometry_.sectorSize;
    const auto first = static_cast<std::uint16_t>(nextDataSector_);
    progress_.setFile(directoryNameOf(pcPath), fileNamePart(pcPath));
    if (!file) {
        showSourceFileError(state_.session, ScreenSet::Tree, ioerror::kOpening, pcPath, hostPath,
                            reason);
        state_.buildFailed = true;
        return first;
    }
    std::uint32_t remaining = dataSectorsOf(length, s);
    std::uint64_t bytesLeft = length;
    Chain chain;
    if (remaining == 0) {
        // An empty file still gets a sector map of its own, holding no data
        // sector: an entry that pointed at the next file's map would have
        // SpartaDOS free that file's sectors when it is deleted.
        if (nextDataSector_ > geometry_.sectorCount) {
            showIoError(state_.session, ScreenSet::Tree, ioerror::kAllocationError);
            state_.buildFailed = true;
            return first;
        }
        // Built by hand because allocate would take a data sector along with the map; endChain
        // then writes the map with all its places zero.
        chain.open = true;
        chain.firstSector = chain.mapSector = nextDataSector_++;
        chain.map.assign(s, 0);
        chain.freePlaces = geometry_.mapEntries;
    }
    while (remaining > 0) {
        if (state_.checkStop()) return first;
        // May take a map sector first, so the run starts at the sector returned and not at the
        // cursor's old value.
        std::uint32_t at = allocate(chain, nextDataSector_, geometry_.sectorCount);
        if (at == 0) {
            showIoError(state_.session, ScreenSet::Tree, ioerror::kAllocationError);
            state_.buildFailed = true;
            return first;
        }
        // The data sectors behind a map are consecutive: read them in one run.
        std::uint32_t run = 1;
        // Stops at a full map, since the next map would lie in the middle of the bytes read. While
        // both conditions hold allocate cannot return 0, so its result needs no test.
        while (run < remaining && chain.freePlaces > 0 &&
               nextDataSector_ <= geometry_.sectorCount) {
            allocate(chain, nextDataSector_, geometry_.sectorCount);
            ++run;
        }
        // The last run is cut to the bytes left: 300 bytes take three sectors of 128, and the
        // final 84 bytes stay zero.
        std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(bytesLeft, run * s));
        // Cleared so that an error left by an earlier call is not reported as the cause of a short
        // read.
        errno = 0;
        std::size_t got = readFully(*file, sector(at), want);
        if (got != want) {
            // A read that ended early without an error: the file shrank.
            showSourceFileError(state_.session, ScreenSet::Tree, ioerror::kReading, pcPath,
                                hostPath, sourceReadReason(errno));
            state_.buildFailed = true;
            return first;
        }
        bytesLeft -= want;
        remaining -= run;
        state_.sectorsDone += run;
        progress_.advance(state_.sectorsDone, state_.progressStep);
    }
    endChain(chain);
    file->close();
    return static_cast<std::uint16_t>(chain.firstSector);
}

// Returns the entry for DOS.SYS, which the caller adds to the directory only after testing
// buildFailed; a failed call returns it incomplete.
SpartaDirEntry SpartaImage::writeDosSys() {
    SpartaDirEntry entry;
    // Taken before the copy moves the cursor: this is where the first map of DOS.SYS will be.
    bytes::putLe16(bootArea_.data() + spartaboot::kDosSys, nextDataSector_);
    // Opened once: its length and its bytes come from the same open file.
    std::string path = state_.dosFolder + "DOS.SYS";
    FileRequest request;
    request.name = path.c_str();
    request.drives = &state_.session.drives();
    std::optional<std::uint64_t> length;
    if (fileService(request, 'I') == filestatus::kDone) length = fileLength(request);
    if (!length) {
        // The file may have opened and only its length be missing, so it is closed here.
        fileService(request, 'C');
        showDosFileMissing(state_.session, ScreenSet::Tree, path, ioerror::kDosSysNotFound);
        state_.buildFailed = true;
        return entry;
    }
    // Added on each call, because every image that carries DOS.SYS copies it again.
    state_.sectorsTotal += dataSectorsOf(*length, geometry_.sectorSize);
    // Rounded up, so that the bar takes no more than 32 steps: a total of 100 sectors gives a step
    // of 4, that is 25 steps.
    state_.progressStep = (state_.sectorsTotal + 31) / 32;
    entry.firstMap = copyOpenFile(std::move(request.file), path, *length);
    entry.length = static_cast<std::uint32_t>(*length);
    entry.name = atariNameOf("DOS.SYS");
    entry.day = kDosSysDay;
    entry.month = kDosSysMonth;
    entry.year = kDosSysYear;
    entry.hour = kDosSysHour;
    return entry;
}

// Stores a directory and returns its first map, or 0 on failure. `entries` counts the header, and
// its length goes into bytes 3 to 5 of that header, in the caller's own buffer: 10 entries give
// 230.
std::uint16_t SpartaImage::writeDirectory(std::span<std::uint8_t> buffer, std::uint32_t entries) {
    const std::uint32_t s = geometry_.sectorSize;
    const std::uint32_t length = entries * static_cast<std::uint32_t>(spartaentry::kSize);
    bytes::putLe24(buffer.data() + 3, length);
    std::uint32_t data = dataSectorsOf(length, s);
    lastDirSectors_ = data;
    Chain chain;
    for (std::uint32_t k = 0; k < data; ++k) {
        // Directories stay inside their area, never in front of a file.
        std::uint32_t at = allocate(chain, nextDirSector_, dataAreaStart_ - 1);
        if (at == 0) {
            showIoError(state_.session, ScreenSet::Tree, ioerror::kAllocationError);
            state_.buildFailed = true;
            return 0;
        }
        // The last sector takes what is left, 102 of 230 bytes for sectors of 128. If the buffer
        // ends before the length does, the count is 0 and the sector stays zero.
        std::size_t from = std::size_t{k} * s;
        std::size_t count =
            std::min<std::size_t>(s, buffer.size() > from ? buffer.size() - from : 0);
        std::memcpy(sector(at), buffer.data() + from, count);
    }
    endChain(chain);
    return static_cast<std::uint16_t>(chain.firstSector);
}

// Runs when no more sectors will be handed out: the bitmap, the free count and both cursors are
// written as they stand at this moment.
void SpartaImage::finishLayout() {
    const std::uint32_t s = geometry_.sectorSize;
    const std::uint32_t b = geometry_.bitmapSectors;
    std::memcpy(sector(kFirstBitmapSector), bitmap_.data(), std::size_t{b} * s);
    bootArea_[spartaboot::kBitmapSectors] = static_cast<std::uint8_t>(b);
    bytes::putLe16(bootArea_.data() + spartaboot::kFirstBitmap, kFirstBitmapSector);
    bytes::putLe16(bootArea_.data() + spartaboot::kFreeSectors, freeCount_);
    if (state_.dirReserve == lastDirSectors_) {
        bytes::putLe16(bootArea_.data() + spartaboot::kNextDirectory, nextDataSector_);
        nextDataSector_ += 2;
    } else {
        bytes::putLe16(bootArea_.data() + spartaboot::kNextDirectory, nextDirSector_);
    }
    bytes::putLe16(bootArea_.data() + spartaboot::kNextData, nextDataSector_);
    // The whole boot area goes in after its last field is set, over the place that createImage
    // kept for it behind the container header.
    std::memcpy(image_.data() + headerBytes_, bootArea_.data(), kBootAreaSize);
}

bool SpartaImage::writeOut(std::uint32_t fileEntries) {
    if (!imageOpen_) return false;
    // Cleared before the commit, so that after a failure the destructor does not handle the same
    // file again.
    imageOpen_ = false;
    // The whole image, then the checked close and the rename: an image that
    // could not be written whole never gets its name.
    file_.writeAt(image_.data(), image_.size(), 0);
    hostfile::Status committed = file_.commit();
    if (!committed) {
        showIoError(state_.session, ScreenSet::Tree, ioerror::kWritingError, committed.reason());
        state_.buildFailed = true;
        state_.session.report().unfinishedImage = hostPath_;
        return false;
    }
    // The finished image is a new file under the name, so its identity is taken again, beside that
    // of the file it replaced.
    if (std::optional<HostFileId> written = hostFileId(hostPath_))
        state_.imageIds.push_back(*written);
    state_.session.report().images.push_back({hostPath_, fileEntries, freeCount_});
    state_.session.report().lastImageNumber = state_.diskNumber;
    return true;
}

void SpartaImage::closeUnfinished() {
    if (!imageOpen_) return;
    imageOpen_ = false;
    // Never renamed into place: no file is left under the image's name, and
    // one that had the name before stays as it was.
    file_.discard();
    state_.session.report().unfinishedImage = hostPath_;
}

// Follows the maps from `firstMap` until `length` bytes are covered: 300 bytes in sectors of 128
// need three data sectors. Nothing is returned when the maps end too early or list a sector
// outside 4 to N. A length of 0 gives an empty list without looking at `firstMap`.
std::optional<std::vector<std::uint32_t>> SpartaImage::chainDataSectors(std::uint32_t firstMap,
                                                                        std::size_t length) const {
    const std::uint32_t s = geometry_.sectorSize;
    const std::uint32_t n = geometry_.sectorCount;
    std::vector<std::uint32_t> sectors;
    std::size_t covered = 0;
    std::uint32_t map = firstMap;
    std::uint32_t visited = 0;
    // A forward link of 0 ends the walk through `map >= 4`, and the visit count ends it when maps
    // link back to each other.
    while (covered < length && map >= 4 && map <= n && visited++ < n) {
        // Reads from the image, so a chain can be followed only after endChain has written its
        // last map.
        const std::uint8_t* m = sector(map);
        for (std::uint32_t place = 0; place < geometry_.mapEntries && covered < length; ++place) {
            std::uint32_t data = bytes::getLe16(m + 4 + 2 * place);
            if (data < 4 || data > n) return std::nullopt;
            sectors.push_back(data);
            covered += std::min<std::size_t>(s, length - covered);
        }
        map = bytes::getLe16(m);
    }
    if (covered < length) return std::nullopt;
    return sectors;
}

// An empty result stands both for a length of 0 and for a chain that cannot be followed.
std::vector<std::uint8_t> SpartaImage::readChain(std::uint32_t firstMap,
                                                 std::uint32_t length) const {
    std::optional<std::vector<std::uint32_t>> sectors = chainDataSectors(firstMap, length);
    if (!sectors) return {};
    std::vector<std::uint8_t> out;
    for (std::uint32_t at : *sectors) {
        std::size_t take = std::min<std::size_t>(geometry_.sectorSize, length - out.size());
        out.insert(out.end(), sector(at), sector(at) + take);
    }
    return out;
}

// Overwrites the chain in place: no sector is allocated, and maps and bitmap stay as they are. The
// sectors are all looked up before the first byte is written, so data longer than the chain
// returns false with the image unchanged, while shorter data leaves the rest of the chain as it
// was.
bool SpartaImage::rewriteChain(std::uint32_t firstMap, std::span<const std::uint8_t> data) {
    std::optional<std::vector<std::uint32_t>> sectors = chainDataSectors(firstMap, data.size());
    if (!sectors) return false;
    std::size_t done = 0;
    for (std::uint32_t at : *sectors) {
        std::size_t put = std::min<std::size_t>(geometry_.sectorSize, data.size() - done);
        std::memcpy(sector(at), data.data() + done, put);
        done += put;
    }
    return true;
}
