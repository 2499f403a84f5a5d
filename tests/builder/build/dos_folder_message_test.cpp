// A missing DOS file: the error window names the host folder it was looked
// for in, on the line below its message, for both families (treepak
// processes without a terminal, whose windows go to standard error).
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"
#include "treepak_home.h"

namespace {

struct Home : testsupport::TreepakHome {
    Home() : TreepakHome(PROGRAM_PATH) { writeSettings('Y', 'N', 'N'); }
};

// The line of `text` that follows the line `line`; empty when none does.
std::string lineAfter(const std::string& text, const std::string& line) {
    std::istringstream lines(text);
    std::string current;
    while (std::getline(lines, current))
        if (current == line) return std::getline(lines, current) ? current : std::string();
    return {};
}

}  // namespace

TEST(DosFolderMessage, TheWindowNamesTheHostFolderItLookedIn) {
    struct Case {
        const char* format;
        const char* folder;
        const char* message;  // the window's message line
    };
    const std::vector<Case> cases = {
        {"m", "MYDOS", "Opening C:\\TREEPAK\\MYDOS\\DOS.SYS"},
        {"d", "DOS25", "Opening C:\\TREEPAK\\DOS25\\DOS.SYS"},
        {"s", "SPARTA", "Opening C:\\TREEPAK\\SPARTA\\DOS.SYS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        Home h;
        testsupport::writeFile(h.home() / "games" / "A.XEX", testsupport::patternBytes(100, 1));
        std::filesystem::create_directories(h.home() / "TREEPAK");
        auto result = h.treepak({"~/games", "a.atr", "s", "a", c.format, "n"});
        EXPECT_EQ(result.exitCode, 1) << result.err;
        std::string shown = lineAfter(result.err, c.message);
        ASSERT_EQ(shown.rfind("in ", 0), 0u) << result.err;
        // The folder's end, behind "..." when the line is too short for all.
        std::string folder = (h.home() / "TREEPAK" / c.folder).string() + "/";
        std::string end = shown.substr(shown.rfind("...", 3) == 3 ? 6 : 3);
        EXPECT_LE(shown.size(), 40u);
        ASSERT_GE(folder.size(), end.size());
        EXPECT_EQ(folder.substr(folder.size() - end.size()), end) << shown;
        EXPECT_GE(end.size(), std::string(c.folder).size() + 10) << shown;
        EXPECT_FALSE(std::filesystem::exists(h.home() / "a.atr"));
    }
}
