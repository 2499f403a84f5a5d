/*
 * Checks that sector data survives a trip through one disk image format after another. A table
 * gives each format a factory and two predicates, one for what its writer takes and one for what
 * its reader gives back. Through saves a disk and loads the file into a fresh object, so the
 * result comes from the file alone. The pair and chain tests use geometries that all formats keep;
 * the last test draws disks from a fixed seed and also requires a save to fail just where the
 * table says so.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "container.h"
#include "format_fixtures.h"
#include "formats/atr.h"
#include "formats/dcm.h"
#include "formats/di.h"
#include "formats/scp.h"
#include "formats/xfd.h"

namespace {

using fixtures::Fill;
using fixtures::MemDisk;
using testsupport::TempDir;

struct Format {
    const char* name;
    std::function<std::unique_ptr<ADisk>()> make;
    std::function<bool(const DiskGeometry&)> accepts;  ///< the writer takes the disk
    std::function<bool(const DiskGeometry&)> keeps;    ///< the reader gives the geometry back
};

// The sector count is not looked at. 26 sectors of 256 bytes are refused here, while ScpTakes
// below lets them through.
bool Classic3(const DiskGeometry& g) {
    return g.sides == 1 && g.tracks == 40 &&
           ((g.sectorsPerTrack == 18 && (g.bytesPerSector == 128 || g.bytesPerSector == 256)) ||
            (g.sectorsPerTrack == 26 && g.bytesPerSector == 128));
}

// Geometries that ATR and XFD give back unchanged: the ones their loaders
// derive from a sector count.
bool Derived(const DiskGeometry& g) {
    return DefaultGeometry(g.sectors, g.bytesPerSector) == g;
}

bool Any(const DiskGeometry&) {
    return true;
}

// XFD stores no geometry: the length alone must tell the sector size and count.
bool XfdKeeps(const DiskGeometry& g) {
    // Computes the file length from count and size and reads a shape back from it, so a length
    // that is read as another pair shows up as a mismatch below.
    auto shape = container::xfdShape(container::packedBodyLength(
        static_cast<std::uint32_t>(g.sectors), static_cast<std::uint32_t>(g.bytesPerSector)));
    return Derived(g) && shape.valid && shape.consistent &&
           shape.sectorSize == static_cast<std::uint32_t>(g.bytesPerSector) &&
           shape.sectorCount == static_cast<std::uint32_t>(g.sectors);
}

bool ScpTakes(const DiskGeometry& g) {
    return g.sides == 1 && g.tracks == 40 && (g.sectorsPerTrack == 18 || g.sectorsPerTrack == 26);
}

const Format kFormats[] = {
    {"ATR", [] { return std::make_unique<CAtr>(); }, Any, Derived},
    {"XFD", [] { return std::make_unique<CXfd>(); }, Any, XfdKeeps},
    {"SCP", [] { return std::make_unique<CScp>(); }, ScpTakes, ScpTakes},
    {"DCM", [] { return std::make_unique<CDcm>(); }, Classic3, Classic3},
    {"DI", [] { return std::make_unique<CDi>(); }, Any, Any},
};

// Saves `source` in format `f` and loads the file back into a fresh object.
std::unique_ptr<ADisk> Through(const Format& f, CDisk& source, const std::filesystem::path& path) {
    // A failed copy is recorded but does not stop here; a failed save or load returns null, so
    // callers assert the pointer before they use it.
    auto out = f.make();
    EXPECT_TRUE(out->Copy(source));
    if (!out->Save(path.c_str(), true)) {
        ADD_FAILURE() << f.name << " save: " << out->Message();
        return nullptr;
    }
    auto in = f.make();
    if (!in->Load(path.c_str(), false, false)) {
        ADD_FAILURE() << f.name << " load: " << in->Message();
        return nullptr;
    }
    return in;
}

// The last field is sides times tracks times sectors per track: 40 * 18 = 720 and 40 * 26 = 1040.
const DiskGeometry kClassic[] = {
    {1, 40, 18, 128, 720}, {1, 40, 18, 256, 720}, {1, 40, 26, 128, 1040}};

TEST(Conversion, EveryPairKeepsTheSectors) {
    for (const DiskGeometry& g : kClassic) {
        for (const Format& a : kFormats) {
            for (const Format& b : kFormats) {
                SCOPED_TRACE(std::string(a.name) + " -> " + b.name + " " +
                             std::to_string(g.sectors) + "x" + std::to_string(g.bytesPerSector));
                // Guards the table itself: a geometry that some format drops would otherwise look
                // like a conversion error.
                ASSERT_TRUE(a.accepts(g) && b.accepts(g) && a.keeps(g) && b.keeps(g));
                TempDir dir;
                MemDisk disk;
                ASSERT_TRUE(disk.Format(g));
                // The seed depends on the geometry alone (720 + 128 = 848), so all pairs convert
                // the same disk.
                fixtures::FillDisk(disk, Fill::kMixed,
                                   static_cast<std::uint32_t>(g.sectors + g.bytesPerSector));
                auto first = Through(a, disk, dir / "a.img");
                ASSERT_TRUE(first);
                auto second = Through(b, *first, dir / "b.img");
                ASSERT_TRUE(second);
                // Compares with the original, not with first, so a loss in either step counts.
                EXPECT_EQ(fixtures::FirstDifference(*second, disk), 0);
            }
        }
    }
}

TEST(Conversion, ChainThroughAllFormats) {
    for (const DiskGeometry& g : kClassic) {
        TempDir dir;
        MemDisk disk;
        ASSERT_TRUE(disk.Format(g));
        fixtures::FillDisk(disk, Fill::kText, 77);
        std::unique_ptr<ADisk> at;
        CDisk* current = &disk;
        int step = 0;
        for (const Format& f : kFormats) {
            // The old object in at must live while Through copies from it. The assignment frees it
            // after the call has returned, and current then moves to the new one.
            at = Through(f, *current, dir / ("s" + std::to_string(step++)));
            ASSERT_TRUE(at) << f.name;
            current = at.get();
        }
        EXPECT_EQ(fixtures::FirstDifference(*current, disk), 0);
    }
}

TEST(Conversion, SeededRandomDisksSurviveEveryFormatThatTakesThem) {
    std::mt19937 rng(20240601);
    // The second and third have the same sector count and size but another shape, so
    // DefaultGeometry can match at most one of them.
    const DiskGeometry extra[] = {
        {1, 1, 707, 128, 707}, {1, 1, 1440, 256, 1440}, {2, 40, 18, 256, 1440}, {1, 1, 4, 256, 4}};
    for (int round = 0; round < 60; ++round) {
        // 0 to 2 pick from kClassic and 3 to 6 from extra, so 5 gives extra[2]. The order of the
        // three draws is part of the test data: moving one changes the disks.
        const int pick = std::uniform_int_distribution<int>(0, 6)(rng);
        const DiskGeometry g = pick < 3 ? kClassic[pick] : extra[pick - 3];
        const Fill fill = static_cast<Fill>(std::uniform_int_distribution<int>(0, 4)(rng));
        const std::uint32_t seed = static_cast<std::uint32_t>(rng());
        SCOPED_TRACE("round " + std::to_string(round) + " seed " + std::to_string(seed));
        TempDir dir;
        MemDisk disk;
        ASSERT_TRUE(disk.Format(g));
        fixtures::FillDisk(disk, fill, seed);
        for (const Format& f : kFormats) {
            auto out = f.make();
            ASSERT_TRUE(out->Copy(disk));
            const bool saved = out->Save((dir / f.name).c_str(), true);
            ASSERT_EQ(saved, f.accepts(g)) << f.name << ": " << out->Message();
            if (!saved) continue;
            auto in = f.make();
            ASSERT_TRUE(in->Load((dir / f.name).c_str(), false, false))
                << f.name << ": " << in->Message();
            // A format that stores no geometry may give the disk another
            // shape; whenever it keeps the number and size of the sectors,
            // every sector must come back.
            if (f.keeps(g) ||
                (in->SectorCount() == disk.SectorCount() && in->SectorSize() == disk.SectorSize()))
                EXPECT_EQ(fixtures::FirstDifference(*in, disk, f.keeps(g)), 0) << f.name;
            else
                EXPECT_STREQ(f.name, "XFD");
        }
    }
}

}  // namespace
