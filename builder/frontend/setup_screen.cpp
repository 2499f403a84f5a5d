#include "frontend/setup_screen.h"

#include <array>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "frontend/file_service.h"
#include "hostfile/host_file.h"
#include "platform/dos_view.h"
#include "platform/terminal_keys.h"
#include "platform/termination.h"

namespace {

constexpr std::size_t kShownPathWidth = 54;

template <std::size_t N>
std::span<std::uint8_t> bytesOf(FixedText<N>& text, std::size_t width = N) {
    return {reinterpret_cast<std::uint8_t*>(text.data()), std::min(width, N)};
}

std::span<std::uint8_t> bytesOf(char& letter) {
    return {reinterpret_cast<std::uint8_t*>(&letter), 1};
}

// The field buffers of CONFIG, in the order of its field table, are the
// settings themselves: a commit writes straight into them.
void attachFields(ScreenRecord& record, Configuration& c, DriveLists& shown) {
    std::array<std::span<std::uint8_t>, 10> buffers = {
        bytesOf(c.startupDrives),
        bytesOf(shown.activeLetters),
        bytesOf(c.imagesLocation, kShownPathWidth),
        bytesOf(c.density),
        bytesOf(c.imageKind),
        bytesOf(c.dosFilePath, kShownPathWidth),
        bytesOf(c.diskFormat),
        bytesOf(c.writeDosFiles),
        bytesOf(c.writeDupSys),
        bytesOf(c.useSpartaMain),
    };
    for (std::size_t i = 0; i < buffers.size() && i < record.fields.size(); ++i)
        record.fields[i].buffer = buffers[i];
}

bool isComment(const std::string& line) {
    return line.empty() || line[0] == '#' || line[0] == ' ';
}

template <std::size_t N>
std::string settingText(const FixedText<N>& setting) {
    return std::string(setting.view());
}

std::string settingText(char setting) {
    return std::string(1, setting);
}

// The settings as the lines that stand for them, each from its full field.
std::vector<std::string> settingLines(const Configuration& c) {
    std::vector<std::string> lines;
    forEachSetting(c, [&](const auto& setting) { lines.push_back(settingText(setting)); });
    return lines;
}

std::vector<std::string> readAllLines(const platform::DriveMap& drives) {
    std::vector<std::string> lines;
    FileRequest request;
    request.name = kConfigFileName;
    request.drives = &drives;
    if (fileService(request, 'I') != filestatus::kDone) return lines;
    std::array<std::uint8_t, kMaxLineLength> buffer;
    for (;;) {
        buffer.fill(' ');
        request.buffer = buffer.data();
        fileService(request, 'G');
        bool more = request.status == filestatus::kDone;
        // A last line without a line feed still counts.
        if (more || request.recordLength > 0) {
            std::string line(buffer.begin(), buffer.end());
            while (!line.empty() && line.back() == ' ') line.pop_back();
            lines.push_back(line);
        }
        if (!more) break;
    }
    request.buffer = nullptr;
    fileService(request, 'C');
    return lines;
}

// A line as the file service's line output puts it: without its trailing
// blanks, ended by CR LF.
void appendLine(std::string& text, const std::string& line) {
    std::string cut = line.substr(0, kMaxLineLength);
    cut.erase(cut.find_last_not_of(' ') + 1);
    text += cut;
    text += "\r\n";
}

}  // namespace

bool updateConfigurationFile(const Configuration& configuration, const platform::DriveMap& drives) {
    std::vector<std::string> old = readAllLines(drives);

    FileRequest probe;
    probe.name = kConfigFileName;
    probe.drives = &drives;
    std::optional<std::string> target = hostPathOf(probe);
    if (!target) return false;
    // A configuration file that is a link (into a folder of dotfiles, say)
    // is rewritten where it lives; the link stays.
    std::error_code error;
    if (std::filesystem::is_symlink(*target, error) && !std::filesystem::exists(*target, error))
        return false;

    std::vector<std::string> settings = settingLines(configuration);
    std::size_t nextSetting = 0;
    std::string text;
    for (const std::string& line : old) {
        if (isComment(line) || nextSetting >= settings.size()) {
            appendLine(text, line);
        } else {
            appendLine(text, settings[nextSetting++]);
        }
    }
    for (; nextSetting < settings.size(); ++nextSetting) appendLine(text, settings[nextSetting]);

    hostfile::ReplacingWriter file;
    hostfile::ReplacingWriter::Options options;
    options.keepMode = false;
    if (!file.begin(*target, options)) return false;
    bool ok = file.write(text.data(), text.size()).ok() && file.commit().ok();
    // The directory the file was written in (a link's target's) has changed.
    platform::forgetDosViewOfFile(file.temporaryPath());
    return ok;
}

int runSetupScreen(ScreenEngine& engine, Configuration& configuration, const DriveLists& lists,
                   const platform::DriveMap& drives, const std::function<int()>& applied) {
    ScreenRecord* record = linkedScreen(ScreenSet::Source, "CONFIG");
    if (!record) return keycode::kEsc;
    DriveLists shown;
    attachFields(*record, configuration, shown);
    record->selectedField = 0;
    record->cursorRow = 0;
    engine.screenCommand(*record, 'O');
    int key = keycode::kEsc;
    for (;;) {
        shown = lists;
        record->cursorRow = 0;
        ScreenResult result = engine.screenCommand(*record, 'U');
        key = result.key.code;
        if (key != keycode::kEnter && key != keycode::kF2) break;
        configuration.updateFlags();
        int count = applied ? applied() : 1;
        if (count > 0) break;
        // No drive left: the error window has been shown; the screen comes
        // back with the stored values.
        if (platform::terminationRequested()) break;
    }
    if (key == keycode::kF2) updateConfigurationFile(configuration, drives);
    engine.screenCommand(*record, 'C');
    for (auto& field : record->fields) field.buffer = {};
    return key;
}
