// Screen records and key lists that more than one set uses in the same
// form. Each set still links its own copy; only the definition is shared.
#include "screens/screen_definition.h"

const std::vector<std::string_view>& ctrlLetterKeys() {
    static const std::vector<std::string_view> keys = {
        "Ctrl+A", "Ctrl+B", "Ctrl+C", "Ctrl+D", "Ctrl+E", "Ctrl+F", "Ctrl+G",
        "Ctrl+H", "Ctrl+I", "Ctrl+J", "Ctrl+K", "Ctrl+L", "Ctrl+M", "Ctrl+N",
        "Ctrl+O", "Ctrl+P", "Ctrl+Q", "Ctrl+R", "Ctrl+S", "Ctrl+T", "Ctrl+U",
        "Ctrl+V", "Ctrl+W", "Ctrl+X", "Ctrl+Y", "Ctrl+Z"};
    return keys;
}

// Height and buffer keep their defaults, so the linked field owns a one-byte blank buffer that
// takes the typed letter. `allowed` stays empty because it applies to class 0 only.
FieldDefinition boxField(int row, int column) {
    return {.row = row, .column = column, .width = 1, .editable = true, .clickKey = "Enter",
            .characterClass = 3};
}

// The boxes come first, which fixes the field order: rows 3 to 5 make fields 1 to 3, and `rest`
// starts at field 4. If `lastRow` is below `firstRow`, only `rest` remains.
std::vector<FieldDefinition> withBoxes(int firstRow, int lastRow,
                                       std::vector<FieldDefinition> rest) {
    std::vector<FieldDefinition> fields;
    for (int row = firstRow; row <= lastRow; ++row) fields.push_back(boxField(row, 5));
    fields.insert(fields.end(), rest.begin(), rest.end());
    return fields;
}

// The definition stores views, not copies of the text, so the characters behind every argument
// must outlive it; string literals do. The top border and both key lines have to be 26 characters
// wide, frame included, to fill columns 2 to 27.
ScreenDefinition listWindow(std::string_view name, std::string_view top, std::string_view keys,
                            std::string_view moreKeys, std::vector<std::string_view> exitKeys,
                            std::vector<FieldDefinition> fields) {
    std::vector<std::string_view> picture = {top};
    // One border row, 18 empty rows and the three rows below make 22, the height of rows 3 to 24.
    // The key lines therefore land on window rows 20 and 21, and click fields for them must use
    // these numbers.
    picture.insert(picture.end(), 18, "║                        ║");
    picture.insert(picture.end(), {keys, moreKeys, "╚════════════════════════╝"});
    return {
        .name = name,
        .top = 3, .left = 2, .bottom = 24, .right = 27,
        .windowAttribute = 0x1F, .fieldAttribute = 0x1F, .selectionAttribute = 0x2F,
        .mouse = true, .cursor = false,
        .picture = picture,
        .exitKeys = exitKeys,
        .fields = fields,
    };
}

// Each help line brings its own frame characters and must be 26 wide. At most 18 lines fit between
// the two rows above and the two below; more would make the picture taller than the window, which
// checkScreenDefinition reports. The texts are kept as views and must outlive the definition.
ScreenDefinition helpWindow(std::string_view name, std::string_view top,
                            std::vector<std::string_view> lines) {
    constexpr std::size_t kRows = 22;  // rows 3 to 24
    constexpr std::string_view kEmpty = "║                        ║";
    std::vector<std::string_view> picture = {top, kEmpty};
    // The loop after this fills up to 20 rows. Five help lines give 2 + 5 = 7 rows, so 13 empty
    // ones are added, and the last two rows bring the picture to 22.
    picture.insert(picture.end(), lines.begin(), lines.end());
    while (picture.size() < kRows - 2) picture.push_back(kEmpty);
    picture.insert(picture.end(), {"║ Press any key to exit  ║", "╚════════════════════════╝"});
    // The window has no fields, so the field and selection attributes stay 0.
    return {
        .name = name,
        .top = 3, .left = 2, .bottom = 24, .right = 27,
        .windowAttribute = 0x2F,
        .mouse = true, .cursor = false,
        .picture = picture,
        .exitKeys = {"Any"},
    };
}

// The picture must fit the rectangle given with it: ERROR1 runs from row 10 to 16 and column 42 to
// 65, so it needs 7 rows of 24 characters. The mouse stays off, and the texts must outlive the
// definition.
ScreenDefinition alertWindow(std::string_view name, int top, int left, int bottom, int right,
                             std::vector<std::string_view> picture,
                             std::vector<FieldDefinition> fields) {
    return {
        .name = name,
        .top = top, .left = left, .bottom = bottom, .right = right,
        .windowAttribute = 0x4F,
        .cursor = false,
        .picture = picture,
        .exitKeys = {"Any"},
        .fields = fields,
    };
}

// clang-format off
ScreenDefinition backgroundScreen(std::string_view name) {
    // Covers all 25 rows and 80 columns. It names no keys and no fields, so the definition itself
    // offers nothing to type or click.
    return {
        .name = name,
        .top = 1, .left = 1, .bottom = 25, .right = 80,
        .windowAttribute = 0x1F,
        .cursor = false,
        .picture = {
            "╔══════════════════════════════════════════════════════════════════════════════╗",
            "║                                                                              ║",
            "║                                                                              ║",
            "║                                                                              ║",
            "║                                                                              ║",
            "║                                                                              ║",
            "║                                                                              ║",
            "║                                                                              ║",
            "║                                                                              ║",
            "║                                                                              ║",
            "║                                                                              ║",
            "║                                                                              ║",
            "║                                                                              ║",
            "║                                                                              ║",
            "║                                                                              ║",
            "║                                                                              ║",
            "║                                                                              ║",
            "║                                                                              ║",
            "║                                                                              ║",
            "║                                                                              ║",
            "║                                                                              ║",
            "║                                                                              ║",
            "║                                                                              ║",
            "║                                                                              ║",
            "╚══════════════════════════════════════════════════════════════════════════════╝",
        },
    };
}

// The window is 78 columns wide. The label and its blank take columns 1 to 6, and the field starts
// at 7 and ends at 7 + 72 - 1 = 78, the last column. It is neither editable nor clickable; its
// buffer, blank at first, is its only use.
ScreenDefinition pathScreen() {
    return {
        .name = "PATH",
        .top = 2, .left = 2, .bottom = 2, .right = 79,
        .windowAttribute = 0x1F, .fieldAttribute = 0x1F,
        .cursor = false,
        .picture = {
            "Path:                                                                         ",
        },
        .fields = {
            {.row = 1, .column = 7, .width = 72},
        },
    };
}

// Puts the exit keys together and lays click areas over the words of the picture. The areas repeat
// the positions of those words by hand, so a changed label or border needs its field changed too.
ScreenDefinition libFilesScreen(bool configKey) {
    std::vector<std::string_view> exitKeys;
    // Room for more than is needed: 5 keys, perhaps F4, 6 movement keys and 26 letters make at
    // most 38.
    exitKeys.reserve(64);
    for (std::string_view key : {"Esc", "Enter", "F1", "F2", "F3"}) exitKeys.push_back(key);
    // Without this name, F4 is not among the keys that end the window.
    if (configKey) exitKeys.push_back("F4");
    for (std::string_view key : {"Up", "Down", "PgUp", "PgDn", "Home", "End"})
        exitKeys.push_back(key);
    for (std::string_view key : ctrlLetterKeys()) exitKeys.push_back(key);
    // The list field covers window rows 2 to 18 and columns 2 to 25, a buffer of 24 x 17 = 408
    // cells; row 19 stays empty above the key lines. The arrows sit at columns 24 and 25 of the
    // top border. The other areas match their labels: "Esc=Cancel" starts at column 15 and is 10
    // wide. They have no buffer because the picture already holds their text.
    return listWindow("LIBFILES",
        "╔═══[Select Dir/Image]═↑↓╗",
        "║Enter=Select Esc=Cancel ║",
        "║F1=Help F2=CurDir F3=Drv║",
        exitKeys,
        {
            {.row = 2, .column = 2, .width = 24, .height = 17, .clickKey = "Enter"},
            {.row = 1, .column = 24, .width = 1, .clickKey = "PgUp", .buffer = false},
            {.row = 1, .column = 25, .width = 1, .clickKey = "PgDn", .buffer = false},
            {.row = 20, .column = 2, .width = 12, .clickKey = "Enter", .buffer = false},
            {.row = 20, .column = 15, .width = 10, .clickKey = "Esc", .buffer = false},
            {.row = 21, .column = 2, .width = 7, .clickKey = "F1", .buffer = false},
            {.row = 21, .column = 10, .width = 9, .clickKey = "F2", .buffer = false},
            {.row = 21, .column = 20, .width = 6, .clickKey = "F3", .buffer = false},
        });
}

// The whole message is fixed in the picture, so there are no fields to fill.
ScreenDefinition driveNotReadyScreen() {
    return alertWindow("ERROR1", 10, 42, 16, 65, {
        "╔══[Drive Not Ready]═══╗",
        "║                      ║",
        "║ There is NO media in ║",
        "║ the requested drive! ║",
        "║                      ║",
        "║Esc or Any key=Confirm║",
        "╚══════════════════════╝",
    });
}

ScreenDefinition ioErrorScreen() {
    // The window is 44 columns wide; both fields take columns 3 to 42 and leave a blank next to
    // the frame on either side. The first holds a general reason until it is replaced.
    return alertWindow("ERROR2", 9, 32, 16, 75, {
        "╔═══════════[I / O   E r r o r]════════════╗",
        "║                                          ║",
        "║                                          ║",
        "║                                          ║",
        "║                                          ║",
        "║                                          ║",
        "║ Enter=Acknowledge Error                  ║",
        "╚══════════════════════════════════════════╝",
    }, {
        {.row = 4, .column = 3, .width = 40, .initial = "I/O ERROR - Reason Unknown!"},
        // The host's reason, or the host place concerned; blank when none.
        {.row = 5, .column = 3, .width = 40},
    });
}

// Uses the same rectangle as ERROR2, 8 rows by 44 columns, but with fixed text and no fields.
ScreenDefinition pathTooLongScreen() {
    return alertWindow("TOOLONG", 9, 32, 16, 75, {
        "╔═════════════[Path Too Long]══════════════╗",
        "║                                          ║",
        "║ The path of this directory would pass    ║",
        "║ the 255-character limit of DOS paths:    ║",
        "║ the directory is not opened.             ║",
        "║                                          ║",
        "║ Esc or Any key=Confirm                   ║",
        "╚══════════════════════════════════════════╝",
    });
}

ScreenDefinition noImageScreen() {
    // Rows 9 to 17 give 9 picture rows. The four lines are separate fields, each with its own
    // 40-byte buffer, so a longer message has to be split before it is stored. All of them start
    // blank.
    return alertWindow("NOIMAGE", 9, 32, 17, 75, {
        "╔════════════[No Image Written]════════════╗",
        "║                                          ║",
        "║                                          ║",
        "║                                          ║",
        "║                                          ║",
        "║                                          ║",
        "║                                          ║",
        "║ Esc or Any key=Confirm                   ║",
        "╚══════════════════════════════════════════╝",
    }, {
        // What was looked for and why nothing was written, a line each.
        {.row = 3, .column = 3, .width = 40},
        {.row = 4, .column = 3, .width = 40},
        {.row = 5, .column = 3, .width = 40},
        {.row = 6, .column = 3, .width = 40},
    });
}

// The answer is read from a one-cell field between the brackets, at column 5 of row 3. Class 0
// with `allowed` limits it to E or B, and it starts as E, so Enter without typing leaves "add at
// end" chosen.
ScreenDefinition addDisksScreen() {
    // The cursor keeps its default, on, because this window is typed into. The two click areas lie
    // over the words of row 6: "ENTER=Specify" is 13 wide from column 2, "Esc=Cancel" 10 wide from
    // column 19.
    return {
        .name = "ADDDISKS",
        .top = 10, .left = 40, .bottom = 16, .right = 68,
        .windowAttribute = 0x2F, .fieldAttribute = 0x1F, .selectionAttribute = 0x1F,
        .mouse = true,
        .picture = {
            "╔═════[Add from where]══════╗",
            "║                           ║",
            "║  [ ] E=Add at end         ║",
            "║      B=Add from begin     ║",
            "║                           ║",
            "║ENTER=Specify    Esc=Cancel║",
            "╚═══════════════════════════╝",
        },
        .exitKeys = {"Esc", "Enter"},
        .fields = {
            {.row = 3, .column = 5, .width = 1, .editable = true, .clickKey = "Enter",
             .characterClass = 0, .allowed = "EB", .initial = "E"},
            {.row = 6, .column = 2, .width = 13, .clickKey = "Enter", .buffer = false},
            {.row = 6, .column = 19, .width = 10, .clickKey = "Esc", .buffer = false},
        },
    };
}

// The bar is a single field that fills the inside of the frame: the window is 36 columns wide,
// less one at each side gives 34. Its start text is shade characters, three bytes each in UTF-8
// but one cell after conversion, so the length that counts against the width is in characters. No
// key is listed to end the window.
ScreenDefinition formatScreen() {
    return {
        .name = "FORMAT",
        .top = 11, .left = 36, .bottom = 13, .right = 71,
        .windowAttribute = 0x1F, .fieldAttribute = 0x1F,
        .cursor = false,
        .picture = {
            "╔═════[Formatting Disk Image]══════╗",
            "║                                  ║",
            "╚══════════════════════════════════╝",
        },
        .fields = {
            {.row = 2, .column = 2, .width = 34, .initial = "░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░"},
        },
    };
}
// clang-format on
