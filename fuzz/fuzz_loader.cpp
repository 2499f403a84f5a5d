// Fuzz target for one image loader, chosen by FUZZ_FORMAT_<NAME>. The input
// goes to a file in memory and is loaded with repair and auto-repair on,
// then with repair off. A loaded disk is saved in one of the five formats
// (picked by the input) and read back, so the writers meet hostile disks too; a writer whose
// file does not load back with the same sectors is a finding, and so is a
// failed load without a message.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "container.h"
#include "fuzz_image.h"

using fuzzimage::Kind;

namespace {

#if defined(FUZZ_FORMAT_ATR)
constexpr Kind kLoader = Kind::kAtr;
#elif defined(FUZZ_FORMAT_XFD)
constexpr Kind kLoader = Kind::kXfd;
#elif defined(FUZZ_FORMAT_SCP)
constexpr Kind kLoader = Kind::kScp;
#elif defined(FUZZ_FORMAT_DCM)
constexpr Kind kLoader = Kind::kDcm;
#else
constexpr Kind kLoader = Kind::kDi;
#endif

// Disks larger than this are not written out again: saving them would only
// slow the run down. The largest classic disk (1040 x 256 bytes) fits.
constexpr std::uint64_t kMaxResave = 320u << 10;
// Writing a disk costs time by its size; disks up to this size (a
// single-density disk of 720 sectors) are written for every input.
constexpr std::uint64_t kAlwaysResave = 96u << 10;

// Inputs whose header claims a disk larger than this are left alone: the
// loaders would spend the run zeroing and padding megabytes (an ATR header
// may claim 256 MB), and that path is covered by the unit tests instead.
constexpr std::uint64_t kMaxClaimedDisk = 1u << 20;

bool ClaimsLargeDisk(const std::uint8_t* data, std::size_t size) {
    if (kLoader == Kind::kAtr && size >= container::kAtrHeaderSize) {
        container::AtrHeader header = container::decodeAtrHeader(data);
        return header.magic == container::kAtrMagic && header.bodyLength() > kMaxClaimedDisk;
    }
    if (kLoader == Kind::kScp && size >= 5) {
        // Tracks and sectors per track in bytes 3 and 4; sectors of up to 256 bytes.
        return std::uint64_t{data[3]} * data[4] * 256 > kMaxClaimedDisk;
    }
    return false;
}

// A file in memory (memfd) that the loaders and writers open by the path
// /proc/self/fd/N like any other: no disk is touched per input.
class MemoryFile {
  public:
    explicit MemoryFile(const char* name) : fd_(::memfd_create(name, MFD_CLOEXEC)) {
        if (fd_ < 0) std::abort();
        path_ = "/proc/self/fd/" + std::to_string(fd_);
    }
    ~MemoryFile() { ::close(fd_); }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    void Fill(const std::uint8_t* data, std::size_t size) {
        if (::ftruncate(fd_, 0) != 0) std::abort();
        std::size_t done = 0;
        while (done < size) {
            ssize_t n = ::pwrite(fd_, data + done, size - done, static_cast<off_t>(done));
            if (n <= 0) std::abort();
            done += static_cast<std::size_t>(n);
        }
    }
    const std::string& Path() const { return path_; }

  private:
    int fd_;
    std::string path_;
};

void Fail(const char* what, Kind kind, const char* message) {
    std::fprintf(stderr, "finding: %s (%s): %s\n", what, fuzzimage::Name(kind), message);
    std::abort();
}

bool StoresGeometry(Kind kind) {
    return kind == Kind::kScp || kind == Kind::kDcm || kind == Kind::kDi;
}

// XFD keeps no geometry: its length must tell the sector size and count. A
// 128-byte disk of more than 1040 sectors, for one, reads back as a 256-byte
// disk, and the XFD reader may then refuse the file.
bool XfdCanHold(const CDisk& disk) {
    auto shape = container::xfdShape(
        container::packedBodyLength(static_cast<std::uint32_t>(disk.SectorCount()),
                                    static_cast<std::uint32_t>(disk.SectorSize())));
    return shape.valid && shape.consistent &&
           shape.sectorSize == static_cast<std::uint32_t>(disk.SectorSize()) &&
           shape.sectorCount == static_cast<std::uint32_t>(disk.SectorCount());
}

// Saves `disk` as `kind` and, when the writer takes it, loads it back and
// compares every sector the format keeps.
void Resave(CDisk& disk, Kind kind, const std::string& path) {
    auto out = fuzzimage::Make(kind);
    if (!out->Copy(disk)) return;
    if (!out->Save(path.c_str(), true)) {
        if (out->Message()[0] == '\0') Fail("save failed without a message", kind, "");
        return;
    }
    if (kind == Kind::kXfd && !XfdCanHold(disk)) return;
    auto back = fuzzimage::Make(kind);
    if (!back->Load(path.c_str(), false, false))
        Fail("written image does not load", kind, back->Message());
    if (StoresGeometry(kind) && !(back->Geometry() == disk.Geometry()))
        Fail("written image has another geometry", kind, "");
    if (back->SectorCount() != disk.SectorCount() || back->SectorSize() != disk.SectorSize())
        return;
    const int size = disk.SectorSize();
    std::uint8_t a[512], b[512];  // ATR sectors may hold 512 bytes
    for (std::int32_t s = 1; s <= disk.SectorCount(); ++s) {
        disk.ReadSector(a, s);
        back->ReadSector(b, s);
        // Only DCM keeps the second half of the boot sectors.
        const int keep = (s <= 3 && kind != Kind::kDcm && size > 128) ? 128 : size;
        if (std::memcmp(a, b, static_cast<std::size_t>(keep)) != 0) {
            char where[64];
            std::snprintf(where, sizeof where, "sector %d", s);
            Fail("written image changed a sector", kind, where);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static MemoryFile input("fuzz-input");
    static MemoryFile output("fuzz-output");
    if (ClaimsLargeDisk(data, size)) return -1;
    input.Fill(data, size);

    // One writer per input keeps the runs quick; which one follows from the
    // input, so the corpus reaches all of them. Disks above kAlwaysResave are
    // written for one input in four only.
    const std::size_t pick = size + (size > 0 ? data[size - 1] : 0);
    const Kind kind = fuzzimage::kAllKinds[pick % 5];
    const bool resaveLarge = (pick / 5) % 4 == 0;

    bool resaved = false;
    for (bool repair : {true, false}) {
        // Only the ATR and XFD loaders read the repair flags; the others
        // would do the same work again.
        if (!repair && kLoader != Kind::kAtr && kLoader != Kind::kXfd) break;
        auto disk = fuzzimage::Make(kLoader);
        if (!disk->Load(input.Path().c_str(), repair, repair)) {
            if (disk->Message()[0] == '\0') Fail("load failed without a message", kLoader, "");
            continue;
        }
        // A loader that repaired something leaves its failure code set; a
        // file that needed no repair loads the same without repairs.
        const bool repaired = disk->FailureCode() != kNotThisFormat;
        const std::uint64_t bytes = disk->StoreSize();
        if (!resaved && bytes <= kMaxResave && (bytes <= kAlwaysResave || resaveLarge)) {
            resaved = true;
            Resave(*disk, kind, output.Path());
            // The classic sizes make small disks acceptable to SCP and DCM.
            DiskGeometry classic = ClassicGeometry(disk->SectorCount(), disk->SectorSize());
            if (!(classic == disk->Geometry()) && (kind == Kind::kScp || kind == Kind::kDcm) &&
                (static_cast<std::uint64_t>(classic.sectors) * classic.bytesPerSector <=
                     kAlwaysResave ||
                 resaveLarge)) {
                auto padded = fuzzimage::Make(kind);
                if (padded->Copy(*disk, &classic)) Resave(*padded, kind, output.Path());
            }
        }
        if (!repaired) break;
    }
    return 0;
}
