// The file-system writers on every layout and density: blank disks as the
// DOSes format them, every change checked clean by the readers with every
// file read back byte for byte, and each refusal leaving every sector as
// it was.
#include "filesystems/writer.h"

#include <gtest/gtest.h>

#include <map>

#include "filesystems/allocation_fix.h"
#include "filesystems/paths.h"
#include "filesystems/volume.h"
#include "fs_fixtures.h"
#include "host_time.h"

namespace {

using atarifs::Disk;
using atarifs::ErrorKind;
using atarifs::Kind;
using atarifs::Status;
using fsfix::allProblems;
using fsfix::Bytes;
using fsfix::pattern;

// One row of the layout table: the letters handed to the formatter and what the readers must then
// find. The kind does not follow from the format letter alone, since a MYDOS disk of 720 sectors
// reads back as kDos2.
struct Layout {
    char density;
    char format;
    Kind kind;
    std::uint32_t blankFree;  ///< free sectors of the blank disk
};

// Names each parameterized run. GoogleTest takes only letters, digits and underscores here and
// needs every name to be unique, so the digit densities are spelled out: density '7' with format
// 'M' gives "FormatM_Density720K".
std::string layoutName(const ::testing::TestParamInfo<Layout>& info) {
    const std::string density = info.param.density == '7'   ? "720K"
                                : info.param.density == '1' ? "1440K"
                                                            : std::string(1, info.param.density);
    return std::string("Format") + info.param.format + "_Density" + density;
}

// DOS 2.5 formats single and double density as DOS 2.0S (707 free: sector
// 359 free, 720 out of the map) and medium density with the second map
// (1010). MYDOS keeps DOS 2's VTOC on 720-sector disks and takes the
// sectors below 360 for its map on the bigger ones. SpartaDOS: everything
// behind the bitmap and the main directory's two sectors.
constexpr Layout kLayouts[] = {
    {'S', 'D', Kind::kDos2, 707},     {'M', 'D', Kind::kDos25Medium, 1010},
    {'D', 'D', Kind::kDos2, 707},     {'S', 'M', Kind::kDos2, 707},
    {'M', 'M', Kind::kMydos, 1010},   {'D', 'M', Kind::kDos2, 707},
    {'Q', 'M', Kind::kMydos, 1428},   {'7', 'M', Kind::kMydos, 2867},
    {'1', 'M', Kind::kMydos, 5746},   {'H', 'M', Kind::kMydos, 65491},
    {'S', 'S', Kind::kSparta, 714},   {'M', 'X', Kind::kSparta, 1033},
    {'D', 'B', Kind::kSparta, 714},   {'Q', 'S', Kind::kSparta, 1434},
    {'7', 'X', Kind::kSparta, 2873},  {'1', 'B', Kind::kSparta, 5752},
    {'H', 'S', Kind::kSparta, 65498},
};

// Formats a disk and records a failure if the formatter refuses. The failure is not fatal, because
// a function that returns a value cannot use ASSERT, so the caller goes on with whatever disk came
// back.
Disk blank(char density, char format) {
    atarifs::FormatOptions options;
    options.density = density;
    options.format = format;
    options.volumeName = "TESTDISK";
    Status status;
    Disk disk = atarifs::formatDisk(options, status);
    EXPECT_TRUE(status.ok()) << status.message;
    return disk;
}

// Opens an editor that works on the caller's disk itself, so the disk must outlive it and shows
// each change at once. Problems handed back with a successful open count as failures too. The
// result can be null, which is why callers assert it before use.
std::unique_ptr<atarifs::Editor> openEditor(Disk& disk) {
    Status status;
    auto editor = atarifs::Editor::open(disk, status);
    EXPECT_TRUE(editor) << status.message;
    for (const auto& p : status.problems) ADD_FAILURE() << atarifs::describe(p);
    return editor;
}

/// What the disk must hold: file paths with their bytes, directory paths.
struct Model {
    // Keyed by the full path from the main directory in the upper case the readers report, such as
    // "GAMES/DIG.COM", even where the test gave the editor a lower-case path.
    std::map<std::string, Bytes> files;
    // Filled only by tests that care about dates. A path without an entry here, or with an empty
    // date, is not checked.
    std::map<std::string, std::optional<atarifs::Date>> dates;
    // Each level is a member of its own: GAMES/ARCADE does not stand for GAMES, so both must be
    // listed.
    std::set<std::string> directories;
};

/// The readers find the disk clean, its free count equals the map, and it
/// holds the model's files byte for byte and nothing else.
void expectHolds(const Disk& disk, const Model& model, const atarifs::Editor& editor) {
    // The volume is parsed afresh from the sectors on each call, so it shows what was really
    // written and not what the editor remembers.
    const atarifs::Volume v = atarifs::readVolume(disk);
    EXPECT_TRUE(v.problems().empty()) << allProblems(v);
    // The stored free count against the bits set in the allocation map: an operation that updates
    // one without the other fails here.
    EXPECT_EQ(v.freeSectors(), v.freeBits());
    EXPECT_EQ(editor.freeSectors(), v.freeSectors());
    std::set<std::string> seenFiles, seenDirs;
    // Node 0 is the main directory, which has no path of its own in the model, so the walk starts
    // at 1.
    for (std::size_t i = 1; i < v.nodes().size(); ++i) {
        const std::string path = v.path(i);
        if (v.node(i).directory) {
            seenDirs.insert(path);
            continue;
        }
        seenFiles.insert(path);
        // The model is const and must not gain entries by being asked, so the path is looked up
        // with find and not with the index operator.
        const auto it = model.files.find(path);
        if (it == model.files.end()) {
            ADD_FAILURE() << path << ": on the disk, not in the model";
            continue;
        }
        const atarifs::FileData data = v.readFile(i);
        EXPECT_TRUE(data.complete) << path;
        EXPECT_EQ(data.bytes, it->second) << path;
        // The same file once more through the editor, which has to resolve the path itself, while
        // the volume above was read by node number.
        std::vector<std::uint8_t> read;
        EXPECT_TRUE(editor.readFile(path, read).ok()) << path;
        EXPECT_EQ(read, it->second) << path;
        const auto date = model.dates.find(path);
        if (date != model.dates.end() && date->second) {
            ASSERT_TRUE(v.node(i).date) << path;
            EXPECT_EQ(v.node(i).date->year, date->second->year) << path;
            EXPECT_EQ(v.node(i).date->month, date->second->month) << path;
            EXPECT_EQ(v.node(i).date->day, date->second->day) << path;
            EXPECT_EQ(v.node(i).date->hour, date->second->hour) << path;
            EXPECT_EQ(v.node(i).date->minute, date->second->minute) << path;
            EXPECT_EQ(v.node(i).date->second, date->second->second) << path;
        }
    }
    // The walk above can only report files that are too many. Comparing the sets of paths also
    // finds files of the model that the disk lacks.
    std::set<std::string> modelFiles;
    for (const auto& [path, bytes] : model.files) modelFiles.insert(path);
    EXPECT_EQ(seenFiles, modelFiles);
    EXPECT_EQ(seenDirs, model.directories);
}

// Copies the bytes of each sector, since sector() only gives a view that would change along with
// the disk. Element 0 is sector 1.
std::vector<Bytes> allSectors(const Disk& disk) {
    std::vector<Bytes> out;
    for (std::uint32_t s = 1; s <= disk.sectorCount(); ++s) {
        const auto bytes = disk.sector(s);
        out.emplace_back(bytes.begin(), bytes.end());
    }
    return out;
}

/// The sectors whose bytes differ from `before` (all of them when the
/// sector count differs).
std::vector<std::uint32_t> changedSectors(const std::vector<Bytes>& before, const Disk& disk) {
    // Tests take allSectors() before an operation and pass it here afterwards. Comparing the
    // result with kNone makes a failure print the sector numbers that were touched.
    const std::vector<Bytes> after = allSectors(disk);
    std::vector<std::uint32_t> changed;
    // The size tests stand before the comparison so that neither vector is read past its end; a
    // sector only one side has counts as changed. Index i is sector i + 1.
    for (std::size_t i = 0; i < std::max(before.size(), after.size()); ++i)
        if (i >= before.size() || i >= after.size() || before[i] != after[i])
            changed.push_back(static_cast<std::uint32_t>(i + 1));
    return changed;
}
// A typed empty list, so that EXPECT_EQ can compare it with changedSectors() and print both.
const std::vector<std::uint32_t> kNone;

/// Sectors the main directory has grown by since the disk was blank (a
/// SpartaDOS directory keeps the sectors it grew by).
std::uint32_t grownBy(const Disk& disk) {
    // The 2 is what a blank main directory occupies, its map and one data sector. Tests that empty
    // a disk subtract the result from the blank free count, because deleting the files does not
    // shrink the main directory again. The other kinds give 0, their directory having a fixed
    // size.
    const atarifs::Volume v = atarifs::readVolume(disk);
    return v.kind() == Kind::kSparta ? v.node(atarifs::Volume::kRoot).sectors - 2 : 0;
}

// Holds no state: each test formats its own disk from the row it is given, so the runs do not
// depend on each other.
class EveryLayout : public ::testing::TestWithParam<Layout> {};

// Checks the table's figure from three sides: the count stored on the disk, the bits of the map,
// and the editor's own count. The later tests measure from that figure.
TEST_P(EveryLayout, BlankDiskIsCleanWithTheFormatsFreeCount) {
    const Layout& l = GetParam();
    Disk disk = blank(l.density, l.format);
    const atarifs::Volume v = atarifs::readVolume(disk);
    EXPECT_EQ(v.kind(), l.kind);
    EXPECT_TRUE(v.problems().empty()) << allProblems(v);
    EXPECT_EQ(v.freeSectors(), l.blankFree);
    EXPECT_EQ(v.freeBits(), l.blankFree);
    // The main directory is a node too, so one node means no entries.
    EXPECT_EQ(v.nodes().size(), 1u);
    auto editor = openEditor(disk);
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->freeSectors(), l.blankFree);
    EXPECT_EQ(editor->kind(), l.kind);
}

// Takes one disk and one editor through the life of its files. The model is changed only after an
// operation succeeded, and expectHolds() then compares it with the sectors, so a fault shows up at
// the step that caused it.
TEST_P(EveryLayout, AddReadDeleteRenameLockEachCheckClean) {
    const Layout& l = GetParam();
    Disk disk = blank(l.density, l.format);
    auto editor = openEditor(disk);
    ASSERT_TRUE(editor);
    Model model;
    const std::uint32_t s = disk.sectorSize();
    // Sizes around the sector's data bytes (S - 3 for DOS 2, S for SpartaDOS)
    // and a file of several sector maps.
    const std::size_t sizes[] = {0, 1, s - 3, s - 2, s, s + 1, 70 * s + 5};
    // A new seed for each file gives it bytes of its own, so sectors swapped between two files
    // would not go unnoticed.
    unsigned seed = 1;
    // The count expected after each add, worked out from sectorsFor() and not read back from the
    // editor.
    std::uint32_t free = editor->freeSectors();
    // With 128-byte sectors the sizes are 0, 1, 125, 126, 128, 129 and 8965. On DOS 2, 125 bytes
    // fill one sector and 126 need a second. On SpartaDOS the step lies between 128 and 129, and
    // 8965 bytes take 71 data sectors, more than the 62 one map can point to.
    for (std::size_t size : sizes) {
        const std::string path = "F" + std::to_string(size) + ".DAT";
        const Bytes bytes = pattern(size, seed++);
        const Status st = editor->addFile(path, bytes, {});
        ASSERT_TRUE(st.ok()) << path << ": " << st.message;
        model.files[path] = bytes;
        free -= editor->sectorsFor(size);
        // A SpartaDOS add may also enlarge the directory, which sectorsFor() does not count. With
        // 128-byte sectors the header and four entries take 5 * 23 = 115 bytes, and the fifth file
        // makes it 138, so the directory needs another sector.
        if (l.kind != Kind::kSparta) {
            EXPECT_EQ(editor->freeSectors(), free) << path;
        }
    }
    expectHolds(disk, model, *editor);

    ASSERT_TRUE(editor->deleteFile("F1.DAT").ok());
    model.files.erase("F1.DAT");
    expectHolds(disk, model, *editor);

    // The lower-case path must find F0.DAT. The file is empty, so this also shows that an entry
    // without data can be renamed.
    ASSERT_TRUE(editor->rename("f0.dat", "EMPTY").ok());
    // The copy has to be made before the old key is erased. Inserting into a std::map leaves
    // references to other elements valid, so both can be used in one statement.
    model.files["EMPTY"] = model.files["F0.DAT"];
    model.files.erase("F0.DAT");
    expectHolds(disk, model, *editor);

    // A new file takes the freed place and sectors.
    const Bytes again = pattern(3 * s, 99);
    // 3 * s bytes need more sectors than the one-byte file gave back, so the chain must continue
    // in sectors that were never used.
    ASSERT_TRUE(editor->addFile("AGAIN.BIN", again, {}).ok());
    model.files["AGAIN.BIN"] = again;
    expectHolds(disk, model, *editor);

    ASSERT_TRUE(editor->setLocked("AGAIN.BIN", true).ok());
    // Taken after the locking, because setting the lock writes to the disk. What follows must then
    // change nothing.
    const auto unlocked = allSectors(disk);
    EXPECT_EQ(editor->deleteFile("AGAIN.BIN").kind, ErrorKind::kLocked);
    EXPECT_EQ(editor->rename("AGAIN.BIN", "OTHER").kind, ErrorKind::kLocked);
    // Overwriting is switched on here, so the refusal can only come from the lock and not from the
    // name being in use.
    EXPECT_EQ(editor->addFile("AGAIN.BIN", Bytes{1}, {{}, true}).kind, ErrorKind::kLocked);
    EXPECT_EQ(changedSectors(unlocked, disk), kNone);
    atarifs::EntryInfo info;
    // A lock stops changes but not questions: the entry is still described, with its full size.
    ASSERT_TRUE(editor->info("AGAIN.BIN", info).ok());
    EXPECT_TRUE(info.locked);
    EXPECT_EQ(info.size, again.size());
    ASSERT_TRUE(editor->setLocked("AGAIN.BIN", false).ok());
    expectHolds(disk, model, *editor);

    // Replacing: the new bytes under the old name, the old sectors freed.
    const Bytes replaced = pattern(10 * s, 7);
    // Without the overwrite option an existing name is refused, even though there is room for the
    // new bytes.
    EXPECT_EQ(editor->addFile("AGAIN.BIN", replaced, {}).kind, ErrorKind::kExists);
    atarifs::AddOptions overwrite;
    overwrite.overwrite = true;
    ASSERT_TRUE(editor->addFile("AGAIN.BIN", replaced, overwrite).ok());
    model.files["AGAIN.BIN"] = replaced;
    expectHolds(disk, model, *editor);

    std::vector<atarifs::EntryInfo> entries;
    ASSERT_TRUE(editor->list("", entries).ok());
    // The places of deleted entries must not be listed, so the number equals the files in the
    // model.
    EXPECT_EQ(entries.size(), model.files.size());

    // Walks a copy of the map, because the body erases from the model, and erasing the current
    // element would invalidate the iterator.
    for (const auto& [path, bytes] : std::map(model.files)) {
        ASSERT_TRUE(editor->deleteFile(path).ok()) << path;
        model.files.erase(path);
    }
    expectHolds(disk, model, *editor);
    // Every data sector and map must have come back, so only what the main directory grew by may
    // be missing from the blank count.
    EXPECT_EQ(editor->freeSectors(), l.blankFree - grownBy(disk));
}

// Builds a small tree, tries the refusals that go with directories, then moves, renames and
// removes its parts. The model's paths are rewritten by hand after each step, since a moved or
// renamed directory changes the path of everything below it.
TEST_P(EveryLayout, DirectoriesWhereTheDosHasThem) {
    const Layout& l = GetParam();
    Disk disk = blank(l.density, l.format);
    auto editor = openEditor(disk);
    ASSERT_TRUE(editor);
    // A format without subdirectories must say so and leave the disk alone. The test ends there,
    // because the rest needs them.
    if (!editor->hasDirectories()) {
        const auto before = allSectors(disk);
        EXPECT_EQ(editor->makeDirectory("GAMES", {}).kind, ErrorKind::kNotSupported);
        EXPECT_EQ(changedSectors(before, disk), kNone);
        return;
    }
    Model model;
    ASSERT_TRUE(editor->makeDirectory("GAMES", {}).ok());
    ASSERT_TRUE(editor->makeDirectory("GAMES/ARCADE", {}).ok());
    ASSERT_TRUE(editor->makeDirectory("TOOLS", {}).ok());
    model.directories = {"GAMES", "GAMES/ARCADE", "TOOLS"};
    expectHolds(disk, model, *editor);

    const Bytes pac = pattern(5000, 3), dig = pattern(100, 4);
    ASSERT_TRUE(editor->addFile("GAMES/ARCADE/PAC.COM", pac, {}).ok());
    ASSERT_TRUE(editor->addFile("games/dig.com", dig, {}).ok());
    model.files = {{"GAMES/ARCADE/PAC.COM", pac}, {"GAMES/DIG.COM", dig}};
    expectHolds(disk, model, *editor);

    // Each refusal has its own kind: a parent that is missing, a file used as a directory, a name
    // in use, a directory that still holds something, and a directory given to deleteFile(). The
    // next expectHolds() shows that none of them changed the tree.
    EXPECT_EQ(editor->addFile("NOPE/X.COM", dig, {}).kind, ErrorKind::kNotFound);
    EXPECT_EQ(editor->addFile("GAMES/DIG.COM/X", dig, {}).kind, ErrorKind::kNotADirectory);
    EXPECT_EQ(editor->makeDirectory("GAMES", {}).kind, ErrorKind::kExists);
    EXPECT_EQ(editor->removeDirectory("GAMES").kind, ErrorKind::kNotEmpty);
    EXPECT_EQ(editor->deleteFile("GAMES").kind, ErrorKind::kIsADirectory);
    // GAMES/ARCADE lies inside GAMES, so this move would hang the directory below itself and cut
    // the whole branch off from the main directory.
    EXPECT_EQ(editor->move("GAMES", "GAMES/ARCADE/GAMES", false).kind, ErrorKind::kInvalid);

    // A file to another directory, then a directory with what it holds.
    ASSERT_TRUE(editor->move("GAMES/DIG.COM", "TOOLS/DIGGER.COM", false).ok());
    model.files.erase("GAMES/DIG.COM");
    model.files["TOOLS/DIGGER.COM"] = dig;
    expectHolds(disk, model, *editor);
    // Only the directory is named, yet PAC.COM has to follow it and be found under the new path
    // with the same bytes.
    ASSERT_TRUE(editor->move("GAMES/ARCADE", "TOOLS/ARCADE", false).ok());
    model.files.erase("GAMES/ARCADE/PAC.COM");
    model.files["TOOLS/ARCADE/PAC.COM"] = pac;
    model.directories = {"GAMES", "TOOLS/ARCADE", "TOOLS"};
    expectHolds(disk, model, *editor);
    ASSERT_TRUE(editor->rename("TOOLS", "UTIL").ok());
    model.files = {{"UTIL/ARCADE/PAC.COM", pac}, {"UTIL/DIGGER.COM", dig}};
    model.directories = {"GAMES", "UTIL/ARCADE", "UTIL"};
    expectHolds(disk, model, *editor);

    // Moving over a file replaces it; a directory is never replaced.
    ASSERT_TRUE(editor->addFile("GAMES/OLD.COM", pac, {}).ok());
    // The last argument of move() allows an existing file to be replaced. Without it the target is
    // kept and the source stays where it is.
    EXPECT_EQ(editor->move("UTIL/DIGGER.COM", "GAMES/OLD.COM", false).kind, ErrorKind::kExists);
    ASSERT_TRUE(editor->move("UTIL/DIGGER.COM", "GAMES/OLD.COM", true).ok());
    model.files = {{"UTIL/ARCADE/PAC.COM", pac}, {"GAMES/OLD.COM", dig}};
    expectHolds(disk, model, *editor);

    // GAMES has lost its subdirectory but now holds OLD.COM, so a single file must be enough to
    // keep it from being removed.
    ASSERT_TRUE(editor->removeDirectory("GAMES").kind == ErrorKind::kNotEmpty);
    ASSERT_TRUE(editor->deleteFile("GAMES/OLD.COM").ok());
    ASSERT_TRUE(editor->removeDirectory("GAMES").ok());
    // From the bottom up: a directory can go only when it is empty, so the file comes first, then
    // ARCADE, then UTIL.
    ASSERT_TRUE(editor->deleteFile("UTIL/ARCADE/PAC.COM").ok());
    ASSERT_TRUE(editor->removeDirectory("UTIL/ARCADE").ok());
    ASSERT_TRUE(editor->removeDirectory("UTIL").ok());
    expectHolds(disk, Model{}, *editor);
    // A removed subdirectory gives back all its sectors, so only growth of the main directory is
    // subtracted.
    EXPECT_EQ(editor->freeSectors(), l.blankFree - grownBy(disk));
}

// Fills the disk to within a few sectors and then asks for more. The need has to be worked out
// before the first write, since an add that ran out of sectors halfway would show up in
// changedSectors().
TEST_P(EveryLayout, FullDiskIsRefusedBeforeAnySectorChanges) {
    const Layout& l = GetParam();
    Disk disk = blank(l.density, l.format);
    auto editor = openEditor(disk);
    ASSERT_TRUE(editor);
    // One file that leaves exactly `spare` sectors.
    const std::uint32_t spare = 3;
    // Grows by whole data sectors until one more would eat into the spare. With 707 free on DOS 2
    // it stops at 704 sectors, 704 * 125 = 88000 bytes, and 3 are left.
    std::uint64_t length = 0;
    // The data bytes of one sector: DOS 2 and MYDOS keep the last three for the link and the byte
    // count, while SpartaDOS keeps its links in separate maps and fills the whole sector.
    const std::uint32_t step = disk.sectorSize() - (l.kind == Kind::kSparta ? 0 : 3);
    while (editor->sectorsFor(length + step) + spare <= editor->freeSectors()) length += step;
    // SpartaDOS files end at 16 MB: the biggest disk takes two.
    const std::uint64_t most = l.kind == Kind::kSparta ? 0xFFFFFF : length;
    Model model;
    const Bytes big = pattern(std::min(length, most), 5);
    ASSERT_TRUE(editor->addFile("BIG.DAT", big, {}).ok());
    model.files["BIG.DAT"] = big;
    if (most < length) {
        const Bytes rest = pattern(length - most, 6);
        ASSERT_TRUE(editor->addFile("REST.DAT", rest, {}).ok());
        model.files["REST.DAT"] = rest;
    }
    const std::uint32_t free = editor->freeSectors();
    // On SpartaDOS a step that opens a new map costs two sectors at once, so the loop can stop
    // with more than the spare left. The limit allows for that and still makes sure the disk is
    // nearly full.
    ASSERT_LE(free, spare + 2);

    const auto before = allSectors(disk);
    // Full data sectors, one more than are free, so it cannot fit even before any map is counted.
    // With 3 free on DOS 2 that is 4 * 125 = 500 bytes, and the message reads "no room: 4 sectors
    // needed, 3 free".
    const Bytes tooBig = pattern(std::uint64_t{step} * (free + 1), 8);
    const Status st = editor->addFile("MORE.DAT", tooBig, {});
    EXPECT_EQ(st.kind, ErrorKind::kNoRoom);
    EXPECT_EQ(st.message, "no room: " + std::to_string(editor->sectorsFor(tooBig.size())) +
                              " sectors needed, " + std::to_string(free) + " free");
    // A replacement that does not fit keeps the old file.
    atarifs::AddOptions overwrite;
    overwrite.overwrite = true;
    // Needs more extra data sectors than are free, so it would not fit even if the old file's
    // sectors were given back first.
    const Bytes bigger = pattern(big.size() + std::uint64_t{step} * (free + 4), 9);
    if (bigger.size() <= most) {
        EXPECT_EQ(editor->addFile("BIG.DAT", bigger, overwrite).kind, ErrorKind::kNoRoom);
    }
    EXPECT_EQ(changedSectors(before, disk), kNone);
    expectHolds(disk, model, *editor);
}

// Runs every TEST_P of EveryLayout once for each row of kLayouts, under the name layoutName()
// gives it.
INSTANTIATE_TEST_SUITE_P(Writers, EveryLayout, ::testing::ValuesIn(kLayouts), layoutName);

// The directory has 8 sectors of 8 entries, 64 in all.
TEST(Dos2Writer, SixtyFifthEntryIsRefusedAndADeletedPlaceIsTakenAgain) {
    Disk disk = blank('S', 'D');
    auto editor = openEditor(disk);
    ASSERT_TRUE(editor);
    Model model;
    for (int i = 0; i < 64; ++i) {
        const std::string name = "FILE" + std::to_string(i);
        // File i has i bytes, so each fits into one sector and FILE0 is empty. The 64 files take
        // 64 of 707 sectors, so the next add can only fail for want of an entry.
        const Bytes bytes = pattern(static_cast<std::size_t>(i), static_cast<unsigned>(i));
        ASSERT_TRUE(editor->addFile(name, bytes, {}).ok()) << name;
        model.files[name] = bytes;
    }
    const auto before = allSectors(disk);
    const Status st = editor->addFile("ONEMORE", Bytes{1, 2, 3}, {});
    EXPECT_EQ(st.kind, ErrorKind::kDirectoryFull);
    EXPECT_EQ(changedSectors(before, disk), kNone);
    expectHolds(disk, model, *editor);

    // The links of each file carry its entry's number.
    ASSERT_TRUE(editor->deleteFile("FILE10").ok());
    model.files.erase("FILE10");
    const Bytes bytes = pattern(400, 1);
    ASSERT_TRUE(editor->addFile("NEW", bytes, {}).ok());
    model.files["NEW"] = bytes;
    expectHolds(disk, model, *editor);
    const atarifs::Volume v = atarifs::readVolume(disk);
    for (std::size_t i : v.node(atarifs::Volume::kRoot).children) {
        if (v.node(i).name != "NEW") continue;
        // 400 bytes make a chain of four sectors, and each of them has to name the entry, not just
        // the first.
        for (std::uint32_t s : v.dataSectors(i)) {
            // Byte 125 holds the entry number in its upper six bits and the top two bits of the
            // next sector's number below them. Entry 10 with a link below sector 256 gives 10 << 2
            // = 0x28, and shifting right by two gives 10 back.
            EXPECT_EQ(disk.sector(s)[125] >> 2, 10) << s;
        }
    }
}

TEST(Dos2Writer, BlankDos2DisksHaveTheFormatsVtoc) {
    for (char density : {'S', 'D'}) {
        Disk disk = blank(density, 'D');
        // The map starts at byte 10 with one bit for each sector, the highest bit first, and a set
        // bit means free. Sector 359 is byte 10 + 359 / 8 = 54, bit 0x80 >> 7 = 0x01.
        const auto vtoc = disk.sector(360);
        EXPECT_EQ(vtoc[0], 2);
        // Bytes 1-2 hold the sectors the format offers and bytes 3-4 those free now, equal on a
        // blank disk. Of sectors 0-719, 0-3 and 360-368 are in use: 720 - 4 - 9 = 707.
        EXPECT_EQ(bytes::getLe16(&vtoc[1]), 707);
        EXPECT_EQ(bytes::getLe16(&vtoc[3]), 707);
        EXPECT_EQ(vtoc[10], 0x0F);   // sectors 0-3 in use
        EXPECT_EQ(vtoc[54], 0xFF);   // 352-359 free, 359 among them
        EXPECT_EQ(vtoc[55], 0x00);   // 360-367: VTOC and directory
        EXPECT_EQ(vtoc[56], 0x7F);   // 368 in use, 369-375 free
        EXPECT_EQ(vtoc[99], 0xFF);   // 712-719 free
        EXPECT_EQ(vtoc[100], 0x00);  // no sector 720 for DOS 2
        for (std::uint32_t s = 361; s <= 368; ++s)
            for (std::uint8_t b : disk.sector(s)) EXPECT_EQ(b, 0) << s;
    }
    Disk medium = blank('M', 'D');
    const auto vtoc = medium.sector(360);
    const auto second = medium.sector(1024);
    // The total covers both maps, 707 + 303 = 1010, while the free count beside it covers only the
    // sectors up to 719. The rest are counted in the second map's sector.
    EXPECT_EQ(bytes::getLe16(&vtoc[1]), 1010);
    EXPECT_EQ(bytes::getLe16(&vtoc[3]), 707);
    // The second map starts at sector 48, and its 122 bytes reach 48 + 976 - 1 = 1023. The count
    // of free sectors above 719 follows right behind it: 721 to 1023 are 303.
    EXPECT_EQ(bytes::getLe16(&second[122]), 303);
    // Both maps agree over 48-719; 720 is in use, 721-1023 free.
    for (std::uint32_t s = 48; s < 720; ++s)
        EXPECT_EQ((vtoc[10 + s / 8] >> (7 - s % 8)) & 1,
                  (second[(s - 48) / 8] >> (7 - (s - 48) % 8)) & 1)
            << s;
    EXPECT_EQ(second[(720 - 48) / 8] & 0x80, 0);
    // The last byte of the map, sectors 1016 to 1023.
    EXPECT_EQ(second[121], 0xFF);
}

// Sectors 48 to 719 are recorded in both maps, and the free count is split between them. One file
// that crosses sector 719 shows whether the bits and the two counts are kept together.
TEST(Dos2Writer, MediumDos25FilesFillBothMapsInStep) {
    Disk disk = blank('M', 'D');
    auto editor = openEditor(disk);
    ASSERT_TRUE(editor);
    Model model;
    // 900 sectors: the first map's 707 and then sectors above 719.
    const Bytes big = pattern(900 * 125, 2);
    ASSERT_TRUE(editor->addFile("BIG", big, {}).ok());
    model.files["BIG"] = big;
    expectHolds(disk, model, *editor);
    EXPECT_EQ(bytes::getLe16(&disk.sector(360)[3]), 0);
    // 900 - 707 = 193 sectors have to come from above 719, which leaves 303 - 193 = 110.
    EXPECT_EQ(bytes::getLe16(&disk.sector(1024)[122]), 303 - (900 - 707));
    ASSERT_TRUE(editor->deleteFile("BIG").ok());
    const Disk fresh = blank('M', 'D');
    // Comparing whole sectors with a fresh disk covers the bits and the counts at once: the delete
    // must bring back each of them in both maps.
    for (std::uint32_t s : {360u, 1024u})
        EXPECT_TRUE(
            std::equal(disk.sector(s).begin(), disk.sector(s).end(), fresh.sector(s).begin()))
            << s;
}

TEST(Dos2Writer, BadNamesAndMissingFilesAreRefused) {
    Disk disk = blank('S', 'D');
    auto editor = openEditor(disk);
    ASSERT_TRUE(editor);
    const auto before = allSectors(disk);
    // The names break different rules: an empty name, more than 8 characters or an extension of
    // more than 3, a blank, a wildcard, a missing part on either side of the dot, a second dot,
    // and a letter outside ASCII.
    for (const char* name :
         {"", "TOOLONGNAME", "A.TOOL", "A B", "A*", "A?", ".EXT", "A.", "A.B.C", "É"})
        EXPECT_EQ(editor->addFile(name, Bytes{1}, {}).kind, ErrorKind::kBadName) << name;
    EXPECT_EQ(editor->deleteFile("NONE.COM").kind, ErrorKind::kNotFound);
    EXPECT_EQ(editor->rename("NONE.COM", "X").kind, ErrorKind::kNotFound);
    // The file does not exist either, yet the answer is kNotSupported: these entries have no place
    // for a date, and that comes before the name is looked up.
    EXPECT_EQ(editor->setDate("NONE.COM", {}).kind, ErrorKind::kNotSupported);
    std::vector<std::uint8_t> bytes;
    EXPECT_EQ(editor->readFile("NONE.COM", bytes).kind, ErrorKind::kNotFound);
    // One comparison for all the refusals above, so it has to come before the first add that
    // succeeds.
    EXPECT_EQ(changedSectors(before, disk), kNone);
    ASSERT_TRUE(editor->addFile("A.B", Bytes{1}, {}).ok());
    ASSERT_TRUE(editor->addFile("C", Bytes{1}, {}).ok());
    EXPECT_EQ(editor->rename("A.B", "C").kind, ErrorKind::kExists);
    EXPECT_EQ(editor->rename("A.B", "BAD NAME").kind, ErrorKind::kBadName);
    // The new name finds the very entry being renamed. That must not count as a name in use, or a
    // file could not be given its own name.
    EXPECT_TRUE(editor->rename("A.B", "a.b").ok());
}

namespace {

// Compares two dates field by field, down to the second.
bool sameDate(const atarifs::Date& a, const atarifs::Date& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
           a.minute == b.minute && a.second == b.second;
}

}  // namespace

// Two year digits show 1980-01-01 00:00:00 to 2079-12-31 23:59:59; a date
// outside becomes the nearer of the two, so it stays before or after every
// date inside (1975-06-15 must not come after 1980-01-01).
TEST(SpartaWriter, DatesAreKeptAndClampedToTheMomentsAnEntryShows) {
    const atarifs::Date first{1980, 1, 1, 0, 0, 0}, last{2079, 12, 31, 23, 59, 59};
    // Each row is used twice: first as a date given with a new file, then as a host time to be
    // converted. The names serve as file names on the disk, so they must be valid Atari names.
    const struct {
        const char* name;
        atarifs::Date given, stored;
    } cases[] = {
        {"Y1975", {1975, 6, 15, 12, 30, 1}, first},
        {"Y1979", {1979, 12, 31, 23, 59, 59}, first},
        {"FIRST", first, first},
        {"Y1980", {1980, 6, 15, 12, 30, 1}, {1980, 6, 15, 12, 30, 1}},
        {"Y1999", {1999, 12, 31, 23, 59, 58}, {1999, 12, 31, 23, 59, 58}},
        {"Y2000", {2000, 1, 1, 0, 0, 0}, {2000, 1, 1, 0, 0, 0}},
        {"LAST", last, last},
        {"Y2080", {2080, 1, 1, 0, 0, 0}, last},
        {"Y2100", {2100, 5, 2, 3, 4, 5}, last},
    };

    Disk disk = blank('D', 'S');
    auto editor = openEditor(disk);
    ASSERT_TRUE(editor);
    Model model;
    for (const auto& c : cases) {
        atarifs::AddOptions options;
        options.date = c.given;
        // The same bytes for each file, since only the dates matter here.
        const Bytes bytes = pattern(300, 1);
        ASSERT_TRUE(editor->addFile(c.name, bytes, options).ok()) << c.name;
        model.files[c.name] = bytes;
        model.dates[c.name] = c.stored;
    }
    expectHolds(disk, model, *editor);
    const atarifs::Date later{2024, 12, 25, 6, 15, 0};
    // setDate() changes an entry already written. The second call gives a date before 1980, so the
    // clamping must work here as it does for a new file.
    ASSERT_TRUE(editor->setDate("Y1999", later).ok());
    model.dates["Y1999"] = later;
    ASSERT_TRUE(editor->setDate("Y2000", {1970, 1, 1, 0, 0, 0}).ok());
    model.dates["Y2000"] = first;
    expectHolds(disk, model, *editor);

    // A host time becomes local time, clamped the same way.
    for (const auto& c : cases) {
        const atarifs::Date& g = c.given;
        // Starts as true so that a date inside the range proves the function writes false, and
        // does not merely leave the flag alone.
        bool clamped = true;
        const atarifs::Date host = atarifs::dateFromHostTime(
            hosttime::localTime(g.year, g.month, g.day, g.hour, g.minute, g.second), &clamped);
        EXPECT_TRUE(sameDate(host, c.stored)) << c.name;
        // The flag must be set exactly when the date was altered: Y1975 comes back as the first
        // moment with it set, FIRST and LAST come back unchanged with it clear.
        EXPECT_EQ(clamped, !sameDate(g, c.stored)) << c.name;
    }
    // Time 0 is the start of 1970, before the first moment in any time zone. The flag is left out
    // here, as a caller may do who does not need it.
    EXPECT_TRUE(sameDate(atarifs::dateFromHostTime(0), first));
}

// growthFor() foretells how many sectors a directory must gain for a number of new entries. The
// test compares that with what the adds really take, up to and past the point where a second map
// is needed.
TEST(SpartaWriter, DirectoryGrowsBySectorsAndMapsAsEntriesAreAdded) {
    Disk disk = blank('S', 'S');
    auto editor = openEditor(disk);
    ASSERT_TRUE(editor);
    ASSERT_TRUE(editor->makeDirectory("MANY", {}).ok());
    Model model;
    model.directories = {"MANY"};
    // 62 data sectors of 128 bytes fill one map: 350 entries and the header
    // need 64 and a second map, 63 + 1 more than the new directory has.
    EXPECT_EQ(editor->growthFor("MANY", 350), 64u);
    const std::uint32_t free = editor->freeSectors();
    // The entries are added one at a time, yet the directory must end up as large as the forecast
    // for all of them together.
    for (int i = 0; i < 350; ++i) {
        const std::string path = "MANY/F" + std::to_string(i);
        ASSERT_TRUE(editor->addFile(path, Bytes{}, {}).ok()) << path;
        model.files[path] = Bytes{};
    }
    expectHolds(disk, model, *editor);
    EXPECT_EQ(free - editor->freeSectors(), 350u + 64u);  // a map for each empty file
    // 64 sectors hold 356 entries: 5 more fit, a sixth takes a sector, but
    // not once a deleted place is there to take again.
    EXPECT_EQ(editor->growthFor("MANY", 5), 0u);
    // The header takes one of the 356 places, so 355 entries fit. With 356 entries it is 357 * 23
    // = 8211 bytes against 64 * 128 = 8192.
    EXPECT_EQ(editor->growthFor("MANY", 6), 1u);
    ASSERT_TRUE(editor->deleteFile("MANY/F7").ok());
    // 349 entries are left, and six more make 355, which just fits.
    EXPECT_EQ(editor->growthFor("MANY", 6), 0u);
    ASSERT_TRUE(editor->addFile("MANY/F7", Bytes{}, {}).ok());
    // A directory that does not exist gives 0 and not an error, so the result alone does not tell
    // that it is there.
    EXPECT_EQ(editor->growthFor("NONE", 1), 0u);
    // The emptied directory is removed with every sector it grew by.
    for (int i = 0; i < 350; ++i)
        ASSERT_TRUE(editor->deleteFile("MANY/F" + std::to_string(i)).ok());
    ASSERT_TRUE(editor->removeDirectory("MANY").ok());
    expectHolds(disk, Model{}, *editor);
    // The blank disk's count. MANY was the only entry of the main directory, which therefore had
    // no need to grow, so nothing is subtracted.
    EXPECT_EQ(editor->freeSectors(), 714u);
}

// Uses the biggest disk, so that the directory is full long before the sectors run out: each
// one-byte file takes only a map and a data sector.
TEST(SpartaWriter, FullDirectoryIsRefusedWithNothingChanged) {
    Disk disk = blank('H', 'B');
    auto editor = openEditor(disk);
    ASSERT_TRUE(editor);
    int added = 0;
    Status st;
    while ((st = editor->addFile("F" + std::to_string(added), Bytes{1}, {})).ok()) ++added;
    EXPECT_EQ(st.kind, ErrorKind::kDirectoryFull);
    // 1423 entries and the header take 1424 * 23 = 32752 bytes. One more would make 32775, past 32
    // KB.
    EXPECT_EQ(added, 1423);
    const auto before = allSectors(disk);
    // A subdirectory needs an entry in its parent just as a file does, so it is refused for the
    // same reason.
    EXPECT_EQ(editor->makeDirectory("D", {}).kind, ErrorKind::kDirectoryFull);
    EXPECT_EQ(changedSectors(before, disk), kNone);
    EXPECT_TRUE(editor->check().empty());
}

TEST(SpartaWriter, DisksOf512ByteSectorsAreWrittenAndReadBack) {
    Status status;
    Disk disk = fsfix::blankSparta512(8192, status);
    ASSERT_TRUE(status.ok()) << status.message;
    auto editor = openEditor(disk);
    ASSERT_TRUE(editor);
    Model model;
    // 600000 bytes take 1172 sectors of 512. A map of that size points to (512 - 4) / 2 = 254
    // sectors, so the file needs five maps linked together.
    const Bytes bytes = pattern(600000, 3);
    ASSERT_TRUE(editor->makeDirectory("SUB", {}).ok());
    ASSERT_TRUE(editor->addFile("SUB/BIG.DAT", bytes, {}).ok());
    model.files["SUB/BIG.DAT"] = bytes;
    model.directories = {"SUB"};
    expectHolds(disk, model, *editor);

    // Through an ATR file and back.
    std::string error;
    auto image = atarifs::MemoryImage::fromAtr(disk.atrBytes(), error);
    ASSERT_TRUE(image) << error;
    EXPECT_EQ(image->sectorSize(), 512u);
    Disk copy = Disk::copyOf(*image);
    // Checked on its own, since a sector the ATR file failed to deliver is a different fault from
    // one that came back with other bytes.
    EXPECT_EQ(copy.missingSectors(), 0u);
    EXPECT_EQ(changedSectors(allSectors(disk), copy), kNone);
}

/// Damage done to a clean disk that holds two files A and B.
struct Damage {
    // The name becomes part of the test's name, so it may hold only letters, digits and
    // underscores.
    const char* name;
    char density, format;
    // Changes the sectors directly, behind the back of any editor, so none may be open on the disk
    // at that moment.
    void (*apply)(Disk& disk);
};

void dos2CountOff(Disk& d) {
    // The low byte of the free count. Flipping its lowest bit moves the count by one up or down,
    // so it is wrong whatever it was, while the map stays as it is.
    d.writableSector(360)[3] ^= 1;
}
void dos2UsedMarkedFree(Disk& d) {
    d.writableSector(360)[10] |= 0x08;  // sector 4, the first of file A
}
void dos2Crossing(Disk& d) {
    // B's entry starts in A's chain.
    std::uint8_t* e = d.writableSector(361).data() + 16;
    // The second entry starts at byte 16 of the directory sector, with its start sector in bytes
    // 3-4. A was written first and begins at sector 4, so both entries now lead into one chain and
    // B's own sectors belong to nobody.
    bytes::putLe16(e + 3, 4);
}
void spartaCountOff(Disk& d) {
    // The low byte of SpartaDOS's free count, which stands in the boot sector and not beside the
    // bitmap.
    d.writableSector(1)[13] ^= 1;
}
void spartaUsedMarkedFree(Disk& d) {
    const std::uint32_t first = bytes::getLe16(&d.sector(1)[18]) - 1;
    // The bitmap starts at the first byte of sector 4, without a header like the VTOC's, so sector
    // x is byte x / 8. The disk is small enough for that byte to lie in the bitmap's first sector.
    d.writableSector(4)[first / 8] |= static_cast<std::uint8_t>(0x80 >> (first % 8));
}
void shortImage(Disk& d) {
    // The image lacks its last sectors.
    struct Short : atarifs::SectorSource {
        const Disk& disk;
        explicit Short(const Disk& x) : disk(x) {}
        std::uint32_t sectorCount() const override { return disk.sectorCount(); }
        std::uint32_t sectorSize() const override { return disk.sectorSize(); }
        std::span<const std::uint8_t> sector(std::uint32_t s) const override {
            // Of 720 sectors, 719 and 720 come back empty, while sectorCount() still says 720.
            // Adding on the left avoids subtracting from an unsigned count.
            return s + 2 > disk.sectorCount() ? std::span<const std::uint8_t>{} : disk.sector(s);
        }
    };
    // Short only refers to d, so the copy has to be complete before d is overwritten. It is,
    // because copyOf() returns the new disk before the assignment takes place.
    d = Disk::copyOf(Short(d));
}

constexpr Damage kDamages[] = {
    {"Dos2FreeCountOff", 'S', 'D', dos2CountOff},
    {"Dos2UsedSectorMarkedFree", 'D', 'D', dos2UsedMarkedFree},
    {"Dos2CrossingChains", 'S', 'M', dos2Crossing},
    {"SpartaFreeCountOff", 'S', 'S', spartaCountOff},
    {"SpartaUsedSectorMarkedFree", 'D', 'X', spartaUsedMarkedFree},
    {"ShortImage", 'S', 'D', shortImage},
};

class Damaged : public ::testing::TestWithParam<Damage> {};

// An editor must not be opened on a disk whose allocation cannot be relied on, and the caller must
// learn why from the status.
TEST_P(Damaged, IsRefusedWithTheProblemsAsData) {
    const Damage& damage = GetParam();
    Disk disk = blank(damage.density, damage.format);
    {
        // The editor lives only in this block. It is gone before the damage is done, so what is
        // tested is a new open that sees nothing but the sectors.
        auto editor = openEditor(disk);
        ASSERT_TRUE(editor);
        ASSERT_TRUE(editor->addFile("A", pattern(1000, 1), {}).ok());
        ASSERT_TRUE(editor->addFile("B", pattern(1000, 2), {}).ok());
    }
    damage.apply(disk);
    Status status;
    EXPECT_FALSE(atarifs::Editor::open(disk, status));
    EXPECT_EQ(status.kind, ErrorKind::kDamaged);
    // With sectors missing from the image the kind alone tells the reason, so a list of problems
    // is required only when every sector is there.
    if (disk.missingSectors() == 0) {
        EXPECT_FALSE(status.problems.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Writers, Damaged, ::testing::ValuesIn(kDamages),
                         [](const auto& info) { return std::string(info.param.name); });

/// The disk a test fixture writer made, as the editor's disk.
Disk diskOf(const fsfix::Disk& fixture) {
    // Takes a copy, so the result stays valid when the fixture writer is gone. The two Disk types
    // share a name but are separate classes.
    return Disk::copyOf(fixture);
}

// The fixtures place files without help from the editor under test, so it has to cope with chains
// and directories it did not lay out itself. All files are deleted and new ones added, with the
// readers checking each stage.
TEST(CraftedDisks, FilesOfOtherWritersAreDeletedAndNewOnesAddedClean) {
    std::vector<Disk> disks;
    for (const auto& [n, s, kind] : {std::tuple{720u, 128u, fsfix::Dos2Kind::kDos25},
                                     std::tuple{1040u, 128u, fsfix::Dos2Kind::kDos25},
                                     std::tuple{1040u, 128u, fsfix::Dos2Kind::kMydos},
                                     std::tuple{1440u, 256u, fsfix::Dos2Kind::kMydos},
                                     std::tuple{5760u, 256u, fsfix::Dos2Kind::kMydos}}) {
        fsfix::Dos2Writer w(n, s, kind);
        w.addFile("A", "COM", pattern(3000, 1));
        w.addFile("EMPTY", "", {});
        // A file that runs past sector 1023 where 16-bit links can reach it.
        w.addFile("BIG", "DAT", pattern(n > 1040 ? 1200 * (s - 3) : 100, 5));
        if (kind == fsfix::Dos2Kind::kMydos) {
            const std::uint32_t sub = w.addDirectory("SUB");
            w.addFile("B", "DAT", pattern(700, 2), sub);
        }
        // The fixture writes its VTOC only here, from the sectors handed out so far, so this must
        // come after the last file and directory.
        w.finish();
        disks.push_back(diskOf(w.disk));
    }
    for (std::uint32_t s : {128u, 256u}) {
        fsfix::SpartaWriter w(720, s);
        // 70 data sectors: with 128-byte sectors they need a second map, with 256-byte sectors one
        // map of 126 places is enough.
        w.addFile(0, "LONG", "BIN", pattern(70 * s, 1));
        const std::size_t sub = w.addDirectory(0, "SUB");
        w.addFile(sub, "B", "DAT", pattern(300, 2));
        w.addFile(sub, "EMPTY", "", {});
        w.finish();
        disks.push_back(diskOf(w.disk));
    }
    for (Disk& disk : disks) {
        SCOPED_TRACE(std::to_string(disk.sectorCount()) + " x " +
                     std::to_string(disk.sectorSize()));
        auto editor = openEditor(disk);
        ASSERT_TRUE(editor);
        Model model;
        // The model is filled from what the readers find before the first change, so it needs no
        // second list of what the fixtures wrote.
        const atarifs::Volume before = atarifs::readVolume(disk);
        for (std::size_t i = 1; i < before.nodes().size(); ++i) {
            if (before.node(i).directory)
                model.directories.insert(before.path(i));
            else
                model.files[before.path(i)] = before.readFile(i).bytes;
        }
        const std::uint32_t free = editor->freeSectors();
        // Again a copy, as the loop erases from the model. The directories stay, so SUB is there
        // to take a new file afterwards.
        for (const auto& [path, bytes] : std::map(model.files)) {
            ASSERT_TRUE(editor->deleteFile(path).ok()) << path;
            model.files.erase(path);
        }
        expectHolds(disk, model, *editor);
        EXPECT_GT(editor->freeSectors(), free);
        const Bytes added = pattern(4000, 6);
        // The add is tried in either case, and its failure is accepted only on a disk that has no
        // subdirectories.
        ASSERT_TRUE(editor->addFile("SUB/NEW.DAT", added, {}).ok() || !editor->hasDirectories());
        if (editor->hasDirectories()) model.files["SUB/NEW.DAT"] = added;
        ASSERT_TRUE(editor->addFile("TOP.DAT", added, {}).ok());
        model.files["TOP.DAT"] = added;
        expectHolds(disk, model, *editor);
    }
}

/// Disks of other writers whose names the editor must find as listed: one
/// no DOS writes (an escape sequence), one with a blank inside, and one
/// padded with zero bytes, which DOSes read as blanks.
std::vector<Disk> disksWithOddNames() {
    const std::string escape = "\x1b[2J";
    // The length is given because a constructor that reads up to the first zero byte would keep
    // only "NUL". The eight bytes fill the whole name field, so no blank of the fixture's padding
    // is left in it.
    const std::string zeroPadded("NUL\0\0\0\0\0", 8);
    std::vector<Disk> disks;
    for (const auto& [n, s, kind] : {std::tuple{720u, 128u, fsfix::Dos2Kind::kDos25},
                                     std::tuple{1440u, 256u, fsfix::Dos2Kind::kMydos}}) {
        fsfix::Dos2Writer w(n, s, kind);
        w.addFile(escape, "TXT", pattern(300, 1));
        w.addFile("A B", "", pattern(200, 2));
        w.addFile(zeroPadded, "TXT", pattern(100, 3));
        w.finish();
        disks.push_back(diskOf(w.disk));
    }
    fsfix::SpartaWriter w(720, 256);
    w.addFile(0, escape, "TXT", pattern(300, 1));
    w.addFile(0, "A B", "", pattern(200, 2));
    w.addFile(0, zeroPadded, "TXT", pattern(100, 3));
    w.finish();
    disks.push_back(diskOf(w.disk));
    return disks;
}

TEST(CraftedDisks, NamesNoDosWritesAreMendedOrDeletedNotRefused) {
    for (Disk& disk : disksWithOddNames()) {
        SCOPED_TRACE(std::to_string(disk.sectorCount()) + " x " +
                     std::to_string(disk.sectorSize()));
        const atarifs::Volume before = atarifs::readVolume(disk);
        // Three odd names but two problems: the zero-padded one is read as plain NUL.TXT and is
        // not complained of.
        ASSERT_EQ(before.problems().size(), 2u) << allProblems(before);
        auto editor = openEditor(disk);
        ASSERT_TRUE(editor);
        // The readers list the two names, but the editor does not count them as damage. If it did,
        // it could not be opened to mend them.
        EXPECT_TRUE(editor->check().empty());
        // The zero-padded name is the listed one: found, not added twice.
        EXPECT_EQ(editor->addFile("NUL.TXT", pattern(10, 4), {}).kind, ErrorKind::kExists);
        ASSERT_TRUE(editor->rename("NUL.TXT", "ZERO.TXT").ok());
        ASSERT_TRUE(editor->rename("\x1b[2J.TXT", "MENDED.TXT").ok());
        EXPECT_TRUE(editor->check().empty());
        // A name with a blank is refused for a new file, but one that is already stored must still
        // be found, or it could never be removed.
        ASSERT_TRUE(editor->deleteFile("A B").ok());
        Model model;
        model.files["MENDED.TXT"] = pattern(300, 1);
        model.files["ZERO.TXT"] = pattern(100, 3);
        // The readers must now report no problem at all, so the rename and the delete have really
        // done away with both names.
        expectHolds(disk, model, *editor);
    }
}

// Stored names that hold a "/", a "." of their own or a "\\", or are "."
// and "..", are reached by the path component entryPathName() gives.
TEST(CraftedDisks, EveryStoredNameIsReachedByItsEntryPathName) {
    // Name and extension as they go into their separate fields. Joined with a dot they would be
    // ambiguous as a path: "A.B" with "C" has two dots, and "A/B" looks like a file in a directory
    // A.
    const std::pair<std::string, std::string> odd[] = {
        {"A/B", "TXT"}, {"..", ""}, {".", ""}, {"A.B", "C"}, {"A\\B", "TXT"}, {"X", "Y.Z"}};
    std::vector<Disk> disks;
    fsfix::Dos2Writer dos2(720, 128, fsfix::Dos2Kind::kDos25);
    fsfix::SpartaWriter sparta(720, 256);
    for (std::size_t k = 0; k < std::size(odd); ++k) {
        dos2.addFile(odd[k].first, odd[k].second, pattern(50 + k, k + 1));
        sparta.addFile(0, odd[k].first, odd[k].second, pattern(50 + k, k + 1));
    }
    dos2.finish();
    sparta.finish();
    disks.push_back(diskOf(dos2.disk));
    disks.push_back(diskOf(sparta.disk));
    for (Disk& disk : disks) {
        SCOPED_TRACE(std::to_string(disk.sectorSize()));
        const atarifs::Volume before = atarifs::readVolume(disk);
        auto editor = openEditor(disk);
        ASSERT_TRUE(editor);
        Model model;
        for (std::size_t i = 1; i < before.nodes().size(); ++i) {
            // Built from the stored bytes, not from the name for display. The volume was read
            // before the first rename, so its names hold still while the loop changes the disk.
            const std::string path = atarifs::entryPathName(before.node(i).rawName);
            const std::string name = "R" + std::to_string(i) + ".TXT";
            EXPECT_TRUE(editor->rename(path, name).ok()) << before.node(i).name << " as " << path;
            // Node i is the file written at k = i - 1, with 50 + k bytes and seed k + 1. Node 3
            // therefore has 52 bytes and seed 3, which proves that the path led to the right
            // entry.
            model.files[name] = pattern(50 + i - 1, i);
        }
        expectHolds(disk, model, *editor);
    }
}

// forgetFile() takes the entry alone: the sectors stay marked in use, and
// the allocation fix frees them.
TEST(CraftedDisks, AForgottenFileLeavesItsSectorsToTheAllocationFix) {
    for (const char format : {'D', 'S'}) {
        SCOPED_TRACE(format);
        Disk disk = blank('S', format);
        {
            // forgetFile() is given the disk and not an editor, so the editor that wrote the files
            // is closed first.
            auto editor = openEditor(disk);
            ASSERT_TRUE(editor);
            ASSERT_TRUE(editor->addFile("KEEP.TXT", pattern(700, 1), {}).ok());
            ASSERT_TRUE(editor->addFile("GONE.TXT", pattern(900, 2), {}).ok());
        }
        const std::uint32_t free = atarifs::readVolume(disk).freeSectors();
        ASSERT_TRUE(atarifs::Editor::forgetFile(disk, "gone.txt").ok());
        const atarifs::Volume after = atarifs::readVolume(disk);
        // The count on the disk is unchanged although the file is gone, which is just what the
        // readers then complain of.
        EXPECT_EQ(after.freeSectors(), free);
        EXPECT_FALSE(after.problems().empty()) << "its sectors are used by nothing";
        EXPECT_EQ(atarifs::Editor::forgetFile(disk, "GONE.TXT").kind, ErrorKind::kNotFound);
        const atarifs::AllocationFix fix = atarifs::fixAllocation(disk);
        EXPECT_TRUE(fix.refusals.empty());
        auto editor = openEditor(disk);
        ASSERT_TRUE(editor);
        Model model;
        model.files["KEEP.TXT"] = pattern(700, 1);
        expectHolds(disk, model, *editor);
        // A plain open succeeds again after the fix, and the forgotten file's sectors have joined
        // the free ones.
        EXPECT_GT(editor->freeSectors(), free);
    }
}

TEST(CraftedDisks, AnOddNameBesideDamagedAllocationIsRefusedForTheAllocation) {
    for (Disk& disk : disksWithOddNames()) {
        SCOPED_TRACE(std::to_string(disk.sectorCount()) + " x " +
                     std::to_string(disk.sectorSize()));
        // The kind is read while the disk is still sound, to choose where its free count is
        // stored.
        const bool sparta = atarifs::readVolume(disk).kind() == Kind::kSparta;
        if (sparta)
            spartaCountOff(disk);
        else
            dos2CountOff(disk);
        // Taken after the damage, so it shows that the refused open wrote nothing, not even a
        // repair.
        const auto before = allSectors(disk);
        Status status;
        EXPECT_FALSE(atarifs::Editor::open(disk, status));
        EXPECT_EQ(status.kind, ErrorKind::kDamaged);
        // Exactly one problem: the two names the readers also object to are left out, so the
        // caller sees only what prevents the opening.
        ASSERT_EQ(status.problems.size(), 1u);
        EXPECT_NE(status.problems[0].what.find("free count"), std::string::npos)
            << atarifs::describe(status.problems[0]);
        EXPECT_EQ(changedSectors(before, disk), kNone);
    }
}

TEST(Formatter, BootableDisksCarryTheSystemFilesWhereTreepakPutsThem) {
    // 384 bytes are the three boot sectors of 128. DOS.SYS takes 4500 / 125 = 36 full sectors on
    // DOS 2 and MYDOS.
    atarifs::BootFiles files;
    files.bootCode = pattern(384, 11);
    files.dosSys = pattern(4500, 12);
    files.dupSys = pattern(6000, 13);
    for (char format : {'D', 'M', 'S'}) {
        atarifs::FormatOptions options;
        options.density = 'S';
        options.format = format;
        options.boot = files;
        Status status;
        Disk disk = atarifs::formatDisk(options, status);
        ASSERT_TRUE(status.ok()) << status.message;
        const atarifs::Volume v = atarifs::readVolume(disk);
        EXPECT_TRUE(v.problems().empty()) << allProblems(v);
        ASSERT_GE(v.nodes().size(), 2u);
        const atarifs::Node& dos = v.node(1);
        EXPECT_EQ(dos.name, "DOS.SYS");
        EXPECT_EQ(v.readFile(1).bytes, files.dosSys);
        if (format == 'S') {
            // Sectors 1-3 keep BOOTCODE but for the fields SpartaDOS reads.
            EXPECT_EQ(disk.sector(2)[5], files.bootCode[128 + 5]);
            // The boot sector must point to DOS.SYS, or the boot code could not find it. The value
            // is compared with the entry the readers found.
            EXPECT_EQ(bytes::getLe16(&disk.sector(1)[40]), dos.firstSector);
            // Sector 4 is the one bitmap sector and 12 more are kept for the main directory, so
            // the file begins at 17.
            EXPECT_EQ(dos.firstSector, 4u + 1 + 12);  // behind the main directory's reserve
            ASSERT_TRUE(dos.date);
            // No date was given in the options, so the formatter supplies one of its own.
            EXPECT_EQ(dos.date->year, 1999);
            EXPECT_EQ(v.nodes().size(), 2u);  // no DUP.SYS on SpartaDOS
        } else {
            for (std::uint32_t k = 0; k < 384; ++k)
                EXPECT_EQ(disk.sector(1 + k / 128)[k % 128], files.bootCode[k]) << k;
            EXPECT_EQ(dos.firstSector, 4u);
            ASSERT_EQ(v.nodes().size(), 3u);
            EXPECT_EQ(v.node(2).name, "DUP.SYS");
            EXPECT_EQ(v.readFile(2).bytes, files.dupSys);
            // DUP.SYS follows without a gap: 4 + 36 = 40.
            EXPECT_EQ(v.node(2).firstSector, 4u + dos.sectors);
        }
    }
}

TEST(Formatter, UnknownLettersAndUnfitDensitiesAreRefused) {
    const struct {
        char density, format;
        ErrorKind kind;
    } cases[] = {
        {'Z', 'D', ErrorKind::kInvalid},
        {'S', 'Z', ErrorKind::kInvalid},
        {'Q', 'D', ErrorKind::kNotSupported},
        {'H', 'D', ErrorKind::kNotSupported},
    };
    for (const auto& c : cases) {
        atarifs::FormatOptions options;
        options.density = c.density;
        options.format = c.format;
        Status status;
        // A refused format gives a disk without sectors, so the size tells a caller about the
        // failure even before the status is read.
        EXPECT_EQ(atarifs::formatDisk(options, status).sectorCount(), 0u);
        EXPECT_EQ(status.kind, c.kind) << c.density << c.format;
    }
    // Geometries given as numbers: too small for the layout, or no disk.
    const struct {
        // kInvalid stands for numbers that describe no disk, such as 300-byte sectors or 70000
        // sectors, more than 16 bits can number. kNotSupported is a real geometry the layout
        // cannot use: 300 sectors end before MYDOS's VTOC at 360. The rows with 7 and 8 sectors
        // mark the smallest SpartaDOS disk.
        std::uint32_t n, s;
        char format;
        ErrorKind kind;
    } geometries[] = {
        {7, 128, 'S', ErrorKind::kNotSupported},   {8, 128, 'S', ErrorKind::kNone},
        {300, 128, 'M', ErrorKind::kNotSupported}, {720, 512, 'M', ErrorKind::kNotSupported},
        {720, 300, 'S', ErrorKind::kInvalid},      {70000, 256, 'S', ErrorKind::kInvalid},
    };
    for (const auto& g : geometries) {
        atarifs::FormatOptions options;
        // Density 0 in place of a letter makes the formatter use the sector count and size given
        // here.
        options.density = 0;
        options.sectorCount = g.n;
        options.sectorSize = g.s;
        options.format = g.format;
        Status status;
        const Disk disk = atarifs::formatDisk(options, status);
        EXPECT_EQ(status.kind, g.kind) << g.n << " x " << g.s << " " << g.format;
        if (status.ok()) {
            EXPECT_TRUE(atarifs::readVolume(disk).problems().empty());
        }
    }
}

TEST(Editor, NamesTheWritersStore) {
    // Lower case is accepted, and so are digits in front and the underscore in either part. Eight
    // characters and three are the most that fit.
    for (const char* ok : {"A", "ABCDEFGH.XYZ", "readme.txt", "A_1._", "123"})
        EXPECT_TRUE(atarifs::isAtariName(ok)) << ok;
    for (const char* bad :
         {"", ".", "A.", "ABCDEFGHI", "A.ABCD", "A-B", "A B", "A.B.C", "A/B", "{ODD}"})
        EXPECT_FALSE(atarifs::isAtariName(bad)) << bad;
}

}  // namespace
