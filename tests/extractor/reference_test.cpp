/*
 * Checks where the reference boot area comes from and how a candidate is compared with it.
 * loadReference turns a path, or the absence of one, into a 384-byte boot area or an error text,
 * and matchesReference then compares two such areas. The built-in area is checked for its own
 * layout, and otherBootArea derives a second one from it for the tests that load or compare
 * another reference. Tests that need files write them into a temporary directory of their own, so
 * they can run in any order.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "fixtures.h"
#include "reference_boot.h"

namespace {

namespace fs = std::filesystem;
using fixtures::Bytes;
using testsupport::TempDir;
using testsupport::writeFile;
using unboxkit::kBuiltInBootArea;
using unboxkit::loadReference;

// Keeps bytes 0 to 12 and overwrites every fifth byte after them with the low eight bits of its
// index, so byte 258 becomes 2.
unboxkit::BootArea otherBootArea() {
    unboxkit::BootArea other = kBuiltInBootArea;
    for (std::size_t i = 13; i < other.size(); i += 5) other[i] = static_cast<std::uint8_t>(i);
    return other;
}

TEST(Reference, BuiltInBootAreaHasTheBootSectorLayout) {
    const auto& b = kBuiltInBootArea;
    EXPECT_EQ(b[1], 3);  // three boot sectors
    std::uint16_t load = bytes::getLe16(&b[2]);
    EXPECT_EQ(load, 0x0700);
    std::uint16_t init = bytes::getLe16(&b[4]);
    // These two bounds must hold before the next check uses init - load as an index. Code can
    // begin at offset 13, after the header, and three sectors of 128 bytes end at offset 384.
    ASSERT_GE(init, load + 13);
    ASSERT_LT(init, load + 384);
    EXPECT_EQ(b[init - load], 0x60);  // RTS
    EXPECT_EQ(b[6], 0x4C);            // JMP to the loader
    std::uint16_t start = bytes::getLe16(&b[7]);
    EXPECT_GE(start, load + 13);
    EXPECT_LT(start, load + 384);
    for (std::size_t i = 9; i < 13; ++i) EXPECT_EQ(b[i], 0) << i;
}

TEST(Reference, UnsetOrEmptyGivesTheBuiltInOne) {
    // The cast gives both list elements the type const char*; with a plain nullptr the type of the
    // list could not be deduced.
    for (const char* value : {static_cast<const char*>(nullptr), ""}) {
        auto load = loadReference(value);
        ASSERT_TRUE(load.ok);
        EXPECT_EQ(load.bootArea, kBuiltInBootArea);
        EXPECT_TRUE(load.error.empty());
    }
}

TEST(Reference, ImageGivesItsBytes16To399) {
    TempDir dir;
    auto other = otherBootArea();
    // Images of 400 bytes and of a whole disk; the header's other fields do
    // not matter.
    for (std::size_t body : {std::size_t{0}, std::size_t{1}, std::size_t{720 * 128 - 384}}) {
        SCOPED_TRACE(body);
        Bytes image = fixtures::makeImage(other, 0x1234, Bytes(body, 0x11), 256);
        writeFile(dir / "maker.atr", image);
        auto load = loadReference((dir / "maker.atr").c_str());
        ASSERT_TRUE(load.ok) << load.error;
        // Compares with the image's own bytes after the 16-byte header, so whatever makeImage
        // wrote into the boot area is expected back too.
        EXPECT_TRUE(std::equal(load.bootArea.begin(), load.bootArea.end(), image.begin() + 16));
    }
}

TEST(Reference, BareBootAreaOf384Bytes) {
    TempDir dir;
    auto other = otherBootArea();
    writeFile(dir / "boot.bin", Bytes(other.begin(), other.end()));
    auto load = loadReference((dir / "boot.bin").c_str());
    ASSERT_TRUE(load.ok) << load.error;
    EXPECT_EQ(load.bootArea, other);
}

// A file without the magic must have exactly 384 bytes, so 383 and 385 both fail. A file with it
// needs at least 16 + 384 = 400, so 399 fails.
TEST(Reference, BadOverridesAreErrorsNamingTheFile) {
    TempDir dir;
    Bytes atr = fixtures::makeImage(kBuiltInBootArea, 0, {});
    struct Case {
        const char* name;
        Bytes bytes;
    };
    const Case cases[] = {
        {"empty", {}},
        {"short", Bytes(200, 0)},
        {"383", Bytes(383, 0)},
        {"385 without magic", Bytes(385, 0)},
        {"1000 without magic", Bytes(1000, 0)},
        {"image cut at 399", Bytes(atr.begin(), atr.begin() + 399)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path path = dir / "boot.dat";
        writeFile(path, c.bytes);
        auto load = loadReference(path.c_str());
        EXPECT_FALSE(load.ok);
        EXPECT_NE(load.error.find(path.string()), std::string::npos) << load.error;
        EXPECT_NE(load.error.find("384-byte boot area"), std::string::npos) << load.error;
    }

    auto missing = loadReference((dir / "missing.atr").c_str());
    EXPECT_FALSE(missing.ok);
    EXPECT_NE(missing.error.find("cannot open"), std::string::npos) << missing.error;

    fs::create_directory(dir / "folder");
    auto folder = loadReference((dir / "folder").c_str());
    EXPECT_FALSE(folder.ok);
    EXPECT_NE(folder.error.find("cannot read"), std::string::npos) << folder.error;
}

TEST(Reference, MatchingSkipsExactlyBytes9To12) {
    auto reference = otherBootArea();
    for (std::size_t i = 0; i < reference.size(); ++i) {
        auto candidate = reference;
        // Flipping one bit always changes the byte, so each of the 384 positions is tested alone
        // and only 9 to 12 may still match.
        candidate[i] ^= 0x80;
        bool variable = i >= 9 && i <= 12;
        EXPECT_EQ(unboxkit::matchesReference(candidate, reference), variable) << i;
    }
    EXPECT_TRUE(unboxkit::matchesReference(reference, reference));
}

}  // namespace
