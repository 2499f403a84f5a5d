// Items of a source that no image can take (FIFOs, sockets, devices, broken
// links, link loops) are named on standard error as left out, in both
// families, as treepak processes.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"
#include "treepak_home.h"

namespace {

namespace fs = std::filesystem;

struct Home : testsupport::TreepakHome {
    Home() : TreepakHome(PROGRAM_PATH) { writeSettings('N', 'N', 'N'); }
};

void makeSocket(const fs::path& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.string().size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, path.c_str());
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
}

}  // namespace

TEST(UnlistedItems, EveryItemNoImageCanTakeIsNamedAsLeftOut) {
    struct Case {
        const char* name;
        std::vector<std::string> args;  // density, kind, format, subdirs
        bool loopsCount;                // link loops are named (the tree is walked)
    };
    const std::vector<Case> cases = {
        {"flat", {"s", "a", "m", "n"}, false},
        {"SpartaDOS numbered", {"s", "a", "s", "n"}, false},
        {"SpartaDOS tree", {"d", "a", "s", "y"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Home h;
        fs::path games = h.home() / "games";
        testsupport::writeFile(games / "GAME.XEX", testsupport::patternBytes(300, 1));
        fs::create_directories(games / "sub");
        testsupport::writeFile(games / "sub" / "IN.DAT", testsupport::patternBytes(30, 2));
        ASSERT_EQ(::mkfifo((games / "pipe").c_str(), 0600), 0);
        makeSocket(games / "sock");
        fs::create_symlink("/dev/null", games / "device");
        fs::create_symlink(games / "gone", games / "broken");
        fs::create_symlink(".", games / "sub" / "loop");  // a link to its own directory
        fs::create_symlink("self", games / "self");       // a loop of links
        std::vector<std::string> args = {"~/games", "out.atr"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto result = h.treepak(args);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        for (const char* item : {"broken", "device", "pipe", "self", "sock"})
            EXPECT_NE(result.err.find("treepak: left out: " + (games / item).string() +
                                      " (not a regular file)\n"),
                      std::string::npos)
                << item << "\n"
                << result.err;
        EXPECT_EQ(result.err.find((games / "sub" / "loop").string()) != std::string::npos,
                  c.loopsCount)
            << result.err;
        EXPECT_EQ(result.err.find("GAME.XEX"), std::string::npos) << result.err;
    }
}
