/*
 * Reads a built image back for the tests and gathers what is inconsistent in it as a list of
 * texts. The constructor loads the image and has atarifs parse it into a volume; sector, bootWord
 * and bitFree then look at raw bytes, while chains, entries and files come from the volume's
 * nodes. The methods tree, files and checkBitmap add to the shared problems_ list, so they must
 * run before a test looks at it. Calling them again adds the same findings again.
 */
#include "sparta_reader.h"

#include <algorithm>
#include <array>
#include <functional>

#include "byteorder.h"
#include "test_support.h"

namespace spartatest {

namespace {

using bytes::getLe16;

using testsupport::trimmed;

// Takes the 23 bytes of a directory entry or header, which share one layout; p must have that many
// readable bytes. The length has three bytes, low byte first: 0xE8 0x03 0x00 is 1000.
Entry decode(const std::uint8_t* p) {
    Entry e;
    e.status = p[0];
    e.firstMap = getLe16(p + 1);
    e.length = static_cast<std::uint32_t>(p[3] | (p[4] << 8) | (p[5] << 16));
    e.name.assign(reinterpret_cast<const char*>(p + 6), 11);
    e.day = p[17];
    e.month = p[18];
    e.year = p[19];
    e.hour = p[20];
    e.minute = p[21];
    e.second = p[22];
    return e;
}

// Sectors outside the image read as zero bytes.
const std::array<std::uint8_t, 256> kNoSector{};

}  // namespace

// "GAME    COM" becomes GAME.COM, and a name with a blank extension gets no dot. The raw name must
// have at least 8 characters, or substr throws.
std::string Entry::atariName() const {
    std::string base = trimmed(name.substr(0, 8));
    std::string ext = trimmed(name.substr(8, 3));
    return ext.empty() ? base : base + "." + ext;
}

SpartaReader::SpartaReader(Bytes image, std::uint32_t xfdSectorSize) {
    // The signature has to be looked at before the image is moved away below.
    const bool atr = image.size() >= 2 && image[0] == 0x96 && image[1] == 0x02;
    std::string error;
    image_ = atarifs::MemoryImage::fromImageBytes(std::move(image), error);
    if (!image_) {
        problems_.push_back("not an image: " + error);
        // Without an image the raw accessors read zeros from kNoSector, so a test can go on and
        // report the problem recorded here.
        return;
    }
    sectorSize_ = image_->sectorSize();
    sectorCount_ = image_->sectorCount();
    // Only an XFD is held to the caller's size, since it has no header that states its own.
    if (!atr && sectorSize_ != xfdSectorSize)
        problems_.push_back("XFD of " + std::to_string(sectorSize_) + "-byte sectors");
    volume_ = atarifs::readVolume(*image_);
    if (volume_.kind() != atarifs::Kind::kSparta)
        problems_.push_back("not taken for a SpartaDOS disk");
    for (const atarifs::Problem& p : volume_.problems()) problems_.push_back(atarifs::describe(p));
}

// Callers may index the result without a check: a sector number beyond the image, perhaps from a
// damaged map, leads to 256 zero bytes.
const std::uint8_t* SpartaReader::sector(std::uint32_t s) const {
    if (!image_) return kNoSector.data();
    auto bytes = image_->sector(s);
    return bytes.empty() ? kNoSector.data() : bytes.data();
}

std::uint16_t SpartaReader::bootWord(std::size_t offset) const {
    return getLe16(sector(1) + offset);
}

// The highest bit of a byte belongs to its lowest sector: sector 17 is byte 2, mask 0x40. With
// 128-byte sectors, sector 1025 is byte 128, the first byte of the second bitmap sector. Sectors
// beyond the bitmap count as not free.
bool SpartaReader::bitFree(std::uint32_t s) const {
    const std::uint32_t byte = s / 8;
    if (byte >= std::uint32_t{bootByte(15)} * sectorSize_) return false;
    const std::uint8_t* bitmap = sector(bootWord(16) + byte / sectorSize_);
    return (bitmap[byte % sectorSize_] & (0x80u >> (s % 8))) != 0;
}

// The first node with this map wins, and SIZE_MAX means there is none. The two callers turn that
// into an empty list and a count of 0.
std::size_t SpartaReader::nodeAt(std::uint32_t firstMap) const {
    for (std::size_t i = 0; i < volume_.nodes().size(); ++i)
        if (volume_.node(i).firstSector == firstMap) return i;
    return SIZE_MAX;
}

std::vector<std::uint32_t> SpartaReader::dataSectors(std::uint32_t firstMap) const {
    std::size_t node = nodeAt(firstMap);
    return node == SIZE_MAX ? std::vector<std::uint32_t>{} : volume_.dataSectors(node);
}

std::uint32_t SpartaReader::chainSectors(std::uint32_t firstMap) const {
    std::size_t node = nodeAt(firstMap);
    return node == SIZE_MAX ? 0 : volume_.node(node).sectors;
}

Entry SpartaReader::entryOf(std::size_t index) const {
    const atarifs::Node& node = volume_.node(index);
    Entry e;
    e.status = node.flags;
    e.firstMap = static_cast<std::uint16_t>(node.firstSector);
    e.length = static_cast<std::uint32_t>(node.size);
    e.name = node.rawName;
    // Without a date the entry's date fields keep their initial values. The year is cut to two
    // digits to match the stored form.
    if (node.date) {
        e.day = static_cast<std::uint8_t>(node.date->day);
        e.month = static_cast<std::uint8_t>(node.date->month);
        e.year = static_cast<std::uint8_t>(node.date->year % 100);
        e.hour = static_cast<std::uint8_t>(node.date->hour);
        e.minute = static_cast<std::uint8_t>(node.date->minute);
        e.second = static_cast<std::uint8_t>(node.date->second);
    }
    return e;
}

std::vector<Directory> SpartaReader::tree() {
    std::vector<Directory> out;
    if (volume_.kind() != atarifs::Kind::kSparta) return out;
    // Data sectors one map can list: 62 for 128-byte sectors.
    const std::uint32_t places = (sectorSize_ - 4) / 2;
    std::function<void(std::size_t)> walk = [&](std::size_t index) {
        const atarifs::Node& node = volume_.node(index);
        Directory d;
        d.path = volume_.path(index);
        d.mapSector = static_cast<std::uint16_t>(node.firstSector);
        // The header is the first 23 bytes of the directory's first data
        // sector, which the first map lists first.
        const std::uint8_t* map = sector(node.firstSector);
        d.header = decode(sector(getLe16(map + 4)));
        const std::string where = d.path.empty() ? "the main directory" : d.path;
        if (d.header.status != 0x28) problems_.push_back("header status of " + where);
        // The header counts itself, so a directory with one child must say 46.
        if (d.header.length != (node.children.size() + 1) * 23)
            problems_.push_back("header length of " + where + " is not its entries x 23");
        // Zero bytes behind the last entry, as far as the first map reaches.
        const std::uint32_t needed = (d.header.length + sectorSize_ - 1) / sectorSize_;
        // The lower bound keeps needed - 1 from wrapping when the length is 0; beyond the upper
        // bound the last sector is not in the first map and the padding goes unchecked.
        if (needed >= 1 && needed <= places) {
            const std::uint8_t* last = sector(getLe16(map + 4 + 2 * (needed - 1)));
            for (std::uint32_t at = d.header.length - (needed - 1) * sectorSize_; at < sectorSize_;
                 ++at)
                if (last[at] != 0) {
                    problems_.push_back(where + " not zero behind its last entry");
                    break;
                }
        }
        for (std::size_t child : node.children) d.entries.push_back(entryOf(child));
        // The parent is stored before its subdirectories are walked, which puts each directory
        // ahead of its contents.
        out.push_back(d);
        for (std::size_t child : node.children)
            if (volume_.node(child).directory) walk(child);
    };
    walk(atarifs::Volume::kRoot);
    return out;
}

std::map<std::string, Bytes> SpartaReader::files() {
    std::map<std::string, Bytes> out;
    tree();  // the directories' own checks
    for (std::size_t i = 1; i < volume_.nodes().size(); ++i) {
        if (volume_.node(i).directory) continue;
        atarifs::FileData data = volume_.readFile(i);
        // An incomplete file is reported and still returned with the bytes that were read.
        if (!data.complete) problems_.push_back(volume_.path(i) + ": broken chain");
        out[volume_.path(i)] = std::move(data.bytes);
    }
    return out;
}

void SpartaReader::checkBitmap() {
    if (volume_.kind() != atarifs::Kind::kSparta) return;
    tree();  // the directories' own checks
    // Count and bitmap can be wrong in the same way, so the sectors are also added up below.
    if (volume_.freeBits() != bootWord(13))
        problems_.push_back("free count " + std::to_string(bootWord(13)) + " but " +
                            std::to_string(volume_.freeBits()) + " free bits");
    // Every sector up to N is free, or the boot area (with sector 0), the
    // bitmap or a chain; only sector N may be in use without its bit.
    std::uint64_t taken = 4u + bootByte(15);
    // For a single-density disk with one 1000-byte file: 4 + 1 bitmap sector + 2 for the directory
    // + 9 for the file = 16, and with 704 free sectors 720.
    for (const atarifs::Node& node : volume_.nodes()) taken += node.sectors;
    const std::uint64_t accounted = taken + volume_.freeBits();
    // The sum includes sector 0. It equals N while the last sector is unused, as that one appears
    // on neither side, and N + 1 once a chain takes it.
    if (accounted != sectorCount_ && accounted != sectorCount_ + 1u)
        problems_.push_back(std::to_string(taken) + " sectors in use and " +
                            std::to_string(volume_.freeBits()) + " free on a disk of " +
                            std::to_string(sectorCount_));
    // Zero bytes behind the end of every file.
    for (std::size_t i = 1; i < volume_.nodes().size(); ++i) {
        const atarifs::Node& node = volume_.node(i);
        // A file that ends on a sector boundary, or is empty, has no padding to check; directories
        // were checked by tree.
        if (node.directory || node.size % sectorSize_ == 0) continue;
        std::vector<std::uint32_t> data = volume_.dataSectors(i);
        // A damaged chain may yield no data sectors, and back() needs at least one.
        if (data.empty()) continue;
        const std::uint8_t* last = sector(data.back());
        for (std::uint32_t at = node.size % sectorSize_; at < sectorSize_; ++at)
            if (last[at] != 0) {
                problems_.push_back(volume_.path(i) + " not zero-padded");
                break;
            }
    }
}

}  // namespace spartatest
