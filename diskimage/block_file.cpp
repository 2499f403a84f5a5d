#include "diskimage/block_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "byteorder.h"

namespace diskimage {

namespace {

// The journal: a header block, then one record per block to put back: its
// LBA in 8 bytes, then its 512 old bytes, except for a block that held
// only zeros (the top bit of the LBA says so), whose record is the LBA
// alone: a change into a fresh or sparse partition journals next to
// nothing. The header holds the record count, the records' length, a
// checksum of the records and one of itself, so that a journal cut short
// anywhere, its header included, never reads as whole.
constexpr char kMagic[8] = {'A', 'P', 'T', 'J', 'R', 'N', 'L', '2'};
constexpr std::uint64_t kHeaderSize = 512;
constexpr std::uint64_t kRecordSize = 8 + BlockFile::kBlockSize;
/// In a record's LBA: the old block held only zeros, and no bytes follow.
constexpr std::uint64_t kZeroBlock = 1ull << 63;
/// Records read or written at a time.
constexpr std::uint32_t kBatch = 256;

// Tests only: the step of a change to stop at, or to fail at with an errno.
int stopStep = 0;
int failStep = 0;
int failError = 0;
int stepsTaken = 0;

/// Counts a step of a change: -1 when a test stops the change here, the
/// errno it fails with when a test makes it fail here, 0 to go on.
int step() {
    if (stopStep == 0 && failStep == 0) return 0;
    ++stepsTaken;
    if (stopStep != 0 && stepsTaken >= stopStep) return -1;
    return stepsTaken == failStep ? failError : 0;
}

struct Checksum {
    std::uint64_t value = 0xcbf29ce484222325ull;
    void add(std::span<const std::uint8_t> bytes) {
        for (const std::uint8_t b : bytes) value = (value ^ b) * 0x100000001b3ull;
    }
};

void putLe64(std::uint8_t* p, std::uint64_t v) {
    bytes::putLe32(p, static_cast<std::uint32_t>(v));
    bytes::putLe32(p + 4, static_cast<std::uint32_t>(v >> 32));
}
std::uint64_t getLe64(const std::uint8_t* p) {
    return bytes::getLe32(p) | (static_cast<std::uint64_t>(bytes::getLe32(p + 4)) << 32);
}

/// The header's own checksum: of its count, records' checksum and length.
std::uint64_t headerChecksum(const std::uint8_t* h) {
    Checksum self;
    self.add({h, 24});
    self.add({h + 32, 8});
    return self.value;
}

std::array<std::uint8_t, kHeaderSize> header(std::uint32_t count, std::uint64_t records,
                                             std::uint64_t length) {
    std::array<std::uint8_t, kHeaderSize> h{};
    std::copy_n(kMagic, 8, h.begin());
    bytes::putLe32(h.data() + 8, count);
    putLe64(h.data() + 16, records);
    putLe64(h.data() + 32, length);
    putLe64(h.data() + 24, headerChecksum(h.data()));
    return h;
}

std::string reason(int error) {
    return std::strerror(error);
}

bool preadAll(int fd, std::uint8_t* data, std::size_t length, std::uint64_t offset) {
    while (length > 0) {
        const ssize_t got = ::pread(fd, data, length, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        data += got;
        length -= static_cast<std::size_t>(got);
        offset += static_cast<std::uint64_t>(got);
    }
    return true;
}

/// Walks the `count` records of `length` bytes after a journal's header:
/// fn(lba, the old bytes, or null for a block of zeros) for each, in order;
/// false when one cannot be read, fn refuses one, or they do not fill
/// `length` exactly.
template <class Fn>
bool walkRecords(int fd, std::uint32_t count, std::uint64_t length, Fn fn) {
    std::vector<std::uint8_t> chunk;
    std::uint64_t chunkAt = 0;  // where chunk[0] lies among the records
    std::uint64_t at = 0;
    const auto take = [&](std::size_t n) -> const std::uint8_t* {
        if (at + n > length) return nullptr;
        if (at < chunkAt || at + n > chunkAt + chunk.size()) {
            const std::uint64_t size =
                std::min<std::uint64_t>(length - at, std::uint64_t{kBatch} * kRecordSize);
            chunk.resize(static_cast<std::size_t>(size));
            if (!preadAll(fd, chunk.data(), chunk.size(), kHeaderSize + at)) return nullptr;
            chunkAt = at;
        }
        const std::uint8_t* p = chunk.data() + (at - chunkAt);
        at += n;
        return p;
    };
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t* tag = take(8);
        if (!tag) return false;
        const std::uint64_t word = getLe64(tag);
        const std::uint8_t* old = nullptr;
        if (!(word & kZeroBlock) && !(old = take(BlockFile::kBlockSize))) return false;
        if (!fn(word & ~kZeroBlock, old)) return false;
    }
    return at == length;
}

/// syncFd(), or the failure `fault` (an errno) a test puts in its place.
bool syncFd(int fd, int fault);

bool syncFd(int fd) {
    return syncFd(fd, 0);
}

bool syncFd(int fd, int fault) {
    if (fault != 0) {
        errno = fault;
        return false;
    }
    int r;
    do {
        r = ::fsync(fd);
    } while (r != 0 && errno == EINTR);
    return r == 0;
}

}  // namespace

void BlockFile::stopAtStepForTest(int s) {
    stopStep = s;
    stepsTaken = 0;
}

void BlockFile::failAtStepForTest(int s, int error) {
    failStep = s;
    failError = error;
    stepsTaken = 0;
}

std::string BlockFile::journalPath(const std::string& path) {
    return path + "-journal";
}

std::unique_ptr<BlockFile> BlockFile::open(const std::string& path, const Options& options,
                                           std::string& error, std::string& note) {
    note.clear();
    auto file = std::unique_ptr<BlockFile>(new BlockFile());
    const std::string::size_type slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    file->name_ = slash == std::string::npos ? path : path.substr(slash + 1);
    file->journal_ = journalPath(file->name_);
    file->directory_.reset(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!file->directory_ || file->name_.empty()) {
        error = "cannot open the image's folder";
        return nullptr;
    }
    const hostfile::Status opened =
        options.writable ? hostfile::openReadWrite(file->fd_, file->name_, file->directory_.get())
                         : hostfile::openRead(file->fd_, file->name_, file->directory_.get());
    if (!opened) {
        error = opened.reason();
        return nullptr;
    }
    file->writable_ = options.writable;
    struct stat st;
    if (::fstat(file->fd_.get(), &st) != 0) {
        error = reason(errno);
        return nullptr;
    }
    file->blocks_ = static_cast<std::uint64_t>(st.st_size) / kBlockSize;

    struct stat js;
    if (::fstatat(file->directory_.get(), file->journal_.c_str(), &js, AT_SYMLINK_NOFOLLOW) != 0)
        return file;
    // A journal is nobody's live change only while we hold the lock.
    bool locked = false;
    if (!options.callerLocked) {
        if (::flock(file->fd_.get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno == EWOULDBLOCK) {
                note = "another program is changing the image; read as it is now";
                return file;
            }
        } else {
            locked = true;
        }
    }
    const bool recovered = file->recover(error, note);
    if (locked) ::flock(file->fd_.get(), LOCK_UN);
    if (!recovered) return nullptr;
    return file;
}

bool BlockFile::recover(std::string& error, std::string& note) {
    const std::string shown = journalPath(name_);
    hostfile::Fd journal;
    const hostfile::Status opened =
        hostfile::openRead(journal, journal_, directory_.get(), hostfile::Links::kNoFollow);
    if (!opened) {
        error = shown + ": " + opened.reason();
        return false;
    }
    struct stat st;
    if (::fstat(journal.get(), &st) != 0) {
        error = shown + ": " + reason(errno);
        return false;
    }
    const std::uint64_t length = static_cast<std::uint64_t>(st.st_size);
    std::array<std::uint8_t, kHeaderSize> h{};
    bool whole = length >= kHeaderSize && preadAll(journal.get(), h.data(), kHeaderSize, 0) &&
                 std::equal(kMagic, kMagic + 8, h.begin());
    std::uint32_t count = 0;
    std::uint64_t recordsLength = 0;
    if (whole) {
        count = bytes::getLe32(h.data() + 8);
        recordsLength = getLe64(h.data() + 32);
        whole = headerChecksum(h.data()) == getLe64(h.data() + 24) &&
                recordsLength <= length - kHeaderSize &&
                recordsLength >= static_cast<std::uint64_t>(count) * 8 &&
                recordsLength <= static_cast<std::uint64_t>(count) * kRecordSize;
    }
    if (whole) {
        // The records must be whole too before a byte of the image moves.
        Checksum records;
        std::vector<std::uint8_t> chunk;
        for (std::uint64_t done = 0; whole && done < recordsLength; done += chunk.size()) {
            chunk.resize(static_cast<std::size_t>(std::min<std::uint64_t>(
                recordsLength - done, std::uint64_t{kBatch} * kRecordSize)));
            whole = preadAll(journal.get(), chunk.data(), chunk.size(), kHeaderSize + done);
            if (whole) records.add(chunk);
        }
        whole = whole && records.value == getLe64(h.data() + 16) &&
                walkRecords(journal.get(), count, recordsLength,
                            [](std::uint64_t, const std::uint8_t*) { return true; });
    }
    if (whole && count > 0) {
        hostfile::Fd target;
        int fd = fd_.get();
        if (!writable_) {
            const hostfile::Status reopened =
                hostfile::openReadWrite(target, name_, directory_.get());
            if (!reopened) {
                error = "an unfinished change must be rolled back from " + shown +
                        ", and the image cannot be written: " + reopened.reason();
                return false;
            }
            fd = target.get();
        }
        const std::array<std::uint8_t, kBlockSize> zeros{};
        bool past = false;
        hostfile::Status put;
        const bool walked = walkRecords(
            journal.get(), count, recordsLength, [&](std::uint64_t lba, const std::uint8_t* old) {
                if (lba >= blocks_) {
                    past = true;
                    return false;
                }
                put = hostfile::writeAllAt(fd, old ? old : zeros.data(), kBlockSize,
                                           lba * kBlockSize);
                return put.ok();
            });
        if (!walked) {
            if (past)
                error = shown + ": names a block past the end of the image; left as it is";
            else if (!put.ok())
                error = "an unfinished change cannot be rolled back from " + shown + ": " +
                        put.reason();
            else
                error = shown + ": cannot be read back";
            return false;
        }
        if (!syncFd(fd)) {
            error =
                "an unfinished change cannot be rolled back from " + shown + ": " + reason(errno);
            return false;
        }
        note = "an unfinished change was rolled back from " + shown;
    }
    if (::unlinkat(directory_.get(), journal_.c_str(), 0) != 0 && errno != ENOENT) {
        error = shown + ": cannot be removed: " + reason(errno);
        return false;
    }
    syncFd(directory_.get());
    return true;
}

bool BlockFile::read(std::uint64_t lba, std::uint32_t count, std::span<std::uint8_t> out) const {
    if (lba > blocks_ || count > blocks_ - lba ||
        out.size() < static_cast<std::size_t>(count) * kBlockSize)
        return false;
    return preadAll(fd_.get(), out.data(), static_cast<std::size_t>(count) * kBlockSize,
                    lba * kBlockSize);
}

bool BlockFile::write(const std::vector<Change>& input, std::string& error) {
    if (!writable_) {
        error = "the image is open for reading only";
        return false;
    }
    if (input.empty()) return true;
    std::vector<Change> changes = input;
    std::sort(changes.begin(), changes.end(),
              [](const Change& a, const Change& b) { return a.lba < b.lba; });
    for (std::size_t i = 0; i < changes.size(); ++i) {
        if (changes[i].lba >= blocks_ || changes[i].bytes.size() != kBlockSize ||
            (i > 0 && changes[i].lba == changes[i - 1].lba)) {
            error = "a block to write lies outside the image or twice in one change";
            return false;
        }
    }
    const std::string shown = journalPath(name_);
    const auto stopped = [&] {
        error = "stopped";
        return false;
    };

    // 1. The journal: the old blocks, then the header that makes it whole.
    hostfile::Fd journal;
    hostfile::Status status = hostfile::createExclusive(journal, journal_, 0600, directory_.get());
    if (!status) {
        error = shown + ": cannot be made: " + status.reason();
        return false;
    }
    const auto dropJournal = [&] {
        journal.reset();
        ::unlinkat(directory_.get(), journal_.c_str(), 0);
    };
    const std::uint32_t count = static_cast<std::uint32_t>(changes.size());
    // Neighbouring blocks are read and written a run at a time.
    struct Run {
        std::uint32_t first, length;
    };
    std::vector<Run> runs;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (!runs.empty() && runs.back().length < kBatch &&
            changes[i].lba == changes[i - 1].lba + 1)
            ++runs.back().length;
        else
            runs.push_back({i, 1});
    }
    Checksum records;
    std::vector<std::uint8_t> batch, old;
    std::uint64_t recordsEnd = kHeaderSize;
    for (const Run& run : runs) {
        old.resize(static_cast<std::size_t>(run.length) * kBlockSize);
        if (!read(changes[run.first].lba, run.length, old)) {
            error = "the image cannot be read: " + reason(errno ? errno : EIO);
            dropJournal();
            return false;
        }
        batch.clear();
        for (std::uint32_t r = 0; r < run.length; ++r) {
            const std::uint8_t* block = old.data() + r * kBlockSize;
            const bool zero =
                std::all_of(block, block + kBlockSize, [](std::uint8_t b) { return b == 0; });
            std::uint8_t tag[8];
            putLe64(tag, changes[run.first + r].lba | (zero ? kZeroBlock : 0));
            batch.insert(batch.end(), tag, tag + 8);
            if (!zero) batch.insert(batch.end(), block, block + kBlockSize);
        }
        records.add(batch);
        status = hostfile::writeAllAt(journal.get(), batch.data(), batch.size(), recordsEnd);
        recordsEnd += batch.size();
        if (!status) {
            error = shown + ": cannot be written: " + status.reason();
            dropJournal();
            return false;
        }
    }
    const auto h = header(count, records.value, recordsEnd - kHeaderSize);
    int fault = step();
    if (fault < 0) return stopped();
    status = fault ? hostfile::Status::failure(fault, "write")
                   : hostfile::writeAllAt(journal.get(), h.data(), h.size(), 0);
    if (!status) {
        error = shown + ": cannot be written: " + status.reason();
        dropJournal();
        return false;
    }
    if ((fault = step()) < 0) return stopped();
    if (!syncFd(journal.get(), fault)) {
        error = shown + ": cannot be synced: " + reason(errno);
        dropJournal();
        return false;
    }
    if ((fault = step()) < 0) return stopped();
    if (!syncFd(directory_.get(), fault)) {
        error = "the image's folder cannot be synced: " + reason(errno);
        dropJournal();
        return false;
    }
    journal.reset();

    // 2. The new blocks in place.
    int failure = 0;
    std::vector<std::uint8_t>& bytes = old;
    for (const Run& run : runs) {
        if ((fault = step()) < 0) return stopped();
        bytes.resize(static_cast<std::size_t>(run.length) * kBlockSize);
        for (std::uint32_t r = 0; r < run.length; ++r)
            std::copy_n(changes[run.first + r].bytes.data(), kBlockSize,
                        bytes.data() + r * kBlockSize);
        const hostfile::Status put =
            fault ? hostfile::Status::failure(fault, "write")
                  : hostfile::writeAllAt(fd_.get(), bytes.data(), bytes.size(),
                                         changes[run.first].lba * kBlockSize);
        if (!put) {
            failure = put.error;
            break;
        }
    }
    if (!failure) {
        if ((fault = step()) < 0) return stopped();
        if (!syncFd(fd_.get(), fault)) failure = errno;
    }
    if (failure) {
        std::string ignored, rolledBack;
        error = "the image cannot be written: " + reason(failure) +
                (recover(ignored, rolledBack) ? "; not changed"
                                              : "; the next open puts the old blocks back");
        return false;
    }

    // 3. Done once the journal is gone.
    if ((fault = step()) < 0) return stopped();
    if (fault != 0 || ::unlinkat(directory_.get(), journal_.c_str(), 0) != 0) {
        if (fault != 0) errno = fault;
        error =
            shown + ": cannot be removed: " + reason(errno) + "; the next open undoes the change";
        return false;
    }
    // The change is made: a folder that cannot be synced now only delays
    // the journal's removal on disk, which then undoes it at the next open.
    if ((fault = step()) < 0) return stopped();
    syncFd(directory_.get(), fault);
    return true;
}

}  // namespace diskimage
