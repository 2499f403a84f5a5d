// Who may change an image, and what the replaced file keeps: modes, owners
// and groups, run as root and as an ordinary user, and hard links.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"
#include "unpak_run.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Bytes;
using testsupport::patternBytes;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;
using unpaktest::unpak;

// Runs unpak on image files prepared with a given mode, owner, group, folder mode or number of
// hard links, then compares its exit code, its messages, the image bytes and the file's metadata
// with what is expected. The fixture makes one blank image and one input file; the table test
// writes those image bytes into a new folder for every run, so no run sees the result of another.
// Changes are made as root or, through setpriv, as an ordinary user. The hard link test needs
// neither root nor the fixture.
constexpr uid_t kNobody = 65534;
constexpr uid_t kOther = 4321;
constexpr gid_t kOtherGroup = 4322;

// unpak run as the ordinary user kNobody, without other groups.
testsupport::RunResult unpakAsNobody(const std::vector<std::string>& args, const fs::path& cwd) {
    // The ids are text here and must stay equal to kNobody, or the user would no longer own the
    // images the table gives to kNobody. Clearing the supplementary groups keeps root's groups
    // from granting access, and "--" ends setpriv's own options.
    std::vector<std::string> words = {"--reuid=65534", "--regid=65534", "--clear-groups", "--",
                                      PROGRAM_PATH};
    words.insert(words.end(), args.begin(), args.end());
    testsupport::RunOptions options;
    options.cwd = cwd;
    return testsupport::run("/usr/bin/setpriv", words, options);
}

struct stat statOf(const fs::path& path) {
    // Zeroed first, so a failed stat is reported and the caller still compares defined values.
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st;
}

class ImageOwners : public ::testing::Test {
  protected:
    void SetUp() override {
        // Both chown to another user and setpriv's change of ids need root. A skip in SetUp also
        // keeps the test body from running.
        if (::geteuid() != 0) GTEST_SKIP() << "the images of other users are made by root";
        if (!fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "setpriv is not installed";
        // The ordinary user needs search permission here to reach the case folders below.
        fs::permissions(dir_.path(), fs::perms(0755));
        ASSERT_EQ(unpak({"-n", "blank.atr", "S", "D"}, dir_.path()).exitCode, 0);
        writeFile(dir_ / "f", patternBytes(700, 3));
        // Set outright, so that the umask cannot take away the read permission the ordinary user
        // needs.
        ASSERT_EQ(::chmod((dir_ / "f").c_str(), 0644), 0);
        blank_ = readFile(dir_ / "blank.atr");
    }

    TempDir dir_;
    // The content every case starts from, and what a refused run must leave behind.
    Bytes blank_;
};

TEST_F(ImageOwners, ReadOnlyImagesAreRefusedAndReplacedOnesKeepModeAndGroup) {
    struct Case {
        const char* what;
        bool asRoot;
        mode_t folderMode, imageMode;
        uid_t owner;
        gid_t group;
        const char* refusal;  ///< standard error of a refused run; null: changed
        // Compared only when refusal is null; refused rows hold 0 here, and their owner must still
        // be the one in owner.
        uid_t newOwner;       ///< of the replaced image
    };
    // Root is refused on 0444 although the system would let it write, so the mode bits count and
    // not just access. Group kNobody with 0664 gives the ordinary user write permission through
    // the group, which leads to the ownership message instead of the read-only one.
    const Case cases[] = {
        {"root, 0644", true, 0755, 0644, 0, 0, nullptr, 0},
        {"root, 0444", true, 0755, 0444, 0, 0, "unpak: disk.atr: read-only image\n", 0},
        {"root, another user's 0600", true, 0755, 0600, kOther, kOtherGroup, nullptr, kOther},
        {"root, another user's 0444", true, 0755, 0444, kOther, kOtherGroup,
         "unpak: disk.atr: read-only image\n", 0},
        {"user, own 0644", false, 0777, 0644, kNobody, kNobody, nullptr, kNobody},
        {"user, own 0444", false, 0777, 0444, kNobody, kNobody,
         "unpak: disk.atr: read-only image\n", 0},
        {"user, another user's 0600", false, 0777, 0600, kOther, kOtherGroup,
         "unpak: disk.atr: read-only image\n", 0},
        {"user, another user's 0644", false, 0777, 0644, kOther, kOtherGroup,
         "unpak: disk.atr: read-only image\n", 0},
        {"user, group-writable, sticky folder", false, 01777, 0664, kOther, kNobody,
         "unpak: disk.atr: another user's image; only its owner may change it\n", 0},
        // The user may write it, but a user cannot give a file away: the
        // new image would be the user's.
        {"user, group-writable, open folder", false, 0777, 0664, kOther, kNobody,
         "unpak: disk.atr: another user's image; only its owner may change it\n", 0},
        {"user, another user's 0666 in an open folder", false, 0777, 0666, 0, 0,
         "unpak: disk.atr: another user's image; only its owner may change it\n", 0},
        {"user, own image, folder not writable", false, 0755, 0644, kNobody, kNobody,
         "unpak: disk.atr: its folder cannot be written (Permission denied)\n", 0},
    };
    // A new disk made over the image (-n -f) is a change of it like -a.
    const std::vector<std::vector<std::string>> commands = {
        {"-a", "disk.atr", "f"}, {"-n", "-f", "disk.atr", "M", "D"}};
    // Counts across both loops: 12 cases with 2 commands each use the folders c0 to c23.
    int n = 0;
    for (const Case& c : cases) {
        for (const std::vector<std::string>& args : commands) {
            SCOPED_TRACE(std::string(c.what) + ", " + args[0] + " " + args[1]);
            const fs::path folder = dir_ / ("c" + std::to_string(n++));
            fs::create_directory(folder);
            fs::copy_file(dir_ / "f", folder / "f");
            const fs::path image = folder / "disk.atr";
            writeFile(image, blank_);
            ASSERT_EQ(::chown(image.c_str(), c.owner, c.group), 0);
            ASSERT_EQ(::chmod(image.c_str(), c.imageMode), 0);
            // The folder still belongs to root. With 0755 the ordinary user can therefore create
            // nothing in it, and with 01777 the sticky bit stops that user from renaming a file
            // over one owned by kOther.
            ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);

            const auto r = c.asRoot ? unpak(args, folder) : unpakAsNobody(args, folder);
            // Looked up by path after the run, so after a replacement this describes the new file
            // and not the one set up above.
            const struct stat st = statOf(image);
            // Holds for both outcomes: a refused image is untouched, and a replaced one must take
            // over mode and group. For root on the 0600 image, the new file must again have group
            // 4322 and owner 4321, not root's ids.
            EXPECT_EQ(st.st_mode & 07777, c.imageMode);
            EXPECT_EQ(st.st_gid, c.group);
            if (c.refusal) {
                EXPECT_EQ(r.exitCode, 1);
                EXPECT_EQ(r.err, c.refusal);
                EXPECT_EQ(r.out, "");
                EXPECT_EQ(readFile(image), blank_);
                EXPECT_EQ(st.st_uid, c.owner);
            } else {
                EXPECT_EQ(r.exitCode, 0) << r.err;
                EXPECT_EQ(r.err, "");
                // Holds for -n -f too, since the blank disk was made with S and the new one is
                // made with M.
                EXPECT_NE(readFile(image), blank_);
                EXPECT_EQ(st.st_uid, c.newOwner);
            }
            for (const auto& entry : fs::directory_iterator(folder))
                EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos)
                    << entry.path();
        }
    }
}

// A replaced image is a new file under the old name, so the other hard links go on leading to the
// old file and its bytes.
TEST(ImageLinks, OtherHardLinksAreNamedAndKeepTheOldDisk) {
    struct Case {
        int links;         ///< other names of the image
        const char* note;  ///< standard error of the change
    };
    const Case cases[] = {
        {0, ""},
        {1, "unpak: games.atr: 1 other hard link keeps the image as it was\n"},
        {2, "unpak: games.atr: 2 other hard links keep the image as it was\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.links);
        TempDir dir;
        ASSERT_EQ(unpak({"-n", "games.atr", "S", "M"}, dir.path()).exitCode, 0);
        writeFile(dir / "f", patternBytes(900, 5));
        // Taken before the change, to be compared with every copy link afterwards.
        const Bytes old = readFile(dir / "games.atr");
        for (int i = 0; i < c.links; ++i)
            fs::create_hard_link(dir / "games.atr", dir / ("copy" + std::to_string(i) + ".atr"));
        const auto r = unpak({"-a", "games.atr", "f"}, dir.path());
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.err, c.note);
        EXPECT_NE(readFile(dir / "games.atr"), old);
        for (int i = 0; i < c.links; ++i)
            EXPECT_EQ(readFile(dir / ("copy" + std::to_string(i) + ".atr")), old);
        // A refused change leaves every name on the same disk: no note.
        if (c.links > 0) {
            // After the first change games.atr is a new file without other links, as the copies
            // stayed with the old one. This link makes a note due if the change went through, so
            // the exact message below shows that a refusal prints none.
            fs::create_hard_link(dir / "games.atr", dir / "again.atr");
            const auto again = unpak({"-a", "games.atr", "f"}, dir.path());
            EXPECT_EQ(again.exitCode, 1);
            EXPECT_EQ(again.err, "unpak: games.atr: F: exists on the image; not replaced (use -f)\n");
        }
        // So does a new disk made over it.
        fs::remove(dir / "again.atr");
        // With again.atr gone, the links made next are the only other names and c.note fits again;
        // left in place, it would make three others where the case has two.
        const Bytes added = readFile(dir / "games.atr");
        for (int i = 0; i < c.links; ++i)
            fs::create_hard_link(dir / "games.atr", dir / ("new" + std::to_string(i) + ".atr"));
        const auto made = unpak({"-n", "-f", "games.atr", "M", "D"}, dir.path());
        EXPECT_EQ(made.exitCode, 0);
        EXPECT_EQ(made.err, c.note);
        EXPECT_EQ(readFile(dir / "games.atr").size(), 16u + 1040u * 128u);
        // These names were linked after the first change, so they must hold the disk with the
        // added file, not the first one in old.
        for (int i = 0; i < c.links; ++i)
            EXPECT_EQ(readFile(dir / ("new" + std::to_string(i) + ".atr")), added);
    }
}

}  // namespace
