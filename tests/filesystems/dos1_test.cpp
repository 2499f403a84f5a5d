// DOS 1 disks laid out here from the format: one boot sector, VTOC code 1,
// files from sector 2 whose last byte numbers each sector or, in the last,
// marks the end with the bytes used. Read back byte for byte, damage
// reported, and every change refused.
#include <gtest/gtest.h>

#include "dos3_fixtures.h"
#include "filesystems/dos3.h"
#include "filesystems/volume.h"
#include "filesystems/writer.h"
#include "fs_fixtures.h"

namespace {

using atarifs::Kind;
using atarifs::Volume;
using fsfix::allProblems;
using fsfix::Bytes;
using fsfix::Dos1Image;
using fsfix::pattern;

// Lengths around the 125 data bytes of a sector and past 128 sectors, where
// the sector numbers wrap.
TEST(Dos1Reader, FilesReadBackWhole) {
    for (const std::size_t length : {0u, 1u, 124u, 125u, 126u, 250u, 1000u, 16000u, 20000u}) {
        SCOPED_TRACE(length);
        Dos1Image image;
        image.add(0, "FIRST", pattern(300, 1));
        image.add(1, "FILE", pattern(length, 2));
        image.finish();
        const Volume v = atarifs::readVolume(image.disk);
        ASSERT_EQ(v.kind(), Kind::kDos1);
        EXPECT_EQ(allProblems(v), "");
        ASSERT_EQ(v.node(Volume::kRoot).children.size(), 2u);
        const std::size_t file = v.node(Volume::kRoot).children[1];
        EXPECT_EQ(v.node(file).name, "FILE");
        EXPECT_EQ(v.node(file).size, length);
        EXPECT_EQ(v.readFile(file).bytes, pattern(length, 2));
        const std::uint32_t sectors =
            length == 0 ? 1 : static_cast<std::uint32_t>((length + 124) / 125);
        EXPECT_EQ(v.freeSectors(), 709u - 3 - sectors);
        // The first file starts where DOS 1's data area does.
        EXPECT_EQ(v.node(v.node(Volume::kRoot).children[0]).firstSector, 2u);
    }
}

TEST(Dos1Reader, DamageIsReported) {
    struct Case {
        const char* name;
        void (*damage)(Dos1Image&, const std::vector<std::uint32_t>&);
        const char* problem;
        bool broken;
    };
    // FILE (entry 1) takes sectors 5-12: 1000 bytes, 125 in each of 8.
    const Case cases[] = {
        {"sector numbered wrong",
         [](Dos1Image& d, const std::vector<std::uint32_t>& c) { d.disk.at(c[3])[127] = 9; },
         "sector 8: FILE: sector numbered 9 in its file, where it is sector 3", false},
        {"end not marked",
         [](Dos1Image& d, const std::vector<std::uint32_t>& c) { d.disk.at(c[7])[127] = 0x7D; },
         "sector 12: FILE: the chain ends in a sector not marked the file's last", false},
        {"end marked early",
         [](Dos1Image& d, const std::vector<std::uint32_t>& c) {
             d.disk.at(c[2])[127] = 0x80 | 125;
         },
         "sector 7: FILE: sector marked the file's last links on to sector 8", false},
        {"byte count too large",
         [](Dos1Image& d, const std::vector<std::uint32_t>& c) { d.disk.at(c[7])[127] = 0xFF; },
         "sector 12: FILE: byte count 127 beyond the sector's 125 data bytes", false},
        {"file number",
         [](Dos1Image& d, const std::vector<std::uint32_t>& c) { d.disk.at(c[4])[125] = 7 << 2; },
         "sector 9: FILE: sector carries file number 7, the directory entry is number 1", true},
        {"loop",
         [](Dos1Image& d, const std::vector<std::uint32_t>& c) {
             d.disk.at(c[5])[126] = static_cast<std::uint8_t>(c[1]);
         },
         "sector 6: FILE: chain loops", true},
        {"count", [](Dos1Image& d, const std::vector<std::uint32_t>&) { d.entry(1)[1] = 3; },
         "sector 5: FILE: directory entry says 3 sectors, the chain has 8", false},
        {"used sector marked free",
         [](Dos1Image& d, const std::vector<std::uint32_t>& c) {
             d.disk.at(360)[10 + c[0] / 8] |= static_cast<std::uint8_t>(0x80 >> (c[0] % 8));
             bytes::putLe16(d.disk.at(360) + 3, bytes::getLe16(d.disk.at(360) + 3) + 1);
         },
         "sector 5: FILE: sector in use by FILE but marked free", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Dos1Image image;
        image.add(0, "FIRST", pattern(300, 1));
        const std::vector<std::uint32_t> chain = image.add(1, "FILE", pattern(1000, 2));
        image.finish();
        c.damage(image, chain);
        const Volume v = atarifs::readVolume(image.disk);
        ASSERT_EQ(v.kind(), Kind::kDos1);
        const std::string problems = allProblems(v);
        EXPECT_NE(problems.find(std::string(c.problem) + "\n"), std::string::npos) << problems;
        const std::size_t file = v.node(Volume::kRoot).children.at(1);
        EXPECT_EQ(!v.node(file).complete, c.broken);
        EXPECT_LE(v.readFile(file).bytes.size(), 1000u);
    }
}

// DOS 1's marks: one boot sector, VTOC code 1, the VTOC and directory in
// use, single density, drive bits other than 0xFF. A disk that misses one
// is no DOS 1 disk.
TEST(Dos1Reader, RecognisedByItsMarksOnly) {
    struct Case {
        const char* name;
        void (*change)(Dos1Image&);
        bool dos1;
    };
    const Case cases[] = {
        {"as written", [](Dos1Image&) {}, true},
        {"three boot sectors", [](Dos1Image& d) { d.disk.at(1)[1] = 3; }, false},
        {"drive bits 0xFF", [](Dos1Image& d) { d.disk.at(1)[0x0A] = 0xFF; }, false},
        {"directory marked free",
         [](Dos1Image& d) { d.disk.at(360)[10 + 362 / 8] |= 0x80 >> (362 % 8); }, false},
        {"VTOC code 2", [](Dos1Image& d) { d.disk.at(360)[0] = 2; }, false},
        {"double density",
         [](Dos1Image& d) {
             fsfix::Disk wide(720, 256);
             for (std::uint32_t s = 1; s <= 720; ++s) std::copy_n(d.disk.at(s), 128, wide.at(s));
             d.disk = wide;
         },
         false},
    };
    for (const Case& c : cases) {
        Dos1Image image;
        image.add(0, "A", pattern(500, 1));
        image.finish();
        c.change(image);
        EXPECT_EQ(atarifs::detectKind(image.disk) == Kind::kDos1, c.dos1) << c.name;
    }
}

// Every change of a DOS 1 disk is refused with words that name it, and the
// disk stays as it was.
TEST(Dos1Editor, WritesAreRefused) {
    Dos1Image image;
    image.add(0, "A", pattern(500, 1));
    image.finish();
    atarifs::Disk disk = atarifs::Disk::copyOf(image.disk);
    const Bytes before = disk.atrBytes();
    atarifs::Status status;
    EXPECT_EQ(atarifs::Editor::open(disk, status), nullptr);
    EXPECT_EQ(status.kind, atarifs::ErrorKind::kNotSupported);
    EXPECT_EQ(status.message, atarifs::kDos1ReadOnly);
    EXPECT_NE(status.message.find("DOS 1"), std::string::npos);
    EXPECT_EQ(disk.atrBytes(), before);
}

}  // namespace
