/*
 * Holds a disk image in memory as one flat run of equal-sized sectors and keeps the message and
 * failure code that explain what went wrong. Format is the one place that gets a store, and Copy
 * goes through it, so geometry, store and store size change together. Load and Save wrap the
 * virtual LoadFile and SaveFile of a format and turn an exhausted memory into an ordinary failure
 * with a message. A method that returns false leaves its reason in Message(), and after a failed
 * Load the failure code tells the caller whether to try another format.
 */
#include "disk.h"

#include <sys/mman.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include <string>

#include "console.h"
#include "hostfile/host_file.h"

bool IsHardFailure(std::int32_t code) {
    switch (code) {
        case kFailOpen:
        case kFailAtrFormat:
        case kFailDcmArchive:
        case kFailHard4:
        case kFailXfdLength:
        case kFailDiData:
            return true;
        default:
            return false;
    }
}

CObj::CObj() {
    message_[0] = '\0';
}

// Clears the system error as well, so a reason from an earlier failure cannot stick to this
// message. AddSystemReason must therefore come after this call.
void CObj::SetMessage(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(message_, sizeof message_, format, args);
    va_end(args);
    systemError_ = 0;
}

void CObj::AddSystemReason(std::int32_t error) {
    if (error == 0) return;
    const std::size_t used = std::strlen(message_);
    const std::string reason = hostfile::Status::failure(error, "").reason();
    // SetMessage ends the text within the buffer, so at least one byte is left here. A reason that
    // does not fit is cut, but the error number is still kept whole.
    std::snprintf(message_ + used, sizeof message_ - used, " (%s)", reason.c_str());
    systemError_ = error;
}

void CObj::TakeMessage(const CObj& other) {
    // Formatting a buffer into itself is undefined, so an object's own message is left alone. The
    // failure code is not taken over.
    if (&other == this) return;
    std::snprintf(message_, sizeof message_, "%s", other.message_);
    systemError_ = other.systemError_;
}

DiskGeometry DefaultGeometry(std::int32_t sectors, std::int32_t bytesPerSector) {
    DiskGeometry g{1, 1, sectors, bytesPerSector, sectors};
    // 40 * 18 = 720 and 40 * 26 = 1040, so Format computes the same sector count again from these
    // values. The initial one-track shape does so for other counts, for example 1 * 1 * 1440.
    if (sectors == 720 && (bytesPerSector == 128 || bytesPerSector == 256)) {
        g.tracks = 40;
        g.sectorsPerTrack = 18;
    } else if (sectors == 1040) {
        g.tracks = 40;
        g.sectorsPerTrack = 26;
    }
    return g;
}

DiskGeometry ClassicGeometry(std::int32_t sectors, std::int32_t bytesPerSector) {
    // The smaller size is tested first: 700 sectors become 720, while 800 sectors of 128 bytes go
    // on to the next test and become 1040. 800 sectors of 256 bytes match neither and keep their
    // count.
    if (sectors <= 720 && (bytesPerSector == 128 || bytesPerSector == 256))
        return DiskGeometry{1, 40, 18, bytesPerSector, 720};
    if (sectors <= 1040 && bytesPerSector == 128) return DiskGeometry{1, 40, 26, 128, 1040};
    return DefaultGeometry(sectors, bytesPerSector);
}

bool CDisk::Format(const DiskGeometry& geometry) {
    // The old store goes first, so two stores are never held at once, and a failure below leaves
    // an empty disk with no sectors. The argument must not refer to this disk's own geometry,
    // which is cleared before the argument is read.
    store_.reset();
    storeSize_ = 0;
    geometry_ = DiskGeometry{};

    // Computed in 64 bits: hostile headers can name absurd geometries.
    std::int64_t n =
        static_cast<std::int64_t>(geometry.sides) * geometry.tracks * geometry.sectorsPerTrack;
    std::int64_t bytes = n * geometry.bytesPerSector;
    if (geometry.sides < 0 || geometry.tracks < 0 || geometry.sectorsPerTrack < 0 ||
        geometry.bytesPerSector <= 0 || n > INT32_MAX ||
        static_cast<std::uint64_t>(bytes) > kMaxStoreBytes) {
        SetMessage("%s", kNoMemoryMessage);
        return false;
    }
    // A geometry of zero sectors succeeds without a store. ReadSector and WriteSector then refuse
    // every number, so the null pointer is not touched.
    if (bytes > 0) {
        store_ = NewStore(static_cast<std::size_t>(bytes));
        if (!store_) {
            SetMessage("%s", kNoMemoryMessage);
            return false;
        }
    }
    storeSize_ = static_cast<std::uint64_t>(bytes);
    geometry_ = geometry;
    geometry_.sectors = static_cast<std::int32_t>(n);
    return true;
}

namespace {

// Stores from this size on are mapped from the system as fresh zero pages,
// in huge pages where the system gives them: a 16 MB image then costs a
// handful of page faults instead of four thousand, and no pass that zeroes.
constexpr std::size_t kMappedStore = 4u << 20;
constexpr std::size_t kHugePage = 2u << 20;

}  // namespace

CDisk::Store_ CDisk::NewStore(std::size_t bytes) {
    if (bytes >= kMappedStore) {
        // Rounds up to whole huge pages: 5 MB becomes 6 MB. The rounded length travels in
        // StoreRelease because munmap needs it, while a length of 0 there means the store came
        // from calloc.
        const std::size_t mapped = (bytes + kHugePage - 1) / kHugePage * kHugePage;
        void* p =
            ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) return Store_(nullptr, StoreRelease{0});
        ::madvise(p, mapped, MADV_HUGEPAGE);  // only a hint: small pages serve as well
        return Store_(static_cast<std::uint8_t*>(p), StoreRelease{mapped});
    }
    return Store_(static_cast<std::uint8_t*>(std::calloc(bytes, 1)), StoreRelease{0});
}

void CDisk::StoreRelease::operator()(std::uint8_t* store) const {
    if (mapped != 0)
        ::munmap(store, mapped);
    else
        std::free(store);
}

bool CDisk::Load(const char* path, bool repair, bool autoRepair) {
    try {
        return LoadFile(path, repair, autoRepair);
    } catch (const std::bad_alloc&) {
        SetMessage("%s", kNoMemoryMessage);
        // A hard code that the loader has already set is kept. Otherwise one is set here, since a
        // code of 0 would send ProbeFormats on to the next format.
        if (!IsHardFailure(FailureCode())) SetFailureCode(kFailHard4);
        return false;
    }
}

bool CDisk::Save(const char* path, bool overwrite) {
    try {
        return SaveFile(path, overwrite);
    } catch (const std::bad_alloc&) {
        // The writer's output file was removed as the exception left it.
        SetMessage("%s", kNoMemoryMessage);
        return false;
    }
}

bool CDisk::Copy(const CDisk& source, const DiskGeometry* geometry) {
    if (!Format(geometry ? *geometry : source.Geometry())) return false;
    // Copies the shorter of the two lengths as plain bytes, without regard to sector borders.
    // Copying 720 sectors of 128 bytes (92160 bytes) to a disk of 1040 leaves the last 40960 bytes
    // zero from Format. The source must be another disk, because Format drops this one's store.
    std::uint64_t count = source.StoreSize() < storeSize_ ? source.StoreSize() : storeSize_;
    if (count > 0) std::memcpy(store_.get(), source.Store(), static_cast<std::size_t>(count));
    return true;
}

bool CDisk::ReadSector(std::uint8_t* buffer, std::int32_t sector) {
    if (sector < 1 || sector > geometry_.sectors) {
        SetMessage("DISK: Reading non-existent sector: %04X", static_cast<unsigned>(sector));
        return false;
    }
    std::size_t size = static_cast<std::size_t>(geometry_.bytesPerSector);
    // Sector 1 is at offset 0 and sector 4 of a 128-byte disk at 384. Each sector has a full slot
    // here, the boot sectors too, unlike the packed layout of an image file. The buffer must hold
    // SectorSize() bytes.
    std::memcpy(buffer, store_.get() + static_cast<std::size_t>(sector - 1) * size, size);
    return true;
}

bool CDisk::WriteSector(std::int32_t sector, const std::uint8_t* buffer) {
    if (sector < 1 || sector > geometry_.sectors) {
        SetMessage("DISK: Writing non-existent sector: %04X", static_cast<unsigned>(sector));
        return false;
    }
    std::size_t size = static_cast<std::size_t>(geometry_.bytesPerSector);
    std::memcpy(store_.get() + static_cast<std::size_t>(sector - 1) * size, buffer, size);
    return true;
}

Console& ADisk::UserConsole() const {
    return console_ ? *console_ : ProcessConsole();
}
