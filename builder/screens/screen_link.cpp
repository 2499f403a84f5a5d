// Linking: screen definitions become the records the engine runs, one
// fresh copy per set, with their field buffers owned next to them.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <deque>
#include <memory>

#include "frontend/keys.h"
#include "platform/terminal_cp437.h"
#include "screens/screen_definition.h"

namespace {

// The deques grow at the end without moving their elements, so a record pointer from findScreen
// stays good while further screens are linked. It ends when the set is linked again.
struct LinkedSet {
    bool linked = false;
    std::deque<ScreenRecord> records;
    std::deque<std::vector<std::uint8_t>> buffers;
};

// Built on the first call, so the sets exist whenever they are first asked for, even during static
// initialization.
std::array<LinkedSet, 3>& linkedSets() {
    static std::array<LinkedSet, 3> sets;
    return sets;
}

// The enum value is the index, so the values of ScreenSet must lie in 0 to 2.
LinkedSet& linkedSet(ScreenSet set) {
    return linkedSets()[static_cast<std::size_t>(set)];
}

// Keeps the order of the names and drops unknown ones without a word; checkScreenDefinition is the
// place that reports them.
std::vector<std::uint8_t> keyList(const std::vector<std::string_view>& names) {
    std::vector<std::uint8_t> codes;
    for (auto name : names) {
        if (auto code = keyCodeByName(name)) codes.push_back(*code);
    }
    return codes;
}

std::string toCp437(std::string_view utf8) {
    auto converted = utf8ToCp437(utf8);
    // One '?' per UTF-8 byte, not per character, when the text as a whole cannot be converted: the
    // replacement can be wider than the text was meant to be.
    return converted ? *converted : std::string(utf8.size(), '?');
}

bool validName(std::string_view name) {
    if (name.empty() || name.size() > 8) return false;
    for (char c : name) {
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    }
    return true;
}

// Does no checking of its own: numbers are narrowed to bytes, and surplus text is cut. Definitions
// have to pass checkScreenDefinition for the record to match them.
void link(const ScreenDefinition& d, LinkedSet& set) {
    ScreenRecord& r = set.records.emplace_back();
    r.name = std::string(d.name);
    r.top = static_cast<std::uint8_t>(d.top);
    r.left = static_cast<std::uint8_t>(d.left);
    r.bottom = static_cast<std::uint8_t>(d.bottom);
    r.right = static_cast<std::uint8_t>(d.right);
    r.windowAttribute = d.windowAttribute;
    r.fieldAttribute = d.fieldAttribute;
    r.selectionAttribute = d.selectionAttribute;
    r.mouse = d.mouse;
    // 0xFF stands for no cursor, 0 for a window that has one.
    r.cursorRow = d.cursor ? 0 : 0xFF;
    int h = r.height();
    int w = r.width();
    // Starts out blank, so rows that a short picture lacks stay empty. Picture rows beyond the
    // window height are ignored below.
    r.text.assign(static_cast<std::size_t>(std::max(0, h * w)), ' ');
    for (int row = 1; row <= h && row <= static_cast<int>(d.picture.size()); ++row) {
        r.putText(row, 1, toCp437(d.picture[row - 1]));
    }
    r.exitKeys = keyList(d.exitKeys);
    r.commitKeys = keyList(d.commitKeys);
    for (const auto& fd : d.fields) {
        FieldEntry& f = r.fields.emplace_back();
        f.row = static_cast<std::uint8_t>(fd.row);
        f.column = static_cast<std::uint8_t>(fd.column);
        f.width = static_cast<std::uint8_t>(fd.width);
        f.height = static_cast<std::uint8_t>(fd.height);
        f.editable = fd.editable;
        // An unknown key name gives code 0; an empty one leaves the entry's default untouched.
        if (!fd.clickKey.empty()) f.clickKey = keyCodeByName(fd.clickKey).value_or(0);
        f.characterClass = static_cast<std::uint8_t>(fd.characterClass);
        f.editMode = fd.editMode;
        f.keepLowerCase = fd.keepLowerCase;
        f.allowedCharacters = toCp437(fd.allowed);
        if (fd.buffer) {
            // One byte per cell. The first field of ERROR2 is 40 x 1, so its 27-character start
            // text is followed by 13 blanks.
            auto& buffer = set.buffers.emplace_back(
                static_cast<std::size_t>(fd.width) * static_cast<std::size_t>(fd.height), ' ');
            std::string initial = toCp437(fd.initial);
            // The smaller size wins: a start text that is too long is cut instead of running past
            // the buffer.
            std::copy_n(initial.begin(), std::min(initial.size(), buffer.size()), buffer.begin());
            f.buffer = buffer;
        }
        // One byte per line of the field, all with the same attribute. They live in the same deque
        // as the text buffers.
        if (fd.lineAttribute != 0) {
            auto& attributes =
                set.buffers.emplace_back(static_cast<std::size_t>(fd.height), fd.lineAttribute);
            f.lineAttributes = attributes;
        }
    }
}

}  // namespace

const std::vector<ScreenDefinition>& screenDefinitions(ScreenSet set) {
    switch (set) {
        case ScreenSet::Source:
            return sourceScreenDefinitions();
        case ScreenSet::Destination:
            return destinationScreenDefinitions();
        case ScreenSet::Tree:
            // Leaves the switch for the return below, which thus serves the tree set.
            break;
    }
    return treeScreenDefinitions();
}

std::vector<std::string> checkScreenDefinition(const ScreenDefinition& d) {
    std::vector<std::string> problems;
    std::string name(d.name);
    // Each message carries the screen's name, as in "PATH: window is not on the screen".
    auto problem = [&](const std::string& text) { problems.push_back(name + ": " + text); };
    if (!validName(d.name)) problem("name is not 1 to 8 capital letters and digits");
    if (d.top < 1 || d.left < 1 || d.bottom > kScreenRows || d.right > kScreenColumns ||
        d.top > d.bottom || d.left > d.right) {
        problem("window is not on the screen");
        // The checks below measure against the window's size, which means nothing for a bad
        // rectangle.
        return problems;
    }
    // Both edges belong to the window: rows 3 to 24 give h = 22, columns 2 to 27 give w = 26.
    int h = d.bottom - d.top + 1;
    int w = d.right - d.left + 1;
    if (static_cast<int>(d.picture.size()) != h) problem("picture has the wrong number of rows");
    for (std::size_t i = 0; i < d.picture.size(); ++i) {
        // Measured after conversion, where a character is one byte and one cell; the UTF-8 length
        // of a frame row would be too large.
        auto row = utf8ToCp437(d.picture[i]);
        if (!row) {
            problem("picture row " + std::to_string(i + 1) + " is not code page 437");
        } else if (static_cast<int>(row->size()) != w) {
            problem("picture row " + std::to_string(i + 1) + " is not " + std::to_string(w) +
                    " wide");
        }
    }
    for (const auto* list : {&d.exitKeys, &d.commitKeys}) {
        for (auto key : *list) {
            if (!keyCodeByName(key)) problem("unknown key " + std::string(key));
        }
    }
    for (std::size_t i = 0; i < d.fields.size(); ++i) {
        const FieldDefinition& f = d.fields[i];
        std::string which = "field " + std::to_string(i + 1) + " ";
        // The last row and column count as inside: row 2 with height 17 ends at row 18.
        if (f.width < 1 || f.height < 1 || f.row < 1 || f.column < 1 || f.row + f.height - 1 > h ||
            f.column + f.width - 1 > w) {
            problem(which + "is not inside the window");
        }
        if (!f.clickKey.empty() && !keyCodeByName(f.clickKey)) {
            problem(which + "has an unknown click key");
        }
        // A field needs at least one use: typing, clicking or a buffer to show.
        if (!f.editable && f.clickKey.empty() && !f.buffer) problem(which + "does nothing");
        auto initial = utf8ToCp437(f.initial);
        auto allowed = utf8ToCp437(f.allowed);
        if (!initial || !allowed) {
            problem(which + "text is not code page 437");
        } else if (static_cast<int>(initial->size()) > f.width * f.height) {
            problem(which + "start text is longer than the field");
        }
        // The linked record stores the class in one byte.
        if (f.characterClass < 0 || f.characterClass > 255) problem(which + "has a bad class");
    }
    return problems;
}

// Relinking discards the old records and buffers, and with them all changes made to them. Pointers
// and references obtained earlier are then invalid.
void linkScreenSet(ScreenSet set) {
    LinkedSet& linked = linkedSet(set);
    linked.records.clear();
    linked.buffers.clear();
    for (const auto& definition : screenDefinitions(set)) link(definition, linked);
    linked.linked = true;
}

bool screenSetLinked(ScreenSet set) {
    return linkedSet(set).linked;
}

// Null means either that the set is not linked yet or that it has no such screen; the caller
// cannot tell which.
ScreenRecord* findScreen(ScreenSet set, std::string_view name) {
    LinkedSet& linked = linkedSet(set);
    if (!linked.linked) return nullptr;
    for (auto& record : linked.records) {
        if (record.name == name) return &record;
    }
    return nullptr;
}

// Links only on first use, so changes made to a record are still there at the next call.
ScreenRecord* linkedScreen(ScreenSet set, std::string_view name) {
    if (!screenSetLinked(set)) linkScreenSet(set);
    return findScreen(set, name);
}

// For names that must exist. It does not link, so an unlinked set aborts the program just as an
// unknown name does.
ScreenRecord& definedScreen(ScreenSet set, std::string_view name) {
    ScreenRecord* found = findScreen(set, name);
    if (!found) std::abort();
    return *found;
}

// Reads the definitions, not the records, and so works before the set is linked.
std::vector<std::string> screenNames(ScreenSet set) {
    std::vector<std::string> names;
    for (const auto& definition : screenDefinitions(set)) names.emplace_back(definition.name);
    return names;
}
