// The block file's rollback journal: a change stopped at any of its steps
// leaves the image, once opened again, wholly as before or wholly as
// after; a journal that is not whole is never copied in; a journal of a
// live change is left to its writer.
#include "diskimage/block_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>

#include "hostfile/host_file.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using diskimage::BlockFile;
using testsupport::Bytes;
using testsupport::TempDir;

constexpr std::uint32_t kBlocks = 64;
/// The blocks a change writes: out of order, the last one included, in
/// three runs of neighbours (2; 9 to 11; 63).
const std::vector<std::uint64_t> kChanged = {9, 2, 63, 10, 11};
constexpr int kRuns = 3;

struct Image {
    TempDir dir;
    fs::path path = dir / "disk.img";
    Bytes before = testsupport::patternBytes(kBlocks * 512, 1);
    Bytes after = before;
    Bytes newBlocks = testsupport::patternBytes(kChanged.size() * 512, 2);

    /// `zeroBlocks`: blocks that hold only zeros before the change.
    explicit Image(const std::vector<std::uint64_t>& zeroBlocks = {}) {
        for (std::uint64_t b : zeroBlocks) std::fill_n(before.begin() + b * 512, 512, 0);
        after = before;
        for (std::size_t k = 0; k < kChanged.size(); ++k)
            std::copy_n(newBlocks.begin() + k * 512, 512, after.begin() + kChanged[k] * 512);
        testsupport::writeFile(path, before);
    }
    fs::path journal() const { return BlockFile::journalPath(path.string()); }

    std::unique_ptr<BlockFile> open(std::string& note,
                                    BlockFile::Options options = {.writable = true}) const {
        std::string error;
        auto file = BlockFile::open(path.string(), options, error, note);
        EXPECT_TRUE(file) << error;
        return file;
    }
    bool change(BlockFile& file, std::string& error) const {
        std::vector<BlockFile::Change> changes;
        for (std::size_t k = 0; k < kChanged.size(); ++k)
            changes.push_back({kChanged[k], {newBlocks.data() + k * 512, 512}});
        return file.write(changes, error);
    }
    Bytes bytes() const { return testsupport::readFile(path); }
};

/// Stops the next change at a step for one scope.
struct StopAt {
    explicit StopAt(int step) { BlockFile::stopAtStepForTest(step); }
    ~StopAt() { BlockFile::stopAtStepForTest(0); }
};

TEST(BlockFile, ReadsBlocksAndBoundsThem) {
    Image image;
    std::string note;
    auto file = image.open(note, {});
    ASSERT_TRUE(file);
    EXPECT_EQ(file->blockCount(), kBlocks);
    Bytes two(1024);
    ASSERT_TRUE(file->read(62, 2, two));
    EXPECT_TRUE(std::equal(two.begin(), two.end(), image.before.begin() + 62 * 512));
    EXPECT_FALSE(file->read(63, 2, two));
    EXPECT_FALSE(file->read(64, 1, two));
    EXPECT_FALSE(file->read(~0ull, 1, two));
    EXPECT_FALSE(file->read(0, 3, two));  // the buffer holds two
}

TEST(BlockFile, AChangeWritesItsBlocksAndLeavesNoJournal) {
    Image image;
    std::string note, error;
    auto file = image.open(note);
    ASSERT_TRUE(file);
    ASSERT_TRUE(image.change(*file, error)) << error;
    EXPECT_EQ(image.bytes(), image.after);
    EXPECT_FALSE(fs::exists(image.journal()));
}

TEST(BlockFile, RefusesBadChangesWithoutTouchingTheImage) {
    Image image;
    std::string note, error;
    auto file = image.open(note);
    ASSERT_TRUE(file);
    const Bytes block(512, 0xEE);
    const std::vector<std::vector<BlockFile::Change>> bad = {
        {{64, block}},                       // past the end
        {{3, block}, {3, block}},            // twice
        {{3, std::span(block).first(100)}},  // not a block
    };
    for (const auto& changes : bad) {
        EXPECT_FALSE(file->write(changes, error));
        EXPECT_EQ(image.bytes(), image.before);
        EXPECT_FALSE(fs::exists(image.journal()));
    }
    auto readOnly = image.open(note, {});
    EXPECT_FALSE(readOnly->write({{3, block}}, error));
    EXPECT_EQ(image.bytes(), image.before);
}

// The change has these steps: header, journal sync, folder sync, a write
// for each run of blocks, image sync, journal removal, folder sync.
// Stopped at each, the next open gives the image before until the journal
// is gone, after from then on; a rollback is said.
// Blocks that held only zeros (a fresh or sparse partition's) are
// journaled by their number alone and put back as zeros.
TEST(BlockFile, AChangeStoppedAtAnyStepIsBeforeOrAfterOnTheNextOpen) {
    const int steps = 3 + kRuns + 3;
    for (const std::vector<std::uint64_t>& zeros :
         {std::vector<std::uint64_t>{}, std::vector<std::uint64_t>{2, 10, 11}}) {
        for (int stop = 1; stop <= steps; ++stop) {
            SCOPED_TRACE("stopped at step " + std::to_string(stop) + " with " +
                         std::to_string(zeros.size()) + " blocks of zeros");
            Image image(zeros);
            {
                std::string note, error;
                auto file = image.open(note);
                ASSERT_TRUE(file);
                StopAt at(stop);
                EXPECT_FALSE(image.change(*file, error));
                EXPECT_EQ(error, "stopped");
                // The header, a number for each block, and the old bytes of
                // the blocks that were not zeros.
                if (stop > 1 && stop <= steps - 1) {
                    EXPECT_EQ(fs::file_size(image.journal()),
                              512 + 8 * kChanged.size() + 512 * (kChanged.size() - zeros.size()));
                }
            }
            const bool journalGone = stop > steps - 1;
            std::string note;
            auto again = image.open(note);
            ASSERT_TRUE(again);
            EXPECT_EQ(image.bytes(), journalGone ? image.after : image.before);
            EXPECT_FALSE(fs::exists(image.journal()));
            // From the header on the journal is whole (the system has it, synced
            // or not) and is copied back.
            const bool rolledBack = stop > 1 && !journalGone;
            EXPECT_EQ(note.find("rolled back") != std::string::npos, rolledBack) << note;
        }
    }
}

/// Fails the next change at a step for one scope.
struct FailAt {
    FailAt(int step, int error) { BlockFile::failAtStepForTest(step, error); }
    ~FailAt() { BlockFile::failAtStepForTest(0, 0); }
};

// A step that fails (a full disk, an I/O error) ends the change with the
// system's reason and the image as before, at once or, where even the
// journal's removal failed, at the next open; no journal stays behind
// then. Only the last folder sync, after the change is made, cannot fail
// it.
TEST(BlockFile, AFailingStepLeavesTheImageAsBefore) {
    const int steps = 3 + kRuns + 3;
    for (int failing = 1; failing <= steps; ++failing) {
        SCOPED_TRACE("step " + std::to_string(failing) + " fails");
        Image image;
        std::string note, error;
        {
            auto file = image.open(note);
            ASSERT_TRUE(file);
            FailAt at(failing, EIO);
            const bool made = image.change(*file, error);
            EXPECT_EQ(made, failing == steps);
            if (!made) {
                EXPECT_NE(error.find("Input/output error"), std::string::npos) << error;
            }
        }
        const bool removalFailed = failing == steps - 1;
        EXPECT_EQ(fs::exists(image.journal()), removalFailed);
        if (!removalFailed) {
            EXPECT_EQ(image.bytes(), failing == steps ? image.after : image.before);
        }
        auto again = image.open(note);
        ASSERT_TRUE(again);
        EXPECT_EQ(image.bytes(), failing == steps ? image.after : image.before);
        EXPECT_FALSE(fs::exists(image.journal()));
    }
}

// A journal copied in must be whole: one whose records or header were cut
// or changed is removed and the image stays as it is.
TEST(BlockFile, AJournalThatIsNotWholeIsNeverCopiedIn) {
    Image image;
    Bytes journal;
    {
        std::string note, error;
        auto file = image.open(note);
        StopAt at(4);  // journal whole and synced, no block written yet
        ASSERT_FALSE(image.change(*file, error));
        journal = testsupport::readFile(image.journal());
        fs::remove(image.journal());
    }
    {
        std::string note, error;
        auto file = image.open(note);
        ASSERT_TRUE(image.change(*file, error)) << error;
    }
    struct Case {
        const char* what;
        std::function<void(Bytes&)> spoil;
        bool copiedIn;
    };
    const std::vector<Case> cases = {
        {"whole", [](Bytes&) {}, true},
        {"last record cut short", [](Bytes& j) { j.resize(j.size() - 10); }, false},
        {"header only", [](Bytes& j) { j.resize(512); }, false},
        {"shorter than a header", [](Bytes& j) { j.resize(100); }, false},
        {"empty", [](Bytes& j) { j.clear(); }, false},
        {"a record's byte changed", [](Bytes& j) { j[512 + 8 + 100] ^= 1; }, false},
        {"a record's block number changed", [](Bytes& j) { j[512] ^= 4; }, false},
        {"the count raised", [](Bytes& j) { j[8] = 6; }, false},
        {"the count lowered", [](Bytes& j) { j[8] = 4; }, false},
        {"the magic changed", [](Bytes& j) { j[0] = 'X'; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::writeFile(image.path, image.after);
        Bytes spoilt = journal;
        c.spoil(spoilt);
        testsupport::writeFile(image.journal(), spoilt);
        std::string note;
        auto file = image.open(note);
        ASSERT_TRUE(file);
        EXPECT_EQ(image.bytes(), c.copiedIn ? image.before : image.after);
        EXPECT_FALSE(fs::exists(image.journal()));
        EXPECT_EQ(!note.empty(), c.copiedIn) << note;
    }
}

// An image opened only to be read is still rolled back first, through a
// second descriptor that may write.
TEST(BlockFile, AReadingOpenRollsBackToo) {
    Image image;
    {
        std::string note, error;
        auto file = image.open(note);
        StopAt at(6);  // two runs of blocks written
        ASSERT_FALSE(image.change(*file, error));
    }
    ASSERT_NE(image.bytes(), image.before);
    std::string note;
    auto file = image.open(note, {});
    ASSERT_TRUE(file);
    EXPECT_EQ(image.bytes(), image.before);
    EXPECT_NE(note.find("disk.img-journal"), std::string::npos) << note;
}

// Another process that holds the image's lock is changing it now: its
// journal is live and stays; a caller that holds the lock itself rolls it
// back.
TEST(BlockFile, ALiveJournalIsLeftToItsWriter) {
    Image image;
    {
        std::string note, error;
        auto file = image.open(note);
        StopAt at(5);
        ASSERT_FALSE(image.change(*file, error));
    }
    const Bytes mixed = image.bytes();
    hostfile::Fd holder(::open(image.path.c_str(), O_RDONLY));
    ASSERT_EQ(::flock(holder.get(), LOCK_EX), 0);
    {
        std::string note;
        auto file = image.open(note, {});
        ASSERT_TRUE(file);
        EXPECT_NE(note.find("another program"), std::string::npos) << note;
        EXPECT_EQ(image.bytes(), mixed);
        EXPECT_TRUE(fs::exists(image.journal()));
    }
    {
        std::string note;
        auto file = image.open(note, {.writable = true, .callerLocked = true});
        ASSERT_TRUE(file);
        EXPECT_EQ(image.bytes(), image.before);
        EXPECT_FALSE(fs::exists(image.journal()));
    }
}

TEST(BlockFile, AJournalThatCannotBeMadeRefusesTheChange) {
    Image image;
    std::string note, error;
    auto file = image.open(note);
    ASSERT_TRUE(file);
    hostfile::injectFailureForTest("write", ENOSPC);
    EXPECT_FALSE(image.change(*file, error));
    EXPECT_NE(error.find("No space left"), std::string::npos) << error;
    EXPECT_EQ(image.bytes(), image.before);
    EXPECT_FALSE(fs::exists(image.journal()));
    // A journal in the way (a name taken by something else) as well.
    fs::create_directory(image.journal());
    EXPECT_FALSE(image.change(*file, error));
    EXPECT_EQ(image.bytes(), image.before);
}

TEST(BlockFile, MissingFilesAndFoldersAreErrors) {
    TempDir dir;
    std::string error, note;
    EXPECT_FALSE(BlockFile::open((dir / "none.img").string(), {}, error, note));
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;
    EXPECT_FALSE(BlockFile::open((dir / "no/such.img").string(), {}, error, note));
    fs::create_directory(dir / "d.img");
    EXPECT_FALSE(BlockFile::open((dir / "d.img").string(), {}, error, note));
}

}  // namespace
