// A large raw disk image read and written by 512-byte blocks, never whole.
//
// A change writes only the blocks it changes, in place, and is made atomic
// by a rollback journal beside the image (IMAGE-journal): the old contents
// of the blocks to change go into the journal with their block numbers and
// a header that holds their count and a checksum; the journal is synced,
// and its folder, before the first block of the image is written; then the
// new blocks are written and synced; removing the journal is the moment
// the change is done. Whoever opens the image next and finds a whole
// journal copies the old blocks back first; a journal that is not whole
// was cut short before the image was touched and is only removed.
//
//     std::string error, note;
//     auto file = diskimage::BlockFile::open("disk.img", {.writable = true}, error, note);
//     if (!note.empty()) ...  // "an unfinished change was rolled back"
//     file->read(lba, 1, buffer);
//     file->write({{lba, newBytes}}, error);  // all the blocks or none
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "hostfile/host_file.h"

namespace diskimage {

class BlockFile {
  public:
    static constexpr std::uint32_t kBlockSize = 512;

    struct Options {
        /// Opened for writing: write() works.
        bool writable = false;
        /// The caller holds the exclusive lock (flock) on the image, so a
        /// journal found is nobody's live change. Otherwise open() takes the
        /// lock for a moment when it finds a journal, and leaves the journal
        /// to its live writer when another process holds it.
        bool callerLocked = false;
    };

    /// One block to write: its LBA and 512 new bytes.
    struct Change {
        std::uint64_t lba = 0;
        std::span<const std::uint8_t> bytes;
    };

    /// Opens `path` (a regular file), first rolling back a journal left by
    /// a change that did not finish; `note` then says so. The image's folder
    /// is held open, so the journal stays beside the image whatever the
    /// working directory becomes. Null with `error` set when the file
    /// cannot be opened or a journal cannot be rolled back.
    static std::unique_ptr<BlockFile> open(const std::string& path, const Options& options,
                                           std::string& error, std::string& note);

    /// Blocks in the file (a last part block counts as none).
    std::uint64_t blockCount() const { return blocks_; }
    bool writable() const { return writable_; }
    /// The open image, for callers that lock it or check its identity.
    int descriptor() const { return fd_.get(); }

    /// Reads `count` blocks from `lba` into `out` (count * 512 bytes);
    /// false when they are not all inside the file or the read fails.
    bool read(std::uint64_t lba, std::uint32_t count, std::span<std::uint8_t> out) const;

    /// Writes the blocks, all or none, through the journal. False with
    /// `error` set when it fails; the image then holds the old blocks (put
    /// back at once, or by the next open when even that fails).
    bool write(const std::vector<Change>& changes, std::string& error);

    /// The journal's name beside `path`.
    static std::string journalPath(const std::string& path);

    /// For tests: the steps of a change, counted from 1 (journal header
    /// write, journal sync, folder sync, the write of each run of
    /// neighbouring blocks, image sync, journal removal, folder sync); the
    /// change fails at step `step` as if the process stopped there, leaving
    /// the files as they are at that moment. 0 turns it off.
    static void stopAtStepForTest(int step);
    /// For tests: step `step` (counted as above) fails with the errno
    /// `error` as if its system call had; 0 turns it off.
    static void failAtStepForTest(int step, int error);

  private:
    BlockFile() = default;
    /// Copies a whole journal's blocks back and removes it.
    bool recover(std::string& error, std::string& note);

    hostfile::Fd fd_;
    hostfile::Fd directory_;
    std::string name_;     ///< the image's name in directory_
    std::string journal_;  ///< the journal's name in directory_
    std::uint64_t blocks_ = 0;
    bool writable_ = false;
};

}  // namespace diskimage
