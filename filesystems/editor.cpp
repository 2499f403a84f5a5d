/*
 * Carries what the editors for the separate DOSes share: names and paths, error results, host
 * dates, the undo journal and the choice of editor. A path is split into capital parts, and a part
 * becomes 11 stored bytes that are compared in folded form. Editor::open tests the disk before it
 * builds an editor, while forgetFile skips the test for allocation problems. Within an operation,
 * write() keeps a sector's old bytes before handing it out, and rollback() puts them back unless
 * the journal was cleared by a commit first.
 */
#include <algorithm>
#include <ctime>

#include "filesystems/dos3.h"
#include "filesystems/dos3_readers.h"
#include "filesystems/editing.h"
#include "filesystems/host_names.h"
#include "filesystems/readers.h"
#include "filesystems/sparta_layout.h"

namespace atarifs {

namespace {

/// The characters the writers put into names: capitals, digits and "_".
bool nameCharacter(char c) {
    // Raised before the ranges are tested, so small letters pass as well.
    c = capital(c);
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

/// The problems that keep a disk from being written into: all but names
/// no DOS writes.
std::vector<Problem> allocationProblems(const Volume& volume) {
    std::vector<Problem> problems;
    for (const Problem& p : volume.problems())
        if (p.allocation) problems.push_back(p);
    return problems;
}

}  // namespace

std::string capitals(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = capital(c);
    return out;
}

bool sameInCapitals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (capital(a[i]) != capital(b[i])) return false;
    return true;
}

// Empty parts are dropped, so leading, doubled and trailing slashes do not count: "/sub//a.txt"
// gives "SUB" and "A.TXT", while "" and "/" give no parts, which the callers take as the main
// directory.
std::vector<std::string> splitPath(std::string_view path) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    while (from <= path.size()) {
        std::size_t slash = path.find('/', from);
        // With no slash left the part runs to the end; from then becomes size + 1, which ends the
        // loop.
        if (slash == std::string_view::npos) slash = path.size();
        if (slash > from) parts.push_back(capitals(path.substr(from, slash - from)));
        from = slash + 1;
    }
    return parts;
}

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

/// The value of a hexadecimal digit in either case, -1 for none.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = capital(c);
    return c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

}  // namespace

// Fills raw from left to right and gives up at the ninth base or fourth extension byte, so raw may
// be half filled when the result is false. ".TXT" fails for want of a base. A second "." is an
// ordinary extension byte.
bool rawNameOf(std::string_view name, RawName& raw) {
    raw.fill(' ');
    // The first "." parts the name from the extension; "\xHH" stands for
    // the byte HH, so that a "." or "/" of a stored name is told apart.
    std::size_t base = 0, ext = 0;
    bool inExtension = false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        auto byte = static_cast<std::uint8_t>(capital(name[i]));
        // The length test comes first so that both digits can be read. The "x" is matched in
        // either case because splitPath has already turned "\x2e" into "\X2E". A backslash that
        // starts no full escape is stored as itself.
        if (name[i] == '\\' && i + 3 < name.size() && capital(name[i + 1]) == 'X' &&
            hexValue(name[i + 2]) >= 0 && hexValue(name[i + 3]) >= 0) {
            // "\x2E" gives 2 * 16 + 14 = 46, the byte of ".", which goes into the name without
            // starting the extension. The decoded byte is raised to a capital too, as foldedName
            // does with stored bytes.
            byte = static_cast<std::uint8_t>(
                capital(static_cast<char>(hexValue(name[i + 2]) * 16 + hexValue(name[i + 3]))));
            i += 3;
        } else if (name[i] == '.' && !inExtension) {
            inExtension = true;
            continue;
        }
        if (inExtension) {
            if (ext == 3) return false;
            raw[8 + ext++] = byte;
        } else {
            if (base == 8) return false;
            raw[base++] = byte;
        }
    }
    return base > 0;
}

// The way back from stored bytes to a path part that rawNameOf reads as the same entry. The base
// "A.B" with extension "TXT" becomes "A\x2eB.TXT", so the inner dot does not split the name.
std::string entryPathName(std::string_view stored) {
    // One part's bytes, trailing blanks and zeros dropped as the listing
    // drops them.
    auto part = [](std::string_view bytes) {
        std::string out;
        while (!bytes.empty() && (bytes.back() == ' ' || bytes.back() == '\0'))
            bytes.remove_suffix(1);
        for (const char c : bytes) {
            // These characters have a meaning in paths: "." splits the name, "/" splits the path
            // and "\" starts an escape. Left bare, they could lead to another entry or to none.
            if (c == '.' || c == '/' || c == '\\') {
                const auto byte = static_cast<unsigned char>(c);
                out += "\\x";
                out += kHexDigits[byte >> 4];
                out += kHexDigits[byte & 15];
            } else {
                // A zero byte compares as the blank it stands for.
                out += c == '\0' ? ' ' : c;
            }
        }
        return out;
    };
    std::string name = part(stored.substr(0, std::min<std::size_t>(stored.size(), 8)));
    // Without this an all-blank name would give an empty part, which splitPath drops and rawNameOf
    // refuses. The escape counts as one base byte, and the blank fill supplies the rest.
    if (name.empty()) name = "\\x20";  // a name of blanks: its first blank
    if (stored.size() > 8) {
        const std::string ext = part(stored.substr(8, 3));
        if (!ext.empty()) name += "." + ext;
    }
    return name;
}

RawName foldedName(const std::uint8_t* stored) {
    RawName folded;
    for (std::size_t i = 0; i < folded.size(); ++i)
        folded[i] =
            stored[i] == 0 ? ' ' : static_cast<std::uint8_t>(capital(static_cast<char>(stored[i])));
    return folded;
}

bool sameName(const std::uint8_t* stored, const RawName& raw) {
    return foldedName(stored) == raw;
}

std::string shownName(const std::uint8_t* stored) {
    return atariName(stored);
}

Status failure(ErrorKind kind, std::string message) {
    Status status;
    status.kind = kind;
    status.message = std::move(message);
    return status;
}

Status noRoom(std::uint32_t needed, std::uint32_t available) {
    Status status =
        failure(ErrorKind::kNoRoom, "no room: " + std::to_string(needed) + " sectors needed, " +
                                        std::to_string(available) + " free");
    // The numbers are stored beside the text, so that a caller need not read them out of the
    // message.
    status.needed = needed;
    status.available = available;
    return status;
}

Status badName(std::string_view name) {
    return failure(ErrorKind::kBadName,
                   "not a name the DOS can hold: \"" + std::string(name) + "\"");
}

bool isAtariName(std::string_view name) {
    return isEightThree(name, nameCharacter);
}

Date dateFromHostTime(std::time_t when, bool* clamped) {
    if (clamped) *clamped = false;
    std::tm local{};
    if (!::localtime_r(&when, &local)) return sparta::kFirstDate;
    // tm counts years from 1900 and months from 0. Its seconds can reach 60 in a leap second,
    // hence the limit of 59.
    const Date date{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                    local.tm_hour,        local.tm_min,     std::min(local.tm_sec, 59)};
    const Date shown = sparta::clampDate(date);
    // A changed year is what tells the caller that the date was moved into the range.
    if (clamped) *clamped = shown.year != date.year;
    return shown;
}

std::optional<std::time_t> hostTimeFromDate(const Date& date) {
    std::tm tm{};
    tm.tm_year = date.year - 1900;
    tm.tm_mon = date.month - 1;
    tm.tm_mday = date.day;
    tm.tm_hour = date.hour;
    tm.tm_min = date.minute;
    tm.tm_sec = date.second;
    tm.tm_isdst = -1;  // the DOS keeps local time, summer or winter
    const std::time_t when = std::mktime(&tm);
    if (when == static_cast<std::time_t>(-1)) return std::nullopt;
    return when;
}

std::span<std::uint8_t> JournaledEditor::outsideTheDisk() const {
    // The flag makes Change::commit refuse, and the Change then rolls back when it leaves its
    // scope. The buffer is zeroed on each call, so bytes written to it earlier are not read back
    // as a sector's contents.
    outside_ = true;
    scratch_.assign(std::max<std::uint32_t>(disk_.sectorSize(), 128), 0);
    return scratch_;
}

std::span<const std::uint8_t> JournaledEditor::read(std::uint32_t s) const {
    const std::span<const std::uint8_t> bytes = disk_.sector(s);
    return bytes.empty() ? outsideTheDisk() : bytes;
}

std::span<std::uint8_t> JournaledEditor::write(std::uint32_t s) {
    const std::span<std::uint8_t> bytes = disk_.writableSector(s);
    if (bytes.empty()) return outsideTheDisk();
    changing(s);
    // Only the first write to a sector since the last commit is kept. A later copy would hold
    // bytes already changed, and rollback would restore those. The copy has to be made before the
    // span goes to the caller.
    if (!journal_.count(s)) journal_.emplace(s, std::vector(bytes.begin(), bytes.end()));
    return bytes;
}

bool JournaledEditor::rollback() {
    // False tells ~Change that nothing was put back, so afterRollback is not called.
    if (journal_.empty()) return false;
    for (const auto& [s, bytes] : journal_) {
        // Told again for the way back, since anything an editor parsed from the changed bytes is
        // now out of date.
        changing(s);
        const std::span<std::uint8_t> to = disk_.writableSector(s);
        std::copy(bytes.begin(), bytes.end(), to.begin());
    }
    journal_.clear();
    return true;
}

std::unique_ptr<Editor> Editor::open(Disk& disk, Status& status) {
    // Such a disk is not parsed at all: the empty Volume is never looked at, as the other overload
    // returns on these same two conditions first.
    if (disk.sectorCount() == 0 || disk.missingSectors() != 0) return open(disk, Volume(), status);
    return open(disk, readVolume(disk), status);
}

std::unique_ptr<Editor> Editor::open(Disk& disk, const Volume& volume, Status& status) {
    status = {};
    if (disk.sectorCount() == 0) {
        status = failure(ErrorKind::kInvalid, "the disk has no sectors");
        return nullptr;
    }
    if (disk.missingSectors() != 0) {
        status =
            failure(ErrorKind::kDamaged,
                    "the image lacks " + std::to_string(disk.missingSectors()) + " of its sectors");
        return nullptr;
    }
    if (volume.kind() == Kind::kUnknown) {
        status =
            failure(ErrorKind::kNotSupported, "no DOS 2, MYDOS or SpartaDOS file system found");
        return nullptr;
    }
    // DOS 1 is asked for by name because it has a text of its own; the other kinds without an
    // editor share notSupportedText.
    if (volume.kind() == Kind::kDos1 || !readable(volume.kind())) {
        status = failure(ErrorKind::kNotSupported, volume.kind() == Kind::kDos1
                                                       ? std::string(kDos1ReadOnly)
                                                       : notSupportedText(volume.kind()));
        return nullptr;
    }
    std::vector<Problem> problems = allocationProblems(volume);
    if (!problems.empty()) {
        // The count goes into the message before the list is moved into the status.
        status = failure(ErrorKind::kDamaged, "the file system has problems (" +
                                                  std::to_string(problems.size()) +
                                                  "): not written into");
        status.problems = std::move(problems);
        return nullptr;
    }
    if (volume.kind() == Kind::kSparta) return makeSpartaEditor(disk);
    if (volume.kind() == Kind::kDos3) return makeDos3Editor(disk);
    // Every kind that gets past the tests above ends here, so a new readable kind with its own
    // editor needs a line before this one.
    return makeDos2Editor(disk, volume.kind());
}

Status Editor::forgetFile(Disk& disk, std::string_view path) {
    if (disk.sectorCount() == 0 || disk.missingSectors() != 0)
        return failure(ErrorKind::kDamaged, "the image lacks sectors");
    // The editors read their maps as they stand, damaged or not; only this
    // entry is written.
    const Kind kind = readVolume(disk).kind();
    // Built directly, because open() refuses a disk with allocation problems.
    std::unique_ptr<Editor> editor;
    if (kind == Kind::kSparta)
        editor = makeSpartaEditor(disk);
    else if (kind == Kind::kDos2 || kind == Kind::kDos25Medium || kind == Kind::kMydos)
        editor = makeDos2Editor(disk, kind);
    else if (kind == Kind::kDos3)
        editor = makeDos3Editor(disk);
    else if (kind == Kind::kUnknown)
        return failure(ErrorKind::kNotSupported, "no DOS 2, MYDOS or SpartaDOS file system found");
    else
        return failure(ErrorKind::kNotSupported, notSupportedText(kind));
    return editor->forgetEntry(path);
}

Status Editor::forgetEntry(std::string_view) {
    return failure(ErrorKind::kNotSupported,
                   kindName(kind()) + ": a damaged file is not removed on this DOS");
}

Status Editor::info(std::string_view path, EntryInfo& entry) const {
    const std::vector<std::string> parts = splitPath(path);
    if (!parts.empty()) return entryInfo(parts, entry);
    // A path without parts is the main directory, which has no entry to look up: only the
    // directory flag is set, the rest stays at its defaults.
    entry = {};
    entry.directory = true;
    return {};
}

Status Editor::rename(std::string_view path, std::string_view newName) {
    const std::vector<std::string> from = splitPath(path);
    if (from.empty()) return failure(ErrorKind::kInvalid, "the main directory has no name");
    const std::vector<std::string> name = splitPath(newName);
    // The slash is looked for in the raw text because splitPath would swallow it: "/B" would pass
    // as the single part "B". The count then refuses an empty name.
    if (newName.find('/') != std::string_view::npos || name.size() != 1) return badName(newName);
    std::vector<std::string> target = from;
    // Only the last part changes, so the entry stays in its directory: "SUB/A.TXT" renamed to
    // "b.txt" becomes a move to "SUB/B.TXT", without overwriting.
    target.back() = name.front();
    return moveTo(from, target, false);
}

Status Editor::move(std::string_view path, std::string_view newPath, bool overwrite) {
    return moveTo(splitPath(path), splitPath(newPath), overwrite);
}

Status newEntryName(const std::vector<std::string>& parts, RawName& raw) {
    // The order matters: back() may be called only once parts is known to hold something.
    if (parts.empty() || !isAtariName(parts.back()) || !rawNameOf(parts.back(), raw))
        return badName(parts.empty() ? std::string_view{} : parts.back());
    return {};
}

std::string joined(const std::vector<std::string>& parts, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count && i < parts.size(); ++i) {
        if (i) out += '/';
        out += parts[i];
    }
    return out;
}

Status locked(std::string_view path) {
    return failure(ErrorKind::kLocked, std::string(path) + ": locked");
}

Status taken(std::string_view path) {
    return failure(ErrorKind::kExists, std::string(path) + ": the name is taken");
}

Status noSuchDirectory(std::string_view path) {
    return failure(ErrorKind::kNotFound, std::string(path) + ": no such directory");
}

Status noSuchFile(std::string_view path) {
    return failure(ErrorKind::kNotFound, std::string(path) + ": no such file");
}

Status notADirectory(std::string_view path) {
    return failure(ErrorKind::kNotADirectory, std::string(path) + ": not a directory");
}

Status isADirectory(std::string_view path) {
    return failure(ErrorKind::kIsADirectory, std::string(path) + ": a directory");
}

Status notEmpty(std::string_view path) {
    return failure(ErrorKind::kNotEmpty, std::string(path) + ": directory not empty");
}

Status intoItself(const std::vector<std::string>& from, const std::vector<std::string>& to) {
    // Whole parts are compared, so "A" to "A/B" is refused while "A" to "AB/C" passes. An equal
    // path passes as well, since only a longer one can lie inside. The size test also keeps
    // std::equal within to.
    if (to.size() > from.size() && std::equal(from.begin(), from.end(), to.begin()))
        return failure(ErrorKind::kInvalid,
                       joined(from, from.size()) + ": cannot move into itself");
    return {};
}

std::vector<Problem> Editor::check() const {
    // Reads the volume afresh from the disk, so the answer reflects the sectors as they stand now,
    // and filters it as open() does.
    return allocationProblems(readVolume(disk_));
}

}  // namespace atarifs
