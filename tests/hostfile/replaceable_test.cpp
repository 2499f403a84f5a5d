// Whether a file may be replaced, by whom, and what the new file keeps:
// checked as root and, in a child process, as an ordinary user.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "hostfile/host_file.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Bytes;
using testsupport::patternBytes;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

constexpr uid_t kNobody = 65534;
constexpr uid_t kOther = 4321;
constexpr gid_t kOtherGroup = 4322;

// Runs `body` in a child process as the user kNobody (group kNobody, and
// `groups` as its supplementary groups) and gives the number it returned
// (0..255), or -1 when the child could not become that user.
int asNobody(const std::function<int()>& body, const std::vector<gid_t>& groups = {}) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgroups(groups.size(), groups.data()) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
            ::setresuid(kNobody, kNobody, kNobody) != 0)
            ::_exit(255);
        ::_exit(body() & 0xFF);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status) == 255 ? -1 : WEXITSTATUS(status);
}

// The checks' outcomes as small numbers a child can return.
int code(const hostfile::Status& status) {
    switch (status.error) {
        case 0:
            return 0;
        case hostfile::kReadOnly:
            return 1;
        case hostfile::kNotOwner:
            return 2;
        case EACCES:
            return std::string(status.step) == "directory" ? 3 : 4;
        default:
            return 5;
    }
}

class Replaceable : public ::testing::Test {
  protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "the files of other users are made by root";
        // The ordinary user must reach the folders inside.
        fs::permissions(dir_.path(), fs::perms(0755));
    }

    // A folder `name` of `mode` holding the file "img" of `mode`, `owner`
    // and `group`; the path of the file.
    fs::path place(const std::string& name, mode_t folderMode, mode_t fileMode, uid_t owner,
                   gid_t group) {
        const fs::path folder = dir_ / name;
        fs::create_directory(folder);
        EXPECT_EQ(::chmod(folder.c_str(), folderMode), 0);
        const fs::path file = folder / "img";
        writeFile(file, old_);
        EXPECT_EQ(::chown(file.c_str(), owner, group), 0);
        EXPECT_EQ(::chmod(file.c_str(), fileMode), 0);
        return file;
    }

    TempDir dir_;
    Bytes old_ = patternBytes(2000, 3);
    Bytes fresh_ = patternBytes(2500, 4);
};

TEST_F(Replaceable, ModesOwnersAndFolders) {
    struct Case {
        const char* what;
        bool root;
        mode_t folderMode, fileMode;
        uid_t owner;
        gid_t group;
        int expected;  ///< see code()
    };
    const Case cases[] = {
        {"root, 0644", true, 0755, 0644, 0, 0, 0},
        {"root, 0444: no write bit at all", true, 0755, 0444, 0, 0, 1},
        {"root, another user's 0600", true, 0755, 0600, kOther, kOtherGroup, 0},
        {"root, another user's file in a sticky folder", true, 01777, 0664, kOther, kNobody, 0},
        {"user, own 0644", false, 0777, 0644, kNobody, kNobody, 0},
        {"user, own 0444", false, 0777, 0444, kNobody, kNobody, 1},
        {"user, own 0200", false, 0777, 0200, kNobody, kNobody, 0},
        {"user, another user's 0600", false, 0777, 0600, kOther, kOtherGroup, 1},
        {"user, another user's 0644", false, 0777, 0644, kOther, kOtherGroup, 1},
        {"user, group-writable, sticky folder", false, 01777, 0664, kOther, kNobody, 2},
        {"user, group-writable, open folder", false, 0777, 0664, kOther, kNobody, 2},
        {"user, root's 0666 in an open folder", false, 0777, 0666, 0, 0, 2},
        {"user, own file, folder not writable", false, 0755, 0644, kNobody, kNobody, 3},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path file =
            place("f" + std::to_string(n++), c.folderMode, c.fileMode, c.owner, c.group);
        const auto check = [&] { return code(hostfile::checkReplaceable(file.string())); };
        EXPECT_EQ(c.root ? check() : asNobody(check), c.expected);
        // The check leaves the file as it was.
        EXPECT_EQ(readFile(file), old_);
    }
}

TEST_F(Replaceable, ThroughASymbolicLinkTheFileItLeadsToCounts) {
    const fs::path file = place("f", 0755, 0444, 0, 0);
    fs::create_symlink(file, dir_ / "link");
    EXPECT_EQ(hostfile::checkReplaceable((dir_ / "link").string()).error, hostfile::kReadOnly);
    ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
    EXPECT_TRUE(hostfile::checkReplaceable((dir_ / "link").string()).ok());
}

TEST_F(Replaceable, WhatIsNoRegularFileIsRefused) {
    fs::create_directory(dir_ / "sub");
    EXPECT_EQ(hostfile::checkReplaceable((dir_ / "sub").string()).error, hostfile::kNotRegular);
    EXPECT_EQ(hostfile::checkReplaceable((dir_ / "missing").string()).error, ENOENT);
    EXPECT_EQ(hostfile::Status::failure(hostfile::kReadOnly, "access").reason(), "read-only file");
}

TEST_F(Replaceable, AnOrdinaryUserKeepsTheOldGroupAndMode) {
    // A member of the old file's group in an open folder: the new file is
    // the user's own, but its group and mode are the old file's.
    const fs::path file = place("f", 0777, 0660, kOther, kOtherGroup);
    const int replaced = asNobody(
        [&] {
            hostfile::ReplacingWriter writer;
            if (!writer.begin(file.string())) return 1;
            writer.write(fresh_.data(), fresh_.size());
            return writer.commit() ? 0 : 2;
        },
        {kOtherGroup});
    ASSERT_EQ(replaced, 0);
    struct stat st;
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kNobody);
    EXPECT_EQ(st.st_gid, kOtherGroup);
    EXPECT_EQ(st.st_mode & 07777, 0660u);
    EXPECT_EQ(readFile(file), fresh_);
}

TEST(OtherHardLinks, CountsTheOtherNames) {
    TempDir dir;
    writeFile(dir / "a", patternBytes(10, 1));
    std::uint64_t others = 99;
    ASSERT_TRUE(hostfile::otherHardLinks((dir / "a").string(), others).ok());
    EXPECT_EQ(others, 0u);
    fs::create_hard_link(dir / "a", dir / "b");
    fs::create_hard_link(dir / "a", dir / "c");
    fs::create_symlink(dir / "a", dir / "link");
    ASSERT_TRUE(hostfile::otherHardLinks((dir / "link").string(), others).ok());
    EXPECT_EQ(others, 2u);
    EXPECT_EQ(hostfile::otherHardLinks((dir / "none").string(), others).error, ENOENT);
}

}  // namespace
