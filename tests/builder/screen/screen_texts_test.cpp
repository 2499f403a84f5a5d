// The texts, titles and fields of every window of the three sets, row by
// row, as the users see them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/keys.h"
#include "frontend/screen.h"
#include "frontend/window.h"
#include "platform/terminal_cp437.h"

namespace {

using namespace keycode;

// Links the set only if that has not been done yet, so the record may carry field contents left by
// an earlier test. Tests that depend on the start contents call linkScreenSet() themselves first.
// An unknown name throws, which fails the test with that name in the message instead of passing on
// a null pointer.
const ScreenRecord& linked(ScreenSet set, const char* name) {
    if (!screenSetLinked(set)) linkScreenSet(set);
    const ScreenRecord* record = findScreen(set, name);
    if (!record) throw std::runtime_error(std::string("no record ") + name);
    return *record;
}

// The row (1-based) inside the left and right frame cells, as UTF-8.
std::string inner(const ScreenRecord& r, int row) {
    // The frame cells are cut off before the conversion, because in CP437 a cell is one byte,
    // while a frame character takes several in UTF-8. The row must have at least its two frame
    // cells. Index 0 of the result is window column 2.
    std::string text = r.textRow(row);
    return cp437ToUtf8(text.substr(1, text.size() - 2));
}

// Names the set in failure messages, since several window names, such as DRIVES or ERROR1, occur
// in more than one set.
const char* setName(ScreenSet set) {
    switch (set) {
        case ScreenSet::Source:
            return "source";
        case ScreenSet::Destination:
            return "destination";
        case ScreenSet::Tree:
            // Leaves the switch for the return below it, so the function ends in a return for any
            // value. Without a default label a compiler can warn when a new set is not handled
            // here.
            break;
    }
    return "tree";
}

// A line of text inside the frame: it starts right behind the left frame
// with the blanks given and is followed by blanks only.
struct RowText {
    // One expected row. The row number counts from 1 with the top frame as row 1, and the text
    // includes its leading blanks, since their number is part of what is tested.
    ScreenSet set;
    const char* name;
    int row;
    const char* text;
};

// One-letter names keep the tables below to one line for an entry.
constexpr ScreenSet S = ScreenSet::Source;
constexpr ScreenSet D = ScreenSet::Destination;
constexpr ScreenSet T = ScreenSet::Tree;

// Letter fields appear empty here, as in "[ ] E=Add at end", because textRow() gives the window's
// own text without field contents. The list of whole windows further down shows the same row as
// "[E] E=Add at end". The column can be counted from the text: in SUBDIRS row 5 the blank between
// the brackets is at index 3, which is window column 5, where the field table puts its field.
const RowText kRows[] = {
    {T, "SUBDIRS", 3, " Process the (sub)directories as well?"},
    {T, "SUBDIRS", 5, "  [ ] Y=Yes, all files and (sub)directories"},
    {T, "SUBDIRS", 6, "             MUST fit on ONE disk image!!!"},
    {T, "SUBDIRS", 7, "      N=No , if files don't fit on one disk,"},
    {T, "SUBDIRS", 8, "             another disk will be created."},
    {T, "SUBDIRS", 10, "ENTER=Specify   Esc=Cancel"},
    {T, "VOLUME", 3, " Please specify the SpartaDos Volume Name:"},
    {T, "VOLUME", 6, "ENTER=Specify   Esc=Cancel"},
    {T, "ADDDISKS", 3, "  [ ] E=Add at end"},
    {T, "ADDDISKS", 4, "      B=Add from begin"},
    {T, "ADDDISKS", 6, "ENTER=Specify    Esc=Cancel"},
    {T, "CFILES", 5, " Processing disk: "},
    {T, "CFILES", 6, " Processing dir : "},
    {T, "ANALYZE", 4, "            Please wait,"},
    {T, "ANALYZE", 5, " Analyzing Directory Structure..."},
    {T, "VTOC", 4, "            Please wait,"},
    {T, "VTOC", 5, "  Creating Directory Structure..."},
    {T, "ERROR1", 3, " There is NO media in"},
    {T, "ERROR1", 4, " the requested drive!"},
    {T, "ERROR1", 6, "Esc or Any key=Confirm"},
    {T, "ERROR2", 7, " Enter=Acknowledge Error"},
    {T, "ERROR5", 3, " There are too many files encountered in"},
    {T, "ERROR5", 4, " a (sub)directory to support the selected"},
    {T, "ERROR5", 5, " DOS format. When creating the disk image"},
    {T, "ERROR5", 6, " not all (sub)directory files will be"},
    {T, "ERROR5", 7, " placed on the disk image, is that ok?"},
    {T, "ERROR5", 9, "Enter=Ok   Esc=Cancel disk image creation"},
    {T, "ERROR6", 3, " The directories/files in the selected"},
    {T, "ERROR6", 4, " directory or directories will not fit on"},
    {T, "ERROR6", 5, " the disk image which you have selected."},
    {T, "ERROR6", 6, " Please choose another disk density."},
    {T, "ERROR6", 8, "Esc or Any key=Confirm"},
    {T, "ERROR7", 3, " The directories/files in the selected"},
    {T, "ERROR7", 4, " directory or directories will not fit on"},
    {T, "ERROR7", 5, " any available disk density at all!"},
    {T, "ERROR7", 6, " Please reduce the number of files/dirs."},
    {T, "ERROR7", 8, "Esc or Any key=Confirm"},
    {D, "ADDDISKS", 3, "  [ ] E=Add at end"},
    {D, "ADDDISKS", 4, "      B=Add from begin"},
    {D, "ADDDISKS", 6, "ENTER=Specify    Esc=Cancel"},
    {D, "CFILES", 5, " Processing disk: "},
    {D, "ERROR1", 3, " There is NO media in"},
    {D, "ERROR1", 4, " the requested drive!"},
    {D, "ERROR1", 6, "Esc or Any key=Confirm"},
    {D, "ERROR2", 7, " Enter=Acknowledge Error"},
    {D, "MEDIUM", 16, "ENTER=Specify   Esc=Cancel"},
    {D, "DOSMASK", 16, "ENTER=Specify        Esc=Cancel"},
    {S, "DRIVES", 20, "Enter=Select Esc=Cancel"},
    {S, "DRIVES", 21, "F1=Help  F4=Cfg"},
    {D, "DRIVES", 21, "F1=Help"},
    {S, "LIBFILES", 20, "Enter=Select Esc=Cancel"},
    {S, "LIBFILES", 21, "F1=Help F2=CurDir F3=Drv"},
    {D, "LIBFILES", 20, "Enter=Select Esc=Cancel"},
    {D, "LIBFILES", 21, "F1=Help F2=CurDir F3=Drv"},
    {S, "CONFIG", 24, "ENTER=Save   F2=Update Configuration File C:\\TREEPAK.CFG   Esc=Cancel"},
};

// Three checks make up the rule: the row is long enough, it begins with the text, and nothing but
// blanks follows. The last one catches leftovers of a longer text and words that have moved to the
// right. The lengths are in bytes, which equal cells here because the texts in the table are plain
// ASCII.
TEST(ScreenTexts, RowsStartBehindTheFrameWithTheirBlanks) {
    for (const auto& c : kRows) {
        const ScreenRecord& r = linked(c.set, c.name);
        std::string row = inner(r, c.row);
        std::string text = c.text;
        std::string where = std::string(setName(c.set)) + " " + c.name + " row " +
                            std::to_string(c.row) + ": \"" + row + "\"";
        // Stops the whole test on a row that is too short, while the checks below report and go on
        // with the next row.
        ASSERT_GE(row.size(), text.size()) << where;
        EXPECT_EQ(row.substr(0, text.size()), text) << where;
        // The search starts right behind the text. If the text fills the row, the start equals the
        // length and the result is npos as well, so a full row passes.
        EXPECT_EQ(row.find_first_not_of(' ', text.size()), std::string::npos) << where;
    }
}

// Texts that a window shows, in reading order; each on a row of its own
// (several texts may share a row only when given as one).
struct WindowLines {
    // The expected lines have no blanks around them and include the title in brackets as well as
    // the contents of fields. Position is not tested here; the row and field tables do that.
    ScreenSet set;
    const char* name;
    std::vector<std::string> lines;
};

// The table is built on the first call and shared by later ones. An empty list, as for BG and BG2,
// means that the window shows no text at all. Windows of the same name are listed once for each
// set because they differ in places: the help pages of the source set have an F4 line that the
// destination set lacks, and the CFILES window of the tree set has one more line, for the
// directory.
const std::vector<WindowLines>& windowLines() {
    static const std::vector<WindowLines> cases = {
        {S, "BG", {}},
        {D, "BG2", {}},
        {S,
         "FREEWARE",
         {"TREEPAK - Convert pc dir into .ATRs - v05.07.00",
          "Please select the appropiate Directory",
          "(and Drive) to be converted into .ATR disks."}},
        {D,
         "FREEWARE",
         {"TREEPAK - Convert pc dir into .ATRs - v05.07.00",
          "Please select the appropiate Directory", "(and Drive) to store the .ATR disk images."}},
        {S, "PATH", {"Path:"}},
        {D, "PATH", {"Path:"}},
        {S, "DRIVES", {"[Select Drive]", "Enter=Select Esc=Cancel", "F1=Help  F4=Cfg"}},
        {D, "DRIVES", {"[Select Drive]", "ENTER=Select Esc=Cancel", "F1=Help"}},
        {S,
         "DRIVEHLP",
         {"[Drive Help]", "ENTER = Select drive", "↑     = Previous drive", "↓     = Next drive",
          "Home  = First drive", "End   = Last drive", "Pg Up = Previous drives",
          "Pg Dn = Next drives", "F1    = This screen", "F4    = Config setup", "Esc   = Cancel",
          "Press any key to exit"}},
        {D,
         "DRIVEHLP",
         {"[Drive Help]", "ENTER = Select drive", "↑     = Previous drive", "↓     = Next drive",
          "Home  = First drive", "End   = Last drive", "Pg Up = Previous drives",
          "Pg Dn = Next drives", "F1    = This screen", "Esc   = Cancel", "Press any key to exit"}},
        {S,
         "LIBFILES",
         {"[Select Dir/Image] ↑↓", "Enter=Select Esc=Cancel", "F1=Help F2=CurDir F3=Drv"}},
        {D,
         "LIBFILES",
         {"[Select Dir/Image] ↑↓", "Enter=Select Esc=Cancel", "F1=Help F2=CurDir F3=Drv"}},
        {S,
         "LIBHELP",
         {"[Dir/Image Help]", "ENTER = Select Dir/Image", "↑     = Prev Dir/Image",
          "↓     = Next Dir/Image", "Home  = First Dir/Image", "End   = Last Dir/Image",
          "Pg Up = Prev Dirs/Images", "Pg Dn = Next Dirs/Images", "F1    = This screen",
          "F2    = Select Curr Dir", "F3    = Go to drive scrn", "F4    = Config setup",
          "Esc   = Exit Program", "Press any key to exit"}},
        {D,
         "LIBHELP",
         {"[Dir/Image Help]", "ENTER = Select Dir/Image", "↑     = Prev Dir/Image",
          "↓     = Next Dir/Image", "Home  = First Dir/Image", "End   = Last Dir/Image",
          "Pg Up = Prev Dirs/Images", "Pg Dn = Next Dirs/Images", "F1    = This screen",
          "F2    = Select Curr Dir", "F3    = Go to drive scrn", "Esc   = Exit Program",
          "Press any key to exit"}},
        {S,
         "ERROR1",
         {"[Drive Not Ready]", "There is NO media in", "the requested drive!",
          "Press any key to confirm"}},
        {S,
         "ERROR2",
         {"[Drive Not Present]", "There is NO valid", "disk drive present!",
          "Press any key to confirm"}},
        {S,
         "ERROR3",
         {"[Command Line Interface Error]", "The number of specified CLI parameters is",
          "incorrect, or the parameters themselves", "are incorrectly specified. Please refer",
          "to the documentation file TREEPAK.TXT.", "Press any key to confirm"}},
        {D,
         "ERROR1",
         {"[Drive Not Ready]", "There is NO media in", "the requested drive!",
          "Esc or Any key=Confirm"}},
        {D,
         "ERROR2",
         {"[I / O   E r r o r]", "I/O ERROR - Reason Unknown!", "Enter=Acknowledge Error"}},
        {D,
         "ERROR3",
         {"[Option Selection]", "No option selected!", "Please select one.",
          "Esc or Any key=Confirm"}},
        {D,
         "ERROR4",
         {"[Option Selection]", "Too many selections!", "Select 1 option only.",
          "Esc or Any key=Confirm"}},
        {D,
         "MEDIUM",
         {"[Medium specification]", "[ ] SINGLE   density", "[ ] MEDIUM   density",
          "[ ] DOUBLE   density", "[ ] QUAD     density", "[ ] 720  KB  disk(ette)",
          "[ ] 1.44 MB  disk(ette)", "[ ] HARDDISK 16 MB disk", "[ ] Disk Type Creation",
          "A=ATR, X=XFD", "[ ] Put as many files on", "a disk as possible",
          "ENTER=Specify   Esc=Cancel"}},
        {D,
         "DOSMASK",
         {"[Include which DOS]", "[ ] Disk type DOS 2.5", "[ ] Disk type MYDOS 4.53",
          "[ ] Disk type Your Own MYDOS", "[ ] Disk type BeWe DOS", "[ ] Disk type SPARTADOS 3.3a",
          "[ ] Disk type SPARTADOS/X", "[ ] Disk type Your Own SPARTA", "[ ] Write DOS Files",
          "If DOS is written,", "[ ] Include DUP.SYS", "[ ] Use MAIN dir in SpartaDos",
          "[ ] Boot into a menu, no DOS", "ENTER=Specify        Esc=Cancel"}},
        {D,
         "ADDDISKS",
         {"[Add from where]", "[E] E=Add at end", "B=Add from begin",
          "ENTER=Specify    Esc=Cancel"}},
        {D,
         "CFILES",
         {"[Adding files to disk images]", "░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░", "Processing disk:"}},
        {D, "FORMAT", {"[Formatting Disk Image]", "░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░"}},
        {T,
         "SUBDIRS",
         {"[Subdirectories]", "Process the (sub)directories as well?",
          "[Y] Y=Yes, all files and (sub)directories", "MUST fit on ONE disk image!!!",
          "N=No , if files don't fit on one disk,", "another disk will be created.",
          "ENTER=Specify   Esc=Cancel"}},
        {T,
         "VOLUME",
         {"[SpartaDos Volume Name]",
          "Please specify the SpartaDos Volume Name:", "ENTER=Specify   Esc=Cancel"}},
        {T,
         "ADDDISKS",
         {"[Add from where]", "[E] E=Add at end", "B=Add from begin",
          "ENTER=Specify    Esc=Cancel"}},
        {T,
         "CFILES",
         {"[Adding files to disk images]", "░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░",
          "Processing disk:", "Processing dir :"}},
        {T, "FORMAT", {"[Formatting Disk Image]", "░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░"}},
        {T, "ANALYZE", {"[Analyzing]", "Please wait,", "Analyzing Directory Structure..."}},
        {T, "VTOC", {"[VTOC creation]", "Please wait,", "Creating Directory Structure..."}},
        {T,
         "ERROR1",
         {"[Drive Not Ready]", "There is NO media in", "the requested drive!",
          "Esc or Any key=Confirm"}},
        {T,
         "ERROR2",
         {"[I / O   E r r o r]", "I/O ERROR - Reason Unknown!", "Enter=Acknowledge Error"}},
        {T,
         "ERROR5",
         {"[Too Many Files Error]", "There are too many files encountered in",
          "a (sub)directory to support the selected", "DOS format. When creating the disk image",
          "not all (sub)directory files will be", "placed on the disk image, is that ok?",
          "Enter=Ok   Esc=Cancel disk image creation"}},
        {T,
         "ERROR6",
         {"[Disk Density Error]", "The directories/files in the selected",
          "directory or directories will not fit on", "the disk image which you have selected.",
          "Please choose another disk density.", "Esc or Any key=Confirm"}},
        {T,
         "ERROR7",
         {"[FATAL ERROR!]", "The directories/files in the selected",
          "directory or directories will not fit on", "any available disk density at all!",
          "Please reduce the number of files/dirs.", "Esc or Any key=Confirm"}},
    };
    return cases;
}

// Compares whole lists, so a line that is missing, added, changed or out of order fails. The
// tables spell texts exactly as the windows do, upper and lower case included: DRIVES has
// "Enter=Select" in the source set and "ENTER=Select" in the destination set. Whoever changes a
// window text has to change it here too.
TEST(ScreenTexts, EveryWindowShowsItsLinesAndNothingElse) {
    for (const auto& c : windowLines()) {
        // Field contents are part of the lines, such as the E in ADDDISKS or the 32 shaded cells
        // of the bar in CFILES. Without linking anew, a letter typed or a bar filled by an earlier
        // run would show up as a difference.
        linkScreenSet(c.set);  // fresh buffers with their start texts
        EXPECT_EQ(windowTextLines(linked(c.set, c.name)), c.lines)
            << setName(c.set) << " " << c.name;
    }
}

// The order of the labels is tested, not their exact rows or columns. Other text may stand between
// two of them, so this test does not notice an additional line on the screen.
TEST(ScreenTexts, ConfigurationScreenLabelsAndHelpLines) {
    linkScreenSet(ScreenSet::Source);
    const ScreenRecord& config = linked(S, "CONFIG");
    // Labels and help lines from top to bottom. They must match the screen letter by letter, and
    // the two equal "[Y=Yes, N=No]" entries stand for two separate places.
    const std::vector<std::string> texts = {
        "Startup Drives",
        "Use a '*' to scan all available drives,",
        "or specify the dirve letters to scan, i.e. 'CDE'.",
        "Currently Active",
        "Shows the drives who are currently available,",
        "and is always a subset of the Startup Drives specified.",
        "Disk Images Location",
        "Use a '*' to use the current drive/directory,",
        "or specify the drive/directory, i.e. 'C:\\MYDIR\\'.",
        "Disk Density to use",
        "S=Single, M=Medium, D=Double, Q=Quad,",
        "7=720 KB disk, 1=1.44 MB disk, H=16 MB harddisk",
        "Create ATR/XFD disks",
        "[A=.ATR disks, X=.XFD disks]",
        "Specify DOS File path",
        "I.e 'C:\\TREEPAK\\', the program will add 'DOS25\\' etc.",
        "Disk Format to use",
        "D=DOS 2.5, M=MYDOS 4.53, B=BEWEDOS, O=MY OWN DOS (DOS),",
        "S=SPARTADOS 3.3a, X=SPARTADOS/X, Y=MY OWN DOS (SPARTA)",
        "Write DOS Files",
        "[Y=Yes, N=No]",
        "Write DUP.SYS file",
        "[Y=Yes, N=No]",
        "Use SpartaDos 'MAIN'",
        "[Y=Yes, N=No, use Pc directory name]",
    };
    // Each text follows the one before in reading order.
    std::string all;
    // The newline between rows keeps a text from matching across the end of one row and the start
    // of the next.
    for (int row = 1; row <= config.height(); ++row) all += inner(config, row) + "\n";
    // The search for each text begins behind the one found before. This is what makes the second
    // "[Y=Yes, N=No]" find its own place instead of the first one again, and what makes swapped
    // labels fail.
    std::size_t at = 0;
    for (const auto& text : texts) {
        std::size_t found = all.find(text, at);
        // Must stop the test: with npos the next start position would be meaningless and later
        // messages would mislead.
        ASSERT_NE(found, std::string::npos) << text;
        at = found + text.size();
    }
    // The title is part of the top frame row. textRow() returns CP437, so the text searched for is
    // converted the same way.
    EXPECT_NE(config.textRow(1).find(*utf8ToCp437("[Configuration Setup]")), std::string::npos);
}

// A field as the window tables give it: position within the window, size,
// whether it takes typing, the key a click gives, and what may be typed.
struct FieldCase {
    // The position is the upper left cell, counted from 1 with the frame included. The width and
    // height are in cells, so a list such as the one in DRIVES, 16 by 17 from row 2, is a single
    // field that reaches down to row 18.
    ScreenSet set;
    const char* name;
    int row, column, width, height;
    bool editable;
    const char* clickKey;  // "" for none
    // This and the two members after it describe what may be typed. They are compared for editable
    // fields only; in the other rows of the table they are fillers.
    int characterClass;
    EditMode mode;
    const char* allowed;
};

// Short names for the table, like S, D and T.
constexpr EditMode kFree = EditMode::Free;
constexpr EditMode kContiguous = EditMode::Contiguous;

// The numbers of a button row follow from its text. In CONFIG row 24 "ENTER=Save" covers columns 2
// to 11, three blanks follow, the 43 cells of the F2 label run from 15 to 57, and after three more
// blanks "Esc=Cancel" starts at 61. A label that changes its length therefore moves the fields
// behind it. The fields at 24 and 25 in row 1 of LIBFILES are the arrows in the top frame.
const std::vector<FieldCase>& fieldCases() {
    static const std::vector<FieldCase> cases = {
        {T, "SUBDIRS", 5, 5, 1, 1, true, "Enter", 0, kFree, "YN"},
        {T, "SUBDIRS", 10, 2, 13, 1, false, "Enter", 0, kFree, ""},
        {T, "SUBDIRS", 10, 18, 10, 1, false, "Esc", 0, kFree, ""},
        {T, "VOLUME", 4, 20, 8, 1, true, "Enter", 6, kContiguous, ""},
        {T, "VOLUME", 6, 2, 13, 1, false, "Enter", 0, kFree, ""},
        {T, "VOLUME", 6, 18, 10, 1, false, "Esc", 0, kFree, ""},
        {T, "ADDDISKS", 3, 5, 1, 1, true, "Enter", 0, kFree, "EB"},
        {T, "ADDDISKS", 6, 2, 13, 1, false, "Enter", 0, kFree, ""},
        {T, "ADDDISKS", 6, 19, 10, 1, false, "Esc", 0, kFree, ""},
        {D, "ADDDISKS", 3, 5, 1, 1, true, "Enter", 0, kFree, "EB"},
        {D, "ADDDISKS", 6, 2, 13, 1, false, "Enter", 0, kFree, ""},
        {D, "ADDDISKS", 6, 19, 10, 1, false, "Esc", 0, kFree, ""},
        {T, "ERROR5", 9, 2, 8, 1, false, "Enter", 0, kFree, ""},
        {T, "ERROR5", 9, 13, 30, 1, false, "Esc", 0, kFree, ""},
        {T, "CFILES", 3, 3, 32, 1, false, "", 0, kFree, ""},
        {T, "CFILES", 5, 20, 12, 1, false, "", 0, kFree, ""},
        {T, "CFILES", 6, 20, 12, 1, false, "", 0, kFree, ""},
        {T, "CFILES", 7, 3, 32, 1, false, "", 0, kFree, ""},
        {D, "CFILES", 3, 3, 32, 1, false, "", 0, kFree, ""},
        {D, "CFILES", 5, 20, 12, 1, false, "", 0, kFree, ""},
        {D, "CFILES", 6, 3, 32, 1, false, "", 0, kFree, ""},
        {T, "FORMAT", 2, 2, 34, 1, false, "", 0, kFree, ""},
        {D, "FORMAT", 2, 2, 34, 1, false, "", 0, kFree, ""},
        {T, "ERROR2", 4, 3, 40, 1, false, "", 0, kFree, ""},
        {D, "ERROR2", 4, 3, 40, 1, false, "", 0, kFree, ""},
        {S, "PATH", 1, 7, 72, 1, false, "", 0, kFree, ""},
        {D, "PATH", 1, 7, 72, 1, false, "", 0, kFree, ""},
        {S, "DRIVES", 2, 6, 16, 17, false, "Enter", 0, kFree, ""},
        {S, "DRIVES", 20, 2, 12, 1, false, "Enter", 0, kFree, ""},
        {S, "DRIVES", 20, 15, 10, 1, false, "Esc", 0, kFree, ""},
        {S, "DRIVES", 21, 2, 7, 1, false, "F1", 0, kFree, ""},
        {S, "DRIVES", 21, 11, 6, 1, false, "F4", 0, kFree, ""},
        {D, "DRIVES", 2, 6, 16, 17, false, "Enter", 0, kFree, ""},
        {D, "DRIVES", 20, 15, 10, 1, false, "Esc", 0, kFree, ""},
        {D, "DRIVES", 21, 2, 7, 1, false, "F1", 0, kFree, ""},
        {S, "LIBFILES", 2, 2, 24, 17, false, "Enter", 0, kFree, ""},
        {S, "LIBFILES", 1, 24, 1, 1, false, "PgUp", 0, kFree, ""},
        {S, "LIBFILES", 1, 25, 1, 1, false, "PgDn", 0, kFree, ""},
        {S, "LIBFILES", 20, 2, 12, 1, false, "Enter", 0, kFree, ""},
        {S, "LIBFILES", 20, 15, 10, 1, false, "Esc", 0, kFree, ""},
        {S, "LIBFILES", 21, 2, 7, 1, false, "F1", 0, kFree, ""},
        {S, "LIBFILES", 21, 10, 9, 1, false, "F2", 0, kFree, ""},
        {S, "LIBFILES", 21, 20, 6, 1, false, "F3", 0, kFree, ""},
        {S, "CONFIG", 2, 25, 26, 1, true, "", 0, kContiguous, "*ABCDEFGHIJKLMNOPQRSTUVWXYZ"},
        {S, "CONFIG", 5, 25, 26, 1, false, "", 0, kFree, ""},
        {S, "CONFIG", 8, 25, 54, 1, true, "", 6, kContiguous, ""},
        {S, "CONFIG", 11, 25, 1, 1, true, "", 0, kFree, "SMDQ71H"},
        {S, "CONFIG", 14, 25, 1, 1, true, "", 0, kFree, "AX"},
        {S, "CONFIG", 15, 25, 54, 1, true, "", 6, kContiguous, ""},
        {S, "CONFIG", 17, 25, 1, 1, true, "", 0, kFree, "DMBOSXY"},
        {S, "CONFIG", 20, 25, 1, 1, true, "", 0, kFree, "YN"},
        {S, "CONFIG", 21, 45, 1, 1, true, "", 0, kFree, "YN"},
        {S, "CONFIG", 22, 25, 1, 1, true, "", 0, kFree, "YN"},
        {S, "CONFIG", 24, 2, 10, 1, false, "Enter", 0, kFree, ""},
        {S, "CONFIG", 24, 15, 43, 1, false, "F2", 0, kFree, ""},
        {S, "CONFIG", 24, 61, 10, 1, false, "Esc", 0, kFree, ""},
    };
    return cases;
}

// Looks each field up by its position and then compares the rest. A field that has moved is
// reported as not found. Fields that a window has beyond this table are not noticed, so a new
// field needs a row of its own to be tested.
TEST(ScreenTexts, FieldsStandWhereTheTablesPutThem) {
    for (const auto& c : fieldCases()) {
        const ScreenRecord& r = linked(c.set, c.name);
        // Points into the record's own field list. If two fields started at the same cell, the
        // later one would be compared.
        const FieldEntry* found = nullptr;
        for (const auto& f : r.fields) {
            if (f.row == c.row && f.column == c.column) found = &f;
        }
        std::string where = std::string(setName(c.set)) + " " + c.name + " field at " +
                            std::to_string(c.row) + "," + std::to_string(c.column);
        // The checks below go through the pointer, so a field that was not found has to end the
        // test here.
        ASSERT_NE(found, nullptr) << where;
        EXPECT_EQ(found->width, c.width) << where;
        EXPECT_EQ(found->height, c.height) << where;
        EXPECT_EQ(found->editable, c.editable) << where;
        // An empty name stands for key code 0, no click. A name that keyCodeByName() does not know
        // becomes 0xEE, so that a slip in the table shows as a mismatch and is not taken for a
        // field without a key.
        std::uint8_t click = *c.clickKey ? keyCodeByName(c.clickKey).value_or(0xEE) : 0;
        EXPECT_EQ(found->clickKey, click) << where;
        // For fields that take no typing the input rules have no effect and may hold anything.
        if (c.editable) {
            EXPECT_EQ(found->characterClass, c.characterClass) << where;
            EXPECT_EQ(found->editMode, c.mode) << where;
            EXPECT_EQ(found->allowedCharacters, c.allowed) << where;
        }
    }
}

TEST(ScreenTexts, ClickableLabelsLieUnderTheirFields) {
    // A button's field covers exactly its label, so a click on any of its
    // letters gives the key.
    struct Label {
        // The row and column are those of the label's first letter, counted from 1 with the frame.
        // They have to agree with the text of the window and with the field laid over it, which
        // come from separate tables.
        ScreenSet set;
        const char* name;
        int row, column;
        const char* text;
    };
    const Label labels[] = {
        {T, "SUBDIRS", 10, 2, "ENTER=Specify"},
        {T, "SUBDIRS", 10, 18, "Esc=Cancel"},
        {T, "VOLUME", 6, 2, "ENTER=Specify"},
        {T, "VOLUME", 6, 18, "Esc=Cancel"},
        {T, "ADDDISKS", 6, 2, "ENTER=Specify"},
        {T, "ADDDISKS", 6, 19, "Esc=Cancel"},
        {T, "ERROR5", 9, 2, "Enter=Ok"},
        {T, "ERROR5", 9, 13, "Esc=Cancel disk image creation"},
        {D, "MEDIUM", 16, 2, "ENTER=Specify"},
        {D, "MEDIUM", 16, 18, "Esc=Cancel"},
        {D, "DOSMASK", 16, 2, "ENTER=Specify"},
        {D, "DOSMASK", 16, 23, "Esc=Cancel"},
        {S, "DRIVES", 20, 2, "Enter=Select"},
        {S, "DRIVES", 20, 15, "Esc=Cancel"},
        {S, "DRIVES", 21, 2, "F1=Help"},
        {S, "DRIVES", 21, 11, "F4=Cfg"},
        {D, "DRIVES", 20, 15, "Esc=Cancel"},
        {D, "DRIVES", 21, 2, "F1=Help"},
        {S, "LIBFILES", 21, 10, "F2=CurDir"},
        {S, "LIBFILES", 21, 20, "F3=Drv"},
        {S, "LIBFILES", 1, 24, "↑"},
        {S, "LIBFILES", 1, 25, "↓"},
        {S, "CONFIG", 24, 2, "ENTER=Save"},
        {S, "CONFIG", 24, 15, "F2=Update Configuration File C:\\TREEPAK.CFG"},
        {S, "CONFIG", 24, 61, "Esc=Cancel"},
    };
    // Two things are compared with the same label: the letters on the screen and the extent of a
    // field. Text that moves without its field, or a field that keeps the width of an older label,
    // fails one of the two.
    for (const auto& l : labels) {
        const ScreenRecord& r = linked(l.set, l.name);
        // In CP437 the length in bytes is the number of cells. The arrow in LIBFILES takes three
        // bytes in UTF-8 but one here, which is the width its field has to have.
        std::string cp437 = *utf8ToCp437(l.text);
        std::string where = std::string(setName(l.set)) + " " + l.name + " " + l.text;
        // Column 1 is index 0 of the row. The row is taken with its frame, as the columns count it
        // and because the LIBFILES arrows stand in the frame itself.
        EXPECT_EQ(r.textRow(l.row).substr(static_cast<std::size_t>(l.column - 1), cp437.size()),
                  cp437)
            << where;
        // One matching field is enough. It must be clickable and have the label's row, column and
        // width; which key it gives is tested with the field table above.
        bool covered = false;
        for (const auto& f : r.fields) {
            if (f.clickable() && f.row == l.row && f.column == l.column &&
                f.width == static_cast<int>(cp437.size())) {
                covered = true;
            }
        }
        EXPECT_TRUE(covered) << where;
    }
}

// Exit keys are those that end a dialog. The lists are compared as vectors, so the order counts:
// Esc stands before Enter. In CONFIG, F2 is both an exit key and the one commit key of all dialogs
// listed here. Message and help windows have kAnyKey as their single entry.
TEST(ScreenTexts, ExitAndCommitKeysOfEveryDialog) {
    struct Keys {
        ScreenSet set;
        const char* name;
        std::vector<std::uint8_t> exit;
        std::vector<std::uint8_t> commit;
    };
    // Shared by the dialogs that are either confirmed or cancelled.
    const std::vector<std::uint8_t> escEnter = {kEsc, kEnter};
    const std::vector<Keys> cases = {
        {T, "SUBDIRS", escEnter, {}},   {T, "VOLUME", escEnter, {}},
        {T, "ADDDISKS", escEnter, {}},  {T, "ERROR5", escEnter, {}},
        {D, "ADDDISKS", escEnter, {}},  {D, "MEDIUM", escEnter, {}},
        {D, "DOSMASK", escEnter, {}},   {S, "CONFIG", {kEsc, kEnter, kF2}, {kF2}},
        {S, "DRIVEHLP", {kAnyKey}, {}}, {S, "LIBHELP", {kAnyKey}, {}},
        {D, "DRIVEHLP", {kAnyKey}, {}}, {D, "LIBHELP", {kAnyKey}, {}},
        {S, "ERROR1", {kAnyKey}, {}},   {S, "ERROR2", {kAnyKey}, {}},
        {S, "ERROR3", {kAnyKey}, {}},   {D, "ERROR1", {kAnyKey}, {}},
        {D, "ERROR2", {kAnyKey}, {}},   {D, "ERROR3", {kAnyKey}, {}},
        {D, "ERROR4", {kAnyKey}, {}},   {T, "ERROR1", {kAnyKey}, {}},
        {T, "ERROR2", {kAnyKey}, {}},   {T, "ERROR6", {kAnyKey}, {}},
        {T, "ERROR7", {kAnyKey}, {}},
    };
    for (const auto& c : cases) {
        const ScreenRecord& r = linked(c.set, c.name);
        EXPECT_EQ(r.exitKeys, c.exit) << setName(c.set) << " " << c.name;
        EXPECT_EQ(r.commitKeys, c.commit) << setName(c.set) << " " << c.name;
    }
    // The directory browser returns to its caller on far more keys than the dialogs do: the twelve
    // named here and the 26 codes added below, 38 in all. The order is again part of the
    // comparison.
    std::vector<std::uint8_t> browser = {kEsc, kEnter, kF1,   kF2,   kF3,   kF4,
                                         kUp,  kDown,  kPgUp, kPgDn, kHome, kEnd};
    // Codes 1 to 26 are the control characters Ctrl+A to Ctrl+Z.
    for (std::uint8_t ctrl = 1; ctrl <= 26; ++ctrl) browser.push_back(ctrl);
    EXPECT_EQ(linked(S, "LIBFILES").exitKeys, browser);
    // Index 5 is kF4, counted from kEsc at 0. The index has to follow any change in the order of
    // the list above; 37 keys remain.
    browser.erase(browser.begin() + 5);  // no F4 in the destination phase
    EXPECT_EQ(linked(D, "LIBFILES").exitKeys, browser);
}

// Lists and the three ERROR windows of the tree set named here show no cursor, while windows with
// fields to type in do. A cursorRow of 0xFF means no cursor, and 0 is the start value of a window
// that has one.
TEST(ScreenTexts, WindowsWithoutACursor) {
    struct Case {
        ScreenSet set;
        const char* name;
        bool cursor;
    };
    const Case cases[] = {
        {S, "DRIVES", false}, {S, "LIBFILES", false}, {D, "DRIVES", false},  {D, "LIBFILES", false},
        {T, "ERROR5", false}, {T, "ERROR6", false},   {T, "ERROR7", false},  {S, "CONFIG", true},
        {D, "MEDIUM", true},  {D, "DOSMASK", true},   {D, "ADDDISKS", true}, {T, "SUBDIRS", true},
        {T, "VOLUME", true},  {T, "ADDDISKS", true},
    };
    for (const auto& c : cases) {
        // Linked anew for each case, because the start value is tested and an earlier run may have
        // left another row in the record.
        linkScreenSet(c.set);
        EXPECT_EQ(linked(c.set, c.name).cursorRow, c.cursor ? 0 : 0xFF)
            << setName(c.set) << " " << c.name;
    }
}

}  // namespace
