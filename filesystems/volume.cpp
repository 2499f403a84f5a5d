/*
 * Recognises which Atari DOS wrote a disk image and turns the image into a tree of files and
 * directories that callers can list, name and read. detectKind picks the format, readVolume hands
 * a VolumeBuilder to the matching reader, and take() gives up the finished Volume. The builder
 * grows nodes_ and pieces_ in step, so one index serves both, and notes in owners_ what holds each
 * sector: step claims sectors along a chain, and checkBit compares the claims with a free map's
 * bits. Damage is recorded as Problem entries beside the result. The Volume keeps a pointer to the
 * SectorSource, which must outlive it.
 */
#include "filesystems/volume.h"

#include <algorithm>
#include <limits>

#include "byteorder.h"
#include "filesystems/dos2_layout.h"
#include "filesystems/dos3.h"
#include "filesystems/dos3_readers.h"
#include "filesystems/readers.h"
#include "filesystems/sparta_layout.h"

namespace atarifs {

namespace {

// SpartaDOS marks its boot sector with a jump to 0x3080 at offset 6; the
// high byte 0x80 at offset 7 is what it looks for. Boot code of another
// origin may have other bytes there, so a disk without the mark is still
// taken for SpartaDOS when its boot fields and main directory agree with
// one another the way only a SpartaDOS disk's do.
bool bootFieldsInRange(std::span<const std::uint8_t> boot, std::uint32_t n) {
    const std::uint32_t mainMap = bytes::getLe16(&boot[sparta::boot::kMainDirectory]);
    const std::uint32_t bitmapStart = bytes::getLe16(&boot[sparta::boot::kFirstBitmap]);
    // Sectors count from 1, so n itself is a valid number, while 1 to 3 are refused for both
    // starts. The caller must already know that the boot sector is long enough for these offsets.
    return mainMap >= 4 && mainMap <= n && boot[sparta::boot::kBitmapSectors] != 0 &&
           bitmapStart >= 4 && bitmapStart <= n &&
           bytes::getLe16(&boot[sparta::boot::kSectorCount]) != 0;
}

// The stricter test, which does not need the jump mark. It relies on bootFieldsInRange having
// passed, so mainMap is already known to lie between 4 and the sector count.
bool structureIsSparta(const SectorSource& source, std::span<const std::uint8_t> boot) {
    const std::uint32_t n = source.sectorCount();
    const std::uint32_t mainMap = bytes::getLe16(&boot[sparta::boot::kMainDirectory]);
    // The boot area's sector count, sector size code and free count fit
    // the disk, besides what a marked boot sector has.
    if (bytes::getLe16(&boot[sparta::boot::kSectorCount]) != n ||
        boot[sparta::boot::kDensityFlag] != sparta::boot::densityFlag(source.sectorSize()) ||
        bytes::getLe16(&boot[sparta::boot::kFreeSectors]) > n || !plausibleSpartaBoot(source, boot))
        return false;
    // The main directory's first map: no previous map, a first data sector
    // on the disk, and there a header (directory status, no parent, a
    // length of whole entries).
    const auto map = source.sector(mainMap);
    // Six bytes reach just past the map's first entry: next map at 0, previous map at 2, first
    // data sector at 4. A missing sector fails here too, before anything in it is read.
    if (map.size() < 6 || bytes::getLe16(&map[2]) != 0) return false;
    const std::uint32_t first = bytes::getLe16(&map[4]);
    // A first data sector equal to mainMap would make the map its own contents.
    if (first < 4 || first > n || first == mainMap) return false;
    const auto head = source.sector(first);
    if (head.size() < 6) return false;
    const std::uint32_t length = bytes::getLe24(&head[3]);
    // The mask tests just the in-use and subdirectory bits, so 0x28 and a locked 0x29 pass but a
    // plain file's 0x08 does not. A length of 46 is the header and one entry; 47 would leave part
    // of an entry and fails.
    return (head[0] & sparta::kStatusDirectory) == sparta::kStatusDirectory &&
           bytes::getLe16(&head[1]) == 0 && length >= sparta::kEntrySize &&
           length % sparta::kEntrySize == 0;
}

// The size check comes first because the later tests index into the boot sector. A marked disk
// that fails plausibleMarkedSparta still gets the structural test, so the mark helps a disk in but
// its failure does not shut one out.
bool looksSparta(const SectorSource& source) {
    const auto boot = source.sector(1);
    if (boot.size() < 128 || !bootFieldsInRange(boot, source.sectorCount())) return false;
    return (boot[sparta::boot::kJump + 1] == sparta::boot::kJumpBytes[1] &&
            plausibleMarkedSparta(source, boot)) ||
           structureIsSparta(source, boot);
}

}  // namespace

// There is no default case, so a compiler that warns about unhandled enumerators will point here
// when a Kind is added. A value without a name falls through to "unknown".
std::string kindName(Kind kind) {
    switch (kind) {
        case Kind::kDos2:
            return "DOS 2";
        case Kind::kDos25Medium:
            return "DOS 2.5";
        case Kind::kMydos:
            return "MYDOS";
        case Kind::kSparta:
            return "SpartaDOS";
        case Kind::kDos3:
            return "DOS 3";
        case Kind::kDos1:
            return "DOS 1";
        case Kind::kDosXe:
            return "DOS XE";
        case Kind::kLiteDos:
            return "LiteDOS";
        case Kind::kDos4:
            return "DOS 4";
        case Kind::kUnknown:
            break;
    }
    return "unknown";
}

// Both numbers must match a row exactly: 720 sectors of 128 bytes are "single density", while 800
// of 128 give "800 sectors of 128 bytes".
std::string densityName(std::uint32_t sectorCount, std::uint32_t sectorSize) {
    struct Row {
        std::uint32_t n, s;
        const char* name;
    };
    static constexpr Row kRows[] = {
        {720, 128, "single density"}, {1040, 128, "medium density"}, {720, 256, "double density"},
        {1440, 256, "quad density"},  {2880, 256, "720 KB"},         {5760, 256, "1.44 MB"},
        {65535, 256, "16 MB"},
    };
    for (const Row& row : kRows)
        if (row.n == sectorCount && row.s == sectorSize) return row.name;
    return std::to_string(sectorCount) + " sectors of " + std::to_string(sectorSize) + " bytes";
}

// Sector 0 means the problem has no place on the disk and gets no prefix. A problem with sector 10
// and lastSector 12 begins "sectors 10-12: "; with both at 10 it begins "sector 10: ".
std::string describe(const Problem& problem) {
    std::string text;
    if (problem.lastSector > problem.sector) {
        text += "sectors " + std::to_string(problem.sector) + "-" +
                std::to_string(problem.lastSector) + ": ";
    } else if (problem.sector != 0) {
        text += "sector " + std::to_string(problem.sector) + ": ";
    }
    if (!problem.file.empty()) text += problem.file + ": ";
    return text + problem.what;
}

namespace {

/// The names of `index` and the directories above it joined with '/',
/// keeping only as many of the last ones as fit in `limit` bytes (the last
/// name always), behind ".../" when some are left out. Linear in the
/// length of what is kept.
std::string joinedPath(const std::vector<Node>& nodes, std::size_t index, std::size_t limit,
                       std::string (*shown)(std::string_view) = nullptr) {
    std::vector<std::string> chain;
    std::size_t length = 0;
    bool cut = false;
    // The walk goes from the node up through its parents. The count of names bounds it, so parents
    // that formed a ring could not keep it running; an index past the nodes gives an empty path.
    while (index != Volume::kRoot && index < nodes.size() && chain.size() < nodes.size()) {
        std::string name = shown ? shown(nodes[index].name) : nodes[index].name;
        const std::size_t more = name.size() + (chain.empty() ? 0 : 1);
        // With a limit of 10, "C.TXT" takes 5 and "SUB" with its slash brings 9; "A" would make
        // 11, so the result is ".../SUB/C.TXT". The ".../" itself is not counted against the
        // limit.
        if (!chain.empty() && length + more > limit) {
            cut = true;
            break;
        }
        chain.push_back(std::move(name));
        length += more;
        index = nodes[index].parent;
    }
    std::string result = cut ? ".../" : "";
    result.reserve(result.size() + length);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (it != chain.rbegin()) result += '/';
        result += *it;
    }
    return result;
}

}  // namespace

// The largest possible limit means no directory is ever left out, and the names stay as stored in
// the nodes.
std::string Volume::path(std::size_t index) const {
    return joinedPath(nodes_, index, std::numeric_limits<std::size_t>::max());
}

// Each name passes through `shown` before its length is counted, so the limit applies to the text
// as displayed. A null `shown` leaves the names as they are.
std::string Volume::shownPath(std::size_t index, std::string (*shown)(std::string_view)) const {
    return joinedPath(nodes_, index, kShownPathLength, shown);
}

// Depth first, each directory ahead of its contents; the root itself is not listed. With A holding
// X, and B beside A, the order is A, X, B.
std::vector<std::size_t> Volume::treeOrder() const {
    std::vector<std::size_t> order;
    order.reserve(nodes_.size());
    // The stack never holds more than the nodes there are: every node is
    // some directory's child once.
    std::vector<std::size_t> stack;
    auto pushChildren = [&](std::size_t dir) {
        const auto& children = nodes_[dir].children;
        // Pushed last to first, so that the first child is on top of the stack and comes out
        // first.
        for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
    };
    pushChildren(kRoot);
    while (!stack.empty()) {
        const std::size_t i = stack.back();
        stack.pop_back();
        order.push_back(i);
        if (nodes_[i].directory) pushChildren(i);
    }
    return order;
}

// An index past the nodes, a directory or a volume without a source gives the default FileData.
FileData Volume::readFile(std::size_t index) const {
    FileData data;
    if (index >= nodes_.size() || nodes_[index].directory || !source_) return data;
    // Starts from what the reader found out about the chain; the loop below can lower it to false
    // but never raise it.
    data.complete = nodes_[index].complete;
    std::size_t total = 0;
    for (const Piece& piece : pieces_[index]) total += piece.length;
    data.bytes.reserve(total);
    for (const Piece& piece : pieces_[index]) {
        const auto sector = source_->sector(piece.sector);
        // A missing or short sector ends the read. The bytes before it are kept, and stopping here
        // avoids joining later pieces on over a gap.
        if (sector.size() < static_cast<std::size_t>(piece.offset) + piece.length) {
            data.complete = false;
            break;
        }
        data.bytes.insert(data.bytes.end(), sector.begin() + piece.offset,
                          sector.begin() + piece.offset + piece.length);
    }
    return data;
}

// Pieces that follow each other in the same sector count once: sectors 5, 5, 6 give 5, 6. A sector
// that comes back later is listed again, so 5, 6, 5 stays as it is.
std::vector<std::uint32_t> Volume::dataSectors(std::size_t index) const {
    std::vector<std::uint32_t> sectors;
    if (index >= pieces_.size()) return sectors;
    for (const Piece& piece : pieces_[index])
        if (sectors.empty() || sectors.back() != piece.sector) sectors.push_back(piece.sector);
    return sectors;
}

// The order decides when a disk could fit several formats: detectOtherKind goes first, then
// SpartaDOS, and the VTOC's code byte is consulted last.
Kind detectKind(const SectorSource& source) {
    if (const Kind other = detectOtherKind(source); other != Kind::kUnknown) return other;
    if (looksSparta(source)) return Kind::kSparta;
    const auto vtoc = source.sector(dos2::kVtocSector);
    if (vtoc.size() < 128) return Kind::kUnknown;
    const std::uint8_t code = vtoc[0];
    Kind kind = Kind::kUnknown;
    if (code == 2) {
        // Code 2 alone does not tell DOS 2.5 from DOS 2; the shape of 1040 sectors of 128 bytes
        // does.
        kind = source.sectorCount() == 1040 && source.sectorSize() == 128 ? Kind::kDos25Medium
                                                                          : Kind::kDos2;
    }
    // MYDOS: 3 and above give the VTOC's size; it must end above sector 3.
    if (code >= 3 && code - 1u < dos2::kVtocSector - 3) kind = Kind::kMydos;
    // The code byte is one byte that unrelated data may also hold, so the kind it suggests stands
    // only if plausibleDos2 agrees.
    return kind != Kind::kUnknown && plausibleDos2(source, kind) ? kind : Kind::kUnknown;
}

// Yields a Volume in every case. A format that is unknown or not supported gives one with just its
// root directory and a problem saying why.
Volume readVolume(const SectorSource& source) {
    const Kind kind = detectKind(source);
    VolumeBuilder builder(source, kind);
    switch (kind) {
        case Kind::kSparta:
            readSparta(builder);
            break;
        case Kind::kDos2:
        case Kind::kDos25Medium:
        case Kind::kMydos:
            readDos2(builder);
            break;
        case Kind::kDos3:
            readDos3(builder);
            break;
        case Kind::kDos1:
            readDos1(builder);
            break;
        case Kind::kDosXe:
        case Kind::kLiteDos:
        case Kind::kDos4:
            // Sector 0 and kFree tie the problem to no sector and no file.
            builder.problem(0, VolumeBuilder::kFree, notSupportedText(kind));
            break;
        case Kind::kUnknown:
            builder.problem(0, VolumeBuilder::kFree,
                            "no DOS 2, MYDOS or SpartaDOS file system found");
            break;
    }
    return builder.take();
}

VolumeBuilder::VolumeBuilder(const SectorSource& source, Kind kind) : source_(source) {
    volume_.kind_ = kind;
    volume_.sectorCount_ = source.sectorCount();
    volume_.sectorSize_ = source.sectorSize();
    volume_.source_ = &source;
    // One slot more than there are sectors lets the sector number be the index: 720 sectors need
    // slots 0 to 720.
    owners_.assign(static_cast<std::size_t>(source.sectorCount()) + 1, kFree);
    Node root;
    root.directory = true;
    // The root goes in before any reader runs, with its own empty piece list, so addNode has a
    // parent to attach to and the two vectors start out level.
    volume_.nodes_.push_back(root);
    volume_.pieces_.emplace_back();
}

// Judges the raw directory bytes, 8 of name and 3 of extension. "GAME    BAS" passes, but "GA ME
// BAS" fails, since a blank is accepted only as padding at the end of a part.
bool dosCouldWrite(const std::string& raw) {
    auto part = [&raw](std::size_t from, std::size_t width, bool needed) {
        std::size_t end = std::min(raw.size(), from + width);
        while (end > from && (raw[end - 1] == ' ' || raw[end - 1] == '\0')) --end;
        // The name part must hold something; an extension of nothing but padding is fine.
        if (needed && end == from) return false;
        for (std::size_t i = from; i < end; ++i) {
            // Unsigned, so that bytes from 0x80 up compare as large values and are refused by the
            // upper bound even where char is signed.
            const auto c = static_cast<unsigned char>(raw[i]);
            if (c <= 0x20 || c > 0x7E) return false;
            if (c == '.' || c == '/' || c == '\\' || c == ':' || c == '*' || c == '?') return false;
        }
        return true;
    };
    return raw.size() == 11 && part(0, 8, true) && part(8, 3, false);
}

// `parent` must be the index of a node already added. The returned index stays good as the tree
// grows, whereas a reference into nodes_ may not survive the next push_back.
std::size_t VolumeBuilder::addNode(Node node, std::size_t parent) {
    node.parent = parent;
    // Checked before the move below, which may empty rawName. A node without a raw name is not
    // judged.
    const bool nameOk = node.rawName.empty() || dosCouldWrite(node.rawName);
    volume_.nodes_.push_back(std::move(node));
    volume_.pieces_.emplace_back();
    const std::size_t index = volume_.nodes_.size() - 1;
    volume_.nodes_[parent].children.push_back(index);
    if (!nameOk) {
        // Reported after the node is linked in, because problem() builds the file's path from the
        // index. Sector 0 is never merged into an older entry, so back() on the next line is the
        // one just added.
        problem(0, index, "a name no DOS writes");
        volume_.problems_.back().allocation = false;
    }
    return index;
}

// Records one problem, or stretches an earlier entry by a sector. Text that contains the sector
// number, such as step's "leaves the disk", differs for each sector and so is not merged.
void VolumeBuilder::problem(std::uint32_t sector, std::size_t nodeIndex, std::string what) {
    Problem p;
    p.sector = sector;
    // kFree, or an index that is no node, leaves the file name empty.
    if (nodeIndex != kFree && nodeIndex < volume_.nodes_.size()) {
        p.file = nodeIndex == Volume::kRoot ? "main directory" : volume_.shownPath(nodeIndex);
    }
    p.what = std::move(what);
    // Neighbouring sectors with the same problem make one entry, so a
    // damaged map gives a few lines, not one per sector. A walk that finds
    // several problems in each sector (a map that differs from the other
    // and leaves a file's sector free) interleaves them: the last few
    // entries are looked at, not only the last.
    constexpr std::size_t kInterleaved = 8;
    const std::size_t count = volume_.problems_.size();
    for (std::size_t back = 1; sector != 0 && back <= std::min(count, kInterleaved); ++back) {
        Problem& last = volume_.problems_[count - back];
        // After an entry for sector 10, the same problem at 11 turns it into 10-11. A repeat at 10
        // or a jump to 12 makes a new entry.
        if (last.sector != 0 && last.lastSector + 1 == sector && last.file == p.file &&
            last.what == p.what) {
            last.lastSector = sector;
            return;
        }
    }
    p.lastSector = sector;
    volume_.problems_.push_back(std::move(p));
}

// An owner is either one of the role codes or a node index. The codes are dealt with first, since
// they must not reach shownPath as if they were indexes.
std::string VolumeBuilder::ownerName(std::uint32_t s) const {
    const std::uint32_t who = owner(s);
    switch (who) {
        case kFree:
            return "nothing";
        case kRoleBoot:
            return "the boot area";
        case kRoleMap:
            return "the free map";
        case kRoleReserved:
            return "a reserved sector";
        default:
            break;
    }
    if (who == Volume::kRoot) return "the main directory";
    return volume_.shownPath(who);
}

// Compares one sector's bit in the free map with its recorded owner, so it gives sense only once
// the chains have been claimed. `mayBeLost` silences just the second complaint, about a sector
// marked in use that has no owner.
void VolumeBuilder::checkBit(std::uint32_t s, bool free, bool mayBeLost) {
    const std::uint32_t who = owner(s);
    if (who != kFree && free) {
        // A role code is not a node, so the problem is then filed under no file, and the owner is
        // named in the text alone.
        problem(s, who < volume_.nodes_.size() ? who : kFree,
                "sector in use by " + ownerName(s) + " but marked free");
    } else if (who == kFree && !free && !mayBeLost) {
        problem(s, kFree, "sector marked in use but used by nothing");
    }
}

// Takes one link of a chain for node `who`: checks the sector, claims it and returns its bytes.
// Any failure records a problem and returns an empty span, at which the caller has to stop
// following the chain.
std::span<const std::uint8_t> VolumeBuilder::step(std::uint32_t s, std::size_t who,
                                                  std::uint32_t lowest, const char* linkKind) {
    // Comes before owner(s) is asked, so that a wild link is reported and not looked up.
    if (s < lowest || s > count()) {
        problem(s, who,
                std::string(linkKind) + " to sector " + std::to_string(s) + " leaves the disk");
        return {};
    }
    const std::uint32_t current = owner(s);
    // The node has claimed this sector before, so the chain has come back on itself. Claiming on
    // each step is what guarantees that a looping chain ends.
    if (current == who) {
        problem(s, who, "chain loops");
        return {};
    }
    if (current != kFree) {
        problem(s, who, "chain crosses " + ownerName(s));
        return {};
    }
    const auto bytes = source_.sector(s);
    if (bytes.size() < sectorBytes(s, size())) {
        problem(s, who, "sector missing from the image");
        return {};
    }
    // Claimed last, so a sector that failed a check above keeps the owner it had.
    claim(s, static_cast<std::uint32_t>(who));
    return bytes;
}

// Needs eleven readable bytes. "GAME    BAS" becomes "GAME.BAS", and a blank extension adds no
// dot. Only padding at the end of each part goes; blanks inside it stay.
std::string atariName(const std::uint8_t* elevenBytes) {
    auto trim = [](const std::uint8_t* p, std::size_t n) {
        std::string text(reinterpret_cast<const char*>(p), n);
        while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
        return text;
    };
    std::string name = trim(elevenBytes, 8);
    const std::string ext = trim(elevenBytes + 8, 3);
    if (!ext.empty()) name += "." + ext;
    return name;
}

}  // namespace atarifs
