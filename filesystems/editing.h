// Shared by the two editors (dos2_editor.cpp, sparta_editor.cpp); not part
// of the library's interface.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "filesystems/paths.h"
#include "filesystems/writer.h"

namespace atarifs {

/// The 8 + 3 bytes of a name, blank-filled.
using RawName = std::array<std::uint8_t, 11>;

/// `name` split at its first "." into 8 + 3 bytes, in capitals; false when
/// a part is too long or the name is empty.
bool rawNameOf(std::string_view name, RawName& raw);
/// Stored 8 + 3 name bytes as names compare: zero bytes as blanks (they
/// pad a name as blanks do, as the listing shows it), in capitals.
RawName foldedName(const std::uint8_t* stored);
/// Whether stored bytes name the same entry as `raw` (ASCII case ignored).
bool sameName(const std::uint8_t* stored, const RawName& raw);
/// "NAME.EXT" of stored bytes, blanks dropped.
std::string shownName(const std::uint8_t* stored);

/// The last of `parts` as a new entry's name; kBadName when it is none the
/// writers store.
Status newEntryName(const std::vector<std::string>& parts, RawName& raw);
/// The first `count` of `parts` joined with "/".
std::string joined(const std::vector<std::string>& parts, std::size_t count);
/// kInvalid when `to` lies inside the directory `from`.
Status intoItself(const std::vector<std::string>& from, const std::vector<std::string>& to);
Status locked(std::string_view path);
/// kExists: `path` names an entry already there.
Status taken(std::string_view path);
/// kNotFound: no directory `path` on the disk.
Status noSuchDirectory(std::string_view path);
/// kNotFound: no entry `path` on the disk.
Status noSuchFile(std::string_view path);
/// kNotADirectory: `path` names a file where a directory is wanted.
Status notADirectory(std::string_view path);
/// kIsADirectory: `path` names a directory where a file is wanted.
Status isADirectory(std::string_view path);
/// kNotEmpty: the directory `path` still holds entries.
Status notEmpty(std::string_view path);

Status failure(ErrorKind kind, std::string message);
Status noRoom(std::uint32_t needed, std::uint32_t available);
Status badName(std::string_view name);

/// An editor's access to its disk: every write goes through write(), which
/// keeps the sector's bytes from before the operation, so that an
/// operation that fails half-way puts them all back.
class JournaledEditor : public Editor {
  protected:
    explicit JournaledEditor(Disk& disk) : Editor(disk) {}

    /// Sector s's bytes. Outside the disk (which the checks before every
    /// change rule out) zeros, and the operation fails.
    std::span<const std::uint8_t> read(std::uint32_t s) const;
    /// Sector s to change. Outside the disk a scratch buffer that goes
    /// nowhere, and the operation is undone: no write leaves the disk.
    std::span<std::uint8_t> write(std::uint32_t s);

    /// Ends an operation: its changes stay.
    void commit() { journal_.clear(); }
    /// Puts back every sector changed since the last commit; false when
    /// there was none.
    bool rollback();

    /// Rolls back on leaving the scope unless committed.
    class Change {
      public:
        explicit Change(JournaledEditor& editor) : editor_(editor) { editor_.outside_ = false; }
        ~Change() {
            if (!done_ && editor_.rollback()) editor_.afterRollback();
        }
        Change(const Change&) = delete;
        Change& operator=(const Change&) = delete;
        /// Keeps the change, unless it reached outside the disk.
        Status commit() {
            if (editor_.outside_)
                return failure(ErrorKind::kDamaged,
                               "the disk's own structures lead outside it: nothing changed");
            done_ = true;
            editor_.commit();
            return {};
        }

      private:
        JournaledEditor& editor_;
        bool done_ = false;
    };

    /// Called after a rollback: the editor's own counts are to be read from
    /// the disk again.
    virtual void afterRollback() = 0;
    /// Called before sector s changes (a write, or a rollback putting it
    /// back): an editor that keeps what it parsed of s drops it here.
    virtual void changing(std::uint32_t /*s*/) {}

  private:
    /// Zeros in place of a sector outside the disk, and the operation fails.
    std::span<std::uint8_t> outsideTheDisk() const;

    std::unordered_map<std::uint32_t, std::vector<std::uint8_t>> journal_;
    mutable bool outside_ = false;  ///< a sector outside the disk was asked for
    mutable std::vector<std::uint8_t> scratch_;
};

std::unique_ptr<Editor> makeDos2Editor(Disk& disk, Kind kind);
std::unique_ptr<Editor> makeSpartaEditor(Disk& disk);

}  // namespace atarifs
