// Menu disks for the tests: formatted and filled by the editors, the menu
// installed, booted on the test CPU with keys typed at the menu.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "filesystems/sector_source.h"
#include "filesystems/volume.h"
#include "filesystems/writer.h"
#include "loader_run.h"
#include "menu_code.h"
#include "menu_disk.h"

namespace menufixtures {

using testsupport::Bytes;

/// Keyboard codes as the OS puts them into CH (no Shift, no Control).
inline std::uint8_t keyCode(char c) {
    static const std::pair<char, std::uint8_t> kCodes[] = {
        {'A', 0x3F}, {'B', 0x15},  {'C', 0x12},    {'D', 0x3A},  {'E', 0x2A}, {'F', 0x38},
        {'G', 0x3D}, {'H', 0x39},  {'I', 0x0D},    {'J', 0x01},  {'K', 0x05}, {'L', 0x00},
        {'M', 0x25}, {'N', 0x23},  {'O', 0x08},    {'P', 0x0A},  {'Q', 0x2F}, {'R', 0x28},
        {'S', 0x3E}, {'T', 0x2D},  {'U', 0x0B},    {'V', 0x10},  {'W', 0x2E}, {'X', 0x16},
        {'Y', 0x2B}, {'Z', 0x17},  {'0', 0x32},    {'1', 0x1F},  {'2', 0x1E}, {'3', 0x1A},
        {'4', 0x18}, {'5', 0x1D},  {'6', 0x1B},    {'7', 0x33},  {'8', 0x35}, {'9', 0x30},
        {' ', 0x21}, {'\n', 0x0C}, {'\x1b', 0x1C}, {'\t', 0x2C},
    };
    for (const auto& [key, code] : kCodes)
        if (key == c) return code;
    ADD_FAILURE() << "no key code for " << c;
    return 0xFF;
}
constexpr std::uint8_t kShift = 0x40, kControl = 0x80;
constexpr std::uint8_t kUp = 0x8E, kDown = 0x8F, kLeft = 0x86, kRight = 0x87;  // with Control

/// Key codes for the characters of `text`.
inline std::vector<std::uint8_t> keys(const std::string& text) {
    std::vector<std::uint8_t> codes;
    for (char c : text) codes.push_back(keyCode(c));
    return codes;
}

/// A file to put on the disk, "DIR/NAME.EXT" for a file in a folder.
struct File {
    std::string path;
    Bytes bytes;
};

/// A binary-load file of one segment at `address`, `length` pattern bytes.
inline Bytes program(std::uint16_t address, std::size_t length, std::uint32_t seed) {
    return loaderrun::append({0xFF, 0xFF},
                             loaderrun::segment(address, testsupport::patternBytes(length, seed)));
}

/// A blank disk of `density` and `format`, the folders of the files made,
/// the files added and the menu installed.
inline atarifs::Disk menuDisk(char density, char format, const std::vector<File>& files,
                              const menuboot::MenuOptions& options = {"TEST DISK", 0}) {
    atarifs::Status status;
    atarifs::FormatOptions format_options;
    format_options.density = density;
    format_options.format = format;
    atarifs::Disk disk = atarifs::formatDisk(format_options, status);
    EXPECT_TRUE(status.ok()) << status.message;
    auto editor = atarifs::Editor::open(disk, status);
    EXPECT_TRUE(editor) << status.message;
    if (!editor) return disk;
    for (const File& f : files) {
        for (std::size_t slash = f.path.find('/'); slash != std::string::npos;
             slash = f.path.find('/', slash + 1)) {
            std::vector<atarifs::EntryInfo> ignored;
            const std::string dir = f.path.substr(0, slash);
            if (!editor->list(dir, ignored).ok()) {
                status = editor->makeDirectory(dir, std::nullopt);
                EXPECT_TRUE(status.ok()) << dir << ": " << status.message;
            }
        }
        status = editor->addFile(f.path, f.bytes, {});
        EXPECT_TRUE(status.ok()) << f.path << ": " << status.message;
    }
    editor.reset();
    status = menuboot::installMenu(disk, options);
    EXPECT_TRUE(status.ok()) << status.message;
    return disk;
}

struct Run {
    Bytes image;  ///< the ATR the boot read (kept alive with the run)
    loaderrun::Boot boot;
    loaderrun::Screen screen;
};

struct RunOptions {
    std::vector<std::uint8_t> keys;
    std::uint8_t portb = 0xFF;
    std::optional<std::uint32_t> badSector;
};

/// Boots `disk` into the menu and types `keys`: ends at the program's
/// start (kRan) or with the menu waiting for a further key.
inline Run runMenu(const atarifs::Disk& disk, const RunOptions& options) {
    Run run;
    run.image = disk.atrBytes();
    loaderrun::BootOptions boot;
    boot.fill = 0x5A;
    boot.portb = options.portb;
    boot.keys = options.keys;
    boot.badSector = options.badSector;
    // The jump into MENU.SYS, told from a program's by the menu's bytes
    // behind its title.
    boot.runThrough = [](const testcpu::Cpu6502& cpu) {
        constexpr std::size_t kCode = menuboot::kTitleOffset + menuboot::kTitleLength;
        return cpu.word(loaderrun::kRunad) == menuboot::kMenuAddress &&
               std::equal(menuboot::kMenuCode.begin() + kCode, menuboot::kMenuCode.end(),
                          cpu.mem.begin() + menuboot::kMenuAddress + kCode);
    };
    boot.maxSteps = 200'000'000;
    run.boot = loaderrun::boot(loaderrun::Disk::atr(run.image), boot);
    run.screen = loaderrun::screen(run.boot.cpu);
    return run;
}

inline Run runMenu(const atarifs::Disk& disk, const std::vector<std::uint8_t>& keys) {
    RunOptions options;
    options.keys = keys;
    return runMenu(disk, options);
}

/// The screen as one text, rows joined by new lines (for failure output).
inline std::string shown(const loaderrun::Screen& screen) {
    std::string text;
    for (const auto& row : screen.rows) text += row + "\n";
    return text;
}

/// Whether a row of the screen holds `text`.
inline bool rowHas(const loaderrun::Screen& screen, int row, const std::string& text) {
    return screen.rows.at(static_cast<std::size_t>(row)).find(text) != std::string::npos;
}

/// The menu of `disk` waits for a key after `typed`, its rows holding the
/// texts given (row number, text).
inline void expectRows(const atarifs::Disk& disk, const std::string& typed,
                       const std::vector<std::pair<int, std::string>>& rows) {
    SCOPED_TRACE("typed \"" + typed + "\"");
    std::vector<std::uint8_t> codes;
    for (char c : typed) codes.push_back(keyCode(c));
    Run run = runMenu(disk, codes);
    ASSERT_EQ(run.boot.outcome, loaderrun::Outcome::kWaitingForKey) << shown(run.screen);
    for (const auto& [row, text] : rows)
        EXPECT_TRUE(rowHas(run.screen, row, text)) << "row " << row << ": " << text << "\n"
                                                   << shown(run.screen);
}

/// The menu of `disk` runs the program whose start is `start` after `typed`.
inline Run expectRuns(const atarifs::Disk& disk, const std::string& typed, std::uint16_t start) {
    SCOPED_TRACE("typed \"" + typed + "\"");
    std::vector<std::uint8_t> codes;
    for (char c : typed) codes.push_back(keyCode(c));
    Run run = runMenu(disk, codes);
    EXPECT_EQ(run.boot.outcome, loaderrun::Outcome::kRan) << shown(run.screen);
    EXPECT_EQ(run.boot.jumpTarget, start);
    return run;
}

/// Checks that the bytes of segment data `data` are at `address`.
inline void expectLoaded(const loaderrun::Boot& boot, std::uint16_t address, const Bytes& data) {
    for (std::size_t i = 0; i < data.size(); ++i)
        ASSERT_EQ(boot.cpu.mem[static_cast<std::uint16_t>(address + i)], data[i])
            << "address " << address + i;
}

/// The disk reads clean and every file of `files` is listed with its bytes.
inline void expectCleanDisk(const atarifs::Disk& disk, const std::vector<File>& files) {
    const atarifs::Volume volume = atarifs::readVolume(disk);
    for (const auto& p : volume.problems()) ADD_FAILURE() << atarifs::describe(p);
    std::vector<std::string> paths;
    for (std::size_t i : volume.treeOrder()) paths.push_back(volume.path(i));
    for (const File& f : files) {
        bool found = false;
        for (std::size_t i : volume.treeOrder())
            if (volume.path(i) == f.path) {
                found = true;
                EXPECT_EQ(volume.readFile(i).bytes, f.bytes) << f.path;
            }
        EXPECT_TRUE(found) << f.path << " not listed";
    }
    EXPECT_NE(std::find(paths.begin(), paths.end(), menuboot::kMenuFileName), paths.end());
}

/// The disk of an image file that a program wrote.
inline atarifs::Disk diskOf(const std::filesystem::path& image) {
    std::string error;
    auto source = atarifs::MemoryImage::fromImageBytes(testsupport::readFile(image), error);
    EXPECT_TRUE(source) << image << ": " << error;
    return source ? atarifs::Disk::copyOf(*source) : atarifs::Disk();
}

/// `count` programs G00.XEX ... in `dir`, G<i> loading at $2000 + i * $100.
inline void writePrograms(const std::filesystem::path& dir, int count, std::size_t length) {
    std::filesystem::create_directories(dir);
    for (int i = 0; i < count; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "G%02d.XEX", i);
        testsupport::writeFile(dir / name, program(static_cast<std::uint16_t>(0x2000 + i * 0x100),
                                                   length, static_cast<std::uint32_t>(i)));
    }
}

}  // namespace menufixtures
