// The in-memory disk model of the converter.
//
// CObj carries the last failure message and the loader's failure code;
// CDisk adds a geometry and the sector store; ADisk is the abstract image
// class through which the driver handles every format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

class Console;

/// Loader failure codes. 0 means the file was not of the tried format; any
/// of the others means it was recognised and is broken.
enum FailureCode : std::int32_t {
    kNotThisFormat = 0,
    kFailOpen = 0x1000,        ///< ATR, DCM and DI: the file cannot be opened
    kFailAtrFormat = 0x2000,   ///< ATR: format violated or wrong length, not repaired
    kFailDcmArchive = 0x3000,  ///< DCM: broken archive
    kFailHard4 = 0x4000,       ///< set by no format; Load sets it when memory runs out
    kFailXfdLength = 0x5000,   ///< XFD: length does not match, not repaired
    kFailDiData = 0x6000,      ///< DI: bad version, header or sector data
};

/// True for the failure codes that end the probing of a file.
bool IsHardFailure(std::int32_t code);

class CObj {
  public:
    static constexpr std::size_t kMaxMessage = 4095;

    CObj();

    const char* Message() const { return message_; }
    std::int32_t FailureCode() const { return failureCode_; }

    /// The errno (or hostfile code) of the system call behind the last
    /// message, 0 when the message has no system cause.
    std::int32_t SystemError() const { return systemError_; }

    /// Stores a printf-style message (cut at kMaxMessage characters); it has
    /// no system cause until AddSystemReason says so.
    void SetMessage(const char* format, ...) __attribute__((format(printf, 2, 3)));
    /// Puts the system's reason for the failure beside the message, as in
    /// "ATR: Can't write! (No space left on device)", and keeps `error` as
    /// SystemError(). An `error` of 0 adds nothing.
    void AddSystemReason(std::int32_t error);
    void SetFailureCode(std::int32_t code) { failureCode_ = code; }
    /// Takes over another object's message (for failures passed up unchanged).
    void TakeMessage(const CObj& other);

  private:
    char message_[kMaxMessage + 1];
    std::int32_t failureCode_ = 0;
    std::int32_t systemError_ = 0;
};

/// Geometry of a disk. Sector numbers are 1-based; sectors = sides * tracks *
/// sectorsPerTrack once a disk is formatted.
struct DiskGeometry {
    std::int32_t sides = 0;
    std::int32_t tracks = 0;
    std::int32_t sectorsPerTrack = 0;
    std::int32_t bytesPerSector = 0;  ///< 128 or 256
    std::int32_t sectors = 0;

    bool operator==(const DiskGeometry&) const = default;
};

/// One side; 40 x 18 for 720 sectors of 128 or 256 bytes, 40 x 26 for 1040
/// sectors, otherwise one track of N sectors.
DiskGeometry DefaultGeometry(std::int32_t sectors, std::int32_t bytesPerSector);

/// The classic disk size that holds N sectors: 720 or 1040 sectors of 128
/// bytes, 720 of 256 bytes; larger disks keep their default geometry.
DiskGeometry ClassicGeometry(std::int32_t sectors, std::int32_t bytesPerSector);

/// The message of every failure to get memory for a disk.
inline constexpr char kNoMemoryMessage[] = "DISK: Can't format - Not enough memory!";

class CDisk : public CObj {
  public:
    /// Largest store the model allocates; a bigger request fails as out of memory.
    static constexpr std::uint64_t kMaxStoreBytes = 1ull << 30;

    CDisk() = default;
    virtual ~CDisk() = default;
    CDisk(const CDisk&) = delete;
    CDisk& operator=(const CDisk&) = delete;

    /// Loads an image file (LoadFile of the format). Memory that runs out
    /// anywhere in the load fails it with the model's out-of-memory message
    /// and a hard failure code: the file is of this format as far as anyone
    /// can tell, and no other format could hold it either.
    bool Load(const char* path, bool repair, bool autoRepair);
    /// Saves the disk as an image file (SaveFile of the format). Memory that
    /// runs out fails the save with the model's out-of-memory message; no new
    /// file is left and an old one stays.
    bool Save(const char* path, bool overwrite);

    /// Makes the disk empty (all zero) with the geometry; the sector count
    /// is recomputed as sides * tracks * sectorsPerTrack.
    bool Format(const DiskGeometry& geometry);
    /// Formats with `geometry` (the source's when null) and copies the
    /// source's store from the first byte on.
    bool Copy(const CDisk& source, const DiskGeometry* geometry = nullptr);

    /// Copies bytesPerSector bytes of sector `sector` (1-based) into `buffer`.
    bool ReadSector(std::uint8_t* buffer, std::int32_t sector);
    /// Copies bytesPerSector bytes from `buffer` into sector `sector` (1-based).
    bool WriteSector(std::int32_t sector, const std::uint8_t* buffer);

    const DiskGeometry& Geometry() const { return geometry_; }
    std::int32_t SectorCount() const { return geometry_.sectors; }
    std::int32_t SectorSize() const { return geometry_.bytesPerSector; }
    std::uint64_t StoreSize() const { return storeSize_; }
    /// Direct view of the store (sector s at (s - 1) * SectorSize()).
    const std::uint8_t* Store() const { return store_.get(); }
    /// The same store, to change in place (a file-system editor working on
    /// the loaded image before it is saved).
    std::uint8_t* MutableStore() { return store_.get(); }

  protected:
    /// The format's loader and writer. Both may throw std::bad_alloc.
    virtual bool LoadFile(const char* path, bool repair, bool autoRepair) = 0;
    virtual bool SaveFile(const char* path, bool overwrite) = 0;

  private:
    /// Gives a store back the way Format obtained it.
    struct StoreRelease {
        std::size_t mapped;  ///< bytes mapped from the system; 0 when from calloc
        void operator()(std::uint8_t* store) const;
    };
    using Store_ = std::unique_ptr<std::uint8_t[], StoreRelease>;
    /// `bytes` zero bytes; null when memory runs out.
    static Store_ NewStore(std::size_t bytes);

    DiskGeometry geometry_;
    Store_ store_;
    std::uint64_t storeSize_ = 0;
};

/// The image class every format derives from.
class ADisk : public CDisk {
  public:
    ~ADisk() override = default;

    /// The console on which a loader asks its repair questions; the process
    /// console unless one is set. The image does not own it.
    void SetConsole(Console* console) { console_ = console; }
    Console& UserConsole() const;

    /// Takes over what of `source`'s own header this format keeps when the
    /// disk is written as a conversion of it; nothing unless the format says.
    virtual void KeepHeaderOf(const ADisk& source) { (void)source; }

  private:
    Console* console_ = nullptr;
};
