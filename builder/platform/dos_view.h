// The DOS view of a host directory: every listed item has an 8.3 name in
// capitals, either its own name (when that is a valid short name in
// capitals and unique in the directory in capitals) or an alias in the
// VFAT manner ("LONGNA~1.TXT"). Aliases are unique within a directory and
// depend only on the set of names in it, so the same directory always gives
// the same aliases.
//
// Hidden names (beginning with "."), broken links, sockets, FIFOs and
// devices are not part of the view; a symbolic link counts as what it
// points to, except that a link to its own directory or to an ancestor is
// left out (a walk of the tree would never end).
//
// The view of each directory is made once and kept: later listings,
// look-ups and opens reuse it until the directory changes on disk (its
// identity, modification or change time, or size differ) or this program
// creates a file there (forgetDosView). Sizes and times are taken afresh
// whenever details are asked for, as they change without the directory.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace platform {

struct DosEntry {
    std::string hostName;  ///< the name in the host directory
    std::string dosName;   ///< "NAME.EXT" or "NAME", in capitals
    bool directory = false;
    std::uint32_t size = 0;  ///< bytes; 0xFFFFFFFF for files of 4 GiB and more
    std::uint16_t date = 0;  ///< DOS packed date
    std::uint16_t time = 0;  ///< DOS packed time
};

/// The kept DOS view of one host directory: its entries in byte order of
/// the host names (names and kinds only; sizes and times are 0) and an
/// index by DOS name.
class DirectoryView {
  public:
    /// `hostNames`: every name in the directory, listed or not (the names
    /// of `entries` among them).
    explicit DirectoryView(std::vector<DosEntry> entries,
                           const std::vector<std::string>& hostNames = {});

    const std::vector<DosEntry>& entries() const { return entries_; }
    /// The entry whose DOS name is `name` (compared in capitals), or null.
    const DosEntry* find(std::string_view name) const;
    /// Whether a host name in the directory (listed or not) equals
    /// `hostName` in capitals: a new file of that name would sit beside it
    /// and take the DOS name of a listed one away.
    bool clashesInCapitals(std::string_view hostName) const;

  private:
    std::vector<DosEntry> entries_;
    std::unordered_map<std::string, std::size_t> byDosName_;
    std::unordered_set<std::string> capitals_;
};

/// The kept view of a host directory, made anew when the directory has
/// changed since; an empty view when it cannot be read.
std::shared_ptr<const DirectoryView> dosView(const std::string& hostDirectory);

/// Drops the kept view of a host directory (under whatever path it was
/// reached), so that the next use reads it again. Called after this program
/// creates a file there.
void forgetDosView(const std::string& hostDirectory);
/// forgetDosView for the directory that holds the host file `hostPath`
/// ("." for a name without a directory).
void forgetDosViewOfFile(const std::string& hostPath);

/// Fills in size, date and time of `entries` of `hostDirectory` from the
/// host; entries that can no longer be queried, or that are no longer of
/// their listed kind, are removed.
void fillDosDetails(const std::string& hostDirectory, std::vector<DosEntry>& entries);

/// The view of a host directory, in byte order of the host names; empty
/// when the directory cannot be read. Without `details` only names and
/// kinds are filled in (sizes and times stay 0), which spares a status
/// query for most items when only a name is to be resolved.
std::vector<DosEntry> readDosDirectory(const std::string& hostDirectory, bool details = true);

/// The entry whose DOS name is `name` (compared in capitals), or null.
const DosEntry* findDosName(const std::vector<DosEntry>& entries, std::string_view name);

/// The host name behind the DOS name `name` (compared in capitals) in a
/// host directory; nothing when no listed item has that DOS name. Cheaper
/// than reading the whole view for names without "~", which can only be a
/// host name in capitals.
std::optional<std::string> hostNameFor(const std::string& hostDirectory, std::string_view name);

/// Whether `name` is a valid 8.3 name as it stands (capitals, digits and
/// the DOS punctuation, 1 to 8 characters, optionally a dot and 1 to 3).
bool isShortName(std::string_view name);

/// The DOS names for a set of host names of one directory, in the same
/// order as given.
std::vector<std::string> assignShortNames(const std::vector<std::string>& hostNames);

/// Matches a DOS search mask ("*.*", "*.ATR", "GAME?.XEX") against a DOS
/// name the way DOS does: both split into an 8-character name and a
/// 3-character extension, "*" fills the rest of its part with "?", and "?"
/// matches any character or none. Case does not matter.
bool matchesDosMask(std::string_view mask, std::string_view dosName);

struct DosTimestamp {
    std::uint16_t date = 0;
    std::uint16_t time = 0;
};
/// A host time in local time, packed as DOS does: years before 1980 count as
/// 1980, years after 2107 as 2107.
DosTimestamp packDosTimestamp(std::time_t when);

/// Capitals of the ASCII letters, other bytes unchanged.
std::string toUpperAscii(std::string_view text);

}  // namespace platform
