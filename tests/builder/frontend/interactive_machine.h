// A machine for interactive runs through the scripted terminal: drives that
// are temporary directories, the start-up state, and the build step the
// destination browser calls (a recording one, or the real build options
// step kept for the whole run).
#pragma once

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "options/build_options.h"
#include "frontend/build_session.h"
#include "frontend/interactive.h"
#include "platform/terminal_scripted.h"
#include "test_support.h"

namespace interactivetest {

using namespace keycode;
using Snapshot = ScriptedTerminal::Snapshot;

// Screen places of the list windows.
constexpr int kFirstListRow = 4;
constexpr int kDriveColumn = 7;  // DRIVES list field
constexpr int kEntryColumn = 3;  // LIBFILES list field
constexpr std::uint8_t kBar = 0x2F;
constexpr int kShot = -1;

struct Machine {
    testsupport::TempDir dir;
    platform::DriveMap drives;
    StartupState state;
    ScriptedTerminal terminal;
    std::vector<BuildSettings> builds;
    std::vector<std::vector<std::string>> buildLists;
    int buildAnswer = kEnter;
    /// When set, the destination browser's F2 runs the real build options
    /// step, one object for the whole run as in the program.
    bool realBuilds = false;
    BuildOptionsStep options;
    std::vector<BuildReport> reports;
    std::ostringstream out;
    std::ostringstream err;

    Machine() { state.currentPath.assign("C:\\"); }

    std::filesystem::path map(char letter, const std::string& name = "") {
        std::filesystem::path path = dir / (name.empty() ? std::string(1, letter) : name);
        std::filesystem::create_directories(path);
        drives.set(letter, path.string());
        return path;
    }

    int run() {
        InteractiveBuildStep step = [this](BuildSettings& settings, ScreenEngine& screen,
                                           std::span<const std::uint8_t> list, std::ostream& o,
                                           std::ostream& e) {
            builds.push_back(settings);
            if (realBuilds) {
                BuildSession session(drives, screen, o, e);
                int key = options.run(settings, session, list);
                reports.push_back(session.report());
                return key;
            }
            std::vector<std::string> names;
            for (std::size_t at = 0; at + 24 <= list.size() && list[at] != 0; at += 24)
                names.emplace_back(list.begin() + static_cast<std::ptrdiff_t>(at),
                                   list.begin() + static_cast<std::ptrdiff_t>(at + 12));
            buildLists.push_back(names);
            return buildAnswer;
        };
        return runInteractive(terminal, state, drives, step, out, err);
    }

    const Snapshot& shot(std::size_t n) const { return terminal.snapshots().at(n); }

    /// Command keys by code, kShot for a snapshot.
    void script(std::initializer_list<int> steps) {
        for (int step : steps) {
            if (step == kShot) {
                terminal.pushSnapshot();
            } else {
                terminal.pushCommand(static_cast<std::uint8_t>(step));
            }
        }
    }
};

// The row of a list window that carries the selection bar, 0 when none.
inline int barRow(const Snapshot& s, int column) {
    for (int row = kFirstListRow; row < kFirstListRow + 17; ++row) {
        if (s.attributeAt(row, column) == kBar) return row;
    }
    return 0;
}

using testsupport::trimmed;

inline std::string entryOnRow(const Snapshot& s, int row) {
    return trimmed(s.textAt(row, kEntryColumn, 12));
}

inline std::string pathLine(const Snapshot& s) {
    return trimmed(s.textAt(2, 8, 72));
}

inline void touch(const std::filesystem::path& path, std::size_t size = 10) {
    testsupport::writeFile(path, testsupport::Bytes(size, 0x55));
}

}  // namespace interactivetest
