// Telling the DOSes apart: blank DOS XE, LiteDOS and DOS 4 disks laid out
// here as those DOSes leave them are named and refused, never read as DOS 2
// or MYDOS; near misses of each mark are not taken for that DOS; and the
// disks the formatter writes keep their kinds.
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
using fsfix::dos4Blank;
using fsfix::dosXeBlank;
using fsfix::liteDosBlank;

// One row of kBlanks. make is a plain function pointer, so a row's lambda can capture nothing: the
// sizes and layout numbers stand as literals in the row, and each call builds a new disk.
struct Blank {
    const char* name;
    fsfix::Disk (*make)();
    Kind kind;
};

// BlanksAreNamedAndNotRead holds every row to the same checks, so a new layout needs just a row
// here. Several rows share a Kind because density and cluster size must not change which DOS is
// named.
const Blank kBlanks[] = {
    {"DOS XE single density", [] { return dosXeBlank(720, 128); }, Kind::kDosXe},
    {"DOS XE enhanced density", [] { return dosXeBlank(1040, 128); }, Kind::kDosXe},
    {"DOS XE double density", [] { return dosXeBlank(720, 256); }, Kind::kDosXe},
    {"DOS XE XF551", [] { return dosXeBlank(1440, 256); }, Kind::kDosXe},
    {"LiteDOS single density", [] { return liteDosBlank(720, 128, 0x0128, 0x40, 716); },
     Kind::kLiteDos},
    {"LiteDOS enhanced density", [] { return liteDosBlank(1040, 128, 0x0128, 0x41, 1032); },
     Kind::kLiteDos},
    {"LiteDOS 4-sector clusters", [] { return liteDosBlank(720, 128, 0x0128, 0x43, 704); },
     Kind::kLiteDos},
    {"LiteDOS of 2018, 4-sector clusters", [] { return liteDosBlank(720, 128, 0x0E00, 0x83, 704); },
     Kind::kLiteDos},
    {"LiteDOS of 2018, double density", [] { return liteDosBlank(720, 256, 0x0E00, 0x87, 704); },
     Kind::kLiteDos},
    {"DOS 4 single density", [] { return dos4Blank(720, 128, 360, 66, 127); }, Kind::kDos4},
    {"DOS 4 enhanced density", [] { return dos4Blank(1040, 128, 515, 92, 181); }, Kind::kDos4},
    {"DOS 4 double density", [] { return dos4Blank(720, 256, 360, 126, 248); }, Kind::kDos4},
    {"DOS 4 double-sided", [] { return dos4Blank(1440, 256, 360, 66, 248); }, Kind::kDos4},
};

// Each is named, carries one problem that says it is not supported, holds
// no files, and is not opened for changes.
TEST(OtherKinds, BlanksAreNamedAndNotRead) {
    for (const Blank& b : kBlanks) {
        // The checks below are shared by all rows; the trace adds the row's name to a failure.
        SCOPED_TRACE(b.name);
        const fsfix::Disk disk = b.make();
        EXPECT_EQ(atarifs::detectKind(disk), b.kind);
        const Volume v = atarifs::readVolume(disk);
        EXPECT_EQ(v.kind(), b.kind);
        EXPECT_FALSE(atarifs::readable(v.kind()));
        // The same sentence, such as "DOS 4 disk: not supported", has to come back from
        // notSupportedText, from the volume's problems and from the editor's status.
        const std::string text = atarifs::kindName(b.kind) + " disk: not supported";
        EXPECT_EQ(atarifs::notSupportedText(b.kind), text);
        // allProblems ends each problem with a newline, so equality with one line also shows that
        // there is no second problem.
        EXPECT_EQ(allProblems(v), text + "\n");
        // The one node is the root directory; a second would mean that something on the disk had
        // been read as a file.
        EXPECT_EQ(v.nodes().size(), 1u);
        // disk is const and the editor works on a disk it can write to, so it is given a copy.
        atarifs::Disk copy = atarifs::Disk::copyOf(disk);
        atarifs::Status status;
        EXPECT_EQ(atarifs::Editor::open(copy, status), nullptr);
        EXPECT_EQ(status.kind, atarifs::ErrorKind::kNotSupported);
        EXPECT_EQ(status.message, text);
    }
    // The loop builds its expected text from kindName itself, so a wrong name would pass there.
    // The literals pin the names, including DOS 3 and DOS 1, which have no row in kBlanks.
    EXPECT_EQ(atarifs::kindName(Kind::kDosXe), "DOS XE");
    EXPECT_EQ(atarifs::kindName(Kind::kLiteDos), "LiteDOS");
    EXPECT_EQ(atarifs::kindName(Kind::kDos4), "DOS 4");
    EXPECT_EQ(atarifs::kindName(Kind::kDos3), "DOS 3");
    EXPECT_EQ(atarifs::kindName(Kind::kDos1), "DOS 1");
}

// One mark broken, the disk is not taken for that DOS.
TEST(OtherKinds, NearMissesAreNotTaken) {
    // These builders repeat rows of kBlanks with the same arguments. Undamaged, those disks must
    // be detected by the test above, so a miss below comes from the damage alone.
    const auto xe = [] { return dosXeBlank(720, 128); };
    const auto xeDouble = [] { return dosXeBlank(720, 256); };
    const auto dos4 = [] { return dos4Blank(720, 128, 360, 66, 127); };
    const auto dos4Enhanced = [] { return dos4Blank(1040, 128, 515, 92, 181); };
    const auto dos4Double = [] { return dos4Blank(720, 256, 360, 126, 248); };
    // Just the marks of a DOS 3 disk, with no allocation table: 9 boot sectors, the block count
    // and the 0xA5 that ends the signature slot. The count is what 720 sectors hold: (720 - 24) /
    // 8 = 87.
    const auto dos3 = [] {
        fsfix::Disk d(720, 128);
        d.at(1)[1] = 9;
        d.at(16)[14] = 87;
        d.at(16)[15] = 0xA5;
        return d;
    };
    // damage changes the new disk in place. notThis is the kind the disk had before its mark was
    // broken, not the kind expected afterwards.
    struct Case {
        const char* name;
        fsfix::Disk (*make)();
        void (*damage)(fsfix::Disk&);
        Kind notThis;
    };
    // Two LiteDOS rows leave damage empty because the wrong value goes in through the builder:
    // 0x43 stands for 4-sector clusters in kBlanks, so 0x42 gives the size of 3. The Percom sector
    // size is stored high byte first and the VTOC total low byte first, hence putBe16 and putLe16.
    const Case cases[] = {
        {"DOS XE, Percom sector size not the disk's", xe,
         [](fsfix::Disk& d) { bytes::putBe16(d.at(1) + 0x2E, 256); }, Kind::kDosXe},
        {"DOS XE, VTOC total not the boot sector's", xe,
         [](fsfix::Disk& d) { bytes::putLe16(d.at(8) + 2, 359); }, Kind::kDosXe},
        {"DOS XE, no jump to 0x0730", xeDouble, [](fsfix::Disk& d) { d.at(1)[8] = 0x31; },
         Kind::kDosXe},
        {"LiteDOS, cluster size 3", [] { return liteDosBlank(720, 128, 0x0128, 0x42, 716); },
         [](fsfix::Disk&) {}, Kind::kLiteDos},
        {"LiteDOS, boot sector not at page 1",
         [] { return liteDosBlank(720, 128, 0x0700, 0x40, 716); }, [](fsfix::Disk&) {},
         Kind::kLiteDos},
        {"DOS 4, free chain loops", dos4, [](fsfix::Disk& d) { d.at(360)[127] = 100; },
         Kind::kDos4},
        {"DOS 4, free chain runs into cluster 0x80", dos4Enhanced,
         [](fsfix::Disk& d) { d.at(515)[100] = 0x80; }, Kind::kDos4},
        {"DOS 4, byte 2 not zero", dos4Double, [](fsfix::Disk& d) { d.at(360)[2] = 1; },
         Kind::kDos4},
        {"DOS 4, free count above the chain's", dos4, [](fsfix::Disk& d) { d.at(360)[1] = 0; },
         Kind::kDos4},
        {"DOS 3, no signature mark", dos3, [](fsfix::Disk& d) { d.at(16)[15] = 0xA4; },
         Kind::kDos3},
        {"DOS 3, a byte of the signature's zeros set", dos3,
         [](fsfix::Disk& d) { d.at(16)[3] = 1; }, Kind::kDos3},
        {"DOS 3, no blocks", dos3, [](fsfix::Disk& d) { d.at(16)[14] = 0; }, Kind::kDos3},
        {"DOS 3, 3 boot sectors", dos3, [](fsfix::Disk& d) { d.at(1)[1] = 3; }, Kind::kDos3},
    };
    for (const Case& c : cases) {
        // Built anew for each case, so no damage carries over to the next.
        fsfix::Disk disk = c.make();
        c.damage(disk);
        // The test leaves open what the damaged disk is taken for instead.
        EXPECT_NE(atarifs::detectKind(disk), c.notThis) << c.name;
    }
    // The control for the four DOS 3 cases: if the bare marks were not detected undamaged, those
    // cases would pass without testing anything.
    EXPECT_EQ(atarifs::detectKind(dos3()), Kind::kDos3);
    // The same marks on 256-byte sectors are no DOS 3 disk.
    fsfix::Disk wide(720, 256);
    // Written out again because the dos3 builder is fixed at 128-byte sectors; the sector size is
    // the one difference.
    wide.at(1)[1] = 9;
    wide.at(16)[14] = 87;
    wide.at(16)[15] = 0xA5;
    EXPECT_NE(atarifs::detectKind(wide), Kind::kDos3);
}

// The disks the formatter writes, and a DOS 3 blank, keep their kinds.
TEST(OtherKinds, FormattedDisksKeepTheirKinds) {
    struct Case {
        char density, format;
        Kind kind;
    };
    // The expected kind follows what is on the disk, not the format letter: S with M is detected
    // as kDos2, while M and Q with M give kMydos. Likewise S, X and B all end as kSparta.
    const Case cases[] = {
        {'S', 'D', Kind::kDos2},   {'M', 'D', Kind::kDos25Medium}, {'D', 'D', Kind::kDos2},
        {'S', 'M', Kind::kDos2},   {'M', 'M', Kind::kMydos},       {'Q', 'M', Kind::kMydos},
        {'S', 'S', Kind::kSparta}, {'M', 'X', Kind::kSparta},      {'D', 'B', Kind::kSparta},
        {'Q', 'S', Kind::kSparta},
    };
    for (const Case& c : cases) {
        atarifs::FormatOptions options;
        options.density = c.density;
        options.format = c.format;
        atarifs::Status status;
        const atarifs::Disk disk = atarifs::formatDisk(options, status);
        // A failed format ends the test here, before detectKind is given a disk that was not
        // written.
        ASSERT_TRUE(status) << status.message;
        EXPECT_EQ(atarifs::detectKind(disk), c.kind) << c.density << c.format;
    }
    // DOS 3 has a formatter of its own that takes just a density. S and M are the two used, as
    // dos3_test.cpp expects D, Q, 7, H and Z to be refused.
    for (const char density : {'S', 'M'}) {
        atarifs::Status status;
        const atarifs::Disk disk = atarifs::formatDos3Disk(density, status);
        EXPECT_EQ(atarifs::detectKind(disk), Kind::kDos3) << density;
    }
}

}  // namespace
