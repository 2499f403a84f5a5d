#include "dos2_reader.h"

#include <algorithm>

namespace dos2test {

namespace {

constexpr std::uint32_t kVtoc = 360;
constexpr std::uint32_t kFirstDir = 361;
constexpr std::uint32_t kLastDir = 368;

std::uint32_t le16(const Bytes& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8);
}

std::string where(const std::string& what, std::uint32_t sector) {
    return what + " (sector " + std::to_string(sector) + ")";
}

class Reader {
  public:
    Reader(const Bytes& image, const Geometry& g, Kind kind) : image_(image), g_(g), kind_(kind) {}

    ReadDisk read();

  private:
    Bytes sector(std::uint32_t s) const { return sectorOf(image_, g_, s); }
    bool medium() const { return g_.sectorSize == 128 && g_.sectorCount > 720; }
    std::uint32_t dataBytes() const { return g_.sectorSize - 3; }
    bool isFree(std::uint32_t s) const;
    std::uint32_t mapBits() const;
    void readFile(std::uint32_t index, const Bytes& entry);

    const Bytes& image_;
    Geometry g_;
    Kind kind_;
    ReadDisk disk_;
    Bytes map_;     ///< MYDOS: the VTOC buffer; DOS 2.5: sector 360
    Bytes second_;  ///< DOS 2.5 MEDIUM: sector 1024
    std::set<std::uint32_t> reserved_;
    std::set<std::uint32_t> used_;
};

bool Reader::isFree(std::uint32_t s) const {
    if (kind_ == Kind::Dos25 && s > 719 && medium()) {
        if (s > 1023) return false;
        std::uint32_t bit = s - 48;
        return (second_[bit / 8] & (0x80 >> (bit % 8))) != 0;
    }
    std::size_t byte = 10 + s / 8;
    if (byte >= map_.size()) return false;
    return (map_[byte] & (0x80 >> (s % 8))) != 0;
}

std::uint32_t Reader::mapBits() const {
    if (kind_ == Kind::Dos25) return medium() ? 1024 : (128 - 10) * 8;
    return static_cast<std::uint32_t>((map_.size() - 10) * 8);
}

void Reader::readFile(std::uint32_t index, const Bytes& entry) {
    ReadFile file;
    file.flags = entry[0];
    file.sectorCount = le16(entry, 1);
    file.startSector = le16(entry, 3);
    file.name.assign(entry.begin() + 5, entry.begin() + 16);
    bool wideLinks = (file.flags & 0x04) != 0;
    std::string label = "file " + std::to_string(index) + " " + file.name;
    if (kind_ == Kind::Dos25 && file.flags != 0x42)
        disk_.problems.push_back(label + ": flags " + std::to_string(file.flags));
    if (!wideLinks && g_.sectorCount > 1040)
        disk_.problems.push_back(label + ": file-number links on a disk above 1023 sectors");

    std::set<std::uint32_t> visited;
    std::uint32_t s = file.startSector;
    const std::uint32_t d = dataBytes();
    while (true) {
        if (s < 4 || s > g_.sectorCount || reserved_.count(s)) {
            disk_.problems.push_back(
                where(label + ": chain reaches a sector that is no data sector", s));
            break;
        }
        if (!visited.insert(s).second || file.chain.size() > g_.sectorCount) {
            disk_.problems.push_back(where(label + ": chain loops", s));
            break;
        }
        if (!used_.insert(s).second)
            disk_.problems.push_back(where(label + ": sector used by two files", s));
        file.chain.push_back(s);
        Bytes b = sector(s);
        std::uint32_t count = b[d + 2];
        std::uint32_t link = (b[d] << 8) | b[d + 1];
        std::uint32_t next = link;
        if (!wideLinks) {
            next = link & 0x3FF;
            if ((link >> 10) != index)
                disk_.problems.push_back(
                    where(label + ": wrong file number " + std::to_string(link >> 10), s));
        }
        if (count > d) disk_.problems.push_back(where(label + ": byte count too large", s));
        if (next != 0 && count != d)
            disk_.problems.push_back(where(label + ": short sector inside the chain", s));
        if (next == 0 && count == 0 && file.chain.size() > 1)
            disk_.problems.push_back(where(label + ": empty last sector", s));
        count = std::min(count, d);
        file.data.insert(file.data.end(), b.begin(), b.begin() + count);
        if (std::any_of(b.begin() + count, b.begin() + d, [](std::uint8_t x) { return x != 0; }))
            disk_.problems.push_back(where(label + ": bytes behind the data are not zero", s));
        if (next == 0) break;
        s = next;
    }
    if (file.chain.size() != file.sectorCount)
        disk_.problems.push_back(label + ": entry counts " + std::to_string(file.sectorCount) +
                                 " sectors, chain has " + std::to_string(file.chain.size()));
    disk_.files.push_back(std::move(file));
}

ReadDisk Reader::read() {
    Bytes vtoc = sector(kVtoc);
    disk_.dosCode = vtoc[0];
    disk_.totalSectors = le16(vtoc, 1);
    disk_.freeCount = le16(vtoc, 3);
    for (std::uint32_t s = 1; s <= 3; ++s) reserved_.insert(s);
    for (std::uint32_t s = kVtoc; s <= kLastDir; ++s) reserved_.insert(s);
    if (kind_ == Kind::MyDos) {
        std::uint32_t count = 1;
        if (disk_.dosCode != 2)
            count = g_.sectorSize == 128 ? (disk_.dosCode - 2) * 2 : disk_.dosCode - 2;
        for (std::uint32_t i = 0; i < count; ++i) {
            Bytes part = sector(kVtoc - i);
            map_.insert(map_.end(), part.begin(), part.end());
            reserved_.insert(kVtoc - i);
        }
    } else {
        map_ = vtoc;
        map_.resize(128);
        if (medium()) {
            second_ = sector(1024);
            reserved_.insert(1024);
        }
    }

    for (std::uint32_t i = 0; i < 64; ++i) {
        Bytes dir = sector(kFirstDir + i / 8);
        Bytes entry(dir.begin() + 16 * (i % 8), dir.begin() + 16 * (i % 8) + 16);
        if (entry[0] == 0) break;
        if (entry[0] & 0x80) continue;
        readFile(i, entry);
    }
    if (g_.sectorSize == 256) {
        for (std::uint32_t s = kFirstDir; s <= kLastDir; ++s) {
            Bytes dir = sector(s);
            if (std::any_of(dir.begin() + 128, dir.end(), [](std::uint8_t x) { return x != 0; }))
                disk_.problems.push_back(where("directory bytes 128-255 not zero", s));
        }
    }

    for (std::uint32_t s : used_)
        if (isFree(s)) disk_.problems.push_back(where("sector of a file marked free", s));
    for (std::uint32_t s = 0; s < mapBits(); ++s) {
        if (!isFree(s)) continue;
        if (s < 4 || s > g_.sectorCount || reserved_.count(s) || s == 720)
            disk_.problems.push_back(where("sector marked free that is no data sector", s));
        disk_.freeSectors.insert(s);
        ++disk_.freeBits;
    }
    std::uint32_t counted = disk_.freeCount;
    if (kind_ == Kind::Dos25) {
        std::uint32_t lower = 0;
        for (std::uint32_t s : disk_.freeSectors) lower += s <= 719 ? 1 : 0;
        if (disk_.freeCount != lower)
            disk_.problems.push_back("free count " + std::to_string(disk_.freeCount) +
                                     ", free sectors up to 719: " + std::to_string(lower));
        if (medium()) {
            std::uint32_t upper = le16(second_, 122);
            if (upper != disk_.freeBits - lower)
                disk_.problems.push_back("second VTOC counts " + std::to_string(upper) +
                                         " free sectors above 719, bits say " +
                                         std::to_string(disk_.freeBits - lower));
            for (std::uint32_t s = 48; s <= 719; ++s) {
                std::uint32_t bit = s - 48;
                bool second = (second_[bit / 8] & (0x80 >> (bit % 8))) != 0;
                if (second != isFree(s)) disk_.problems.push_back(where("the two VTOCs differ", s));
            }
            counted += upper;
        }
    } else if (disk_.freeCount != disk_.freeBits) {
        disk_.problems.push_back("free count " + std::to_string(disk_.freeCount) + ", free bits " +
                                 std::to_string(disk_.freeBits));
    }
    if (disk_.totalSectors != counted + used_.size())
        disk_.problems.push_back("total " + std::to_string(disk_.totalSectors) + " is not free " +
                                 std::to_string(counted) + " plus used " +
                                 std::to_string(used_.size()));
    disk_.freeCount = counted;
    return std::move(disk_);
}

}  // namespace

Bytes sectorOf(const Bytes& image, const Geometry& g, std::uint32_t s) {
    std::size_t header = g.atr ? 16 : 0;
    std::size_t offset = s <= 3 ? header + (s - 1) * 128 : header + 384 + (s - 4) * g.sectorSize;
    std::size_t length = s <= 3 ? 128 : g.sectorSize;
    if (offset + length > image.size()) return Bytes(length, 0);
    return Bytes(image.begin() + offset, image.begin() + offset + length);
}

ReadDisk readDisk(const Bytes& image, const Geometry& geometry, Kind kind) {
    Reader reader(image, geometry, kind);
    return reader.read();
}

std::string atariEntryName(const std::string& pcName) {
    std::size_t dot = pcName.find('.');
    std::string name = pcName.substr(0, std::min<std::size_t>(dot, 8));
    std::string ext = dot == std::string::npos ? "" : pcName.substr(dot + 1, 3);
    name.resize(8, ' ');
    ext.resize(3, ' ');
    return name + ext;
}

}  // namespace dos2test
