// Atari names for host files, by the rule treepak names them with: the
// host directory's DOS view (a name that is a valid 8.3 name in capitals and
// unique in capitals keeps it; any other gets an alias in the VFAT manner,
// "LONGNA~1.TXT", numbered in byte order of the host names), then the
// characters the builders never put into Atari names replaced by "_".
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace atarifs {

/// The Atari name ("NAME.EXT" or "NAME", in capitals) of each of the names
/// of one host directory, in the same order. Names of one directory never
/// share a DOS view name; after the replacement two may (A-B.TXT and
/// A_B.TXT both give A_B.TXT), as they do in treepak. Every name given
/// passes isAtariName() unless the host name holds '{' or '}', which the
/// DOS view keeps.
///
/// `storedNames` are the names the disk's directory holds already: an alias
/// meets none of them (the next free number is taken, "LONGNA_2.TXT" where
/// LONGNA_1.TXT is stored), so that only a host name that keeps its own
/// name can name a stored entry (a replacement, which the callers refuse
/// unless told otherwise).
std::vector<std::string> atariNamesForHost(const std::vector<std::string>& hostNames,
                                           const std::vector<std::string>& storedNames = {});

/// atariNamesForHost({hostName}, stored) for host names added to one
/// directory one at a time: `stored` holds the directory's stored names in
/// capitals, and `next`, kept by the caller between calls, the number each
/// alias stem's walk starts at, so that a thousand names of one stem take
/// no walk over the numbers the others took. When a name leaves
/// `stored`, aliasNumberFreed() keeps it good.
std::string atariNameForHost(std::string_view hostName,
                             const std::unordered_set<std::string>& stored,
                             std::unordered_map<std::string, unsigned>& next);

/// After `storedName` left the directory: the alias stems that may have
/// given it count from 1 again in `next` (atariNameForHost()), so that its
/// number is taken again, and stems it cannot be an alias of stay.
void aliasNumberFreed(std::string_view storedName,
                      std::unordered_map<std::string, unsigned>& next);

/// The DOS view names ("NAME.EXT" in capitals, or an alias "LONGNA~1.TXT")
/// of the names of one host directory, in the same order: the first step of
/// atariNamesForHost(), and the names treepak's browser shows.
std::vector<std::string> dosViewNames(const std::vector<std::string>& hostNames);

/// The host file name for an Atari name, the other way: '/', '\', control
/// characters and bytes above 0x7E become '_'; "", "." and ".." become "_",
/// "_." and "__" so nothing names the directory itself or its parent.
/// `lowerCase` gives lower-case letters.
std::string hostName(std::string_view atariName, bool lowerCase);

/// Whether `name` is a valid 8.3 name as it stands (capitals, digits and
/// the DOS punctuation, 1 to 8 characters, optionally a dot and 1 to 3).
bool isShortName(std::string_view name);

/// Whether `name` has the shape of an 8.3 name: 1 to 8 characters,
/// optionally a dot and 1 to 3, every one of them one that `character`
/// takes.
bool isEightThree(std::string_view name, bool (*character)(char));

}  // namespace atarifs
