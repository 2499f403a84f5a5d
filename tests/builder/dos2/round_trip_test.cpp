// Generated directories built at every density with both DOS kinds, read
// back with the project's file-system reader: every file under its Atari
// name, byte for byte, and VTOCs that match the chains.
#include <gtest/gtest.h>

#include <map>

#include "build_fixture.h"

using dos2test::BuildHome;
using dos2test::Bytes;
using dos2test::patternBytes;

namespace {

// One run of the test: density is the letter given to findDensity, and dos is 'D' for a disk read
// back as Kind::Dos25 or 'M' for one read back as Kind::MyDos.
struct RoundTrip {
    char density;
    char dos;
};

// Lengths cluster around sector limits. With D = 125 they include 124, 125 and 126, so the last
// sector is one short, exactly full, or followed by a sector holding a single byte. D must be at
// least 1, since D - 1 is unsigned.
std::vector<std::size_t> sizesFor(const DensitySpec& d) {
    std::size_t D = d.dataBytes;
    std::vector<std::size_t> sizes = {0, 1, D - 1, D, D + 1, 3 * D, 40 * D + 7};
    // Enough to fill several disks of the small densities and to reach past
    // sector 1100 and the VTOC sectors of the large ones.
    std::size_t large = d.sectorCount >= 5760 ? 900 * D + 11 : 200 * D + 3;
    // Six consecutive lengths give each large file a different fill of its last sector.
    for (int i = 0; i < 6; ++i) sizes.push_back(large + static_cast<std::size_t>(i));
    return sizes;
}

}  // namespace

TEST(RoundTrip, EveryFileComesBackAtEveryDensityAndBothKinds) {
    std::vector<RoundTrip> cases;
    for (char density : std::string("SMDQ71H")) {
        // S, M and D run with both kinds, the other four letters with 'M' alone, which makes ten
        // cases.
        if (density == 'S' || density == 'M' || density == 'D') cases.push_back({density, 'D'});
        cases.push_back({density, 'M'});
    }
    for (const RoundTrip& c : cases) {
        SCOPED_TRACE(std::string("density ") + c.density + " DOS " + c.dos);
        const DensitySpec& density = *findDensity(c.density);
        BuildHome home;
        std::map<std::string, Bytes> expected;
        std::vector<std::size_t> sizes = sizesFor(density);
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            std::string name = "FILE" + std::to_string(i) + ".B" + std::to_string(i % 10);
            Bytes bytes = patternBytes(sizes[i], static_cast<std::uint32_t>(i + 10));
            home.sourceFile(name, bytes);
            expected[dos2test::atariEntryName(name)] = bytes;
        }
        std::filesystem::create_directories(home.home() / "OUT");
        auto result = home.runStep(home.settings(home.path("OUT"), c.density, 'A', c.dos));
        // An ASSERT leaves the whole test, so the densities after a failed one do not run.
        ASSERT_FALSE(result.report.failed) << result.err;
        ASSERT_FALSE(result.report.images.empty());

        // Collects across the images of one case, because the files may be spread over several
        // disks.
        std::map<std::string, Bytes> found;
        dos2test::Kind kind = c.dos == 'D' ? dos2test::Kind::Dos25 : dos2test::Kind::MyDos;
        for (const BuiltImage& image : result.report.images) {
            Bytes bytes = testsupport::readFile(image.path);
            ASSERT_EQ(bytes.size(), imageFileLength(density, ContainerKind::Atr));
            auto disk = dos2test::readDisk(bytes, dos2test::geometryOf(c.density), kind);
            for (const std::string& problem : disk.problems)
                ADD_FAILURE() << image.path << ": " << problem;
            EXPECT_EQ(disk.files.size(), image.files);
            EXPECT_EQ(disk.freeCount, image.freeSectors);
            for (auto& file : disk.files) {
                // A name already found means that two images carry the same file.
                EXPECT_EQ(found.count(file.name), 0u) << file.name;
                found[file.name] = std::move(file.data);
            }
        }
        // Equal counts together with the lookup of each expected name rule out extra files.
        EXPECT_EQ(found.size(), expected.size());
        for (const auto& [name, bytes] : expected) {
            auto it = found.find(name);
            ASSERT_NE(it, found.end()) << name;
            EXPECT_TRUE(it->second == bytes) << name << " differs";
        }
    }
}
