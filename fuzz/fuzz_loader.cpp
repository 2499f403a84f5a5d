// Fuzz target for one image loader, chosen by FUZZ_FORMAT_<NAME>. The input
// goes to a temporary file and is loaded with repair and auto-repair on,
// then with repair off. A loaded disk is saved in one of the five formats
// (picked by the input) and read back, so the writers meet hostile disks too; a writer whose
// file does not load back with the same sectors is a finding, and so is a
// failed load without a message.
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

class WorkDir {
public:
    WorkDir() {
        char pattern[] = "/tmp/imorph-fuzz-XXXXXX";
        if (!::mkdtemp(pattern)) std::abort();
        dir_ = pattern;
        input_ = dir_ + "/input";
        output_ = dir_ + "/output";
    }
    ~WorkDir() {
        ::unlink(input_.c_str());
        ::unlink(output_.c_str());
        ::rmdir(dir_.c_str());
    }
    const std::string& Input() const { return input_; }
    const std::string& Output() const { return output_; }

private:
    std::string dir_, input_, output_;
};

void Fail(const char* what, Kind kind, const char* message) {
    std::fprintf(stderr, "finding: %s (%s): %s\n", what, fuzzimage::Name(kind), message);
    std::abort();
}

bool StoresGeometry(Kind kind) { return kind == Kind::kScp || kind == Kind::kDcm || kind == Kind::kDi; }

// XFD keeps no geometry: its length must tell the sector size and count. A
// 128-byte disk of more than 1040 sectors, for one, reads back as a 256-byte
// disk, and the XFD reader may then refuse the file.
bool XfdCanHold(const CDisk& disk) {
    auto shape = container::xfdShape(container::packedBodyLength(
        static_cast<std::uint32_t>(disk.SectorCount()), static_cast<std::uint32_t>(disk.SectorSize())));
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
        ::unlink(path.c_str());
        return;
    }
    if (kind == Kind::kXfd && !XfdCanHold(disk)) return;
    auto back = fuzzimage::Make(kind);
    if (!back->Load(path.c_str(), false, false)) Fail("written image does not load", kind, back->Message());
    if (StoresGeometry(kind) && !(back->Geometry() == disk.Geometry()))
        Fail("written image has another geometry", kind, "");
    if (back->SectorCount() != disk.SectorCount() || back->SectorSize() != disk.SectorSize()) return;
    const int size = disk.SectorSize();
    std::uint8_t a[256], b[256];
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
    static WorkDir work;
    std::FILE* f = std::fopen(work.Input().c_str(), "wb");
    if (!f) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);

    for (bool repair : {true, false}) {
        auto disk = fuzzimage::Make(kLoader);
        if (!disk->Load(work.Input().c_str(), repair, repair)) {
            if (disk->Message()[0] == '\0') Fail("load failed without a message", kLoader, "");
            continue;
        }
        if (disk->StoreSize() > kMaxResave) continue;
        // One writer per input keeps the runs quick; which one follows from
        // the input, so the corpus reaches all of them.
        const Kind kind = fuzzimage::kAllKinds[(size + (size > 0 ? data[size - 1] : 0)) % 5];
        Resave(*disk, kind, work.Output());
        // The classic sizes make small disks acceptable to SCP and DCM.
        DiskGeometry classic = ClassicGeometry(disk->SectorCount(), disk->SectorSize());
        if (!(classic == disk->Geometry()) && (kind == Kind::kScp || kind == Kind::kDcm)) {
            auto padded = fuzzimage::Make(kind);
            if (padded->Copy(*disk, &classic)) Resave(*padded, kind, work.Output());
        }
    }
    return 0;
}
