/*
 * Settles the choices of one build and then starts it: density and image kind first, then the DOS
 * and what to write, then the kind of build. A full-screen run asks through dialogs of boxes, and
 * Esc goes back a step; a command-line run takes the same path, but checks the settings and
 * refuses with a note in the session's report. The boxes live in a state that outlasts the single
 * run, so the next build starts from them. The DOS letter picks the builder: a flat build, a MYDOS
 * tree on one image, or a tree build for the SpartaDOS family.
 */
#include "options/build_options.h"

#include <signal.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "build/beyond_listing.h"
#include "build/density.h"
#include "build/dos_files.h"
#include "build/existing_images.h"
#include "build/image_numbering.h"
#include "build/io_error.h"
#include "dos2/flat_build.h"
#include "dos2/mydos_tree.h"
#include "frontend/listing.h"
#include "frontend/window.h"
#include "platform/dos_path.h"
#include "platform/dos_view.h"
#include "platform/host_file.h"
#include "platform/termination.h"
#include "sparta/tree_build.h"
#include "sparta/tree_steps.h"

namespace {

constexpr std::uint8_t kMarked = 'X';
constexpr std::uint8_t kBlank = ' ';
// The position of a letter is the index of its box in MEDIUM: D stands at 2, so density D is box
// 2. The order must match the fields of the record and densityBoxes.
constexpr std::string_view kDensityLetters = "SMDQ71H";
/// The DOS letters in the order of the DOSMASK boxes.
constexpr std::string_view kDosLetters = "DMOBSXY";

// Fields of MEDIUM: the seven density boxes, the kind letter, the best-fit
// box, then the two buttons.
constexpr std::size_t kKindField = 7;
constexpr std::size_t kBestFitField = 8;
constexpr std::size_t kMediumEnterButton = 9;
// Fields of DOSMASK: the seven DOS boxes, then these, then the two buttons.
constexpr std::size_t kWriteDosField = 7;
constexpr std::size_t kDupField = 8;
constexpr std::size_t kMainField = 9;
constexpr std::size_t kDosEnterButton = 10;
constexpr std::size_t kMenuField = 12;  ///< "Boot into a menu, no DOS", after Esc
// ADDDISKS: the letter field, then the two buttons.
constexpr std::size_t kAddLetterField = 0;
constexpr std::size_t kAddEnterButton = 1;

constexpr int kEscKey = keycode::kEsc;
constexpr int kEnterKey = keycode::kEnter;

// The fallback text also covers 0, so a note can be put together for a number that is not one of
// the three.
std::string signalName(int signal) {
    switch (signal) {
        case SIGTERM:
            return "SIGTERM";
        case SIGINT:
            return "SIGINT";
        case SIGHUP:
            return "SIGHUP";
        default:
            return "a signal";
    }
}

// Whatever is neither a blank nor a zero byte counts as a mark, so an "x" read back from a box is
// as good as the "X" written by the code.
bool marked(std::uint8_t box) {
    return box != kBlank && box != 0;
}

// The formats that run() hands to treeBuild; the remaining letters D, M and O go to the flat or
// the MYDOS tree build.
bool isTreeFormat(char letter) {
    return letter == 'B' || letter == 'S' || letter == 'X' || letter == 'Y';
}

// Densities for which DOS 2.5 is not offered: presetBoxes and checkMedium blank its box for them.
bool beyondDouble(char density) {
    return density == 'Q' || density == '7' || density == '1' || density == 'H';
}

// A field without a buffer reads as blank, and setBox leaves it alone, so neither touches index 0
// of an empty buffer.
std::uint8_t boxOf(const FieldEntry& field) {
    return field.buffer.empty() ? kBlank : field.buffer[0];
}
void setBox(FieldEntry& field, std::uint8_t value) {
    if (!field.buffer.empty()) field.buffer[0] = value;
}

/// The 0-based index of the field under the record's cursor (where a click
/// put it), or -1.
int fieldUnderCursor(const ScreenRecord& record) {
    // Field positions count from 1 inside the window while the cursor is kept in the coordinates
    // of the window's top and left: with top 5, cursor row 7 is row 3 of the window.
    int row = record.cursorRow - record.top + 1;
    int column = record.cursorColumn - record.left + 1;
    for (std::size_t i = 0; i < record.fields.size(); ++i) {
        const FieldEntry& f = record.fields[i];
        if (row >= f.row && row < f.row + f.height && column >= f.column &&
            column < f.column + f.width)
            return static_cast<int>(i);
    }
    return -1;
}

/// Runs a dialog of boxes until Esc (false) or an accepted Enter (true).
/// `put` shows the state in the boxes and `take` reads them back; `click`
/// handles a click on a field (the index, or -1) and says whether the dialog
/// goes on; `accept` checks an Enter and reports its own errors.
template <class Put, class Take, class Click, class Accept>
bool runBoxDialog(ScreenEngine& engine, ScreenRecord& r, int selectedField, Put put, Take take,
                  Click click, Accept accept) {
    // The boxes are filled before the window opens, and again after each click or rejected Enter,
    // so the next draw shows the state and not just what was typed.
    put();
    r.cursorRow = 0;
    r.selectedField = selectedField;
    engine.screenCommand(r, 'O');
    for (;;) {
        engine.screenCommand(r, 'D');
        ScreenResult result = engine.screenCommand(r, 'R');
        // Esc leaves without take(), so typing since the last Enter or click is dropped. Changes
        // taken earlier in the dialog stay in the state.
        if (result.key == KeyCode::command(keycode::kEsc)) {
            engine.screenCommand(r, 'C');
            return false;
        }
        if (result.key != KeyCode::command(keycode::kEnter)) continue;
        // Typed marks are read back before the click is handled; otherwise the click would work on
        // old values and the put() below would wipe the typing.
        take();
        // A plain Enter goes straight to accept(). A click asks click() first: on a box it returns
        // true, accept() is skipped and the dialog goes on; on the Enter button it returns false
        // and accept() decides.
        if ((result.code != screenresult::kClicked || !click(fieldUnderCursor(r))) && accept())
            break;
        put();
    }
    engine.screenCommand(r, 'C');
    return true;
}

// What the dialogs know, kept by BuildOptionsStep from one build to the next. The box members hold
// the characters shown on the screen; density, dosLetter, firstDiskNumber and addLetter are
// results that the checks and steps work out for the builders.
struct OptionsState {
    // Set by the first presetBoxes(); from then on the settings no longer overwrite the boxes.
    bool preset = false;
    std::array<std::uint8_t, 7> densityBoxes{};  ///< S M D Q 7 1 H
    std::uint8_t bestFit = kBlank;
    std::array<std::uint8_t, 7> dosBoxes{};  ///< D M O B S X Y
    std::uint8_t writeDos = kBlank;
    std::uint8_t dupSys = kBlank;
    std::uint8_t menu = kBlank;  ///< every image boots into the menu of its programs
    std::uint8_t spartaMain = kBlank;
    // Follows the density: checkMedium() sets it and DOSMASK obeys it, so MEDIUM has to come
    // first.
    bool dos25Enabled = true;

    // Null until checkMedium() has accepted a density; the builders get it only after that.
    const DensitySpec* density = nullptr;
    char dosLetter = ' ';
    // The highest image number already there when new images are to follow the old ones, otherwise
    // 0.
    std::uint32_t firstDiskNumber = 0;
    char addLetter = 'B';
};

using State = OptionsState;

// One pass through the choices for one build. It holds references to the state, settings and
// session, which must outlive it, and whether it asks or only checks is fixed at construction by
// settings.commandLine.
class OptionsRun {
  public:
    OptionsRun(State& state, BuildSettings& settings, BuildSession& session,
               std::span<const std::uint8_t> destinationList)
        : s_(state),
          settings_(settings),
          session_(session),
          destinationList_(destinationList),
          commandLine_(settings.commandLine != 0) {}

    int run();

  private:
    void presetBoxes();
    bool dosSysPresent(char letter, std::string* hostPath);
    int mediumDialog();
    bool checkMedium();
    int dosMaskDialog();
    bool checkDosMask();
    int addDisksStep();
    void followImageKind();
    void showOptionError(std::string_view name);
    /// Whether exactly one of `boxes` is marked (its index into `chosen`);
    /// otherwise ERROR3 (none) or ERROR4 (more than one) is shown.
    bool oneMarked(std::span<const std::uint8_t> boxes, std::size_t& chosen);
    void refuse(std::string note);
    void buildFlat();
    /// FORMAT M or O: whether the source's folders go onto one image as
    /// MYDOS folders (SUBDIRS Y, or the SUBDIRS dialog answered Y, on a
    /// source that has folders). 0: the dialog was cancelled.
    char mydosFolders();
    void buildMydosTree();
    /// Names the images of an earlier, larger set that the build left
    /// beside its own (command-line runs).
    void noteImagesLeftBeside();

    // May give null; callers test that together with the number of fields before they use the
    // fixed field indexes.
    ScreenRecord* record(std::string_view name) {
        return linkedScreen(ScreenSet::Destination, name);
    }

    State& s_;
    BuildSettings& settings_;
    BuildSession& session_;
    // Views the caller's listing at first; followImageKind() may point it at relistedDestination_,
    // which is a member so that the view stays valid for the rest of the run.
    std::span<const std::uint8_t> destinationList_;
    /// The destination listed again for the kind MEDIUM settled on.
    std::vector<std::uint8_t> relistedDestination_;
    const bool commandLine_;
};

// Marks the build as failed and records why, but does not stop anything itself: the caller has to
// return. buildFlat() uses it and carries on, so the files that were listed are still built.
void OptionsRun::refuse(std::string note) {
    session_.report().failed = true;
    session_.report().notes.push_back(std::move(note));
}

void OptionsRun::showOptionError(std::string_view name) {
    runMessageWindow(session_.screen(), ScreenSet::Destination, name);
}

// The index in `chosen` means something only when the result is true; with several marks it is
// left at the last one. The error window is shown here, so callers need not report to the user
// again.
bool OptionsRun::oneMarked(std::span<const std::uint8_t> boxes, std::size_t& chosen) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        if (!marked(boxes[i])) continue;
        ++count;
        chosen = i;
    }
    if (count == 1) return true;
    showOptionError(count == 0 ? "ERROR3" : "ERROR4");
    return false;
}

// Tests by opening the file for reading, so a file that exists but cannot be read counts as
// missing. `hostPath` is filled in either way: with the host path, or with the DOS path when that
// maps to no host path, so that a message can name it.
bool OptionsRun::dosSysPresent(char letter, std::string* hostPath) {
    std::string folder = dosFolderPath(settings_.dosFilePath.trimmed(), letter);
    std::string path = dosFilePathOf(folder, "DOS.SYS");
    std::optional<std::string> host = hostPathFor(session_.drives(), path);
    if (hostPath) *hostPath = host.value_or(path);
    return host && platform::HostFile::open(*host, platform::HostFile::Mode::Read) != nullptr;
}

// Fills the boxes from the settings. The density is handled after the DOS because it can take the
// DOS 2.5 mark away again, and the DOS.SYS check comes last because it needs the final DOS and
// write marks.
void OptionsRun::presetBoxes() {
    s_.preset = true;
    s_.dosBoxes.fill(kBlank);
    std::size_t dos = kDosLetters.find(settings_.diskFormat);
    // An unknown format letter leaves all seven boxes blank; on the command line dosMaskDialog()
    // then finds no mark and names the letter.
    if (dos != std::string_view::npos) s_.dosBoxes[dos] = kMarked;

    // A command-line run marks the box when --best-fit asks for it.
    s_.bestFit = commandLine_ && settings_.answers.bestFit ? kMarked : kBlank;
    s_.densityBoxes.fill(kBlank);
    std::size_t density = kDensityLetters.find(settings_.density);
    // An unknown density letter falls back to box 1, M. That gives the dialog a valid start; a
    // command-line run still refuses, since mediumDialog() looks at the letter itself.
    s_.densityBoxes[density == std::string_view::npos ? 1 : density] = kMarked;
    // Format D with density Q, for instance, ends with no DOS marked: the user must pick another,
    // and a command-line run is refused in dosMaskDialog().
    if (beyondDouble(settings_.density)) s_.dosBoxes[0] = kBlank;

    s_.writeDos = kBlank;
    s_.dupSys = kBlank;
    s_.spartaMain = settings_.useSpartaMain ? kMarked : kBlank;
    // A menu disk boots the menu: no DOS files, and no DOS.SYS to look for.
    s_.menu = settings_.writeMenu ? kMarked : kBlank;
    if (settings_.writeDosFiles && !settings_.writeMenu) {
        s_.writeDos = kMarked;
        if (settings_.writeDupSys) s_.dupSys = kMarked;
    }

    // A DOS whose DOS.SYS is missing is not offered. A data disk build (no
    // DOS files written) does not need the file, in either kind of run.
    char letter = ' ';
    for (std::size_t i = 0; i < s_.dosBoxes.size(); ++i)
        if (marked(s_.dosBoxes[i])) letter = kDosLetters[i];
    if (letter == ' ') return;
    if (!marked(s_.writeDos)) return;
    std::string host;
    if (!dosSysPresent(letter, &host)) {
        // With the mark gone, a full-screen run goes on and DOSMASK does not accept Enter until a
        // DOS is marked. A command-line run has nobody to choose, so it is refused here.
        s_.dosBoxes.fill(kBlank);
        if (commandLine_) {
            std::string folder = dosFolderPath(settings_.dosFilePath.trimmed(), letter);
            showDosFileMissing(session_, ScreenSet::Destination, dosFilePathOf(folder, "DOS.SYS"),
                               ioerror::kDosSysNotFound);
            // The SpartaDOS family boots without a DUP.SYS.
            std::string files =
                isTreeFormat(letter) ? "(DOS.SYS, BOOTCODE)" : "(DOS.SYS, DUP.SYS, BOOTCODE)";
            refuse("DOS.SYS not found: " + host + "; put the DOS files " + files +
                   " there, or make data disks without DOS files with --no-dos-files (or by"
                   " setting line 7, \"Write DOS Files\", of ~/TREEPAK.CFG to N)");
        }
    }
}

// Turns the one marked density box into s_.density. DOS 2.5 is enabled anew each time, so going
// back from Q to D offers it again, but a mark that was cleared on the way does not return.
bool OptionsRun::checkMedium() {
    s_.dos25Enabled = true;
    std::size_t chosen = 0;
    if (!oneMarked(s_.densityBoxes, chosen)) return false;
    s_.density = findDensity(kDensityLetters[chosen]);
    if (beyondDouble(kDensityLetters[chosen])) {
        s_.dosBoxes[0] = kBlank;
        s_.dos25Enabled = false;
    }
    return true;
}

// Returns kEnterKey when density and kind are settled and kEscKey when cancelled or refused. On
// the command line no box dialog opens: the settings are checked one by one and the first bad one
// ends the run with a note.
int OptionsRun::mediumDialog() {
    if (commandLine_) {
        // Looks at the setting and not at the boxes, because presetBoxes() has already turned an
        // unknown letter into a valid mark.
        if (!findDensity(settings_.density)) {
            showOptionError("ERROR3");
            refuse(std::string("unknown DENSITY letter '") + settings_.density +
                   "' (S, M, D, Q, 7, 1 or H)");
            return kEscKey;
        }
        if (!checkMedium()) {
            refuse("no single density chosen");
            return kEscKey;
        }
        // The interactive dialogs offer only these letters; a mistyped one
        // would otherwise give an ATR image or leave the subdirectories out
        // (a MYDOS build takes its folders on a Y only).
        if (settings_.imageKind != 'A' && settings_.imageKind != 'X') {
            showOptionError("ERROR3");
            refuse(std::string("unknown KIND letter '") + settings_.imageKind + "' (A or X)");
            return kEscKey;
        }
        if (isTreeFormat(settings_.diskFormat) && settings_.processSubdirs != 'Y' &&
            settings_.processSubdirs != 'N') {
            showOptionError("ERROR3");
            refuse(std::string("unknown SUBDIRS letter '") + settings_.processSubdirs +
                   "' (Y or N)");
            return kEscKey;
        }
        return kEnterKey;
    }
    ScreenRecord* r = record("MEDIUM");
    // The code below indexes fields up to the Enter button without further checks, so a shorter
    // record is treated like Esc.
    if (!r || r->fields.size() <= kMediumEnterButton) return kEscKey;
    ScreenEngine& engine = session_.screen();
    auto putBoxes = [&] {
        for (std::size_t i = 0; i < 7; ++i) setBox(r->fields[i], s_.densityBoxes[i]);
        setBox(r->fields[kKindField], static_cast<std::uint8_t>(settings_.imageKind));
        setBox(r->fields[kBestFitField], s_.bestFit);
    };
    auto takeBoxes = [&] {
        for (std::size_t i = 0; i < 7; ++i) s_.densityBoxes[i] = boxOf(r->fields[i]);
        settings_.imageKind = static_cast<char>(boxOf(r->fields[kKindField]));
        s_.bestFit = boxOf(r->fields[kBestFitField]);
    };
    // Clicks make the density boxes exclusive by clearing them all before marking one. Typing can
    // still mark several, which is why checkMedium() counts them at Enter.
    auto click = [&](int field) {
        if (field >= 0 && field < 7) {
            s_.densityBoxes.fill(kBlank);
            s_.densityBoxes[static_cast<std::size_t>(field)] = kMarked;
        } else if (field == static_cast<int>(kKindField)) {
            // Flips between the two kinds; a typed letter that is neither A nor X becomes A at the
            // next click.
            settings_.imageKind = settings_.imageKind == 'A' ? 'X' : 'A';
        } else if (field == static_cast<int>(kBestFitField)) {
            s_.bestFit = marked(s_.bestFit) ? kBlank : kMarked;
        }
        return field != static_cast<int>(kMediumEnterButton);
    };
    if (!runBoxDialog(engine, *r, 1, putBoxes, takeBoxes, click, [&] { return checkMedium(); }))
        return kEscKey;
    // Only an accepted Enter changes the density setting. The image kind differs: takeBoxes() and
    // clicks write it to the settings at once.
    settings_.density = s_.density->letter;
    return kEnterKey;
}

// Stores the letter that run() uses to choose the builder; it stays as it was when the marks are
// not exactly one.
bool OptionsRun::checkDosMask() {
    std::size_t chosen = 0;
    if (!oneMarked(s_.dosBoxes, chosen)) return false;
    s_.dosLetter = kDosLetters[chosen];
    return true;
}

int OptionsRun::dosMaskDialog() {
    if (commandLine_) {
        if (session_.report().failed) return kEscKey;  // the preset refused already
        bool known = kDosLetters.find(settings_.diskFormat) != std::string_view::npos;
        if (!checkDosMask()) {
            if (!known) {
                refuse(std::string("unknown FORMAT letter '") + settings_.diskFormat +
                       "' (D, M, O, B, S, X or Y)");
            } else if (settings_.diskFormat == 'D' && !s_.dos25Enabled) {
                // The letter D is known, but checkMedium() cleared its box for a density beyond
                // double, so the note explains that combination instead of calling the letter
                // unknown.
                refuse(
                    "DOS 2.5 disks are single, medium or double density (S, M, D); use"
                    " MYDOS (M) for Q, 7, 1 and H");
            } else {
                refuse("no single DOS chosen");
            }
            return kEscKey;
        }
        return kEnterKey;
    }
    ScreenRecord* r = record("DOSMASK");
    if (!r || r->fields.size() <= kDosEnterButton) return kEscKey;
    ScreenEngine& engine = session_.screen();
    FieldEntry& dos25 = r->fields[0];
    // Set in both directions on each call, since the user may have gone back to MEDIUM and changed
    // the density since the dialog was last shown.
    dos25.editable = s_.dos25Enabled;
    dos25.clickKey = s_.dos25Enabled ? keycode::kEnter : 0;
    auto putBoxes = [&] {
        for (std::size_t i = 0; i < 7; ++i) setBox(r->fields[i], s_.dosBoxes[i]);
        setBox(r->fields[kWriteDosField], s_.writeDos);
        setBox(r->fields[kDupField], s_.dupSys);
        setBox(r->fields[kMainField], s_.spartaMain);
        // The menu box is optional: the size test above only guarantees the fields up to the Enter
        // button, so index 12 needs its own test here and in takeBoxes.
        if (r->fields.size() > kMenuField) setBox(r->fields[kMenuField], s_.menu);
    };
    auto takeBoxes = [&] {
        for (std::size_t i = 0; i < 7; ++i) s_.dosBoxes[i] = boxOf(r->fields[i]);
        if (!s_.dos25Enabled) s_.dosBoxes[0] = kBlank;
        s_.writeDos = boxOf(r->fields[kWriteDosField]);
        s_.dupSys = boxOf(r->fields[kDupField]);
        s_.spartaMain = boxOf(r->fields[kMainField]);
        if (r->fields.size() > kMenuField) s_.menu = boxOf(r->fields[kMenuField]);
    };
    // Clicks keep the boxes consistent: one DOS at a time, DUP.SYS only together with the DOS
    // files, and the menu never together with either of them. Clicking DUP.SYS on therefore marks
    // the DOS files too, and clicking the DOS files off clears DUP.SYS.
    auto click = [&](int field) {
        if (field >= 0 && field < 7) {
            if (field != 0 || s_.dos25Enabled) {
                s_.dosBoxes.fill(kBlank);
                s_.dosBoxes[static_cast<std::size_t>(field)] = kMarked;
                // The SpartaDOS family boots its own DOS, never the menu.
                if (isTreeFormat(kDosLetters[static_cast<std::size_t>(field)])) s_.menu = kBlank;
            }
        } else if (field == static_cast<int>(kWriteDosField)) {
            if (marked(s_.writeDos)) {
                s_.writeDos = kBlank;
                s_.dupSys = kBlank;
            } else {
                s_.writeDos = kMarked;
                s_.menu = kBlank;
            }
        } else if (field == static_cast<int>(kDupField)) {
            if (marked(s_.dupSys)) {
                s_.dupSys = kBlank;
            } else {
                s_.dupSys = kMarked;
                s_.writeDos = kMarked;
                s_.menu = kBlank;
            }
        } else if (field == static_cast<int>(kMainField)) {
            s_.spartaMain = marked(s_.spartaMain) ? kBlank : kMarked;
        } else if (field == static_cast<int>(kMenuField)) {
            std::size_t chosen = 0;
            // With S marked, for example, `tree` is true and the click leaves the menu blank,
            // because that family boots its own DOS.
            const bool tree = oneMarked(s_.dosBoxes, chosen) && isTreeFormat(kDosLetters[chosen]);
            if (marked(s_.menu) || tree) {
                s_.menu = kBlank;
            } else {
                s_.menu = kMarked;
                s_.writeDos = kBlank;
                s_.dupSys = kBlank;
            }
        }
        return field != static_cast<int>(kDosEnterButton);
    };
    if (!runBoxDialog(engine, *r, 0, putBoxes, takeBoxes, click, [&] { return checkDosMask(); }))
        return kEscKey;
    return kEnterKey;
}

// The images that count for ADDDISKS and for the numbering are those of the
// kind that will be written: when MEDIUM changed the kind, the destination
// is looked at again for images of that kind.
void OptionsRun::followImageKind() {
    // Command-line runs do not use this listing for numbering; run() asks highestExistingImage()
    // instead.
    if (commandLine_) return;
    std::string target = settings_.imageTarget.untilBlank();
    std::size_t slash = target.find_last_of('\\');
    // Without a backslash there is no folder part to put the new mask behind, so the existing
    // listing stays in use.
    if (slash == std::string::npos) return;
    std::string mask = "*." + std::string(imageExtension(containerKindOf(settings_.imageKind)));
    // Only the part after the last backslash is compared, in upper case. With the extension ATR, a
    // target of "C:\OUT\*.atr" already matches and nothing is listed again.
    if (platform::toUpperAscii(target.substr(slash + 1)) == mask) return;
    std::string spec = target.substr(0, slash + 1) + mask;
    settings_.imageTarget.assign(spec);
    relistedDestination_.assign((kMaxFileEntries + 1) * kEntrySize, 0);
    listFiles('1', spec.c_str(), relistedDestination_, session_.drives());
    // Must follow the assign() above, which can move the vector's storage and would leave an
    // earlier view dangling.
    destinationList_ = relistedDestination_;
}

// Asks whether new images go after the existing ones, but only when the destination holds a
// numbered image; otherwise numbering starts from 0 without a question.
int OptionsRun::addDisksStep() {
    s_.firstDiskNumber = 0;
    s_.addLetter = 'B';
    std::uint32_t highest = highestImageNumber(destinationList_);
    if (highest == 0) return kEnterKey;

    // E is the letter offered first, so pressing Enter at once keeps the earlier images' numbers
    // out of the new set.
    s_.addLetter = 'E';
    ScreenRecord* r = record("ADDDISKS");
    if (!r || r->fields.size() <= kAddEnterButton) return kEscKey;
    ScreenEngine& engine = session_.screen();
    auto putLetter = [&] {
        setBox(r->fields[kAddLetterField], static_cast<std::uint8_t>(s_.addLetter));
    };
    auto takeLetter = [&] { s_.addLetter = static_cast<char>(boxOf(r->fields[kAddLetterField])); };
    auto click = [&](int field) {
        if (field != static_cast<int>(kAddLetterField)) return false;
        s_.addLetter = s_.addLetter == 'E' ? 'B' : 'E';
        return true;
    };
    if (!runBoxDialog(engine, *r, 0, putLetter, takeLetter, click, [] { return true; }))
        return kEscKey;
    // With a highest image of 7, E gives 7 and another letter gives 0.
    s_.firstDiskNumber = s_.addLetter == 'E' ? highest : 0;
    return kEnterKey;
}

// Builds from one directory listing, without its folders. The listing is made here, just before
// the build, and the marks are turned into options.
void OptionsRun::buildFlat() {
    // The listing holds at most kMaxFileEntries; files beyond it are named
    // as left out rather than dropped without a word.
    std::vector<std::uint8_t> list((kMaxFileEntries + 1) * kEntrySize, 0);
    listFiles('1', settings_.sourceSpec.c_str(), list, session_.drives());
    std::size_t listed = countEntries(list);
    // A full listing does not prove that files were dropped: a directory with exactly
    // kMaxFileEntries files also gets here. The second look finds out, and the run is refused only
    // when it names files.
    if (listed >= kMaxFileEntries) {
        std::optional<BeyondListing> beyond = itemsBeyondListing(
            session_.drives(), settings_.sourceSpec.untilBlank(), list, listed, false);
        if (beyond && !beyond->hostPaths.empty()) {
            std::vector<std::string>& over = session_.report().filesOverEntryLimit;
            over.insert(over.end(), beyond->hostPaths.begin(), beyond->hostPaths.end());
            refuse("the directory holds more than " + std::to_string(kMaxFileEntries) + " files; " +
                   std::to_string(beyond->hostPaths.size()) + " were left out");
        }
    }
    FlatBuildOptions options;
    options.density = s_.density;
    options.dosLetter = s_.dosLetter;
    options.writeDosFiles = marked(s_.writeDos);
    // A DUP.SYS mark counts only together with the DOS files, however the two boxes came to be
    // set.
    options.writeDupSys = marked(s_.writeDos) && marked(s_.dupSys);
    options.bestFit = marked(s_.bestFit);
    options.menu = marked(s_.menu);
    options.firstDiskNumber = s_.firstDiskNumber;
    options.fileList = list;
    runFlatBuild(settings_, options, session_);
}

// Speaks up after a command-line build that succeeded or was stopped by a signal; a build that
// failed for another reason gets no such note.
void OptionsRun::noteImagesLeftBeside() {
    const BuildReport& report = session_.report();
    const bool stopped = session_.stopRequested();
    if (!commandLine_ || (report.failed && !stopped)) return;
    std::vector<std::string> kept;
    if (report.numberedSet)
        kept = existingImagesAbove(settings_, containerKindOf(settings_.imageKind),
                                   report.lastImageNumber);
    // The earlier file of the image a stop left unfinished is as it was.
    std::error_code error;
    // The error_code form of exists() does not throw, and a path that cannot be checked counts as
    // absent. The search keeps an image already in the list from being named twice.
    if (stopped && !report.unfinishedImage.empty() &&
        std::filesystem::exists(report.unfinishedImage, error) &&
        std::find(kept.begin(), kept.end(), report.unfinishedImage) == kept.end())
        kept.insert(kept.begin(), report.unfinishedImage);
    if (kept.empty()) return;
    std::string note = stopped ? "stopped by " + signalName(platform::terminationSignal()) +
                                     "; earlier images of these names were kept as they were: "
                               : "kept beside the new images, from an earlier build: ";
    for (std::size_t i = 0; i < kept.size(); ++i) note += (i ? ", " : "") + kept[i];
    session_.report().notes.push_back(note);
}

// The command line decides by its SUBDIRS setting and never asks, so it never gets the 0 for a
// cancelled dialog. The source is listed first because the question makes sense only when there
// are folders.
char OptionsRun::mydosFolders() {
    if (commandLine_ && settings_.processSubdirs != 'Y') return 'N';
    std::vector<std::uint8_t> list((kMaxDirectoryEntries + 1) * kEntrySize, 0);
    listDirectories('1', settings_.sourceSpec.c_str(), list, session_.drives());
    bool folders = false;
    // Entries that start with a dot do not count, so a listing of just "." and ".." gives N.
    for (std::size_t i = 0; i < countEntries(list); ++i)
        if (list[i * kEntrySize] != '.') folders = true;
    if (!folders) return 'N';
    if (commandLine_) return 'Y';
    return askSubdirectories(session_);
}

// The whole tree goes onto one image, so best fit and a first disk number have no place in the
// options. A command-line user who asked for them is told that they were ignored.
void OptionsRun::buildMydosTree() {
    if (commandLine_) {
        std::vector<std::string>& notes = session_.report().notes;
        if (settings_.answers.bestFit)
            notes.emplace_back("--best-fit ignored: a whole tree goes onto one image");
        if (settings_.answers.addAtEnd) notes.emplace_back(kAddAtEndIgnored);
    }
    FlatBuildOptions options;
    options.density = s_.density;
    options.dosLetter = s_.dosLetter;
    options.writeDosFiles = marked(s_.writeDos);
    options.writeDupSys = marked(s_.writeDos) && marked(s_.dupSys);
    options.menu = marked(s_.menu);
    runMydosTreeBuild(settings_, options, session_);
}

// Leads through the choices and starts one build. kEnterKey means that a builder was run, not that
// it succeeded: failures are in the session's report. A command-line run passes through the loops
// just once, since each refusal or cancel returns.
int OptionsRun::run() {
    if (!s_.preset) presetBoxes();
    // presetBoxes() may already have refused for a missing DOS.SYS; going on would add further
    // errors for the same cause.
    if (commandLine_ && session_.report().failed) return kEscKey;
    for (;;) {
        if (mediumDialog() == kEscKey) return kEscKey;
        // Has to come after MEDIUM settled the kind and before the tree build or addDisksStep()
        // reads the listing.
        followImageKind();
        bool toMedium = false;
        // Each round starts at DOSMASK. Cancelling SUBDIRS or ADDDISKS comes back here, while Esc
        // in DOSMASK or a cancelled tree build leaves the loop for MEDIUM.
        for (;;) {
            if (dosMaskDialog() == kEscKey) {
                if (commandLine_) return kEscKey;
                toMedium = true;
                break;
            }
            if (isTreeFormat(s_.dosLetter)) {
                // Clicks keep the menu and these formats apart, so this catches the pair when it
                // comes from a typed mark or from the settings.
                if (marked(s_.menu)) {
                    refuse(
                        "--menu makes DOS 2.5 and MYDOS menu disks (FORMAT D, M or O); the "
                        "SpartaDOS family (FORMAT S, X, B, Y) boots its own DOS");
                    return kEscKey;
                }
                if (commandLine_ && settings_.answers.bestFit)
                    session_.report().notes.push_back(
                        "--best-fit ignored: it fills DOS 2.5 and MYDOS disks (FORMAT D, M, O)");
                TreeBuildOptions tree;
                tree.density = s_.density;
                tree.dosLetter = s_.dosLetter;
                tree.writeDosFiles = marked(s_.writeDos);
                tree.useSpartaMain = marked(s_.spartaMain);
                tree.destinationList = destinationList_;
                // The tree build takes the DOS-file switches from its
                // settings: hand it the boxes as DOSMASK left them, without
                // writing them back into the front end's settings.
                BuildSettings treeSettings = settings_;
                treeSettings.writeDosFiles = tree.writeDosFiles ? 1 : 0;
                treeSettings.useSpartaMain = tree.useSpartaMain ? 1 : 0;
                // Only a cancelled build is treated apart; the other results end the run with
                // kEnterKey.
                if (treeBuild(treeSettings, tree, session_) == TreeBuildResult::Cancelled) {
                    if (commandLine_) {
                        session_.report().failed = true;
                        return kEscKey;
                    }
                    toMedium = true;
                    break;
                }
                noteImagesLeftBeside();
                return kEnterKey;
            }
            // DOS 2.5 has no folders, so neither the source is looked at nor the question asked
            // for it.
            char folders = s_.dosLetter == 'D' ? 'N' : mydosFolders();
            if (folders == 0) continue;  // SUBDIRS cancelled: back to DOSMASK
            // From here on the build is for DOS 2.5 or MYDOS, where a volume name and a main
            // option have no effect; the notes say so instead of dropping them silently.
            if (commandLine_) {
                if (!settings_.answers.volumeName.trimmed().empty())
                    session_.report().notes.emplace_back(kVolumeIgnored);
                if (!settings_.answers.mainOption.empty())
                    session_.report().notes.emplace_back(settings_.answers.mainOption +
                                                         std::string(kMainIgnored));
            }
            if (folders == 'Y') {
                buildMydosTree();
                noteImagesLeftBeside();
                return kEnterKey;
            }
            if (commandLine_) {
                // --add-at-end: after the images earlier builds left there.
                s_.firstDiskNumber =
                    settings_.answers.addAtEnd
                        ? highestExistingImage(settings_, containerKindOf(settings_.imageKind))
                        : 0;
            } else if (addDisksStep() == kEscKey) {
                continue;  // back to DOSMASK
            }
            buildFlat();
            noteImagesLeftBeside();
            return kEnterKey;
        }
        if (toMedium) continue;
    }
}

}  // namespace

// Wraps the options because OptionsState sits in an unnamed namespace and cannot be named by the
// header.
struct BuildOptionsStep::State {
    OptionsState options;
};

BuildOptionsStep::BuildOptionsStep() : state_(std::make_unique<State>()) {}
// Defined here, where State is complete, because destroying the owned state needs its full type.
BuildOptionsStep::~BuildOptionsStep() = default;

// Each call makes a fresh OptionsRun on the same state, so from the second build on presetBoxes()
// is skipped and the boxes appear as they were left. The listing behind destinationList must stay
// alive during the call.
int BuildOptionsStep::run(BuildSettings& settings, BuildSession& session,
                          std::span<const std::uint8_t> destinationList) {
    OptionsRun run(state_->options, settings, session, destinationList);
    return run.run();
}
