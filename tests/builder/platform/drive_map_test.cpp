/*
 * Checks how drive letters are mapped to host directories, and what the drive queries answer for
 * them. Mount text is read into entries, judged as real file systems or not, and turned into
 * default letters, while parsed specs feed the diskette, media and label checks directly. Many
 * answers depend on what exists on the host, so those tests build their own directories, files and
 * links under a TempDir before they ask. Two tests skip themselves where the host can't give the
 * needed conditions.
 */
#include "platform/drive_map.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "platform/drives.h"
#include "test_support.h"

using namespace platform;
using testsupport::TempDir;

TEST(DriveMapParse, TakesLettersInEitherCaseAndSkipsMalformedItems) {
    // Of the nine items between semicolons only C, d and A survive: the blanks, X without "=", the
    // digit 1, the two-letter CC and E without a value are dropped without stopping the parse. The
    // letters come back sorted, so A leads although it was given last.
    DriveMap map = DriveMap::parse("C=/home/ann;;d=/media/usb;X;1=/one;CC=/no;E=;A=/mnt/floppy;");
    EXPECT_EQ(map.letters(), "ACD");
    EXPECT_EQ(map.hostDirectory('C'), "/home/ann");
    EXPECT_EQ(map.hostDirectory('d'), "/media/usb");
    EXPECT_EQ(map.hostDirectory('A'), "/mnt/floppy");
    EXPECT_FALSE(map.isMapped('E'));
    EXPECT_FALSE(map.isMapped('X'));
    // An unmapped or impossible letter gives an empty string, so a caller must treat "" as no
    // directory.
    EXPECT_EQ(map.hostDirectory('1'), "");
}

TEST(DriveMapParse, LaterItemWinsAndEmptyValueGivesNoDrives) {
    // Upper and lower case name the same drive, so the second item replaces the first instead of
    // adding a drive.
    DriveMap map = DriveMap::parse("C=/first;c=/second");
    EXPECT_EQ(map.hostDirectory('C'), "/second");
    EXPECT_TRUE(DriveMap::parse("").empty());
}

TEST(MountTable, DecodesOctalEscapesAndSkipsShortLines) {
    // The text holds a backslash and 040, octal for 32, which is the blank that mount tables can't
    // write plainly. The last line has no newline and must still count.
    auto entries = parseMounts(
        "/dev/sdb1 /media/my\\040disk ext4 rw 0 0\n"
        "broken-line\n"
        "proc /proc proc rw 0 0");
    // ASSERT stops the test here on a wrong count, since the lines below index both entries.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].source, "/dev/sdb1");
    EXPECT_EQ(entries[0].mountPoint, "/media/my disk");
    EXPECT_EQ(entries[0].type, "ext4");
    EXPECT_EQ(entries[1].mountPoint, "/proc");
}

TEST(MountTable, PseudoFileSystemsAreNotReal) {
    struct Case {
        const char* point;
        const char* type;
        bool real;
    };
    // Neither place nor type decides alone. A tmpfs counts at /tmp but not at /run/user/1000 or
    // /dev/shm, a vfat stick counts although it sits below /run, and a cgroup mount is refused
    // even inside a home directory.
    const Case cases[] = {
        {"/", "ext4", true},
        {"/media/usb", "vfat", true},
        {"/tmp", "tmpfs", true},
        {"/run/user/1000", "tmpfs", false},
        {"/dev/shm", "tmpfs", false},
        {"/proc", "proc", false},
        {"/sys", "sysfs", false},
        {"/sys/fs/cgroup", "cgroup2", false},
        {"/dev/pts", "devpts", false},
        {"/home/x/mnt", "cgroup", false},
        {"/run/media/ann/USB", "vfat", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isRealFileSystem({"src", c.point, c.type}), c.real) << c.point << " " << c.type;
    }
}

TEST(DriveMapDefaults, HomeRootThenOtherRealMountsInOrder) {
    TempDir tmp;
    std::filesystem::create_directories(tmp / "usb");
    std::filesystem::create_directories(tmp / "scratch");
    // The directory must exist so that its mount line below is dropped for repeating drive C, and
    // not merely for a missing path.
    std::filesystem::create_directories(tmp / "home");
    testsupport::writeText(tmp / "resolv.conf", "nameserver\n");
    std::string t = tmp.path().string();
    // Only two lines earn a letter of their own: usb becomes E and scratch F. The root line is
    // already D and the home line already C, resolv.conf is a file, missing was never created, and
    // "/usb/" is the same directory as "/usb" despite its slash.
    std::string mounts =
        "overlay / overlay rw 0 0\n"
        "proc /proc proc rw 0 0\n"
        "tmpfs /run/user/1000 tmpfs rw 0 0\n"
        "/dev/sdb1 " +
        t +
        "/usb vfat rw 0 0\n"
        "/dev/sda5 " +
        t +
        "/resolv.conf ext4 rw 0 0\n"
        "/dev/sdc1 " +
        t +
        "/missing ext4 rw 0 0\n"
        "/dev/sdb1 " +
        t +
        "/usb/ vfat rw 0 0\n"
        "/dev/sda6 " +
        t +
        "/home ext4 rw 0 0\n"
        "tmpfs " +
        t + "/scratch tmpfs rw 0 0\n";
    DriveMap map = DriveMap::defaults(t + "/home", mounts);
    EXPECT_EQ(map.letters(), "CDEF");
    EXPECT_EQ(map.hostDirectory('C'), t + "/home");
    EXPECT_EQ(map.hostDirectory('D'), "/");
    EXPECT_EQ(map.hostDirectory('E'), t + "/usb");
    EXPECT_EQ(map.hostDirectory('F'), t + "/scratch");
    // Automatic letters start at C, so A and B stay free for diskettes.
    EXPECT_FALSE(map.isMapped('A'));
    EXPECT_FALSE(map.isMapped('B'));
}

TEST(DriveMapDefaults, StopsAtZ) {
    TempDir tmp;
    std::string mounts;
    // C and D are taken by home and root, which leaves the 22 letters E to Z for 30 mounts; the
    // last eight get none.
    for (int i = 0; i < 30; ++i) {
        std::string dir = (tmp / ("m" + std::to_string(i))).string();
        std::filesystem::create_directories(dir);
        mounts += "/dev/x " + dir + " ext4 rw 0 0\n";
    }
    DriveMap map = DriveMap::defaults("/home/ann", mounts);
    EXPECT_EQ(map.letters(), "CDEFGHIJKLMNOPQRSTUVWXYZ");
}

TEST(Drives, SingleDisketteRule) {
    struct Case {
        const char* spec;
        int count;
        const char* available;
    };
    // Only A and B count as diskettes, and a lone one doesn't bring its partner along: "B=/b;C=/c"
    // gives count 1 and the drives "BC".
    const Case cases[] = {
        {"C=/c", 0, "C"}, {"A=/a;C=/c", 1, "AC"}, {"B=/b;C=/c", 1, "BC"}, {"A=/a;B=/b", 2, "AB"},
        {"", 0, ""},
    };
    for (const Case& c : cases) {
        DriveMap map = DriveMap::parse(c.spec);
        EXPECT_EQ(disketteEquipment(map).count, c.count) << c.spec;
        EXPECT_EQ(availableDrives(map), c.available) << c.spec;
    }
    // With B as the lone diskette, A stays unavailable. The lookup takes a lower-case letter,
    // answers false for a character that is no letter, and reports an unmapped Q as an invalid
    // drive.
    DriveMap onlyB = DriveMap::parse("B=/b");
    EXPECT_EQ(disketteEquipment(onlyB).singleDriveByte, 1);
    EXPECT_FALSE(driveAvailable(onlyB, 'A'));
    EXPECT_TRUE(driveAvailable(onlyB, 'b'));
    EXPECT_FALSE(driveAvailable(onlyB, '#'));
    EXPECT_EQ(driveValidity(onlyB, 'Q'), kErrorInvalidDrive);
}

TEST(Drives, MediaInformationAnswers) {
    TempDir tmp;
    std::filesystem::create_directories(tmp / "games");
    std::string t = tmp.path().string();
    // Neither nofloppy nor gone is created, yet both items are mapped: parsing doesn't need the
    // directory to exist. The same absence then gives access denied on diskette A and not ready on
    // hard drive E.
    DriveMap map = DriveMap::parse("A=" + t + "/nofloppy;C=" + t + "/games;E=" + t + "/gone");
    MediaInformation floppy = mediaInformation(map, 'A');
    EXPECT_EQ(floppy.error, kErrorAccessDenied);
    // The label keeps its width of 11 even when the query fails.
    EXPECT_EQ(floppy.label, std::string(11, ' '));
    MediaInformation games = mediaInformation(map, 'C');
    EXPECT_EQ(games.error, 0);
    EXPECT_EQ(games.label, "GAMES      ");
    EXPECT_EQ(mediaInformation(map, 'E').error, kErrorNotReady);
    EXPECT_EQ(mediaInformation(map, 'F').error, kErrorInvalidDrive);
}

// These answers hold for every user, root included.
TEST(Drives, DisketteWithoutADirectoryHasNoMedium) {
    TempDir tmp;
    testsupport::writeText(tmp / "plain-file", "x");
    std::filesystem::create_directories(tmp / "floppy");
    // This link's target is never created, so the link exists but leads nowhere; the next one
    // leads to a real directory. Together they show that the target decides, not the link itself.
    std::filesystem::create_symlink(tmp / "gone", tmp / "dangling");
    std::filesystem::create_symlink(tmp / "floppy", tmp / "linked");
    const std::pair<const char*, int> cases[] = {
        {"missing", kErrorAccessDenied},
        {"plain-file", kErrorAccessDenied},
        {"dangling", kErrorAccessDenied},
        {"floppy", 0},
        {"linked", 0},
    };
    for (char letter : {'A', 'B'}) {
        for (auto [name, error] : cases) {
            DriveMap map = DriveMap::parse(std::string(1, letter) + "=" + (tmp / name).string());
            MediaInformation info = mediaInformation(map, letter);
            EXPECT_EQ(info.error, error) << letter << " " << name;
            if (error != 0) {
                EXPECT_EQ(info.label, std::string(11, ' ')) << letter << " " << name;
            }
        }
    }
    // A hard drive whose directory is a plain file is not ready, and stays
    // available.
    DriveMap hard = DriveMap::parse("C=" + (tmp / "plain-file").string());
    EXPECT_EQ(mediaInformation(hard, 'C').error, kErrorNotReady);
    EXPECT_EQ(availableDrives(hard), "C");
}

TEST(Drives, UnreadableDisketteDirectoryHasNoMedium) {
    // Permission bits don't stop root from reading, so the refusal expected below can't be
    // produced for that user.
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every directory";
    TempDir tmp;
    std::filesystem::create_directories(tmp / "floppy");
    ::chmod((tmp / "floppy").c_str(), 0);
    DriveMap map = DriveMap::parse("A=" + (tmp / "floppy").string());
    // EXPECT lets the test go on after a failure, so the mode is put back below and the directory
    // can be listed again.
    EXPECT_EQ(mediaInformation(map, 'A').error, kErrorAccessDenied);
    ::chmod((tmp / "floppy").c_str(), 0755);
}

TEST(VolumeLabel, FileSystemLabelOfAMountPoint) {
    TempDir tmp;
    std::string t = tmp.path().string();
    std::filesystem::create_directories(tmp / "dev");
    std::filesystem::create_directories(tmp / "by-label");
    std::filesystem::create_directories(tmp / "mnt");
    std::filesystem::create_directories(tmp / "other");
    testsupport::writeText(tmp / "dev" / "sdz1", "");
    testsupport::writeText(tmp / "dev" / "sdz2", "");
    // The link name holds a literal \x20 that must be decoded to a blank. Its target is relative
    // to by-label, so it has to be resolved from there to match the mount's source device.
    std::filesystem::create_symlink("../dev/sdz1", tmp / "by-label" / "MY\\x20DISK");
    std::filesystem::create_symlink("../dev/sdz2", tmp / "by-label" / "A_VERY_LONG_LABEL");
    std::vector<MountEntry> mounts = {{t + "/dev/sdz1", t + "/mnt", "vfat"},
                                      {t + "/dev/sdz9", t + "/other", "vfat"}};
    EXPECT_EQ(volumeLabelFor(t + "/mnt", mounts, t + "/by-label"), "MY DISK    ");
    // A mount without a label link falls back to the directory's name.
    EXPECT_EQ(volumeLabelFor(t + "/other", mounts, t + "/by-label"), "OTHER      ");
    // Another mount on the same directory, this time with a label link. The 17 characters of the
    // label are cut to 11.
    mounts.push_back({t + "/dev/sdz2", t + "/other", "ext4"});
    EXPECT_EQ(volumeLabelFor(t + "/other", mounts, t + "/by-label"), "A_VERY_LONG");
}

TEST(VolumeLabel, DirectoryNameInCapitals) {
    // With no mounts and no label directory, only the last part of the path is left to make the
    // label.
    std::vector<MountEntry> none;
    EXPECT_EQ(volumeLabelFor("/home/ann", none, "/nonexistent"), "ANN        ");
    EXPECT_EQ(volumeLabelFor("/media/usb/", none, "/nonexistent"), "USB        ");
    // The root has no last path part, so a fixed word stands in for it.
    EXPECT_EQ(volumeLabelFor("/", none, "/nonexistent"), "ROOT       ");
    EXPECT_EQ(volumeLabelFor("/x/averyverylongname", none, "/nonexistent"), "AVERYVERYLO");
    // The accented letter is two bytes in UTF-8 and each becomes an underscore, which leaves six
    // blanks to fill 11.
    EXPECT_EQ(volumeLabelFor("/x/caf\xc3\xa9", none, "/nonexistent"), "CAF__      ");
}

TEST(DriveMapDefaults, SnapImagesAreNoDrives) {
    struct Case {
        MountEntry entry;
        bool real;
    };
    // Place and type count together here: a squashfs image at /opt/image is real, the image types
    // below /snap are not, and an ext4 disk mounted at /snap itself is.
    const Case cases[] = {
        {{"/var/lib/snapd/snaps/core22_1380.snap", "/snap/core22/1380", "squashfs"}, false},
        {{"snapfuse", "/snap/firefox/4173", "fuse.snapfuse"}, false},
        {{"/dev/loop9", "/snap/gtk/1", "erofs"}, false},
        {{"/dev/sdb1", "/snap", "ext4"}, true},
        {{"/dev/loop3", "/opt/image", "squashfs"}, true},
        {{"/dev/sdc1", "/media/ann/USB STICK", "vfat"}, true},
    };
    for (const Case& c : cases) EXPECT_EQ(isRealFileSystem(c.entry), c.real) << c.entry.mountPoint;
}

TEST(DriveMapDefaults, MediaMountsComeFirstAfterCAndD) {
    // A mount point that is no directory gets no letter, so the expected E depends on the host
    // having /mnt.
    if (!std::filesystem::is_directory("/mnt")) GTEST_SKIP() << "no /mnt here";
    TempDir tmp;
    std::string t = tmp.path().string();
    std::filesystem::create_directories(t + "/data");
    std::filesystem::create_directories(t + "/snapped");
    std::string mounts = "/dev/sda2 " + t + "/data ext4 rw 0 0\n" +
                         "/dev/loop1 /snap/core/1 squashfs ro 0 0\n" +
                         "/dev/sdc1 /mnt vfat rw 0 0\n";
    // The mount for data comes first in the text, yet /mnt takes E ahead of it. C and D are given
    // although the home directory was not created and no line names the root.
    DriveMap map = DriveMap::defaults(t + "/home", mounts);
    EXPECT_EQ(map.letters(), "CDEF");
    EXPECT_EQ(map.hostDirectory('E'), "/mnt");
    EXPECT_EQ(map.hostDirectory('F'), t + "/data");
}
