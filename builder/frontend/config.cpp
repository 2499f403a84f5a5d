#include "frontend/config.h"

#include <algorithm>
#include <array>

namespace {

using LineBuffer = std::array<std::uint8_t, kMaxLineLength>;

bool isCommentLine(const LineBuffer& line) {
    return line[0] == '#' || line[0] == ' ';
}

// The next setting line into a blank-filled buffer. A line that ends the
// file counts as it stands, except a comment there, which is no setting.
void readSettingLine(FileRequest& request, LineBuffer& line) {
    while (true) {
        line.fill(' ');
        request.buffer = line.data();
        fileService(request, 'G');
        if (request.status != filestatus::kDone) {
            // End of the file (or a read error, which ends it as well).
            if (isCommentLine(line)) line.fill(' ');
            return;
        }
        if (!isCommentLine(line)) return;
    }
}

template <std::size_t N>
void takeSetting(FixedText<N>& setting, const LineBuffer& line) {
    std::size_t width = std::min(N, line.size());
    setting.assign(std::string_view(reinterpret_cast<const char*>(line.data()), width));
}

void takeSetting(char& setting, const LineBuffer& line) {
    setting = static_cast<char>(line[0]);
}

}  // namespace

std::uint8_t configurationFlag(char setting) {
    return setting == 'N' ? 0 : 1;
}

void Configuration::updateFlags() {
    writeDosFilesFlag = configurationFlag(writeDosFiles);
    writeDupSysFlag = configurationFlag(writeDupSys);
    useSpartaMainFlag = configurationFlag(useSpartaMain);
}

bool readConfiguration(Configuration& config, FileRequest& request) {
    if (fileService(request, 'I') != filestatus::kDone) return false;
    LineBuffer line;
    // The nine settings, one line each, in file order.
    auto next = [&](auto& setting) {
        readSettingLine(request, line);
        takeSetting(setting, line);
    };
    forEachSetting(config, next);
    config.updateFlags();
    request.buffer = nullptr;
    fileService(request, 'C');
    return true;
}
