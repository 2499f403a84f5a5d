// Changing the file system of a disk: a disk held in memory (Disk), an
// editor over its DOS 2 / DOS 2.5 / MYDOS or SpartaDOS file system
// (Editor), and the blank-disk formatter (formatDisk).
//
//     atarifs::Disk disk = atarifs::Disk::copyOf(source);    // any SectorSource
//     atarifs::Status status;
//     std::unique_ptr<atarifs::Editor> editor = atarifs::Editor::open(disk, status);
//     if (!editor) ...  // status.kind, status.message, status.problems ("run -c")
//     status = editor->addFile("GAMES/PAC.COM", bytes, {});
//     if (!status) ...  // nothing on the disk changed
//     for (std::uint32_t s = 1; s <= disk.sectorCount(); ++s) disk.sector(s) ...  // write back
//
// Paths are as the readers list them: "DIR/SUB/NAME.EXT", "/" between
// directories, the main directory "" (a leading or trailing "/" is
// ignored). Names compare without regard to the case of ASCII letters; a
// name that is stored is in capitals.
//
// Every operation works out everything it needs first (sectors, a
// directory entry, the name) and refuses before the disk changes: a
// refused operation leaves every sector as it was. An operation that has
// begun writing and meets a fault anyway puts every sector back.
//
// The editor keeps a reference to the disk: the disk must outlive it, and
// nothing else may change the disk while an editor is open on it.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "filesystems/sector_source.h"
#include "filesystems/volume.h"

namespace atarifs {

/// A whole disk in memory, changeable: N sectors of S bytes (128, 256 or
/// 512), numbered from 1; sectors 1 to 3 hold 128 bytes on every disk.
class Disk : public SectorSource {
  public:
    /// N zero sectors of S bytes. N from 1 to 65535; S one of 128, 256, 512.
    /// An empty disk (sectorCount() 0) for anything else.
    static Disk blank(std::uint32_t sectorCount, std::uint32_t sectorSize);
    /// A copy of every sector of `source`. Sectors the source lacks (a short
    /// image) become zero sectors and are counted in missingSectors(); an
    /// editor refuses to open such a disk.
    static Disk copyOf(const SectorSource& source);
    /// A disk over `store`, which the caller owns and keeps alive (and
    /// unmoved) as long as this Disk: N sectors of S bytes each at
    /// (s - 1) * S, sectors 1 to 3 in the first 128 bytes of their S, as the
    /// converter's format classes hold a loaded image. Changes go straight
    /// into `store`. A copy of such a disk owns its bytes. An empty disk when
    /// `store` is shorter than N * S or N, S are not as blank() takes them.
    static Disk over(std::span<std::uint8_t> store, std::uint32_t sectorCount,
                     std::uint32_t sectorSize);

    Disk() = default;
    Disk(const Disk& other);
    Disk& operator=(const Disk& other);
    Disk(Disk&& other) noexcept;
    Disk& operator=(Disk&& other) noexcept;
    ~Disk() override = default;

    std::uint32_t sectorCount() const override { return count_; }
    std::uint32_t sectorSize() const override { return size_; }
    /// Sector s's bytes (128 for s <= 3, S otherwise); empty when s is 0 or
    /// above sectorCount().
    std::span<const std::uint8_t> sector(std::uint32_t s) const override;
    /// The same bytes, to change; empty outside the disk.
    std::span<std::uint8_t> writableSector(std::uint32_t s);

    /// Sectors that copyOf() found missing from its source.
    std::uint32_t missingSectors() const { return missing_; }

    /// The disk as an ATR file: the 16-byte header and the packed body
    /// (sectors 1-3 of 128 bytes, then S bytes each).
    std::vector<std::uint8_t> atrBytes() const;
    /// The disk as an XFD file: the packed body alone.
    std::vector<std::uint8_t> xfdBytes() const;

  private:
    std::uint64_t offset(std::uint32_t s) const;

    std::uint32_t count_ = 0;
    std::uint32_t size_ = 0;
    std::uint32_t missing_ = 0;
    std::uint32_t bootSlot_ =
        128;  ///< bytes each of sectors 1-3 takes: as packed, or S over a store
    std::vector<std::uint8_t> bytes_;  ///< the sectors, when the disk owns them
    std::uint8_t* data_ = nullptr;     ///< bytes_.data(), or the store of over()
};

/// Why an operation was refused. The callers map each kind to their own
/// words or error numbers (unpak's messages, FUSE's errno).
enum class ErrorKind {
    kNone,           ///< success
    kNoRoom,         ///< not enough free sectors ("no room: N sectors needed, M free")
    kDirectoryFull,  ///< no free entry in the directory (DOS 2: 64 entries)
    kBadName,        ///< a name the DOS cannot hold
    kExists,         ///< the name is taken (and overwriting was not asked for)
    kNotFound,       ///< no such file or directory (or a directory on the way is missing)
    kNotADirectory,  ///< a component on the way, or the target, is a file
    kIsADirectory,   ///< a file operation named a directory
    kNotEmpty,       ///< the directory still holds entries
    kLocked,         ///< the file or directory is locked (read-only)
    kTooLarge,       ///< larger than the DOS can hold in one file
    kNotSupported,   ///< not on this DOS (directories on DOS 2, dates on DOS 2)
    kDamaged,        ///< the file system has problems: refused to write (see `problems`)
    kInvalid,        ///< a request that makes no sense (bad density letter, move into itself)
};

/// The outcome of an operation: kNone, or why it was refused.
struct Status {
    ErrorKind kind = ErrorKind::kNone;
    std::string message;  ///< one line, no final period; empty on success
    /// kNoRoom: sectors the operation needs and sectors free.
    std::uint32_t needed = 0;
    std::uint32_t available = 0;
    /// kDamaged: what the readers found (describe() gives each one's line).
    std::vector<Problem> problems;

    bool ok() const { return kind == ErrorKind::kNone; }
    explicit operator bool() const { return ok(); }
};

/// What an entry holds, as listed.
struct EntryInfo {
    std::string name;  ///< "NAME.EXT" (no blanks), "NAME" without extension
    bool directory = false;
    bool locked = false;
    std::uint64_t size = 0;     ///< bytes of a file; 0 for a directory
    std::uint32_t sectors = 0;  ///< sectors it takes (maps included on SpartaDOS)
    std::optional<Date> date;   ///< SpartaDOS only
};

struct AddOptions {
    /// SpartaDOS: the entry's date and time; none gives the present time.
    /// Ignored on DOS 2 and MYDOS, which keep no dates.
    std::optional<Date> date;
    /// Replace a file of the same name (not a directory, not a locked file).
    /// The replacement is whole or nothing: when the new bytes do not fit,
    /// the old file stays as it was.
    bool overwrite = false;
};

/// An editor over one disk's file system.
class Editor {
  public:
    /// Opens the file system of `disk` for changes. Null with `status` set
    /// when there is none the editor knows (kNotSupported), the disk has
    /// missing sectors or the readers find a problem in its allocation
    /// (kDamaged, those problems in `status.problems`): a damaged disk is
    /// never written into. A name no DOS writes is no damage: such a disk
    /// opens, and the name can be changed or its file deleted.
    static std::unique_ptr<Editor> open(Disk& disk, Status& status);
    /// open() with `volume` read from `disk` as it is now (readVolume()),
    /// so that a caller that read it already does not read it twice.
    static std::unique_ptr<Editor> open(Disk& disk, const Volume& volume, Status& status);

    virtual ~Editor() = default;

    /// kDos2, kDos25Medium, kMydos or kSparta, as readVolume() names it.
    virtual Kind kind() const = 0;
    /// Whether directories can be made (MYDOS, SpartaDOS).
    virtual bool hasDirectories() const = 0;
    /// Sectors free for files, as the file system counts them.
    virtual std::uint32_t freeSectors() const = 0;
    /// Sectors a file system of this disk offers in all (VTOC total, or the
    /// SpartaDOS disk's sector count).
    virtual std::uint32_t totalSectors() const = 0;
    /// Sectors a new file of `length` bytes takes (data sectors and, on
    /// SpartaDOS, its sector maps); the directory's own growth not counted.
    virtual std::uint32_t sectorsFor(std::uint64_t length) const = 0;
    /// Sectors the directory `directory` ("" for the main one) grows by to
    /// take `entries` new entries: 0 where directories keep their size
    /// (DOS 2, MYDOS), where it has room, and for a path that is none.
    virtual std::uint32_t growthFor(std::string_view directory, std::uint64_t entries) const {
        (void)directory;
        (void)entries;
        return 0;
    }

    /// The entries of directory `directory` ("" for the main one), in
    /// directory order.
    virtual Status list(std::string_view directory, std::vector<EntryInfo>& entries) const = 0;
    /// One entry; the main directory ("") is a directory without name.
    Status info(std::string_view path, EntryInfo& entry) const;
    /// A file's bytes.
    virtual Status readFile(std::string_view path, std::vector<std::uint8_t>& bytes) const = 0;

    /// Adds the file `path` (its directory must exist) holding `bytes`.
    virtual Status addFile(std::string_view path, std::span<const std::uint8_t> bytes,
                           const AddOptions& options) = 0;
    /// Deletes a file (not a directory; not a locked file).
    virtual Status deleteFile(std::string_view path) = 0;
    /// Removes an empty directory (MYDOS, SpartaDOS).
    virtual Status removeDirectory(std::string_view path) = 0;
    /// Gives a file or directory a new name in its directory: `newName` is
    /// one name ("NEW.COM"), no path.
    Status rename(std::string_view path, std::string_view newName);
    /// Moves a file or directory to `newPath` (another directory of the
    /// same disk, a new name or both). `overwrite` replaces a file at
    /// `newPath` (as a rename on a host file system does); a directory is
    /// never replaced, and never moved into itself.
    Status move(std::string_view path, std::string_view newPath, bool overwrite);
    /// Makes an empty directory (MYDOS, SpartaDOS; kNotSupported on DOS 2).
    virtual Status makeDirectory(std::string_view path, const std::optional<Date>& date) = 0;
    /// Sets or clears the locked (read-only) flag of a file or directory.
    virtual Status setLocked(std::string_view path, bool locked) = 0;
    /// Sets an entry's date (SpartaDOS; kNotSupported elsewhere).
    virtual Status setDate(std::string_view path, const Date& date) = 0;

    /// The readers' problems with the disk's allocation as it is now (names
    /// no DOS writes left out): empty as long as only the editor has
    /// changed it.
    std::vector<Problem> check() const;

    /// Removes the directory entry of the file `path` (not a directory, not
    /// a locked file) and frees none of its sectors, on a disk whose
    /// allocation may have problems: a damaged chain (one that crosses
    /// another file, loops or leaves the disk) may run through another
    /// file's sectors. The free map stays as it was, for fixAllocation() to
    /// rebuild from the files that remain. kNotSupported where the editors
    /// change no file system, kDamaged when sectors are missing.
    static Status forgetFile(Disk& disk, std::string_view path);

  protected:
    explicit Editor(Disk& disk) : disk_(disk) {}
    /// info() of an entry below the main directory (`parts` not empty).
    virtual Status entryInfo(const std::vector<std::string>& parts, EntryInfo& entry) const = 0;
    /// forgetFile() on this editor's disk (kNotSupported unless the editor
    /// gives it).
    virtual Status forgetEntry(std::string_view path);
    /// move() and rename() on paths split into capitals.
    virtual Status moveTo(const std::vector<std::string>& from, const std::vector<std::string>& to,
                          bool overwrite) = 0;
    Disk& disk_;
};

/// Whether `name` is a name the writers store: 1 to 8 characters, then
/// optionally "." and 1 to 3; capitals, digits and "_" (lower-case
/// letters count as capitals).
bool isAtariName(std::string_view name);

/// A SpartaDOS date from a host time, in local time; a time before 1980 or
/// after 2079 becomes the first (1980-01-01 00:00:00) or the last
/// (2079-12-31 23:59:59) moment two year digits can show, and `clamped`,
/// when given, says whether it did.
Date dateFromHostTime(std::time_t when, bool* clamped = nullptr);
/// The host time of a SpartaDOS date, read as local time (as the DOS keeps
/// it); none when the date names no time the host has.
std::optional<std::time_t> hostTimeFromDate(const Date& date);

/// DOS system files for a bootable blank disk, as the DOS folder holds
/// them (BOOTCODE, DOS.SYS, DUP.SYS).
struct BootFiles {
    std::vector<std::uint8_t> bootCode;  ///< up to 384 bytes; the rest of sectors 1-3 stay zero
    std::vector<std::uint8_t> dosSys;    ///< empty: no DOS.SYS
    std::vector<std::uint8_t> dupSys;    ///< DOS 2 / MYDOS only; empty: no DUP.SYS
};

struct FormatOptions {
    /// One of "SMDQ71H" as treepak names the densities; 0 to give the
    /// geometry below instead (SpartaDOS disks of 512-byte sectors).
    char density = 'S';
    std::uint32_t sectorCount = 0;  ///< with density 0: 1 to 65535
    std::uint32_t sectorSize = 0;   ///< with density 0: 128, 256 or 512
    /// One of "DMSXB" as treepak names them: D DOS 2.5 (DOS 2.0S layout on
    /// single and double density, enhanced with the second map at 1024 on
    /// medium), M MYDOS, S SpartaDOS 3.3a, X SpartaDOS X, B BeWe DOS.
    char format = 'D';
    /// SpartaDOS: the volume name, up to 8 characters (blank-filled).
    std::string volumeName;
    /// Bootable: the system files laid out as treepak lays them.
    std::optional<BootFiles> boot;
};

/// A blank disk formatted as the DOS's own FORMAT leaves it (a blank
/// DOS 2 disk of single or double density has 707 free sectors, DOS 2.5 on
/// medium density 1010), with the system files when asked. Empty Disk and
/// `status` set on a letter it does not know (kInvalid), a density the
/// format cannot use (kNotSupported) or system files that do not fit.
Disk formatDisk(const FormatOptions& options, Status& status);

}  // namespace atarifs
