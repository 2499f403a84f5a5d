#include "sparta_reader.h"

#include <algorithm>
#include <functional>

namespace spartatest {

namespace {
std::uint16_t le16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
std::string trimmed(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}
}  // namespace

std::string Entry::atariName() const {
    std::string base = trimmed(name.substr(0, 8));
    std::string ext = trimmed(name.substr(8, 3));
    return ext.empty() ? base : base + "." + ext;
}

SpartaReader::SpartaReader(Bytes image, std::uint32_t xfdSectorSize) : image_(std::move(image)) {
    if (image_.size() >= 16 && image_[0] == 0x96 && image_[1] == 0x02) {
        header_ = 16;
        sectorSize_ = le16(image_.data() + 4);
    } else {
        sectorSize_ = xfdSectorSize;
    }
    std::size_t body = image_.size() - header_;
    sectorCount_ = body < 384 ? 0 : static_cast<std::uint32_t>(3 + (body - 384) / sectorSize_);
    if (bootWord(11) != sectorCount_) problems_.push_back("boot area sector count");
}

const std::uint8_t* SpartaReader::sector(std::uint32_t s) const {
    if (s < 4) return image_.data() + header_ + (s - 1) * 128;
    return image_.data() + header_ + 384 + std::size_t{s - 4} * sectorSize_;
}

std::uint16_t SpartaReader::bootWord(std::size_t offset) const {
    return le16(image_.data() + header_ + offset);
}

bool SpartaReader::bitFree(std::uint32_t s) const {
    std::uint32_t bitmapBytes = bootByte(15) * sectorSize_;
    if (s / 8 >= bitmapBytes) return false;
    const std::uint8_t* bitmap = sector(bootWord(16));
    // The bitmap sectors are consecutive.
    return (bitmap[s / 8] & (0x80u >> (s % 8))) != 0;
}

std::vector<std::uint32_t> SpartaReader::dataSectors(std::uint32_t firstMap,
                                                     std::vector<std::uint32_t>* maps) {
    std::vector<std::uint32_t> data;
    std::set<std::uint32_t> seen;
    std::uint32_t previous = 0;
    const std::uint32_t places = (sectorSize_ - 4) / 2;
    for (std::uint32_t map = firstMap; map != 0;) {
        if (map < 4 || map > sectorCount_ || !seen.insert(map).second) {
            problems_.push_back("bad map sector " + std::to_string(map));
            break;
        }
        if (maps) maps->push_back(map);
        const std::uint8_t* m = sector(map);
        if (le16(m + 2) != previous)
            problems_.push_back("map " + std::to_string(map) + " has a wrong previous link");
        for (std::uint32_t p = 0; p < places; ++p) {
            std::uint32_t s = le16(m + 4 + 2 * p);
            if (s == 0) continue;
            if (s < 4 || s > sectorCount_) {
                problems_.push_back("bad data sector " + std::to_string(s));
                continue;
            }
            data.push_back(s);
        }
        previous = map;
        map = le16(m);
    }
    return data;
}

Bytes SpartaReader::readChain(std::uint32_t firstMap, std::uint32_t length, bool padded) {
    Bytes out;
    for (std::uint32_t s : dataSectors(firstMap)) {
        const std::uint8_t* p = sector(s);
        out.insert(out.end(), p, p + sectorSize_);
    }
    if (out.size() < length) {
        problems_.push_back("chain at " + std::to_string(firstMap) + " is too short");
        return out;
    }
    // Bytes behind the end of the file are zero.
    for (std::size_t i = length; padded && i < out.size(); ++i)
        if (out[i] != 0) {
            problems_.push_back("chain at " + std::to_string(firstMap) + " not zero-padded");
            break;
        }
    out.resize(length);
    return out;
}

namespace {
Entry decode(const std::uint8_t* p) {
    Entry e;
    e.status = p[0];
    e.firstMap = le16(p + 1);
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
}  // namespace

std::vector<Directory> SpartaReader::tree() {
    std::vector<Directory> out;
    std::set<std::uint32_t> visited;
    std::function<void(std::uint16_t, std::uint16_t, const std::string&)> walk =
        [&](std::uint16_t map, std::uint16_t parent, const std::string& path) {
            if (!visited.insert(map).second) {
                problems_.push_back("directory visited twice at " + std::to_string(map));
                return;
            }
            Bytes first = readChain(map, 23, false);
            if (first.size() < 23) return;
            Entry header = decode(first.data());
            if (header.status != 0x28) problems_.push_back("bad header status at " + path);
            if (header.firstMap != parent) problems_.push_back("bad parent link at " + path);
            if (header.length % 23 != 0 || header.length == 0)
                problems_.push_back("bad directory length at " + path);
            Bytes bytes = readChain(map, header.length);
            Directory d;
            d.path = path;
            d.mapSector = map;
            d.header = header;
            for (std::size_t at = 23; at + 23 <= bytes.size(); at += 23)
                d.entries.push_back(decode(bytes.data() + at));
            out.push_back(d);
            for (const Entry& e : d.entries)
                if (e.status == 0x28)
                    walk(e.firstMap, map,
                         path.empty() ? e.atariName() : path + "/" + e.atariName());
        };
    walk(bootWord(9), 0, "");
    return out;
}

std::map<std::string, Bytes> SpartaReader::files() {
    std::map<std::string, Bytes> out;
    for (const Directory& d : tree())
        for (const Entry& e : d.entries) {
            if (e.status != 0x08) continue;
            std::string path = d.path.empty() ? e.atariName() : d.path + "/" + e.atariName();
            out[path] = readChain(e.firstMap, e.length);
        }
    return out;
}

void SpartaReader::checkBitmap() {
    std::map<std::uint32_t, int> owners;
    auto claim = [&](std::uint32_t s) { ++owners[s]; };
    for (std::uint32_t s = 1; s <= 3u + bootByte(15); ++s) claim(s);
    auto claimChain = [&](std::uint32_t first) {
        std::vector<std::uint32_t> maps;
        for (std::uint32_t s : dataSectors(first, &maps)) claim(s);
        for (std::uint32_t s : maps) claim(s);
    };
    for (const Directory& d : tree()) {
        claimChain(d.mapSector);
        for (const Entry& e : d.entries)
            if (e.status == 0x08) claimChain(e.firstMap);
    }
    std::uint32_t freeBits = 0;
    for (std::uint32_t s = 0; s < sectorCount_ + 1; ++s)
        if (bitFree(s)) ++freeBits;
    if (freeBits != bootWord(13))
        problems_.push_back("free count " + std::to_string(bootWord(13)) + " but " +
                            std::to_string(freeBits) + " free bits");
    for (const auto& [s, count] : owners) {
        if (count > 1) problems_.push_back("sector " + std::to_string(s) + " used twice");
        if (bitFree(s)) problems_.push_back("sector " + std::to_string(s) + " used but free");
    }
    for (std::uint32_t s = 1; s < sectorCount_; ++s)
        if (!bitFree(s) && !owners.count(s))
            problems_.push_back("sector " + std::to_string(s) + " marked but in no chain");
}

}  // namespace spartatest
