#include <algorithm>
#include <cctype>
#include <string>

#include "build/image_numbering.h"
#include "frontend/listing.h"
#include "sparta/tree_steps.h"

namespace {

// The key line of a dialog, as a screen row: a click there keeps its key,
// a click elsewhere switches the answer.
constexpr std::uint8_t kSubdirsKeyRow = 17;
constexpr std::uint8_t kAddDisksKeyRow = 15;

// Runs a one-letter question until Enter or Esc; a click on the answer
// switches it between `first` and `second`. Returns the letter, or 0 for Esc.
char runLetterQuestion(BuildSession& session, std::string_view name, char first, char second,
                       std::uint8_t keyRow) {
    ScreenRecord* record = linkedScreen(ScreenSet::Tree, name);
    if (!record || record->fields.empty() || record->fields[0].buffer.empty()) return 0;
    std::span<std::uint8_t> answer = record->fields[0].buffer;
    answer[0] = static_cast<std::uint8_t>(first);
    ScreenEngine& engine = session.screen();
    engine.screenCommand(*record, 'O');
    KeyCode key;
    for (;;) {
        record->cursorRow = 0;
        record->cursorColumn = 0;
        ScreenResult result = engine.screenCommand(*record, 'U');
        if (result.code == screenresult::kClicked && record->cursorRow != keyRow) {
            answer[0] = static_cast<std::uint8_t>(answer[0] == first ? second : first);
            continue;
        }
        key = result.key;
        break;
    }
    engine.screenCommand(*record, 'C');
    if (key == KeyCode::command(keycode::kEsc)) return 0;
    char letter = static_cast<char>(std::toupper(answer[0]));
    return letter == second ? second : first;
}

}  // namespace

char askSubdirectories(BuildSession& session) {
    return runLetterQuestion(session, "SUBDIRS", 'Y', 'N', kSubdirsKeyRow);
}

char askSubdirectories(TreeBuildState& state) {
    return askSubdirectories(state.session);
}

bool askVolumeName(TreeBuildState& state) {
    ScreenRecord* record = findScreen(ScreenSet::Tree, "VOLUME");
    if (!record || record->fields.empty()) return false;
    std::span<std::uint8_t> field = record->fields[0].buffer;
    for (std::size_t i = 0; i < field.size(); ++i)
        field[i] = static_cast<std::uint8_t>(i < 8 ? state.volumeName[i] : ' ');
    ScreenEngine& engine = state.session.screen();
    engine.screenCommand(*record, 'O');
    record->cursorRow = 0;
    record->cursorColumn = 0;
    ScreenResult result = engine.screenCommand(*record, 'U');
    engine.screenCommand(*record, 'C');
    if (result.key == KeyCode::command(keycode::kEsc)) return false;
    for (std::size_t i = 0; i < 8; ++i)
        state.volumeName[i] = i < field.size() ? static_cast<char>(field[i]) : ' ';
    return true;
}

bool checkAddDisks(TreeBuildState& state) {
    state.diskNumber = 0;
    state.highestNumber = 0;
    state.addMode = 'B';
    std::span<const std::uint8_t> list = state.options.destinationList;
    std::vector<std::uint8_t> own;
    if (list.empty()) {
        own.assign((kMaxFileEntries + 1) * kEntrySize, 0);
        listFiles('0', state.settings.imageTarget.c_str(), own, state.session.drives());
        list = own;
    }
    state.highestNumber = highestImageNumber(list);
    if (state.highestNumber == 0) return true;
    char answer = runLetterQuestion(state.session, "ADDDISKS", 'E', 'B', kAddDisksKeyRow);
    if (answer == 0) return false;
    state.addMode = answer;
    if (answer == 'E') state.diskNumber = state.highestNumber;
    return true;
}

std::array<char, 8> defaultVolumeName(std::string_view spec) {
    std::array<char, 8> name;
    name.fill(' ');
    std::size_t last = spec.find_last_of('\\');
    if (last == std::string_view::npos) return name;
    std::string_view part;
    if (last >= 1 && spec[last - 1] == ':') {
        part = spec.substr(last + 1);  // a drive root: the mask stands in
    } else {
        std::size_t before = spec.find_last_of('\\', last - 1);
        part = spec.substr(before == std::string_view::npos ? 0 : before + 1,
                           last - (before == std::string_view::npos ? 0 : before + 1));
    }
    for (std::size_t i = 0; i < part.size() && i < 8; ++i) {
        if (part[i] == ' ' || part[i] == '\\' || part[i] == '\0') break;
        name[i] = part[i];
    }
    return name;
}

namespace {

// Whether an 8-character volume name can name an image file: not blank,
// not hidden, no wildcard, drive or path character.
bool namesAFile(const std::array<char, 8>& name) {
    if (name[0] == ' ' || name[0] == '.') return false;
    return std::none_of(name.begin(), name.end(), [](char c) {
        auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7F ||
               std::string_view("*?/\\:").find(c) != std::string_view::npos;
    });
}

}  // namespace

std::array<char, 8> imageVolumeName(const std::array<char, 8>& chosen, std::string_view spec) {
    if (namesAFile(chosen)) return chosen;
    std::array<char, 8> fallback{'R', 'O', 'O', 'T', ' ', ' ', ' ', ' '};
    std::size_t last = spec.find_last_of('\\');
    bool root = last == std::string_view::npos || (last >= 1 && spec[last - 1] == ':');
    if (!root) {
        std::array<char, 8> own = defaultVolumeName(spec);
        if (namesAFile(own)) return own;
    }
    return fallback;
}
