/*
 * Asks the tree build's questions on the Tree screens and stores what the user settles. Each
 * dialog is opened with 'O', read with 'U' and closed with 'C'. The yes/no style questions share
 * one loop that hands back a letter, while the volume name is edited in its field and copied to
 * the build state. Esc reaches the caller as 0 or false.
 */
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
    // A dialog that cannot be used gives 0, so the caller sees the same result as for Esc.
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
        // A click off the key row flips the letter and reads again, for example 'Y' to 'N' and
        // back; other input ends the loop with its key.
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
    // Anything but `second` counts as `first`: with 'Y' and 'N', a typed 'n' gives 'N' and a blank
    // gives 'Y'.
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
    // Copied only after the Esc test, so a cancelled dialog keeps the old name; a field under 8
    // characters is filled up with blanks.
    for (std::size_t i = 0; i < 8; ++i)
        state.volumeName[i] = i < field.size() ? static_cast<char>(field[i]) : ' ';
    return true;
}

bool checkAddDisks(TreeBuildState& state) {
    state.diskNumber = 0;
    state.highestNumber = 0;
    state.addMode = 'B';
    std::span<const std::uint8_t> list = state.options.destinationList;
    // Declared outside the block because `list` may point into it until the numbers are read.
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
    // With images up to 7, 'E' counts on from 7, while 'B' leaves the number at 0.
    if (answer == 'E') state.diskNumber = state.highestNumber;
    return true;
}
