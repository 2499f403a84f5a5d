/*
 * Checks the host file calls on a real file system: opening and reading, creating, and replacing a
 * file by way of a temporary one beside it. The tests set up files in a temporary directory, run
 * one call or a table of cases, and then look at the returned status, the bytes on disk and the
 * names left in the directory. The Replace tests go through begin, write and commit in that order,
 * often by the fixture's own helper. Injected failures, the umask and the alarm belong to the
 * whole process, so the fixture or a guard object resets them.
 */
#include "hostfile/host_file.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "../converter/write_limit.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Bytes;
using testsupport::patternBytes;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

// Kills the test binary (and so fails it loudly) when a call that must
// return at once blocks instead.
class HangGuard {
  public:
    // SIGALRM is not handled, so after 20 seconds it ends the process. A process has a single
    // alarm, so guards must not be nested: the inner one would cancel the outer one's on its way
    // out.
    HangGuard() { ::alarm(20); }
    ~HangGuard() { ::alarm(0); }
};

// Fixes the process's umask for a scope, so that expected modes do not depend on the shell the
// tests run from. umask returns the mask it replaces, which is the one put back.
class Umask {
  public:
    explicit Umask(mode_t mask) : saved_(::umask(mask)) {}
    ~Umask() { ::umask(saved_); }

  private:
    mode_t saved_;
};

// Lists the directory in sorted order, as directory_iterator promises none. Temporary files show
// up too, so comparing the whole list also proves that nothing was left behind.
std::vector<std::string> names(const fs::path& dir) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(dir)) found.push_back(entry.path().filename());
    std::sort(found.begin(), found.end());
    return found;
}

// lstat looks at a link itself, not at its target. The mask 07777 keeps the set-id and sticky bits
// along with the permissions.
mode_t modeOf(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// Opens a directory for the calls relative to a descriptor.
hostfile::Fd openDirectory(const fs::path& dir) {
    return hostfile::Fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// One path that must not open. The expected error is either an errno value or one of the library's
// own codes, since a status carries both kinds in the same field.
struct Refusal {
    const char* what;
    std::string path;
    hostfile::Links links;
    int error;
};

// Everything but a regular file is turned down by the open itself, and at
// once: a FIFO without a writer must not wait for one.
TEST(OpenRead, RefusesWhatIsNotARegularFileWithoutBlocking) {
    TempDir dir;
    // Nobody opens the other end, so a plain read-only open of this FIFO would wait forever.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    fs::create_directory(dir / "sub");
    writeFile(dir / "real", patternBytes(10, 1));
    fs::create_symlink(dir / "real", dir / "link");
    fs::create_symlink(dir / "fifo", dir / "fifolink");
    const Refusal cases[] = {
        {"FIFO", dir / "fifo", hostfile::Links::kFollow, hostfile::kNotRegular},
        {"link to a FIFO", dir / "fifolink", hostfile::Links::kFollow, hostfile::kNotRegular},
        {"character device", "/dev/null", hostfile::Links::kFollow, hostfile::kNotRegular},
        {"directory", dir / "sub", hostfile::Links::kFollow, hostfile::kNotRegular},
        {"missing file", dir / "missing", hostfile::Links::kFollow, ENOENT},
        {"link not followed", dir / "link", hostfile::Links::kNoFollow, ELOOP},
    };
    HangGuard guard;
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.what);
        // The three calls share a signature and must refuse the cases alike. Even the one that
        // admits block devices turns down the character device.
        for (auto open :
             {hostfile::openRead, hostfile::openReadWrite, hostfile::openReadOrBlockDevice}) {
            // The Fd starts out holding a real descriptor, so the last check shows that a failed
            // open clears it and does not leave the old one in place.
            hostfile::Fd fd(::dup(0));
            hostfile::Status status = open(fd, c.path, AT_FDCWD, c.links);
            EXPECT_FALSE(status.ok());
            EXPECT_EQ(status.error, c.error);
            EXPECT_STREQ(status.step, "open");
            EXPECT_FALSE(fd.valid());
        }
    }
}

TEST(OpenRead, GivesABlockingDescriptorClosedOnExec) {
    TempDir dir;
    Bytes data = patternBytes(100, 2);
    writeFile(dir / "real", data);
    // The link's text is relative and is resolved from the directory the link lies in, not from
    // the working directory.
    fs::create_symlink("real", dir / "link");
    for (const char* name : {"real", "link"}) {
        SCOPED_TRACE(name);
        hostfile::Fd fd;
        ASSERT_TRUE(hostfile::openRead(fd, (dir / name).string()).ok());
        // O_NONBLOCK keeps an open from waiting on a FIFO, but it must not stay set on the
        // descriptor handed out, where later reads are expected to block.
        EXPECT_EQ(::fcntl(fd.get(), F_GETFL) & O_NONBLOCK, 0);
        EXPECT_NE(::fcntl(fd.get(), F_GETFD) & FD_CLOEXEC, 0);
        Bytes got;
        ASSERT_TRUE(hostfile::readAll(fd.get(), got, 1000).ok());
        EXPECT_EQ(got, data);
    }
    hostfile::Fd fd;
    ASSERT_TRUE(hostfile::openReadWrite(fd, (dir / "real").string()).ok());
    // Writing starts at offset 0 and overwrites the first two bytes of the existing file.
    ASSERT_TRUE(hostfile::writeAll(fd.get(), "xy", 2).ok());
    EXPECT_EQ(readFile(dir / "real")[0], 'x');
}

TEST(OpenRead, BlockDevicesOnlyWhenAskedFor) {
    const char* device = "/dev/loop0";
    struct stat st {};
    // The device must exist, be a block device and be readable by this user. Otherwise the test is
    // skipped, not failed.
    if (::stat(device, &st) != 0 || !S_ISBLK(st.st_mode) || ::access(device, R_OK) != 0)
        GTEST_SKIP() << "no readable block device";
    hostfile::Fd fd;
    EXPECT_EQ(hostfile::openRead(fd, device).error, hostfile::kNotRegular);
    hostfile::Status status = hostfile::openReadOrBlockDevice(fd, device);
    // A loop device without a backing file may refuse the open itself.
    if (!status.ok()) {
        // kNotRegular would mean that the library refused the device for its type. Another error
        // comes from the system and is accepted.
        EXPECT_NE(status.error, hostfile::kNotRegular);
        return;
    }
    EXPECT_TRUE(fd.valid());
}

TEST(OpenRead, RelativeToADirectoryDescriptor) {
    TempDir dir;
    fs::create_directory(dir / "sub");
    writeFile(dir / "sub" / "f", patternBytes(7, 3));
    fs::create_symlink("f", dir / "sub" / "l");
    // Names passed along with this descriptor are looked up in sub, as openat does.
    hostfile::Fd at = openDirectory(dir / "sub");
    ASSERT_TRUE(at.valid());
    Bytes got;
    ASSERT_TRUE(hostfile::readWhole("f", got, 100, at.get()).ok());
    EXPECT_EQ(got, patternBytes(7, 3));
    EXPECT_EQ(hostfile::readWhole("l", got, 100, at.get(), hostfile::Links::kNoFollow).error,
              ELOOP);
    // The name is not looked up in the working directory.
    EXPECT_EQ(hostfile::readWhole("sub", got, 100, at.get()).error, ENOENT);
}

TEST(ReadWhole, HonoursTheLimit) {
    struct Case {
        std::size_t length;
        std::size_t limit;
        int error;
    };
    // 200000 bytes take several reads of the library's chunk.
    const Case cases[] = {{0, 0, 0},           {1, 0, hostfile::kTooLarge},
                          {100, 100, 0},       {100, 99, hostfile::kTooLarge},
                          {200000, 200000, 0}, {200000, 199999, hostfile::kTooLarge}};
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.length << " bytes, limit " << c.limit);
        Bytes data = patternBytes(c.length, 4);
        writeFile(dir / "f", data);
        // Filled beforehand to show that a success replaces the buffer's contents and a refusal
        // empties it, with no part of the file left in it.
        Bytes got = {1, 2, 3};
        hostfile::Status status = hostfile::readWhole((dir / "f").string(), got, c.limit);
        EXPECT_EQ(status.error, c.error);
        EXPECT_EQ(got, c.error == 0 ? data : Bytes());
    }
}

// The library's own codes have texts of their own, while an errno value gets the system's message,
// here in its English wording.
TEST(Status, Reasons) {
    EXPECT_EQ(hostfile::Status::failure(hostfile::kNotRegular, "open").reason(),
              "not a regular file");
    EXPECT_EQ(hostfile::Status::failure(hostfile::kTooLarge, "read").reason(), "file too large");
    EXPECT_EQ(hostfile::Status::failure(ENOSPC, "write").reason(), "No space left on device");
    EXPECT_TRUE(hostfile::Status::success().ok());
}

TEST(CreateExclusive, RefusesAnyExistingNameLinksIncluded) {
    TempDir dir;
    Umask mask(022);
    Bytes old = patternBytes(20, 5);
    writeFile(dir / "old", old);
    fs::create_symlink(dir / "old", dir / "link");
    fs::create_symlink(dir / "nowhere", dir / "dangling");
    fs::create_directory(dir / "sub");
    // The dangling link counts as an existing name. Were it followed, the file nowhere would come
    // into being, which the check after the loop rules out.
    for (const char* name : {"old", "link", "dangling", "sub"}) {
        SCOPED_TRACE(name);
        hostfile::Fd fd;
        hostfile::Status status = hostfile::createExclusive(fd, (dir / name).string());
        EXPECT_EQ(status.error, EEXIST);
        EXPECT_FALSE(fd.valid());
    }
    EXPECT_EQ(readFile(dir / "old"), old);
    EXPECT_FALSE(fs::exists(dir / "nowhere"));

    hostfile::Fd at = openDirectory(dir.path());
    hostfile::Fd fd;
    ASSERT_TRUE(hostfile::createExclusive(fd, "new", 0666, at.get()).ok());
    ASSERT_TRUE(hostfile::writeAll(fd.get(), "abc", 3).ok());
    EXPECT_TRUE(fd.close().ok());
    EXPECT_EQ(readFile(dir / "new"), Bytes({'a', 'b', 'c'}));
    // The 0666 asked for, less the umask 022, leaves 0644.
    EXPECT_EQ(modeOf(dir / "new"), 0644u);
}

TEST(CreateOrTruncate, EmptiesOrCreatesRegularFilesOnly) {
    TempDir dir;
    writeFile(dir / "old", patternBytes(20, 6));
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    HangGuard guard;
    // One Fd serves for the whole test. It still holds the file new when the FIFO is tried, so the
    // last check shows that a refused call gives up the earlier descriptor too.
    hostfile::Fd fd;
    ASSERT_TRUE(hostfile::createOrTruncate(fd, (dir / "old").string()).ok());
    EXPECT_EQ(fs::file_size(dir / "old"), 0u);
    ASSERT_TRUE(hostfile::createOrTruncate(fd, (dir / "new").string()).ok());
    EXPECT_TRUE(fs::is_regular_file(dir / "new"));
    EXPECT_EQ(hostfile::createOrTruncate(fd, (dir / "fifo").string()).error, hostfile::kNotRegular);
    EXPECT_EQ(hostfile::createOrTruncate(fd, "/dev/null").error, hostfile::kNotRegular);
    EXPECT_FALSE(fd.valid());
}

class Replace : public testing::Test {
  protected:
    void TearDown() override {
        // An injection a failed test left behind must not leak into the next.
        for (const char* step : {"write", "close", "rename"})
            hostfile::injectFailureForTest(step, 0, 0);
    }

    // Writes `data` over `target` and commits.
    hostfile::Status replace(const fs::path& target, const Bytes& data,
                             const hostfile::ReplacingWriter::Options& options = {}) {
        // The writer lives only as long as this call, so a failed replacement has been cleaned up
        // by the time the caller looks at the directory.
        hostfile::ReplacingWriter writer;
        hostfile::Status status = writer.begin(target.string(), options);
        if (!status) return status;
        // The result can be left unread because the writer remembers its first failure and commit
        // returns it.
        writer.write(data.data(), data.size());
        return writer.commit();
    }

    TempDir dir_;
    // The old and new contents differ in length, 3000 against 5000 bytes, so a file only partly
    // overwritten matches neither.
    Bytes old_ = patternBytes(3000, 7);
    Bytes fresh_ = patternBytes(5000, 8);
};

TEST_F(Replace, CommitPutsTheNewContentsInPlace) {
    writeFile(dir_ / "img", old_);
    hostfile::ReplacingWriter writer;
    ASSERT_TRUE(writer.begin((dir_ / "img").string()).ok());
    EXPECT_TRUE(writer.active());
    // The temporary file has to share the target's directory, as a rename is atomic only within
    // one file system.
    EXPECT_EQ(fs::path(writer.temporaryPath()).parent_path(), dir_.path());
    // rfind with position 0 tests for a prefix: the result is 0 only if the name starts with
    // img.tmp-.
    EXPECT_EQ(fs::path(writer.temporaryPath()).filename().string().rfind("img.tmp-", 0), 0u);
    ASSERT_TRUE(writer.write(fresh_.data(), 1000).ok());
    ASSERT_TRUE(writer.write(fresh_.data() + 1000, fresh_.size() - 1000).ok());
    // Nothing reaches the target before the commit.
    EXPECT_EQ(readFile(dir_ / "img"), old_);
    ASSERT_TRUE(writer.commit().ok());
    EXPECT_FALSE(writer.active());
    EXPECT_EQ(readFile(dir_ / "img"), fresh_);
    EXPECT_EQ(names(dir_.path()), std::vector<std::string>{"img"});
}

TEST_F(Replace, WriteAtLaysTheFileOutOfOrder) {
    hostfile::ReplacingWriter writer;
    ASSERT_TRUE(writer.begin((dir_ / "f").string()).ok());
    // The arguments are data, length and offset. Bytes 6 to 10 are written first and the second
    // call fills the gap at 0 to 5, giving 11 bytes.
    ASSERT_TRUE(writer.writeAt("world", 5, 6).ok());
    ASSERT_TRUE(writer.writeAt("hello ", 6, 0).ok());
    ASSERT_TRUE(writer.commit().ok());
    EXPECT_EQ(readFile(dir_ / "f"), Bytes({'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}));
}

// A replace that fails at any step leaves the old file byte for byte and no
// temporary file beside it.
TEST_F(Replace, AFailureAtAnyStepKeepsTheOldFile) {
    struct Case {
        const char* step;
        bool realWriteFailure;  ///< the file size limit, not an injection
    };
    const Case cases[] = {{"write", false}, {"write", true}, {"close", false}, {"rename", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.step << (c.realWriteFailure ? " (real)" : ""));
        writeFile(dir_ / "img", old_);
        hostfile::Status status;
        if (c.realWriteFailure) {
            // The limit is set after the 3000 byte old file has been written, which it would also
            // have stopped, and is lifted at the end of this block. The 5000 new bytes run into
            // it.
            fixtures::FileSizeLimit limit(1000);
            status = replace(dir_ / "img", fresh_);
            EXPECT_EQ(status.error, EFBIG);
        } else {
            // Without a count the injection covers one failure, so this replace uses it up and the
            // next case starts fresh.
            hostfile::injectFailureForTest(c.step, EDQUOT);
            status = replace(dir_ / "img", fresh_);
            EXPECT_EQ(status.error, EDQUOT);
        }
        // The step names the operation that failed, and a real write error is reported under the
        // same name as an injected one.
        EXPECT_STREQ(status.step, c.step);
        EXPECT_EQ(readFile(dir_ / "img"), old_);
        EXPECT_EQ(names(dir_.path()), std::vector<std::string>{"img"});
    }
    // A failure for a new file leaves nothing at all.
    hostfile::injectFailureForTest("close", EIO);
    EXPECT_EQ(replace(dir_ / "new", fresh_).error, EIO);
    EXPECT_EQ(names(dir_.path()), std::vector<std::string>{"img"});
}

TEST_F(Replace, TheFirstWriteFailureStays) {
    writeFile(dir_ / "img", old_);
    hostfile::ReplacingWriter writer;
    ASSERT_TRUE(writer.begin((dir_ / "img").string()).ok());
    hostfile::injectFailureForTest("write", ENOSPC);
    EXPECT_EQ(writer.write(fresh_.data(), 10).error, ENOSPC);
    // The injection is used up: these would work, but the file has a hole.
    EXPECT_EQ(writer.write(fresh_.data(), 10).error, ENOSPC);
    EXPECT_EQ(writer.writeAt(fresh_.data(), 10, 0).error, ENOSPC);
    // The commit returns the stored write error and does not rename, so a file with missing bytes
    // never takes the target's place.
    hostfile::Status status = writer.commit();
    EXPECT_EQ(status.error, ENOSPC);
    EXPECT_STREQ(status.step, "write");
    EXPECT_EQ(readFile(dir_ / "img"), old_);
    EXPECT_EQ(names(dir_.path()), std::vector<std::string>{"img"});
}

TEST_F(Replace, ARenameTheSystemRefusesLeavesNoTemporaryFile) {
    writeFile(dir_ / "img", old_);
    hostfile::ReplacingWriter writer;
    ASSERT_TRUE(writer.begin((dir_ / "img").string()).ok());
    ASSERT_TRUE(writer.write(fresh_.data(), fresh_.size()).ok());
    // Meanwhile the name became a directory that is not empty.
    fs::remove(dir_ / "img");
    fs::create_directory(dir_ / "img");
    writeFile(dir_ / "img" / "inside", old_);
    hostfile::Status status = writer.commit();
    EXPECT_FALSE(status.ok());
    // A file cannot be renamed over a directory. The failure comes from the system here, not from
    // an injection, and the temporary file must go all the same.
    EXPECT_STREQ(status.step, "rename");
    EXPECT_EQ(names(dir_.path()), std::vector<std::string>{"img"});
    EXPECT_EQ(readFile(dir_ / "img" / "inside"), old_);
}

TEST_F(Replace, InjectedFailuresAreCounted) {
    // The count of 2 makes the first two replacements fail, and the third goes through.
    hostfile::injectFailureForTest("rename", EXDEV, 2);
    EXPECT_EQ(replace(dir_ / "f", fresh_).error, EXDEV);
    EXPECT_EQ(replace(dir_ / "f", fresh_).error, EXDEV);
    EXPECT_TRUE(replace(dir_ / "f", fresh_).ok());
    EXPECT_EQ(readFile(dir_ / "f"), fresh_);
}

TEST_F(Replace, RefusesATargetThatIsNotARegularFile) {
    fs::create_directory(dir_ / "sub");
    ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
    HangGuard guard;
    // The trailing slash in sub/ leaves no file name at the end of the path, and it must still be
    // refused as a directory.
    for (const char* name : {"sub", "sub/", "fifo"}) {
        SCOPED_TRACE(name);
        hostfile::ReplacingWriter writer;
        // The refusal comes from begin, before anything is written, and the listing at the end
        // shows that no temporary file was made.
        EXPECT_EQ(writer.begin((dir_ / name).string()).error, hostfile::kNotRegular);
        EXPECT_FALSE(writer.active());
    }
    hostfile::ReplacingWriter writer;
    EXPECT_EQ(writer.begin("/dev/null").error, hostfile::kNotRegular);
    EXPECT_EQ(names(dir_.path()), (std::vector<std::string>{"fifo", "sub"}));
}

TEST_F(Replace, ModesOfOldAndNewFiles) {
    // The mask 027 turns 0666 into 0640 for new files. It would also cut 0604 to 0600 and 0755 to
    // 0750, so those two rows pass only if the old mode is set regardless of the umask.
    Umask mask(027);
    struct Case {
        const char* what;
        int oldMode;  ///< -1: no file before
        bool keepMode;
        mode_t newMode;
        mode_t expected;
    };
    const Case cases[] = {
        {"kept 0640", 0640, true, 0666, 0640},
        {"kept 0604, past the umask", 0604, true, 0666, 0604},
        {"kept 0755", 0755, true, 0600, 0755},
        {"not kept", 0600, false, 0666, 0640},
        {"new file", -1, true, 0666, 0640},
        {"new file, own mode", -1, true, 0600, 0600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The rows for a new file need the name to be free. Removing a name that is not there is
        // no error.
        fs::remove(dir_ / "f");
        if (c.oldMode >= 0) {
            writeFile(dir_ / "f", old_);
            // The mode is set by chmod because, unlike the creation of a file, it is not subject
            // to the umask.
            ASSERT_EQ(::chmod((dir_ / "f").c_str(), static_cast<mode_t>(c.oldMode)), 0);
        }
        hostfile::ReplacingWriter::Options options;
        options.keepMode = c.keepMode;
        options.newMode = c.newMode;
        ASSERT_TRUE(replace(dir_ / "f", fresh_, options).ok());
        EXPECT_EQ(modeOf(dir_ / "f"), c.expected);
    }
}

TEST_F(Replace, TheOldFilesOwnerIsKeptWhereTheSystemAllows) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another owner";
    writeFile(dir_ / "img", old_);
    // chown takes plain numbers, so no such user or group has to exist.
    ASSERT_EQ(::chown((dir_ / "img").c_str(), 4321, 4322), 0);
    // The set-uid bit goes on after the chown here as well, or the file would lose it before the
    // replacement begins.
    ASSERT_EQ(::chmod((dir_ / "img").c_str(), 04750), 0);
    ASSERT_TRUE(replace(dir_ / "img", fresh_).ok());
    struct stat st;
    ASSERT_EQ(::stat((dir_ / "img").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 4321u);
    EXPECT_EQ(st.st_gid, 4322u);
    // The mode is set after the owner, whose change clears set-id bits.
    EXPECT_EQ(st.st_mode & 07777, 04750u);
    EXPECT_EQ(readFile(dir_ / "img"), fresh_);
}

TEST_F(Replace, ThroughASymbolicLinkTheLinkStays) {
    fs::create_directory(dir_ / "a");
    fs::create_directory(dir_ / "b");
    writeFile(dir_ / "b" / "real", old_);
    ::chmod((dir_ / "b" / "real").c_str(), 0640);
    // A relative link, and a second link to the first.
    fs::create_symlink("../b/real", dir_ / "a" / "link");
    fs::create_symlink("a/link", dir_ / "link2");
    // The way is link2 to a/link to b/real. The text ../b/real has to be resolved from a, where
    // the second link lies, and not from where link2 lies.
    ASSERT_TRUE(replace(dir_ / "link2", fresh_).ok());
    EXPECT_TRUE(fs::is_symlink(dir_ / "link2"));
    EXPECT_TRUE(fs::is_symlink(dir_ / "a" / "link"));
    EXPECT_EQ(readFile(dir_ / "b" / "real"), fresh_);
    EXPECT_EQ(modeOf(dir_ / "b" / "real"), 0640u);
    // The temporary file belongs beside the real file in b, and both directories must be free of
    // it afterwards.
    EXPECT_EQ(names(dir_ / "a"), std::vector<std::string>{"link"});
    EXPECT_EQ(names(dir_ / "b"), std::vector<std::string>{"real"});

    // A link to a file not there yet: the file it names is made.
    fs::create_symlink("b/later", dir_ / "dangling");
    ASSERT_TRUE(replace(dir_ / "dangling", fresh_).ok());
    EXPECT_TRUE(fs::is_symlink(dir_ / "dangling"));
    EXPECT_EQ(readFile(dir_ / "b" / "later"), fresh_);

    // Not through links: the link itself gives way, its file stays.
    hostfile::ReplacingWriter::Options options;
    options.throughLinks = false;
    // Writing old_ this time keeps the two files apart: real still holds fresh_, so a write
    // through the link would show.
    ASSERT_TRUE(replace(dir_ / "a" / "link", old_, options).ok());
    EXPECT_FALSE(fs::is_symlink(dir_ / "a" / "link"));
    EXPECT_EQ(readFile(dir_ / "a" / "link"), old_);
    EXPECT_EQ(readFile(dir_ / "b" / "real"), fresh_);
}

// The replacement stays in the directory it began in: a directory renamed
// (and its name taken by another) before the commit or the drop neither
// strands the temporary file nor lets the new one land elsewhere.
TEST_F(Replace, ADirectoryMovedMeanwhileKeepsTheReplacementInIt) {
    for (bool commit : {true, false}) {
        SCOPED_TRACE(commit ? "commit" : "drop");
        // The first pass leaves both directories behind, and the rename below needs the name moved
        // to be free.
        fs::remove_all(dir_ / "d");
        fs::remove_all(dir_ / "moved");
        fs::create_directory(dir_ / "d");
        writeFile(dir_ / "d" / "img", old_);
        {
            // The inner block ends the writer's life before the checks, so in the drop case its
            // destructor has already removed the temporary file.
            hostfile::ReplacingWriter writer;
            ASSERT_TRUE(writer.begin((dir_ / "d" / "img").string()).ok());
            ASSERT_TRUE(writer.write(fresh_.data(), fresh_.size()).ok());
            // After this the path d/img leads into a new, empty directory. Only a writer that
            // holds on to the directory it opened can still find its temporary file.
            fs::rename(dir_ / "d", dir_ / "moved");
            fs::create_directory(dir_ / "d");
            if (commit) {
                EXPECT_TRUE(writer.commit().ok());
            }
        }
        EXPECT_EQ(readFile(dir_ / "moved" / "img"), commit ? fresh_ : old_);
        EXPECT_EQ(names(dir_ / "moved"), std::vector<std::string>{"img"});
        EXPECT_TRUE(fs::is_empty(dir_ / "d"));
    }
}

// Every way out of the library's calls, failures included, gives back the
// descriptors it took.
TEST_F(Replace, NoDescriptorOutlivesItsCall) {
    // Counts the entries of /proc/self/fd. The iterator's own descriptor is among them, but it is
    // in both counts and so cancels out.
    auto openDescriptors = [] {
        std::size_t count = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++count;
        return count;
    };
    writeFile(dir_ / "img", old_);
    fs::create_directory(dir_ / "sub");
    ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
    HangGuard guard;
    const std::size_t before = openDescriptors();
    for (const char* name : {"fifo", "sub", "missing"}) {
        hostfile::Fd fd;
        EXPECT_FALSE(hostfile::openRead(fd, (dir_ / name).string()).ok()) << name;
    }
    Bytes got;
    EXPECT_EQ(hostfile::readWhole((dir_ / "img").string(), got, 10).error, hostfile::kTooLarge);
    for (const char* step : {"write", "close", "rename"}) {
        hostfile::injectFailureForTest(step, EIO);
        EXPECT_FALSE(replace(dir_ / "img", fresh_).ok()) << step;
    }
    {
        // Two begins fail and two succeed without a commit. The second success has to release what
        // the first one held, and the destructor what the second held.
        hostfile::ReplacingWriter writer;
        EXPECT_FALSE(writer.begin((dir_ / "sub").string()).ok());
        EXPECT_FALSE(writer.begin((dir_ / "missing" / "f").string()).ok());
        ASSERT_TRUE(writer.begin((dir_ / "img").string()).ok());
        ASSERT_TRUE(writer.begin((dir_ / "other").string()).ok());
    }
    EXPECT_TRUE(replace(dir_ / "img", fresh_).ok());
    EXPECT_EQ(openDescriptors(), before);
    EXPECT_EQ(names(dir_.path()), (std::vector<std::string>{"fifo", "img", "sub"}));
}

TEST_F(Replace, LinksInACircleAreRefused) {
    fs::create_symlink("two", dir_ / "one");
    fs::create_symlink("one", dir_ / "two");
    hostfile::ReplacingWriter writer;
    // one leads to two and two back to one, so following them never ends at a file. The refusal
    // must come before a temporary file is made.
    EXPECT_EQ(writer.begin((dir_ / "one").string()).error, ELOOP);
    EXPECT_EQ(names(dir_.path()), (std::vector<std::string>{"one", "two"}));
}

TEST_F(Replace, RelativeToADirectoryDescriptor) {
    fs::create_directory(dir_ / "sub");
    writeFile(dir_ / "sub" / "f", old_);
    // The same name exists one level up, so a replacement that landed in the wrong directory would
    // show in its contents.
    writeFile(dir_ / "f", old_);
    hostfile::Fd at = openDirectory(dir_ / "sub");
    hostfile::ReplacingWriter writer;
    ASSERT_TRUE(writer.begin("f", at.get()).ok());
    // The path of the temporary file is relative to the descriptor as well, and so starts with the
    // bare name.
    EXPECT_EQ(writer.temporaryPath().rfind("f.tmp-", 0), 0u);
    ASSERT_TRUE(writer.write(fresh_.data(), fresh_.size()).ok());
    ASSERT_TRUE(writer.commit().ok());
    EXPECT_EQ(readFile(dir_ / "sub" / "f"), fresh_);
    EXPECT_EQ(readFile(dir_ / "f"), old_);
    EXPECT_EQ(names(dir_ / "sub"), std::vector<std::string>{"f"});
}

TEST_F(Replace, WithoutCommitTheTemporaryFileGoes) {
    writeFile(dir_ / "img", old_);
    {
        hostfile::ReplacingWriter writer;
        ASSERT_TRUE(writer.begin((dir_ / "img").string()).ok());
        ASSERT_TRUE(writer.write(fresh_.data(), fresh_.size()).ok());
        // The two names are img and the temporary file.
        EXPECT_EQ(names(dir_.path()).size(), 2u);
        // A second begin drops the first replacement's file.
        ASSERT_TRUE(writer.begin((dir_ / "other").string()).ok());
        // Still two: img and the temporary file for other, while other itself does not exist
        // before a commit.
        EXPECT_EQ(names(dir_.path()).size(), 2u);
    }
    EXPECT_EQ(readFile(dir_ / "img"), old_);
    EXPECT_EQ(names(dir_.path()), std::vector<std::string>{"img"});
    {
        hostfile::ReplacingWriter writer;
        ASSERT_TRUE(writer.begin((dir_ / "img").string()).ok());
        writer.discard();
        EXPECT_FALSE(writer.active());
        // After discard there is no file to write to, and a write reports EBADF where it could
        // have passed for a success.
        EXPECT_EQ(writer.write("x", 1).error, EBADF);
        EXPECT_FALSE(writer.commit().ok());
    }
    EXPECT_EQ(names(dir_.path()), std::vector<std::string>{"img"});
}

TEST_F(Replace, LongNamesStillGetATemporaryFile) {
    // Common Linux file systems allow names of up to 255 bytes. A target that long leaves no room
    // for an added ending, so its temporary name cannot simply be the full name plus more.
    for (std::size_t length : {244u, 245u, 255u}) {
        SCOPED_TRACE(length);
        fs::path target = dir_ / std::string(length, 'n');
        writeFile(target, old_);
        hostfile::ReplacingWriter writer;
        ASSERT_TRUE(writer.begin(target.string()).ok());
        EXPECT_LE(fs::path(writer.temporaryPath()).filename().string().size(), 255u);
        ASSERT_TRUE(writer.write(fresh_.data(), fresh_.size()).ok());
        ASSERT_TRUE(writer.commit().ok());
        EXPECT_EQ(readFile(target), fresh_);
        EXPECT_EQ(names(dir_.path()).size(), 1u);
        // The count of names above expects 1, so the file must go before the next length is tried.
        fs::remove(target);
    }
}

TEST_F(Replace, AnOwnCloseCallIsUsedAndChecked) {
    writeFile(dir_ / "img", old_);
    hostfile::ReplacingWriter::Options options;
    // Really closes the descriptor and then reports a failure, as a file system may do when it
    // finds only at close that data could not be stored. errno is set after the close, which could
    // change it.
    options.closeCall = [](int fd) {
        ::close(fd);
        errno = EDQUOT;
        return -1;
    };
    hostfile::Status status = replace(dir_ / "img", fresh_, options);
    // The error from the replaced call must stop the commit before the rename, so the old file
    // stays.
    EXPECT_EQ(status.error, EDQUOT);
    EXPECT_STREQ(status.step, "close");
    EXPECT_EQ(readFile(dir_ / "img"), old_);
    EXPECT_EQ(names(dir_.path()), std::vector<std::string>{"img"});
}

}  // namespace

namespace {

// A memfd seen through /proc/self/fd: the link's text ("/memfd:NAME
// (deleted)") names no file, and a replacement beside it would create one
// in the root directory.
struct MemoryFile {
    // The file exists in memory only and has no directory entry. MFD_CLOEXEC keeps it from being
    // passed on to programs started later.
    explicit MemoryFile(const char* name) : fd(::memfd_create(name, MFD_CLOEXEC)) {}
    ~MemoryFile() {
        if (fd >= 0) ::close(fd);
    }
    // Opening this path reaches the file itself, though the link's text names nothing. It works
    // only while fd is open, and only in this process, as self is whoever asks.
    std::string path() const { return "/proc/self/fd/" + std::to_string(fd); }
    int fd;
};

}  // namespace

TEST_F(Replace, AFileReachedOnlyThroughAProcLinkIsRefusedAndNothingIsCreated) {
    MemoryFile memory("hostfile-replace-test");
    ASSERT_GE(memory.fd, 0);
    hostfile::ReplacingWriter writer;
    hostfile::Status status = writer.begin(memory.path());
    // The link can be opened, but there is no directory entry to rename over, so begin refuses
    // with a code of its own.
    EXPECT_EQ(status.error, hostfile::kNoPath);
    EXPECT_FALSE(writer.active());
    // symlink_status does not follow links, so even a dangling link of that name would be noticed.
    EXPECT_FALSE(fs::exists(fs::symlink_status("/memfd:hostfile-replace-test (deleted)")));
    bool strayInRoot = false;
    // A temporary file would have the name with a further ending, which the check for the exact
    // name misses. The root directory is therefore searched by prefix.
    for (const fs::directory_entry& entry : fs::directory_iterator("/"))
        if (entry.path().filename().string().rfind("memfd:hostfile-replace-test", 0) == 0)
            strayInRoot = true;
    EXPECT_FALSE(strayInRoot);
}
