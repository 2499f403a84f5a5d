/*
 * Drives fileService() through its one-letter commands on files in a temporary directory and
 * checks status, record number, buffer and the bytes left on disk. A FileRequest carries the state
 * from one command to the next: I, B or O opens the file, N, U, R, W, D, S, G and P work on it,
 * and C closes it. Most tests take their request from Fixture, which maps drive C to the temporary
 * directory; the full-disk tests attach /dev/full by hand. Files are read back from the host after
 * C, because a write may reach the disk as late as the close.
 */
#include "frontend/file_service.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "test_support.h"

using testsupport::Bytes;
using testsupport::TempDir;

namespace {

// Owns what a request points to: the drive map and the name text. It must outlive the requests
// made from it.
struct Fixture {
    TempDir tmp;
    platform::DriveMap drives;
    std::string name;
    Fixture() { drives = platform::DriveMap::parse("C=" + tmp.path().string()); }

    // The request keeps a pointer into the member `name`, not a copy of fileName. A second call
    // replaces that text, so an earlier request must no longer need its name by then; an open one
    // goes on through its file.
    FileRequest request(const std::string& fileName, std::uint16_t recordLength,
                        std::uint8_t* buffer) {
        name = fileName;
        FileRequest r;
        r.name = name.c_str();
        r.drives = &drives;
        r.recordLength = recordLength;
        r.buffer = buffer;
        return r;
    }
};

// Byte i is (i * 7 + 1) mod 256, so neighbouring records differ: with 8-byte records the first
// starts with 1 and the second with 57. A read from the wrong record therefore shows up in the
// comparison.
Bytes sequence(std::size_t length) {
    Bytes bytes(length);
    for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
    return bytes;
}

// /dev/full answers every write with "no space left"; the file services
// refuse devices by name, so the request takes it over as an open file.
bool openFullDevice(FileRequest& r) {
    // Opened for reading and writing, so that a read after a failed write can be tried too.
    r.file = platform::HostFile::fromDescriptor(::open("/dev/full", O_RDWR | O_CLOEXEC));
    if (!r.file) return false;
    // No open command runs here to fill in the handle, so it is set along with the file.
    r.handle = static_cast<std::uint16_t>(r.file->descriptor());
    return true;
}

// Takes the length explicitly because the record buffers have no terminating zero.
std::string text(const std::uint8_t* buffer, std::size_t length) {
    return std::string(reinterpret_cast<const char*>(buffer), length);
}

}  // namespace

TEST(FileService, OpenFailuresGiveStatusTwoAndHandleZero) {
    Fixture f;
    std::filesystem::create_directories(f.tmp / "dir");
    // The DOS view leaves the FIFO out, so its name is taken as written.
    ASSERT_EQ(::mkfifo((f.tmp / "FIFO").c_str(), 0600), 0);
    // In order: no such file, a directory, a FIFO, a drive letter the map does not hold, and an
    // empty name.
    for (const char* name : {"C:\\MISSING.TXT", "C:\\DIR", "C:\\FIFO", "Q:\\X.TXT", ""}) {
        for (char command : {'I', 'B', 'X'}) {
            FileRequest r = f.request(name, 4, nullptr);
            // A nonzero start value, so that a 0 afterwards must come from the failed open.
            r.handle = 77;
            EXPECT_EQ(fileService(r, command), filestatus::kOpenFailed) << name << command;
            // X only asks whether the file exists, so the handle is not checked for it.
            if (command != 'X') {
                EXPECT_EQ(r.handle, 0) << name << command;
            }
        }
    }
    // A request with neither name nor drive map set must fail like a missing file.
    FileRequest noName;
    EXPECT_EQ(fileService(noName, 'I'), filestatus::kOpenFailed);
    // O on a directory or a FIFO fails too (and does not wait for a reader).
    FileRequest dir = f.request("C:\\DIR", 4, nullptr);
    EXPECT_EQ(fileService(dir, 'O'), filestatus::kOpenFailed);
    FileRequest fifo = f.request("C:\\FIFO", 4, nullptr);
    EXPECT_EQ(fileService(fifo, 'O'), filestatus::kOpenFailed);
}

// X must find the file and still leave the request without one: the file pointer stays null and a
// following C has nothing to close. The upper-case DOS name also has to match the lower-case host
// name.
TEST(FileService, ExistenceTestDoesNotLeaveTheFileOpen) {
    Fixture f;
    testsupport::writeText(f.tmp / "there.txt", "x");
    FileRequest r = f.request("C:\\THERE.TXT", 4, nullptr);
    EXPECT_EQ(fileService(r, 'X'), filestatus::kDone);
    EXPECT_EQ(r.file, nullptr);
    EXPECT_EQ(fileService(r, 'C'), filestatus::kCloseFailed);
}

TEST(FileService, NamesEndAtTheirFirstBlankAndGoThroughTheDosNames) {
    Fixture f;
    std::filesystem::create_directories(f.tmp / "Sub Dir");
    testsupport::writeText(f.tmp / "Sub Dir" / "Long File.txt", "abcd");
    std::uint8_t buffer[4] = {};
    // The name ends before "   trailing"; SUBDIR~1 and LONGFI~1.TXT are the short forms of "Sub
    // Dir" and "Long File.txt".
    FileRequest r = f.request("C:\\SUBDIR~1\\LONGFI~1.TXT   trailing", 4, buffer);
    ASSERT_EQ(fileService(r, 'I'), filestatus::kDone);
    EXPECT_NE(r.handle, 0);
    EXPECT_EQ(fileService(r, 'N'), filestatus::kDone);
    EXPECT_EQ(text(buffer, 4), "abcd");
    EXPECT_EQ(fileService(r, 'C'), filestatus::kDone);
    EXPECT_EQ(r.handle, 0);
    // A host path is used as it is.
    std::string host = (f.tmp / "host.bin").string();
    // This replaces the name text that r points to, which is fine only because r is already
    // closed.
    FileRequest h = f.request(host, 4, buffer);
    ASSERT_EQ(fileService(h, 'O'), filestatus::kDone);
    // The buffer still holds the "abcd" read through r, and that is the record written here.
    EXPECT_EQ(fileService(h, 'U'), filestatus::kDone);
    EXPECT_EQ(fileService(h, 'C'), filestatus::kDone);
    EXPECT_EQ(testsupport::readFile(host), Bytes(buffer, buffer + 4));
}

// A program started with standard input closed: the file opened first
// would get descriptor 0, which a request's handle cannot tell from "no
// file".
TEST(FileService, AFileOpenedWithStandardInputClosedHasAHandle) {
    Fixture f;
    testsupport::writeText(f.tmp / "IN.TXT", "wxyz");
    const int savedInput = ::dup(STDIN_FILENO);  // -1 when the tests run without one
    ::close(STDIN_FILENO);
    std::uint8_t buffer[4] = {};
    FileRequest r = f.request("C:\\IN.TXT", 4, buffer);
    // The results are collected first and checked once descriptor 0 is restored, so the checks run
    // with standard input back in place.
    const std::uint16_t opened = fileService(r, 'I');
    // Copied now because a successful C sets the handle back to 0.
    const std::uint16_t handle = r.handle;
    const std::uint16_t read = fileService(r, 'N');
    const std::uint16_t closed = fileService(r, 'C');
    if (savedInput >= 0) {
        ::dup2(savedInput, STDIN_FILENO);
        ::close(savedInput);
    }
    EXPECT_EQ(opened, filestatus::kDone);
    // Not only 0 is ruled out: the file must stay clear of all three standard descriptors.
    EXPECT_GT(handle, STDERR_FILENO);
    EXPECT_EQ(read, filestatus::kDone);
    EXPECT_EQ(text(buffer, 4), "wxyz");
    EXPECT_EQ(closed, filestatus::kDone);
}

// Walks one open file of ten 8-byte records through a fixed sequence of commands. The steps depend
// on each other, since each starts from the position and record number the one before left.
TEST(FileService, RecordNumbersAfterEachCommand) {
    Fixture f;
    testsupport::writeFile(f.tmp / "recs.bin", sequence(10 * 8));
    std::uint8_t buffer[8] = {};
    FileRequest r = f.request("C:\\RECS.BIN", 8, buffer);
    ASSERT_EQ(fileService(r, 'B'), filestatus::kDone);
    EXPECT_EQ(r.recordNumber, 0);

    // One command with the record number it gets and the status and record number it must leave.
    struct Step {
        char command;
        std::uint16_t before;  // record number set before the command; 0xFFFF: keep
        std::uint16_t status;
        std::uint16_t after;
        // A zero-based record index, not a byte offset: 4 means that the buffer must equal bytes
        // 32 to 39, the fifth record.
        int firstByteOfRecord;  // -1: do not check the buffer
    };
    // N and R leave the number of the record just read, S the one before its target. So S with 5
    // gives 4, the next N reads the fifth record and gives 5, and R with 5 reads the same record
    // and stays at 5. Past the end the number falls back to the last record: R with 11 answers 6
    // and leaves 10.
    const Step steps[] = {
        {'N', 0xFFFF, 0, 1, 0},
        {'N', 0xFFFF, 0, 2, 1},
        {'S', 5, 0, 4, -1},
        {'N', 0xFFFF, 0, 5, 4},
        {'R', 5, 0, 5, 4},
        {'N', 0xFFFF, 0, 6, 5},
        {'W', 5, 0, 5, -1},
        {'N', 0xFFFF, 0, 6, 5},
        {'R', 10, 0, 10, 9},
        {'N', 0xFFFF, 6, 10, -1},
        {'R', 11, 6, 10, -1},
        {'S', 0, 9, 0, -1},
        // Record 0 cannot be positioned to: R, W and D transfer nothing and
        // answer with the status of their transfer.
        {'R', 0, 5, 0, -1},
        {'W', 0, 7, 0, -1},
        {'D', 0, 7, 0, -1},
    };
    for (const Step& step : steps) {
        if (step.before != 0xFFFF) r.recordNumber = step.before;
        // The original content stays a valid reference although W changes the file: it puts the
        // sixth record's bytes, left in the buffer by the N before it, into the fifth record,
        // which no later step reads. A new step that does so needs another expectation.
        Bytes expected = sequence(10 * 8);
        EXPECT_EQ(fileService(r, step.command), step.status) << step.command << step.before;
        EXPECT_EQ(r.recordNumber, step.after) << step.command << step.before;
        if (step.firstByteOfRecord >= 0) {
            EXPECT_EQ(Bytes(buffer, buffer + 8),
                      Bytes(expected.begin() + step.firstByteOfRecord * 8,
                            expected.begin() + step.firstByteOfRecord * 8 + 8))
                << step.command << step.before;
        }
    }
    EXPECT_EQ(fileService(r, 'C'), filestatus::kDone);
    // Still 80 bytes: neither the W inside the file nor the refused W and D on record 0 made it
    // grow.
    EXPECT_EQ(testsupport::readFile(f.tmp / "recs.bin").size(), 10u * 8);
}

// Record n starts at baseOffset + (n - 1) * recordLength, so with 16 and 128 record 1 covers bytes
// 16 to 143 and record 2 bytes 144 to 271.
TEST(FileService, BaseOffsetPlacesRecordOne) {
    Fixture f;
    Bytes content = sequence(16 + 3 * 128);
    testsupport::writeFile(f.tmp / "image.atr", content);
    std::uint8_t buffer[128] = {};
    FileRequest r = f.request("C:\\IMAGE.ATR", 128, buffer);
    r.baseOffset = 16;
    ASSERT_EQ(fileService(r, 'B'), filestatus::kDone);
    r.recordNumber = 2;
    ASSERT_EQ(fileService(r, 'R'), filestatus::kDone);
    EXPECT_EQ(Bytes(buffer, buffer + 128), Bytes(content.begin() + 144, content.begin() + 272));
    std::memset(buffer, 0xAB, sizeof buffer);
    r.recordNumber = 1;
    ASSERT_EQ(fileService(r, 'W'), filestatus::kDone);
    ASSERT_EQ(fileService(r, 'C'), filestatus::kDone);
    Bytes after = testsupport::readFile(f.tmp / "image.atr");
    // The bytes before the base offset must survive a write to record 1.
    EXPECT_EQ(Bytes(after.begin(), after.begin() + 16),
              Bytes(content.begin(), content.begin() + 16));
    EXPECT_EQ(Bytes(after.begin() + 16, after.begin() + 144), Bytes(128, 0xAB));
    EXPECT_EQ(Bytes(after.begin() + 144, after.end()), Bytes(content.begin() + 144, content.end()));
}

// D writes a record of zeros by way of the caller's own buffer, so the 0x55 bytes in it are gone
// afterwards. Callers that still need their data must refill the buffer.
TEST(FileService, ZeroRecordOverwritesTheCallersBuffer) {
    Fixture f;
    std::uint8_t buffer[6];
    std::memset(buffer, 0x55, sizeof buffer);
    FileRequest r = f.request("C:\\ZERO.BIN", 6, buffer);
    ASSERT_EQ(fileService(r, 'O'), filestatus::kDone);
    ASSERT_EQ(fileService(r, 'U'), filestatus::kDone);
    ASSERT_EQ(fileService(r, 'U'), filestatus::kDone);
    r.recordNumber = 2;
    ASSERT_EQ(fileService(r, 'D'), filestatus::kDone);
    EXPECT_EQ(r.recordNumber, 2);
    EXPECT_EQ(Bytes(buffer, buffer + 6), Bytes(6, 0));
    ASSERT_EQ(fileService(r, 'C'), filestatus::kDone);
    // Record 1 keeps its six 0x55 bytes and record 2, written by the second U, is replaced by
    // zeros: 12 bytes in all.
    Bytes expected(6, 0x55);
    expected.resize(12, 0);
    EXPECT_EQ(testsupport::readFile(f.tmp / "ZERO.BIN"), expected);
}

// Seven bytes in records of five: the second N finds only two bytes, yet counts as done and
// advances the record number. Only `transferred` tells the short record from a full one.
TEST(FileService, ShortLastRecordReadsWhatThereIs) {
    Fixture f;
    testsupport::writeText(f.tmp / "short.bin", "abcdefg");
    std::uint8_t buffer[5];
    std::memset(buffer, '.', sizeof buffer);
    FileRequest r = f.request("C:\\SHORT.BIN", 5, buffer);
    ASSERT_EQ(fileService(r, 'I'), filestatus::kDone);
    ASSERT_EQ(fileService(r, 'N'), filestatus::kDone);
    EXPECT_EQ(r.transferred, 5u);
    ASSERT_EQ(fileService(r, 'N'), filestatus::kDone);
    EXPECT_EQ(r.transferred, 2u);
    // "fg" overlays the start of "abcde"; the rest of the buffer is not cleared.
    EXPECT_EQ(text(buffer, 5), "fgcde");
    EXPECT_EQ(r.recordNumber, 2);
    EXPECT_EQ(fileService(r, 'N'), filestatus::kEndOfFile);
    EXPECT_EQ(r.transferred, 0u);
    EXPECT_EQ(r.recordNumber, 2);
    EXPECT_EQ(fileService(r, 'C'), filestatus::kDone);
}

TEST(FileService, CommandsWithoutAnOpenFileFail) {
    Fixture f;
    std::uint8_t buffer[4] = {};
    FileRequest r = f.request("C:\\NONE", 4, buffer);
    const std::pair<char, std::uint16_t> cases[] = {
        {'N', filestatus::kReadError},   {'U', filestatus::kWriteError},
        {'S', filestatus::kSeekFailed},  {'R', filestatus::kReadError},
        {'W', filestatus::kWriteError},  {'D', filestatus::kWriteError},
        {'G', filestatus::kReadError},   {'P', filestatus::kWriteError},
        {'C', filestatus::kCloseFailed},
    };
    for (auto [command, status] : cases) {
        // Set anew for each command, so that the failure comes from the missing file and not from
        // a record number of 0.
        r.recordNumber = 1;
        EXPECT_EQ(fileService(r, command), status) << command;
    }
}

// Commands are case-sensitive, so 'i' is as unknown as '!'. The planted 42 and 9 show that neither
// status nor record number is touched.
TEST(FileService, UnknownLettersLeaveTheStatus) {
    Fixture f;
    FileRequest r = f.request("C:\\NONE", 4, nullptr);
    for (char command : {'E', '!', 'Z', 'i', ' ', '\0'}) {
        r.status = 42;
        r.recordNumber = 9;
        fileService(r, command);
        EXPECT_EQ(r.status, 42) << command;
        EXPECT_EQ(r.recordNumber, 9) << command;
    }
}

TEST(FileService, FullDiskGivesStatusElevenAtTheLatestOnClose) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    std::uint8_t buffer[128];
    std::memset(buffer, 1, sizeof buffer);
    FileRequest r;
    r.buffer = buffer;
    r.recordLength = 128;
    ASSERT_TRUE(openFullDevice(r));
    EXPECT_EQ(r.recordNumber, 0);
    // The write may only be buffered at this point, so both answers are allowed; the close below
    // has no such choice.
    std::uint16_t first = fileService(r, 'U');
    EXPECT_TRUE(first == filestatus::kDone || first == filestatus::kDiskFull);
    EXPECT_EQ(fileService(r, 'C'), filestatus::kDiskFull);

    // Enough records to need a write-out on the way: from the first failure
    // on, every write answers 11, and so does the close.
    ASSERT_TRUE(openFullDevice(r));
    // Once set, it stays set: a later U that succeeded would mean the failure had been forgotten.
    bool failed = false;
    for (int i = 0; i < 2000; ++i) {
        std::uint16_t status = fileService(r, 'U');
        if (failed) {
            EXPECT_EQ(status, filestatus::kDiskFull) << i;
        }
        if (status != filestatus::kDone) {
            EXPECT_EQ(status, filestatus::kDiskFull);
            failed = true;
        }
    }
    EXPECT_TRUE(failed);
    std::uint16_t recordAfterFailure = r.recordNumber;
    // Fewer than the 2000 attempts, so failed writes do not all count as records.
    EXPECT_LT(recordAfterFailure, 2000);
    // The failure also holds for line writes and for writes to a chosen record, not just for U.
    EXPECT_EQ(fileService(r, 'P'), filestatus::kDiskFull);
    r.recordNumber = 1;
    EXPECT_EQ(fileService(r, 'W'), filestatus::kDiskFull);
    EXPECT_EQ(fileService(r, 'C'), filestatus::kDiskFull);
}

TEST(FileService, FullDiskFailureIsNotLostBeforeAReadOrTheLength) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    std::uint8_t buffer[16] = {};
    FileRequest r;
    r.buffer = buffer;
    r.recordLength = 16;
    ASSERT_TRUE(openFullDevice(r));
    // The status is ignored because it may be done or disk full, depending on when the data is
    // written out.
    fileService(r, 'U');
    EXPECT_FALSE(fileLength(r).has_value());
    // The earlier write failure takes precedence: N reports the full disk, not a read result.
    EXPECT_EQ(fileService(r, 'N'), filestatus::kDiskFull);
    EXPECT_EQ(fileService(r, 'C'), filestatus::kDiskFull);
}

// Compares random reads and writes with a copy in memory, so that pending writes, seeks and reads
// have to agree in any order. The model leaves out the 16 bytes before record 1: record n lies at
// (n - 1) * 256 in it and 16 bytes further on in the file.
TEST(FileService, ManyRecordsInAnyOrderReadBackExactly) {
    Fixture f;
    constexpr int kRecords = 3000;
    constexpr int kLength = 256;
    std::vector<std::uint8_t> model(kRecords * kLength, 0);
    std::uint8_t buffer[kLength];
    FileRequest r = f.request("C:\\BIG.ATR", kLength, buffer);
    r.baseOffset = 16;
    ASSERT_EQ(fileService(r, 'O'), filestatus::kDone);
    std::memset(buffer, 0, kLength);
    // After O the position is the file's start; S puts it before record 1.
    r.recordNumber = 1;
    ASSERT_EQ(fileService(r, 'S'), filestatus::kDone);
    // Writes every record as zeros first, matching the model's start, so that a random R never
    // meets a record not yet written.
    for (int i = 0; i < kRecords; ++i) ASSERT_EQ(fileService(r, 'U'), filestatus::kDone);
    EXPECT_EQ(r.recordNumber, kRecords);
    // The fixed seed makes a failing step repeatable.
    std::mt19937 random(3);
    for (int step = 0; step < 5000; ++step) {
        int record = static_cast<int>(random() % kRecords) + 1;
        r.recordNumber = static_cast<std::uint16_t>(record);
        if (random() % 2) {
            for (int i = 0; i < kLength; ++i) buffer[i] = static_cast<std::uint8_t>(random());
            ASSERT_EQ(fileService(r, 'W'), filestatus::kDone);
            std::memcpy(&model[(record - 1) * kLength], buffer, kLength);
        } else {
            ASSERT_EQ(fileService(r, 'R'), filestatus::kDone);
            ASSERT_EQ(std::memcmp(buffer, &model[(record - 1) * kLength], kLength), 0) << step;
        }
        EXPECT_EQ(r.recordNumber, record);
    }
    // Asked while the file is open, so it has to include what was written so far: 16 + 3000 * 256
    // = 768016.
    auto length = fileLength(r);
    ASSERT_TRUE(length.has_value());
    EXPECT_EQ(*length, 16u + kRecords * kLength);
    ASSERT_EQ(fileService(r, 'C'), filestatus::kDone);
    Bytes onDisk = testsupport::readFile(f.tmp / "BIG.ATR");
    ASSERT_EQ(onDisk.size(), 16u + model.size());
    EXPECT_TRUE(std::equal(model.begin(), model.end(), onDisk.begin() + 16));
}

// fileLength() moves the position to the start of the file. After two reads of four bytes the next
// N would otherwise give "89"; it gives "0123".
TEST(FileService, LengthThenReadStartsAtTheBeginning) {
    Fixture f;
    testsupport::writeText(f.tmp / "dos.sys", "0123456789");
    std::uint8_t buffer[4] = {};
    FileRequest r = f.request("C:\\DOS.SYS", 4, buffer);
    ASSERT_EQ(fileService(r, 'I'), filestatus::kDone);
    ASSERT_EQ(fileService(r, 'N'), filestatus::kDone);
    ASSERT_EQ(fileService(r, 'N'), filestatus::kDone);
    EXPECT_EQ(fileLength(r), std::optional<std::uint64_t>(10));
    ASSERT_EQ(fileService(r, 'N'), filestatus::kDone);
    EXPECT_EQ(text(buffer, 4), "0123");
    fileService(r, 'C');
    EXPECT_FALSE(fileLength(r).has_value());
}

TEST(FileService, CreateEmptiesAnExistingFile) {
    Fixture f;
    testsupport::writeText(f.tmp / "old.atr", "old content");
    // No record is transferred, so a length of 0 and no buffer are enough for O and C.
    FileRequest r = f.request("C:\\OLD.ATR", 0, nullptr);
    ASSERT_EQ(fileService(r, 'O'), filestatus::kDone);
    ASSERT_EQ(fileService(r, 'C'), filestatus::kDone);
    EXPECT_TRUE(testsupport::readFile(f.tmp / "old.atr").empty());
}

TEST(TextLines, ReadLineRules) {
    Fixture f;
    std::string longLine(300, 'x');
    testsupport::writeText(f.tmp / "lines.txt", "abc\r\n\r\na\rb\n" + longLine + "\r\nlast");
    // Eight bytes more than the longest stored line, so that a '.' behind the cut shows where
    // storing stopped.
    std::uint8_t buffer[kMaxLineLength + 8];
    FileRequest r = f.request("C:\\LINES.TXT", 0, buffer);
    ASSERT_EQ(fileService(r, 'I'), filestatus::kDone);

    // G hands back the number of bytes consumed in recordLength, line end included, which can
    // differ from the number stored.
    struct Expect {
        std::uint16_t status;
        std::uint16_t consumed;
        std::string stored;  // the buffer's start after the read (filled with '.')
    };
    // "a\rb\n" consumes 4 bytes but stores "ab", as carriage returns are dropped. The line of 300
    // consumes 302 and is cut at kMaxLineLength, with the rest skipped, not left for the next G.
    // "last" has no line end: it is stored, but already with status 6, so a caller must use the
    // data before it stops.
    const Expect expects[] = {
        {0, 5, "abc."},  {0, 2, "...."},
        {0, 4, "ab.."},  {0, 302, std::string(kMaxLineLength, 'x') + "."},
        {6, 4, "last."}, {6, 0, "...."},
    };
    for (const Expect& e : expects) {
        std::memset(buffer, '.', sizeof buffer);
        EXPECT_EQ(fileService(r, 'G'), e.status) << e.stored;
        EXPECT_EQ(r.recordLength, e.consumed) << e.stored;
        EXPECT_EQ(text(buffer, e.stored.size()), e.stored);
    }
    EXPECT_EQ(fileService(r, 'C'), filestatus::kDone);
}

// P writes the buffer up to recordLength without its trailing blanks and adds "\r\n". Leading and
// inner blanks stay, and a line of blanks alone becomes an empty line.
TEST(TextLines, WriteLineDropsTrailingBlanks) {
    Fixture f;
    char line[] = "ABC       ";
    char blanks[] = "        ";
    char inner[] = " A B  ";
    FileRequest r = f.request("C:\\OUT.TXT", 10, reinterpret_cast<std::uint8_t*>(line));
    ASSERT_EQ(fileService(r, 'O'), filestatus::kDone);
    ASSERT_EQ(fileService(r, 'P'), filestatus::kDone);
    r.buffer = reinterpret_cast<std::uint8_t*>(blanks);
    r.recordLength = 8;
    ASSERT_EQ(fileService(r, 'P'), filestatus::kDone);
    r.buffer = reinterpret_cast<std::uint8_t*>(inner);
    r.recordLength = 6;
    ASSERT_EQ(fileService(r, 'P'), filestatus::kDone);
    r.buffer = reinterpret_cast<std::uint8_t*>(line);
    // The length limits the line before blanks are dropped: two characters of "ABC" give "AB".
    r.recordLength = 2;
    ASSERT_EQ(fileService(r, 'P'), filestatus::kDone);
    ASSERT_EQ(fileService(r, 'C'), filestatus::kDone);
    Bytes written = testsupport::readFile(f.tmp / "OUT.TXT");
    EXPECT_EQ(std::string(written.begin(), written.end()), "ABC\r\n\r\n A B\r\nAB\r\n");
}
