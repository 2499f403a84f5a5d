/*
 * Checks the three file classes: CFile for plain access, CPreFile for buffered reading on top of
 * another CGenFile, and COutputFile for writing a result that takes effect only on Commit. The
 * CPreFile tests can put a CountingFile in between to see which reads reach the file. The
 * COutputFile tests force failures in writing, closing and creating, then look at the directory:
 * an old file must keep its bytes, and no temporary file may remain. Without a successful Commit,
 * the new data is dropped when the object goes away or Discard is called.
 */
#include "file.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <vector>

#include "test_support.h"
#include "write_limit.h"

namespace {

using testsupport::Bytes;
using testsupport::TempDir;

// Makes n bytes of test data, starting 3, 10, 17. As 7 is odd, the values repeat only after 256
// bytes, so data read from a slightly wrong position does not match.
Bytes Numbered(std::size_t n) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return b;
}

// Passes everything to a CFile and records the reads that reach it.
class CountingFile : public CGenFile {
  public:
    // Keeps a reference, so the CFile must outlive this object.
    explicit CountingFile(CFile& inner) : inner_(inner) {}
    bool Read(void* buffer, long length, long* count) override {
        // The position is noted before the read because the read moves it.
        reads.push_back({inner_.Tell(), length});
        bool ok = inner_.Read(buffer, length, count);
        // The inherited position has to follow the inner file after a read or a seek, or the
        // caller would see a stale one.
        position_ = inner_.Tell();
        return ok;
    }
    bool Write(const void* buffer, long length, long* count) override {
        return inner_.Write(buffer, length, count);
    }
    bool Seek(long offset, int origin) override {
        bool ok = inner_.Seek(offset, origin);
        position_ = inner_.Tell();
        return ok;
    }
    // Does nothing, since the inner file belongs to the test.
    void Close() override {}

    struct ReadCall {
        long at;
        long length;
    };
    std::vector<ReadCall> reads;

  private:
    CFile& inner_;
};

TEST(File, OpenFailsForMissingFilesAndWhenAlreadyOpen) {
    TempDir dir;
    CFile file;
    EXPECT_FALSE(file.Open((dir / "missing").c_str()));
    EXPECT_FALSE(file.IsOpen());
    testsupport::writeFile(dir / "f", Numbered(10));
    ASSERT_TRUE(file.Open((dir / "f").c_str()));
    EXPECT_EQ(file.Length(), 10);
    EXPECT_EQ(file.Tell(), 0);
    // An open object refuses both Open and Create. Create has to refuse before it touches the
    // disk, so g must not appear.
    EXPECT_FALSE(file.Open((dir / "f").c_str()));
    EXPECT_FALSE(file.Create((dir / "g").c_str()));
    EXPECT_FALSE(std::filesystem::exists(dir / "g"));
    file.Close();
    EXPECT_FALSE(file.IsOpen());
    Bytes buffer(4);
    EXPECT_FALSE(file.Read(buffer.data(), 4));
}

TEST(File, DirectoriesAreNotOpened) {
    TempDir dir;
    CFile file;
    // On POSIX a directory can be opened for reading, so success of the system call alone is not
    // enough to accept a path.
    EXPECT_FALSE(file.Open(dir.path().c_str()));
    EXPECT_FALSE(file.IsOpen());
}

TEST(File, ByteHelpersAreLittleEndianExceptWordBE) {
    TempDir dir;
    testsupport::writeFile(dir / "w", Bytes{0x00, 0x80, 0x00, 0x80, 0x78, 0x56, 0x34, 0x12, 0xAB});
    CFile file;
    ASSERT_TRUE(file.Open((dir / "w").c_str()));
    // The same two bytes, 00 80, are read in both orders: high byte first gives 0x0080 = 128, low
    // byte first gives 0x8000 = 32768.
    EXPECT_EQ(file.ReadWordBE(), 128);
    EXPECT_EQ(file.ReadWord(), 32768);
    EXPECT_EQ(file.ReadLong(), 0x12345678u);
    EXPECT_EQ(file.ReadByte(), 0xAB);
    EXPECT_EQ(file.Tell(), 9);
    // At the end of the file the helpers give zeros.
    EXPECT_EQ(file.ReadWord(), 0);
}

TEST(File, WriteHelpersAndShortReads) {
    TempDir dir;
    CFile out;
    ASSERT_TRUE(out.Create((dir / "o").c_str()));
    // The values are picked so that the file must read 1 to 9 in order: the word 0x0302 is stored
    // as 02 03, the big-endian 0x0405 as 04 05, and the long 0x09080706 as 06 07 08 09.
    out.WriteByte(0x01);
    out.WriteWord(0x0302);
    out.WriteWordBE(0x0405);
    out.WriteLong(0x09080706);
    EXPECT_EQ(out.Tell(), 9);
    out.Close();
    EXPECT_EQ(testsupport::readFile(dir / "o"), (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9}));

    CFile in;
    ASSERT_TRUE(in.Open((dir / "o").c_str()));
    // Three bytes back from the end of a 9-byte file is position 6.
    ASSERT_TRUE(in.Seek(-3, CGenFile::kFromEnd));
    EXPECT_EQ(in.Tell(), 6);
    Bytes buffer(8, 0);
    long count = -1;
    // A short read is still a success: 8 bytes are asked for, 3 are left, and only the count
    // tells. Callers that need all the bytes must check it.
    EXPECT_TRUE(in.Read(buffer.data(), 8, &count));
    EXPECT_EQ(count, 3);
    EXPECT_EQ(in.Tell(), 9);
    EXPECT_EQ(buffer[0], 7);
}

TEST(File, CreateTruncatesAnExistingFile) {
    TempDir dir;
    testsupport::writeFile(dir / "t", Numbered(100));
    CFile file;
    // Creating and closing without a write is enough to empty the file. CFile works on the target
    // directly, unlike COutputFile.
    ASSERT_TRUE(file.Create((dir / "t").c_str()));
    file.Close();
    EXPECT_EQ(std::filesystem::file_size(dir / "t"), 0u);
}

TEST(PreFile, BufferIsCutToAShortFileAndReadAtTheEndGivesNothing) {
    TempDir dir;
    testsupport::writeFile(dir / "p", Numbered(100));
    CFile file;
    ASSERT_TRUE(file.Open((dir / "p").c_str()));
    CPreFile pre;
    // The size is not given in bytes: a value of 1 yields 1024 in the tests below. So 20 asks for
    // far more than the 100 bytes there are, and the buffer shrinks to the file.
    ASSERT_TRUE(pre.Open(&file, 20));
    EXPECT_EQ(pre.BufferSize(), 100);
    EXPECT_EQ(pre.Length(), 100);
    // A second Open is refused until Close has been called.
    EXPECT_FALSE(pre.Open(&file, 20));

    // Standing exactly at the end is legal, so the read succeeds with a count of 0 and leaves the
    // byte as it was.
    ASSERT_TRUE(pre.Seek(100, CGenFile::kFromStart));
    std::uint8_t byte = 0x55;
    long count = -1;
    EXPECT_TRUE(pre.Read(&byte, 1, &count));
    EXPECT_EQ(count, 0);
    EXPECT_EQ(byte, 0x55);

    // One byte past the end the seek itself still works, and it is the read that fails.
    ASSERT_TRUE(pre.Seek(101, CGenFile::kFromStart));
    EXPECT_FALSE(pre.Read(&byte, 1, &count));
}

TEST(PreFile, SmallReadsComeFromOneFill) {
    TempDir dir;
    Bytes data = Numbered(3000);
    testsupport::writeFile(dir / "p", data);
    CFile file;
    ASSERT_TRUE(file.Open((dir / "p").c_str()));
    CountingFile counting(file);
    CPreFile pre;
    ASSERT_TRUE(pre.Open(&counting, 1));
    EXPECT_EQ(pre.BufferSize(), 1024);
    // Open fills the buffer at once, before anything has been asked for.
    ASSERT_EQ(counting.reads.size(), 1u);
    EXPECT_EQ(counting.reads[0].at, 0);
    EXPECT_EQ(counting.reads[0].length, 1024);

    // Bytes 0..1021 are served from the buffer; one byte at a time.
    for (long i = 0; i < 1022; ++i) ASSERT_EQ(pre.ReadByte(), data[static_cast<std::size_t>(i)]);
    // The 1022 single reads caused no further call, so the only one is still the fill from Open.
    EXPECT_EQ(counting.reads.size(), 1u);
    EXPECT_EQ(pre.Tell(), 1022);

    // A read that would end on the last buffered byte goes to the file.
    Bytes two(2);
    long count = 0;
    ASSERT_TRUE(pre.Read(two.data(), 2, &count));
    EXPECT_EQ(count, 2);
    EXPECT_EQ(two, Bytes(data.begin() + 1022, data.begin() + 1024));
    ASSERT_EQ(counting.reads.size(), 2u);
    // The request is passed on with its own position and length, 2 bytes at 1022, instead of
    // causing a refill.
    EXPECT_EQ(counting.reads[1].at, 1022);
    EXPECT_EQ(counting.reads[1].length, 2);

    // Past the buffered range the next small read fills again.
    EXPECT_EQ(pre.ReadByte(), data[1024]);
    ASSERT_EQ(counting.reads.size(), 3u);
    // The refill starts at the current position and asks for a whole buffer again, which covers
    // bytes 1024 to 2047.
    EXPECT_EQ(counting.reads[2].at, 1024);
    EXPECT_EQ(counting.reads[2].length, 1024);
}

TEST(PreFile, ReadOfTheBufferSizeBypassesTheBuffer) {
    TempDir dir;
    Bytes data = Numbered(5000);
    testsupport::writeFile(dir / "p", data);
    CFile file;
    ASSERT_TRUE(file.Open((dir / "p").c_str()));
    CountingFile counting(file);
    CPreFile pre;
    ASSERT_TRUE(pre.Open(&counting, 1));
    ASSERT_TRUE(pre.Seek(10, CGenFile::kFromStart));
    Bytes block(1024);
    long count = 0;
    // As large as the buffer itself, this request goes straight to the file, although most of its
    // range, 10 to 1023, was already buffered.
    ASSERT_TRUE(pre.Read(block.data(), 1024, &count));
    EXPECT_EQ(count, 1024);
    EXPECT_EQ(block, Bytes(data.begin() + 10, data.begin() + 1034));
    ASSERT_EQ(counting.reads.size(), 2u);
    EXPECT_EQ(counting.reads[1].at, 10);
    EXPECT_EQ(counting.reads[1].length, 1024);
    EXPECT_EQ(pre.Tell(), 1034);

    // The buffer was marked empty: the next small read, even inside the range
    // filled at Open, fills again.
    ASSERT_TRUE(pre.Seek(0, CGenFile::kFromStart));
    EXPECT_EQ(pre.ReadByte(), data[0]);
    ASSERT_EQ(counting.reads.size(), 3u);
    EXPECT_EQ(counting.reads[2].at, 0);
}

TEST(PreFile, ReadsPastTheEndGiveOnlyTheFilesBytes) {
    TempDir dir;
    Bytes data = Numbered(1500);
    testsupport::writeFile(dir / "p", data);
    CFile file;
    ASSERT_TRUE(file.Open((dir / "p").c_str()));
    CPreFile pre;
    ASSERT_TRUE(pre.Open(&file, 1));
    // Ten bytes are left at 1490, so a request for 20 succeeds with a count of 10, and the rest of
    // the caller's buffer keeps its 0xEE.
    ASSERT_TRUE(pre.Seek(1490, CGenFile::kFromStart));
    Bytes buffer(20, 0xEE);
    long count = 0;
    ASSERT_TRUE(pre.Read(buffer.data(), 20, &count));
    EXPECT_EQ(count, 10);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 10), Bytes(data.begin() + 1490, data.end()));
    EXPECT_EQ(buffer[10], 0xEE);
    // The exact position after such a read is not fixed here; callers may only count on it being
    // at or past the end.
    EXPECT_GE(pre.Tell(), pre.Length());
}

TEST(PreFile, WriteIsRefusedAndCloseLeavesTheFileOpen) {
    TempDir dir;
    testsupport::writeFile(dir / "p", Numbered(50));
    CFile file;
    ASSERT_TRUE(file.Open((dir / "p").c_str()));
    CPreFile pre;
    ASSERT_TRUE(pre.Open(&file, 20));
    std::uint8_t byte = 1;
    long count = 5;
    EXPECT_FALSE(pre.Write(&byte, 1, &count));
    // The refusal also resets the count, so a caller that looks only there does not see the old 5.
    EXPECT_EQ(count, 0);
    ASSERT_TRUE(pre.Seek(5, CGenFile::kFromStart));
    ASSERT_TRUE(pre.Seek(3, CGenFile::kFromCurrent));
    // 5 from the start plus 3 from there is position 8, where the data holds 8 * 7 + 3 = 59.
    EXPECT_EQ(pre.ReadByte(), Numbered(50)[8]);
    pre.Close();
    EXPECT_FALSE(pre.IsOpen());
    EXPECT_EQ(pre.Tell(), 0);
    EXPECT_FALSE(pre.Read(&byte, 1, &count));
    // CPreFile only borrows the file below it: closing it leaves the file open, and the same pair
    // can be joined again.
    EXPECT_TRUE(file.IsOpen());
    EXPECT_TRUE(pre.Open(&file, 20));
}

using fixtures::FileSizeLimit;

TEST(OutputFile, NewFileAppearsAndDiscardRemovesIt) {
    TempDir dir;
    Bytes data = Numbered(300);
    {
        COutputFile out;
        ASSERT_TRUE(out.Create((dir / "new").c_str()));
        ASSERT_TRUE(out.Write(data.data(), static_cast<long>(data.size())));
        ASSERT_TRUE(out.Commit());
    }
    EXPECT_EQ(testsupport::readFile(dir / "new"), data);
    {
        // There is no Commit in this block, so the destructor has to remove the file.
        COutputFile out;
        ASSERT_TRUE(out.Create((dir / "dropped").c_str()));
        ASSERT_TRUE(out.Write(data.data(), 10));
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "dropped"));
}

TEST(OutputFile, AnExistingFileIsReplacedOnlyByCommit) {
    TempDir dir;
    Bytes old = Numbered(50);
    Bytes fresh(70, 0x42);
    testsupport::writeFile(dir / "img", old);
    ::chmod((dir / "img").c_str(), 0640);
    {
        COutputFile out;
        ASSERT_TRUE(out.Create((dir / "img").c_str()));
        ASSERT_TRUE(out.Write(fresh.data(), 70));
        // Before Commit a reader still sees the old bytes under the final name, so the new ones
        // must be kept elsewhere.
        EXPECT_EQ(testsupport::readFile(dir / "img"), old);
        out.Discard();
    }
    EXPECT_EQ(testsupport::readFile(dir / "img"), old);
    {
        COutputFile out;
        ASSERT_TRUE(out.Create((dir / "img").c_str()));
        ASSERT_TRUE(out.Write(fresh.data(), 70));
        ASSERT_TRUE(out.Commit());
    }
    EXPECT_EQ(testsupport::readFile(dir / "img"), fresh);
    // The replacement takes over the mode of the file it replaces, here 0640, and not the default
    // for new files.
    EXPECT_EQ(std::filesystem::status(dir / "img").permissions() & std::filesystem::perms::all,
              std::filesystem::perms(0640));
    // Nothing else is left in the directory.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              1);
}

TEST(OutputFile, AnExistingFileWithALongNameIsAlsoReplacedOnlyByCommit) {
    // 244 characters leave just room for the temporary suffix; longer
    // names, up to the longest a directory takes, must not lose the old file.
    for (std::size_t length : {244u, 245u, 255u}) {
        SCOPED_TRACE(length);
        TempDir dir;
        // With names limited to 255 characters, 244 leaves 11 for the suffix, 245 leaves 10 and
        // 255 leaves none. Simply adding the suffix to the target name therefore does not work for
        // the longer two.
        std::filesystem::path path = dir / std::string(length, 'n');
        Bytes old = Numbered(40);
        Bytes fresh(90, 0x17);
        testsupport::writeFile(path, old);
        {
            COutputFile out;
            ASSERT_TRUE(out.Create(path.c_str()));
            ASSERT_TRUE(out.Write(fresh.data(), 90));
            out.Discard();
        }
        EXPECT_EQ(testsupport::readFile(path), old);
        {
            COutputFile out;
            ASSERT_TRUE(out.Create(path.c_str()));
            ASSERT_TRUE(out.Write(fresh.data(), 90));
            ASSERT_TRUE(out.Commit());
        }
        EXPECT_EQ(testsupport::readFile(path), fresh);
        // A single entry means that no temporary file was left beside the target.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                                std::filesystem::directory_iterator()),
                  1);
    }
}

TEST(OutputFile, ReplacingThroughASymbolicLinkKeepsTheLink) {
    TempDir dir;
    testsupport::writeFile(dir / "real", Numbered(20));
    // Renaming a new file over the link would replace the link itself and leave the real file old,
    // so the target has to be found first.
    std::filesystem::create_symlink(dir / "real", dir / "link");
    Bytes fresh(30, 0x24);
    COutputFile out;
    ASSERT_TRUE(out.Create((dir / "link").c_str()));
    ASSERT_TRUE(out.Write(fresh.data(), 30));
    ASSERT_TRUE(out.Commit());
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link"));
    EXPECT_EQ(testsupport::readFile(dir / "real"), fresh);
}

TEST(OutputFile, AFailedWriteIsReportedAndLeavesNoFile) {
    TempDir dir;
    Bytes data = Numbered(4096);
    Bytes old = Numbered(10);
    testsupport::writeFile(dir / "old", old);
    {
        // While this object lives, a file cannot grow past 1000 bytes, so the 4096-byte writes
        // below must fail.
        FileSizeLimit limit(1000);
        COutputFile fresh;
        ASSERT_TRUE(fresh.Create((dir / "fresh").c_str()));
        EXPECT_FALSE(fresh.Write(data.data(), 4096));
        fresh.Discard();
        COutputFile replacing;
        // No Discard follows for this one, so its cleanup is left to the destructor at the end of
        // the block.
        ASSERT_TRUE(replacing.Create((dir / "old").c_str()));
        EXPECT_FALSE(replacing.Write(data.data(), 4096));
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "fresh"));
    EXPECT_EQ(testsupport::readFile(dir / "old"), old);
    // Only the old file remains: both the new file and the temporary one are gone.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              1);
}

// A close that reports an error (as a full network or quota file system
// does) means the data may not all be there: the file must not take the
// place of a good one, and a new file must not stay behind.
TEST(OutputFile, AFailedCloseKeepsTheOldFileAndLeavesNoNewOne) {
    struct Case {
        const char* name;
        bool existing;
    };
    const Case cases[] = {{"replacing a file", true}, {"new file", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        Bytes old = Numbered(10);
        if (c.existing) testsupport::writeFile(dir / "image", old);
        Bytes data = Numbered(300);
        COutputFile out;
        // The replacement for close really closes the descriptor, so none leaks, and then reports
        // an error the way the system call does, with -1 and errno set.
        out.SetCloseCall([](int fd) {
            ::close(fd);
            errno = EDQUOT;
            return -1;
        });
        ASSERT_TRUE(out.Create((dir / "image").c_str()));
        ASSERT_TRUE(out.Write(data.data(), 300));
        // All writes worked, so Commit is the first place where the error can show. It must look
        // at the result of close before it puts the new file in place.
        EXPECT_FALSE(out.Commit());
        if (c.existing) {
            EXPECT_EQ(testsupport::readFile(dir / "image"), old);
        }
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                                std::filesystem::directory_iterator()),
                  c.existing ? 1 : 0);
    }
}

TEST(OutputFile, AFileWithAFailedWriteIsNeverCommitted) {
    TempDir dir;
    Bytes old = Numbered(10);
    testsupport::writeFile(dir / "old", old);
    Bytes data = Numbered(4096);
    // Declared outside the limited block so that the object outlives the limit and can be written
    // to again afterwards.
    COutputFile out;
    ASSERT_TRUE(out.Create((dir / "old").c_str()));
    {
        FileSizeLimit limit(1000);
        EXPECT_FALSE(out.Write(data.data(), 4096));
    }
    // A later write that works does not make the file whole again.
    ASSERT_TRUE(out.Write(data.data(), 10));
    // One failed write marks the object for good. If only the latest result counted, a file with a
    // gap in its data would replace the good one.
    EXPECT_FALSE(out.Commit());
    EXPECT_EQ(testsupport::readFile(dir / "old"), old);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              1);
}

TEST(OutputFile, CreateFailsInAMissingDirectory) {
    TempDir dir;
    COutputFile out;
    // The parent directory no does not exist. After the failed Create the object has no file, and
    // Write and Commit must report that as plain failures.
    EXPECT_FALSE(out.Create((dir / "no" / "such").c_str()));
    std::uint8_t byte = 0;
    EXPECT_FALSE(out.Write(&byte, 1));
    EXPECT_FALSE(out.Commit());
}

TEST(File, ExistsAndDelete) {
    TempDir dir;
    EXPECT_FALSE(FileExists((dir / "x").c_str()));
    testsupport::writeFile(dir / "x", Numbered(1));
    EXPECT_TRUE(FileExists((dir / "x").c_str()));
    // The result of the deletion is judged by looking for the file again, not by a return value.
    DeleteFile((dir / "x").c_str());
    EXPECT_FALSE(FileExists((dir / "x").c_str()));
}

}  // namespace

// A memfd lives in memory and has no name in any directory. Its link under /proc/self/fd points to
// the text /memfd:converter-output-test (deleted), which is not a real path. Resolving the link
// and building a replacement file there would miss the target, so the data has to go straight into
// the opened file.
TEST(OutputFile, AFileReachedOnlyThroughAProcLinkIsWrittenStraightIntoIt) {
    int fd = ::memfd_create("converter-output-test", MFD_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::string path = "/proc/self/fd/" + std::to_string(fd);
    Bytes data = Numbered(300);
    {
        COutputFile out;
        ASSERT_TRUE(out.Create(path.c_str()));
        ASSERT_TRUE(out.Write(data.data(), static_cast<long>(data.size())));
        ASSERT_TRUE(out.Commit());
    }
    // Reading back goes through the same link, so the descriptor must stay open until after this
    // check.
    EXPECT_EQ(testsupport::readFile(path), data);
    // Looks for a stray file created under the link's text. symlink_status is used so that a link
    // of that name would be found as well.
    EXPECT_FALSE(std::filesystem::exists(
        std::filesystem::symlink_status("/memfd:converter-output-test (deleted)")));
    ::close(fd);
}
