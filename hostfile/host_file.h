// Host-file services shared by every program: opening only regular files
// without ever blocking, reading a file whole with a size limit, creating a
// file exclusively, and replacing a file safely (a temporary file beside the
// target, checked writes and close, then a rename).
//
// Errors are values: a Status carries the host's errno (or kNotRegular) and
// the step that failed, never a program's message. Every call also works
// relative to an open directory descriptor (`at`), so a caller that walks a
// tree with descriptors never goes back through path strings.
#pragma once

#include <fcntl.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace hostfile {

/// errno-like code for "exists, but is not a regular file" (a directory,
/// FIFO, socket or device refused by openRead).
inline constexpr int kNotRegular = -1;
/// errno-like code for "longer than the caller's limit" (readWhole).
inline constexpr int kTooLarge = -2;
/// errno-like code for "reached only through a link that names no path"
/// (ReplacingWriter: /proc/self/fd/N of a memfd or a deleted file, where a
/// file beside the link's text would land somewhere else entirely).
inline constexpr int kNoPath = -3;
/// errno-like code for "a file this user may not change" (checkReplaceable):
/// its mode has no write bit at all (refused for root too, as editors refuse
/// a read-only file unless told otherwise), or the user may not write it.
inline constexpr int kReadOnly = -4;
/// errno-like code for "another user's file" (checkReplaceable): a file
/// renamed over it would belong to this user, and in a sticky directory the
/// rename is refused besides; only its owner or root may replace it.
inline constexpr int kNotOwner = -5;

/// Outcome of a host-file call: ok, or the errno of the step that failed.
struct Status {
    int error = 0;          ///< 0, an errno value, kNotRegular or kTooLarge
    const char* step = "";  ///< "open", "read", "write", "close", "rename", ...

    bool ok() const { return error == 0; }
    explicit operator bool() const { return ok(); }
    /// The host's reason ("Permission denied", "No space left on device"),
    /// "not a regular file" for kNotRegular, "file too large" for kTooLarge,
    /// "read-only file" for kReadOnly.
    std::string reason() const;

    static Status success() { return {}; }
    static Status failure(int error, const char* step) { return {error, step}; }
    /// errno as it stands, for the step named.
    static Status fromErrno(const char* step);
};

/// Whether a symbolic link as the last component is followed.
enum class Links { kFollow, kNoFollow };

/// An open descriptor, closed when the object goes.
class Fd {
  public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(Fd&& other) noexcept : fd_(other.release()) {}
    Fd& operator=(Fd&& other) noexcept;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    explicit operator bool() const { return valid(); }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    /// Closes the descriptor (if any); the close's own result is dropped.
    void reset(int fd = -1);
    /// Closes and reports a failed close (a write-out the system could not
    /// finish, e.g. on NFS or a full disk).
    Status close();

  private:
    int fd_ = -1;
};

/// Opens `path` (relative to `at`) for reading. Only regular files are
/// opened: directories, FIFOs, sockets and devices give kNotRegular, and the
/// open itself never waits (O_NONBLOCK during the open, cleared after).
Status openRead(Fd& out, const std::string& path, int at = AT_FDCWD, Links links = Links::kFollow);

/// openRead that also takes a block device (a disk read straight from the
/// device; its open never waits either). Character devices, FIFOs, sockets
/// and directories are refused as by openRead.
Status openReadOrBlockDevice(Fd& out, const std::string& path, int at = AT_FDCWD,
                             Links links = Links::kFollow);

/// Opens an existing regular file for reading and writing, with the same
/// kind checks and the same never-blocking open as openRead.
Status openReadWrite(Fd& out, const std::string& path, int at = AT_FDCWD,
                     Links links = Links::kFollow);

/// Opens `path` for reading and writing, created with `mode` (the umask
/// applies) when missing and emptied when it exists. Only regular files, as
/// with openRead; a link as the last component is followed.
Status createOrTruncate(Fd& out, const std::string& path, mode_t mode = 0666, int at = AT_FDCWD);

/// Reads the rest of an open descriptor into `out`; kTooLarge when it holds
/// more than `limit` bytes (`out` then holds nothing).
Status readAll(int fd, std::vector<std::uint8_t>& out, std::size_t limit);

/// openRead followed by readAll.
Status readWhole(const std::string& path, std::vector<std::uint8_t>& out, std::size_t limit,
                 int at = AT_FDCWD, Links links = Links::kFollow);

/// Creates `path` (relative to `at`); fails with EEXIST when any entry of
/// that name exists, a symbolic link included (O_EXCL never follows one).
/// The file is opened for reading and writing.
Status createExclusive(Fd& out, const std::string& path, mode_t mode = 0666, int at = AT_FDCWD);

/// Writes all `length` bytes (retrying short writes and EINTR).
Status writeAll(int fd, const void* data, std::size_t length);
/// Writes all `length` bytes at `offset`.
Status writeAllAt(int fd, const void* data, std::size_t length, std::uint64_t offset);

/// Replaces a file safely, in the manner of git's lock files: begin()
/// creates a temporary file in the target's directory, the caller writes
/// the new contents, and commit() closes it (checked) and renames it over
/// the target. A failure at any step, or destruction without commit,
/// removes the temporary file and leaves the target as it was. The
/// directory is held open from begin() on, so the rename and the removal
/// happen in it even when it is renamed meanwhile. The temporary file is
/// named for removal by an ending signal (ending_signals.h) while it exists.
class ReplacingWriter {
  public:
    struct Options {
        /// An existing target's permission bits go to the new file.
        bool keepMode = true;
        /// Mode of a file that did not exist before (the umask applies).
        mode_t newMode = 0666;
        /// A target that is a symbolic link is replaced through it: the
        /// temporary file goes beside the file the link leads to, and the
        /// rename replaces that file, so the link stays. With false, the
        /// link itself is replaced.
        bool throughLinks = true;
        /// The call that closes the temporary file in commit() (close(2)
        /// when null); tests put in one that fails.
        int (*closeCall)(int) = nullptr;
    };

    ReplacingWriter() = default;
    ~ReplacingWriter() { discard(); }
    ReplacingWriter(const ReplacingWriter&) = delete;
    ReplacingWriter& operator=(const ReplacingWriter&) = delete;

    /// Starts a replacement of `target` (relative to `at`). A target that
    /// exists and is not a regular file is refused with kNotRegular; one
    /// whose links lead to a file that no path names (kNoPath) is refused
    /// too, and nothing is created anywhere.
    Status begin(const std::string& target, int at = AT_FDCWD);
    Status begin(const std::string& target, const Options& options, int at = AT_FDCWD);

    /// Appends bytes; the first failure is kept and reported again by
    /// every later write and by commit().
    Status write(const void* data, std::size_t length);
    /// Writes at an offset of the temporary file (for callers that lay out
    /// a file out of order); failures are kept as with write().
    Status writeAt(const void* data, std::size_t length, std::uint64_t offset);

    /// The temporary file's descriptor, for callers that write it
    /// themselves; -1 when no replacement is active.
    int descriptor() const { return fd_.get(); }
    bool active() const { return active_; }
    /// The temporary file's path (relative to `at` as given to begin, in
    /// the directory of the file a link leads to); it stays readable after
    /// the replacement ended, for messages.
    const std::string& temporaryPath() const { return temporary_; }

    /// Closes the temporary file (checked) and renames it over the target.
    /// On failure the temporary file is removed and the target untouched.
    Status commit();
    /// Drops the replacement: closes and removes the temporary file.
    void discard();

  private:
    Fd fd_;
    Fd directory_;            ///< the target's directory
    std::string targetName_;  ///< the target's name in it
    std::string temporaryName_;
    std::string temporary_;  ///< the temporary file's path, for messages
    Status failure_;
    int (*closeCall_)(int) = nullptr;
    int removalTicket_ = -1;  ///< the temporary file's entry in ending_signals.h
    bool active_ = false;
};

/// Whether a ReplacingWriter may replace the existing file `path`
/// (relative to `at`; links are followed, as the writer follows them):
/// kReadOnly when the file's mode has no write bit or the user may not
/// write it, kNotOwner when it is another user's file (the replacement
/// would change its owner; in a sticky directory the rename is refused), the errno of a directory the user may not
/// write or search with step "directory", and kNotRegular or the errno of
/// the lookup (step "stat") for a path that names no regular file. A check
/// made before a long change, so that it is refused before any work; the
/// replacement itself still reports what the system refuses later.
Status checkReplaceable(const std::string& path, int at = AT_FDCWD);

/// The number of names the file `path` has besides this one (links are
/// followed): the hard links that a replacement by rename leaves on the old
/// contents.
Status otherHardLinks(const std::string& path, std::uint64_t& others, int at = AT_FDCWD);

/// The exit status of a program that ends with `status`: 1 instead, with
/// "PROGRAM: standard output: cannot be written" on standard error, when
/// something it wrote to standard output (through std::cout or stdout)
/// did not arrive there (a full disk, a closed pipe), or when
/// `outputLost` says so. Flushes both first.
int exitStatus(const char* program, int status, bool outputLost = false);

/// Fault injection for tests: the next `count` calls of the named step
/// ("write", "close" or "rename") inside this library fail with `error`.
/// Only tests call it; it is a no-op when count is 0.
void injectFailureForTest(const char* step, int error, int count = 1);

}  // namespace hostfile
