/*
 * Converts between a disk held in memory and an archive made of passes. Loading reads a pass
 * header, then decodes block after block into sector_, which keeps its contents between blocks
 * because several block types change only part of it; after each block the whole buffer is written
 * to the disk under the running sector number. Saving walks the sectors in order, skips the
 * all-zero ones and gathers the coded rest in pass_. lastBlock_ remembers the newest type byte,
 * whose bit 7 can be settled only when the next stored sector is known. Each finished pass goes
 * out in one write, and the file is committed after the last.
 */
#include "dcm.h"

#include <cstring>
#include <new>

#include "file.h"

namespace {

constexpr std::uint8_t kSingleFile = 0xFA;
constexpr std::uint8_t kMultiFile = 0xF9;
constexpr std::uint8_t kLastPass = 0x80;
constexpr std::uint8_t kNextFollows = 0x80;  // on a type byte: the next block is the next sector

constexpr std::uint8_t kChangeBegin = 0x41;
constexpr std::uint8_t kDoubleByte = 0x42;  // never written, not decoded
constexpr std::uint8_t kCompressed = 0x43;
constexpr std::uint8_t kChangeEnd = 0x44;
// Compared with the whole type byte, so it counts only without bit 7: 0xC5 is reported as an
// unknown block type.
constexpr std::uint8_t kEndOfPass = 0x45;
constexpr std::uint8_t kSameAsPrevious = 0x46;
constexpr std::uint8_t kWholeSector = 0x47;

constexpr long kReadAheadKb = 20;

// The density code is bits 5 and 6 of the information byte. LoadFile indexes the table with it;
// SaveFile searches the table for the disk's geometry and stores the index it finds.
struct Density {
    int sectorSize;
    int perTrack;
};
// Indexed by the density code of the pass information byte; code 3 is unused.
constexpr Density kDensities[3] = {{128, 18}, {256, 18}, {128, 26}};
constexpr int kTracks = 40;

// Reads exactly n bytes; false when the file ends first.
bool ReadAll(CGenFile& in, std::uint8_t* p, long n) {
    // Empty runs are legal in compressed and change-end blocks, so a length of zero must not count
    // as the end of the file.
    if (n == 0) return true;
    long got = 0;
    return in.Read(p, n, &got) && got == n;
}

bool ReadOne(CGenFile& in, std::uint8_t& b) {
    return ReadAll(in, &b, 1);
}

// The low byte comes first: D0 02 is 0x02D0, sector 720.
bool ReadWordLe(CGenFile& in, std::uint16_t& w) {
    std::uint8_t p[2];
    if (!ReadAll(in, p, 2)) return false;
    w = static_cast<std::uint16_t>(p[0] | (p[1] << 8));
    return true;
}

}  // namespace

// Applies one block to sector_ in place and ignores bit 7 of the type, which LoadFile evaluates.
// Compressed and whole-sector blocks replace all S bytes; the others rely on what the previous
// block left there, so blocks must be decoded in file order.
CDcm::Step CDcm::DecodeBlock(CGenFile& in, std::uint8_t type) {
    const int size = sectorSize_;
    std::uint8_t* buf = sector_;
    switch (type & 0x7F) {
        case kChangeBegin: {
            // Stored from the highest offset down. The offset may lie past
            // S: the 256-byte buffer takes it, and only S bytes count.
            std::uint8_t n;
            if (!ReadOne(in, n)) return Step::kEof;
            std::uint8_t data[256];
            // The offset n is itself included, hence n + 1 bytes. With n = 2 and data A B C, the
            // buffer gets C B A at offsets 0 to 2.
            if (!ReadAll(in, data, n + 1)) return Step::kEof;
            for (int i = 0; i <= n; ++i) buf[n - i] = data[i];
            return Step::kOk;
        }
        case kCompressed: {
            // Literal and fill runs alternate, each given by the offset where
            // it ends; only the very first offset reads 0 as 0.
            int p = 0;
            std::uint8_t e8;
            if (!ReadOne(in, e8)) return Step::kEof;
            int e = e8;
            // Each round takes a literal run and then a fill run, and the block ends as soon as
            // either reaches S. For S = 128, the bytes 02 A B 80 00 give A and B at offsets 0 and
            // 1 and zeros from 2 to 127.
            for (;;) {
                // An end offset equal to p is an empty run; one below p would give a negative
                // length. Offsets never exceed 256, so a run that passes S = 128 still fits the
                // buffer.
                if (e < p) return Step::kDecodeError;
                if (!ReadAll(in, buf + p, e - p)) return Step::kEof;
                p = e;
                if (p >= size) return Step::kOk;
                std::uint8_t fill;
                if (!ReadOne(in, e8) || !ReadOne(in, fill)) return Step::kEof;
                // An end offset of 256 does not fit in a byte and is stored as 0. After the first
                // offset a real 0 cannot occur, since it would lie before p.
                e = e8 == 0 ? 256 : e8;
                if (e < p) return Step::kDecodeError;
                std::memset(buf + p, fill, static_cast<std::size_t>(e - p));
                p = e;
                if (p >= size) return Step::kOk;
                if (!ReadOne(in, e8)) return Step::kEof;
                e = e8 == 0 ? 256 : e8;
            }
        }
        case kChangeEnd: {
            std::uint8_t o8;
            if (!ReadOne(in, o8)) return Step::kEof;
            const int o = o8 == 0 ? 256 : o8;
            // In a 128-byte sector a stored 0 becomes 256 and is refused here, before size - o can
            // turn negative. With 256-byte sectors it means that nothing changes.
            if (o > size) return Step::kDecodeError;
            if (!ReadAll(in, buf + o, size - o)) return Step::kEof;
            return Step::kOk;
        }
        case kSameAsPrevious:
            return Step::kOk;
        case kWholeSector:
            if (!ReadAll(in, buf, size)) return Step::kEof;
            return Step::kOk;
        default:
            return Step::kDecodeError;
    }
}

bool CDcm::LoadFile(const char* path, bool, bool) {
    SetFailureCode(kNotThisFormat);
    CFile file;
    if (!file.Open(path)) {
        SetMessage("DCM: Can't open '%s'", path);
        SetFailureCode(kFailOpen);
        return false;
    }
    CPreFile in;
    if (!in.Open(&file, kReadAheadKb)) {
        SetMessage("DCM: Can't open '%s'", path);
        SetFailureCode(kFailOpen);
        return false;
    }
    // For damage in a file already taken for a DCM archive. A wrong header byte or density code
    // returns without it, so the failure code stays kNotThisFormat there.
    auto broken = [&] {
        SetFailureCode(kFailDcmArchive);
        return false;
    };
    auto eof = [&] {
        SetMessage("DCM: EOF before end block.");
        return broken();
    };

    // The buffer is a member and may still hold a sector from an earlier load. Cleared, it gives a
    // first block that codes only a difference a fixed base of zeros.
    std::memset(sector_, 0, sizeof sector_);
    bool formatted = false;
    bool lastPass = false;
    bool started = false;
    int firstSize = 0;
    std::uint8_t archiveType = 0;
    const long length = in.Length();

    for (;;) {
        // Passes.
        if (started && in.Tell() >= length) {
            if (archiveType == kMultiFile) {
                SetMessage(
                    "DCM: Multi-part archive error.\nTo process these files, you must first "
                    "combine the files into a single file.");
            } else {
                SetMessage(
                    "DCM: Archive ends after a pass that is not the last one. File may be "
                    "truncated.");
            }
            return broken();
        }
        std::uint8_t info;
        // A failed read leaves 0, which is neither archive type, so an empty file is turned down
        // as an unknown header.
        if (!ReadOne(in, archiveType)) archiveType = 0;
        if (archiveType != kMultiFile && archiveType != kSingleFile) {
            SetMessage("DCM: %02X is an unknown header block.\n", archiveType);
            return false;
        }
        if (!ReadOne(in, info)) return eof();
        lastPass = (info & kLastPass) != 0;
        const int density = (info >> 5) & 0x03;
        if (density == 3) {
            SetMessage("DCM: Density type unknown (%02X)\n", density);
            return false;
        }
        // The first pass alone decides the geometry; formatting again would discard the sectors
        // already written.
        if (!formatted) {
            const Density& d = kDensities[density];
            if (!Format(DiskGeometry{1, kTracks, d.perTrack, d.sectorSize, 0})) return false;
            formatted = true;
            firstSize = d.sectorSize;
        } else if (kDensities[density].sectorSize != firstSize) {
            // Decoding on would cut or pad the sectors of this pass.
            SetMessage(
                "DCM: Pass of %d-byte sectors in an archive of %d-byte sectors. File may "
                "be corrupt.",
                kDensities[density].sectorSize, firstSize);
            return broken();
        }
        sectorSize_ = kDensities[density].sectorSize;
        started = true;

        std::uint16_t current;
        // The header names the sector of the first block; later numbers follow from bit 7 of each
        // type byte.
        if (!ReadWordLe(in, current)) return eof();

        for (;;) {
            // Blocks.
            std::uint8_t type;
            if (!ReadOne(in, type)) return eof();
            if (type == kEndOfPass) break;
            // A block can never be the last thing in a file, because at least the end-of-pass byte
            // must follow. This also catches a same-as-previous block, which has no data whose
            // read could fail.
            if (in.Tell() >= length) return eof();
            const std::uint8_t base = type & 0x7F;
            // The double-byte code is let through on purpose: DecodeBlock refuses it, and the
            // message then speaks of a decode error and not of an unknown type.
            if (base == kChangeBegin || base == kDoubleByte || base == kCompressed ||
                base == kChangeEnd || base == kSameAsPrevious || base == kWholeSector) {
                Step step = DecodeBlock(in, type);
                if (step == Step::kEof) return eof();
                if (step == Step::kDecodeError) {
                    SetMessage("DCM: Block %02X decode error!", type);
                    return broken();
                }
            } else if (type == kMultiFile || type == kSingleFile) {
                SetMessage(
                    "DCM: Trying to start section but last section never had an end section "
                    "block.");
                return broken();
            } else {
                SetMessage("DCM: %02X is an unknown block type. File may be corrupt.", type);
                return broken();
            }
            if (!WriteSector(current, sector_)) return false;
            // With bit 7 clear, two bytes with the next sector number follow the block's data. The
            // last block of a pass needs the bit set, or its end marker would be read as half of a
            // number.
            if (type & kNextFollows) {
                ++current;
            } else if (!ReadWordLe(in, current)) {
                return eof();
            }
        }
        // Whatever follows the last pass in the file is not looked at.
        if (lastPass) break;
    }
    in.Close();
    file.Close();
    return true;
}

// Appends the type byte and data of the shortest coding of cur. The first block of a pass is coded
// without reference to prev, so it can be decoded without the pass before. Bit 7 is left clear for
// SaveFile to set.
void CDcm::AppendBlock(const std::uint8_t* cur, const std::uint8_t* prev, bool firstOfPass) {
    const int size = SectorSize();
    const std::size_t at = pass_.size();
    lastBlock_ = at;

    if (!firstOfPass && std::memcmp(cur, prev, static_cast<std::size_t>(size)) == 0) {
        pass_.push_back(kSameAsPrevious);
        return;
    }

    // Compressed: literal runs up to each run of three or more equal bytes,
    // each run and literal given by the offset where it ends.
    std::uint8_t packed[3 * 256];
    // A run of three or more bytes costs three bytes plus its literals, and the tail one byte plus
    // its literals, so the result never exceeds size + 1 bytes.
    std::size_t packedLen = 0;
    int start = 0;
    while (start < size - 2) {
        int p = start;
        while (p < size - 2 && !(cur[p] == cur[p + 1] && cur[p] == cur[p + 2])) ++p;
        if (p >= size - 2) break;
        // This is 0 only when the sector starts with a run, and then it is the first offset, the
        // one place where the reader takes 0 literally.
        packed[packedLen++] = static_cast<std::uint8_t>(p);
        std::memcpy(packed + packedLen, cur + start, static_cast<std::size_t>(p - start));
        packedLen += static_cast<std::size_t>(p - start);
        int q = p + 1;
        while (q < size && cur[q] == cur[p]) ++q;
        packed[packedLen++] = static_cast<std::uint8_t>(q);  // 256 is stored as 0
        packed[packedLen++] = cur[p];
        start = q;
    }
    if (start < size) {
        // For 256-byte sectors this stores 0. Without any run it would be the first offset and be
        // misread, but the result is then 257 bytes long and loses to the whole sector.
        packed[packedLen++] = static_cast<std::uint8_t>(size);
        std::memcpy(packed + packedLen, cur + start, static_cast<std::size_t>(size - start));
        packedLen += static_cast<std::size_t>(size - start);
    }

    // The shortest candidate wins; on a tie the earlier of whole sector,
    // change beginning, compressed, change end stays.
    std::uint8_t type = kWholeSector;
    std::size_t best = static_cast<std::size_t>(size);
    int lastDiff = 0, firstDiff = 0;
    if (!firstOfPass) {
        // The sectors are known to differ here, so both scans stop at a real difference.
        lastDiff = size - 1;
        while (lastDiff > 0 && cur[lastDiff] == prev[lastDiff]) --lastDiff;
        firstDiff = 0;
        while (firstDiff < size - 1 && cur[firstDiff] == prev[firstDiff]) ++firstDiff;
        // The cost is the offset byte plus lastDiff + 1 data bytes: if the last change is at
        // offset 4, that makes 6 bytes.
        if (static_cast<std::size_t>(lastDiff) + 2 < best) {
            type = kChangeBegin;
            best = static_cast<std::size_t>(lastDiff) + 2;
        }
    }
    if (packedLen < best) {
        type = kCompressed;
        best = packedLen;
    }
    // A firstDiff of 0, which the reader would take as 256, costs size + 1 and therefore never
    // wins.
    if (!firstOfPass && static_cast<std::size_t>(1 + size - firstDiff) < best) {
        type = kChangeEnd;
        best = static_cast<std::size_t>(1 + size - firstDiff);
    }

    pass_.push_back(type);
    switch (type) {
        case kChangeBegin:
            pass_.push_back(static_cast<std::uint8_t>(lastDiff));
            for (int i = lastDiff; i >= 0; --i) pass_.push_back(cur[i]);
            break;
        case kCompressed:
            pass_.insert(pass_.end(), packed, packed + packedLen);
            break;
        case kChangeEnd:
            pass_.push_back(static_cast<std::uint8_t>(firstDiff));
            pass_.insert(pass_.end(), cur + firstDiff, cur + size);
            break;
        default:
            pass_.insert(pass_.end(), cur, cur + size);
            break;
    }
}

bool CDcm::SaveFile(const char* path, bool overwrite) {
    if (!overwrite && FileExists(path)) {
        SetMessage("DCM: File already exists! '%s'", path);
        return false;
    }
    const DiskGeometry& g = Geometry();
    // A second side would be archived as sectors beyond the 720 or 1040
    // that a reader formats, so only one-sided disks are taken.
    int density = -1;
    if (g.sides == 1 && g.tracks == kTracks) {
        for (int d = 0; d < 3; ++d)
            if (g.bytesPerSector == kDensities[d].sectorSize &&
                g.sectorsPerTrack == kDensities[d].perTrack)
                density = d;
    }
    if (density < 0) {
        SetMessage("DCM: Can't work with such density!");
        return false;
    }
    const int size = g.bytesPerSector;
    const std::int32_t n = SectorCount();

    try {
        pass_.clear();
        // The reserve exceeds kMaxPass and clearing keeps the capacity, so gathering a pass needs
        // no further allocation outside this try block.
        pass_.reserve(kPassBuffer);
    } catch (const std::bad_alloc&) {
        SetMessage("DCM: Can't write!");
        return false;
    }
    // An existing file of that name is replaced only once the new archive
    // is complete; a failed save leaves nothing behind that could pass for one.
    COutputFile file;
    if (!file.Create(path)) {
        SetMessage("DCM: Can't create '%s'", path);
        AddSystemReason(file.Error());
        return false;
    }

    std::uint8_t cur[256];
    std::uint8_t prev[256] = {};
    int passNumber = 1;
    std::int32_t s = 1;
    while (s <= n) {
        // Provisional header; the type byte doubles as the "last block" of
        // an empty pass, and already has bit 7 set.
        pass_.assign({kSingleFile, 0, 0, 0});
        lastBlock_ = 0;
        std::int32_t first = 0;
        std::int32_t prevStored = 0;
        // The limit leaves room for the largest step: 24316 bytes plus a 2-byte sector number, a
        // type byte, 256 data bytes and the end marker make exactly 24576, which is kMaxPass.
        while (pass_.size() <= kPassFull && s <= n) {
            if (!ReadSector(cur, s)) return false;
            bool empty = true;
            for (int i = 0; i < size && empty; ++i) empty = cur[i] == 0;
            if (empty) {
                ++s;
                continue;
            }
            const bool firstOfPass = first == 0;
            if (firstOfPass) {
                first = s;
                prevStored = s;
            }
            // After a gap the sector number goes behind the previous block, whose bit 7 stays
            // clear: sector 5 after sector 2 adds 05 00. The first sector of a pass takes the
            // other branch, where setting the bit in the header byte 0xFA changes nothing.
            if (s > prevStored + 1) {
                pass_.push_back(static_cast<std::uint8_t>(s));
                pass_.push_back(static_cast<std::uint8_t>(s >> 8));
            } else {
                pass_[lastBlock_] |= kNextFollows;
            }
            AppendBlock(cur, prev, firstOfPass);
            std::memcpy(prev, cur, static_cast<std::size_t>(size));
            prevStored = s;
            ++s;
        }
        // Tells the reader that no sector number stands before the end marker.
        pass_[lastBlock_] |= kNextFollows;
        lastBlock_ = pass_.size();
        pass_.push_back(kEndOfPass);

        pass_[0] = kSingleFile;
        // s > n marks the last pass. Only the low five bits of the pass number fit, so it wraps
        // after 31. The last pass of a 256-byte disk, if it is the second, gets 0x80 + 0x20 + 2 =
        // 0xA2.
        pass_[1] = static_cast<std::uint8_t>((s > n ? kLastPass : 0) | density * 0x20 |
                                             (passNumber & 0x1F));
        // Stays 0 when only empty sectors were left. A blank disk still yields one such pass, so
        // the archive always has a pass marked as last.
        pass_[2] = static_cast<std::uint8_t>(first);
        pass_[3] = static_cast<std::uint8_t>(first >> 8);
        if (pass_.size() > kMaxPass) {
            SetMessage("DCM: Internal error! Pass too long!");
            return false;
        }
        if (!file.Write(pass_.data(), static_cast<long>(pass_.size()))) {
            SetMessage("DCM: Can't write!");
            AddSystemReason(file.Error());
            return false;
        }
        ++passNumber;
    }
    if (!file.Commit()) {
        SetMessage("DCM: Can't write!");
        AddSystemReason(file.Error());
        return false;
    }
    pass_.clear();
    pass_.shrink_to_fit();
    return true;
}
