// Saves that fail part way, for the writers of SCP, DCM and DI images.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "../write_limit.h"
#include "format_fixtures.h"
#include "formats/dcm.h"
#include "formats/di.h"
#include "formats/scp.h"

namespace {

using fixtures::Bytes;
using fixtures::Fill;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

struct Writer {
    const char* name;
    std::function<std::unique_ptr<ADisk>()> make;
    std::string message;  // %s stands for the path
};

const Writer kWriters[] = {
    {"scp", [] { return std::make_unique<CScp>(); }, "SCP: Error writing to '%s' (File too large)"},
    {"dcm", [] { return std::make_unique<CDcm>(); }, "DCM: Can't write! (File too large)"},
    {"di", [] { return std::make_unique<CDi>(); }, "DI: Can't write! (File too large)"},
};

std::size_t Entries(const std::filesystem::path& dir) {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir),
                                                  std::filesystem::directory_iterator()));
}

TEST(FailedSave, LeavesNoFileAndKeepsTheOneItWasToReplace) {
    for (const Writer& w : kWriters) {
        SCOPED_TRACE(w.name);
        TempDir dir;
        const std::string path = (dir / (std::string("out.") + w.name)).string();
        std::string want = w.message;
        if (auto at = want.find("%s"); at != std::string::npos) want.replace(at, 2, path);

        auto disk = w.make();
        ASSERT_TRUE(disk->Format(DiskGeometry{1, 40, 18, 128, 0}));
        fixtures::FillDisk(*disk, Fill::kRandom, 4);
        {
            // Room for the header and the map, not for the sectors.
            fixtures::FileSizeLimit limit(5000);
            EXPECT_FALSE(disk->Save(path.c_str(), false));
        }
        EXPECT_EQ(std::string(disk->Message()), want);
        EXPECT_EQ(Entries(dir.path()), 0u);

        // An image that was to be replaced stays as it was, and nothing
        // else is left beside it.
        writeFile(path, Bytes{4, 5, 6});
        {
            fixtures::FileSizeLimit limit(5000);
            EXPECT_FALSE(disk->Save(path.c_str(), true));
        }
        EXPECT_EQ(std::string(disk->Message()), want);
        EXPECT_EQ(readFile(path), (Bytes{4, 5, 6}));
        EXPECT_EQ(Entries(dir.path()), 1u);

        // Without the limit the same save replaces it.
        ASSERT_TRUE(disk->Save(path.c_str(), true)) << disk->Message();
        auto back = w.make();
        ASSERT_TRUE(back->Load(path.c_str(), false, false)) << back->Message();
        EXPECT_EQ(fixtures::FirstDifference(*back, *disk), 0);
        EXPECT_EQ(Entries(dir.path()), 1u);
    }
}

}  // namespace
