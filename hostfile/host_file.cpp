#include "hostfile/host_file.h"

#include "hostfile/ending_signals.h"

#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>

namespace hostfile {

namespace {

// Injected failures: one slot per step that tests can make fail. The total
// keeps the unused case to one relaxed load.
struct Injection {
    const char* step;
    std::atomic<int> count{0};
    std::atomic<int> error{0};
};
Injection gInjections[] = {{"write"}, {"close"}, {"rename"}};
std::atomic<int> gInjectionsPending{0};

// The error to fail `step` with, or 0 when no failure is injected for it.
int injected(const char* step) {
    if (gInjectionsPending.load(std::memory_order_relaxed) == 0) return 0;
    for (Injection& slot : gInjections) {
        if (std::strcmp(slot.step, step) != 0) continue;
        int left = slot.count.load();
        while (left > 0 && !slot.count.compare_exchange_weak(left, left - 1)) {
        }
        if (left <= 0) return 0;
        gInjectionsPending.fetch_sub(1);
        return slot.error.load();
    }
    return 0;
}

// A close that reports its result; EINTR counts as closed (Linux never
// leaves the descriptor open after it).
int checkedClose(int fd, int (*call)(int) = nullptr) {
    if (int error = injected("close")) {
        ::close(fd);
        return error;
    }
    if ((call ? call : ::close)(fd) != 0 && errno != EINTR) return errno ? errno : EIO;
    return 0;
}

// What an open accepts besides regular files.
enum class Kinds { kRegular, kRegularOrBlockDevice };

bool accepted(mode_t mode, Kinds kinds) {
    return S_ISREG(mode) || (kinds == Kinds::kRegularOrBlockDevice && S_ISBLK(mode));
}

// Opens with O_NONBLOCK, so that neither a FIFO without a writer nor a
// device waits; an entry of a refused kind is turned down before the open
// where it can be seen (opening a device may act on it: a tape rewinds), and
// after it by the descriptor, so that a FIFO put in place meanwhile is
// refused too.
Status openChecked(Fd& out, const std::string& path, int at, int flags, mode_t mode, Kinds kinds) {
    out.reset();
    struct stat before;
    int statFlags = (flags & O_NOFOLLOW) ? AT_SYMLINK_NOFOLLOW : 0;
    if (::fstatat(at, path.c_str(), &before, statFlags) == 0 && !S_ISLNK(before.st_mode) &&
        !accepted(before.st_mode, kinds)) {
        return Status::failure(kNotRegular, "open");
    }
    int fd;
    do {
        fd = ::openat(at, path.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return Status::fromErrno("open");
    Fd opened(fd);
    struct stat st;
    if (::fstat(fd, &st) != 0) return Status::fromErrno("stat");
    if (!accepted(st.st_mode, kinds)) return Status::failure(kNotRegular, "open");
    // The descriptor blocks as usual from here on.
    int current = ::fcntl(fd, F_GETFL);
    if (current < 0 || ::fcntl(fd, F_SETFL, current & ~O_NONBLOCK) != 0) {
        return Status::fromErrno("open");
    }
    out = std::move(opened);
    return Status::success();
}

int linkFlag(Links links) {
    return links == Links::kNoFollow ? O_NOFOLLOW : 0;
}

// The directory part of `path` including its final '/', or "" for a bare
// name.
std::string directoryOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Follows `path` while it is a symbolic link; the result names the file the
// last link leads to (which need not exist). ELOOP after as many links as
// the kernel allows.
Status resolveLinks(const std::string& path, int at, std::string& resolved) {
    resolved = path;
    for (int hops = 0; hops < 40; ++hops) {
        std::string buffer(PATH_MAX, '\0');
        ssize_t n = ::readlinkat(at, resolved.c_str(), buffer.data(), buffer.size());
        if (n < 0) {
            // Not a link, or nothing there yet: this is the file to replace.
            if (errno == EINVAL || errno == ENOENT) return Status::success();
            return Status::fromErrno("open");
        }
        if (static_cast<std::size_t>(n) >= buffer.size()) {
            return Status::failure(ENAMETOOLONG, "open");
        }
        buffer.resize(static_cast<std::size_t>(n));
        resolved = buffer.front() == '/' ? buffer : directoryOf(resolved) + buffer;
    }
    return Status::failure(ELOOP, "open");
}

// Six characters from a portable file-name alphabet.
std::string randomSuffix() {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static std::atomic<std::uint64_t> counter{0};
    std::uint64_t bits = 0;
    if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) != sizeof bits) {
        struct timespec now;
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        bits = static_cast<std::uint64_t>(now.tv_nsec) ^
               (static_cast<std::uint64_t>(::getpid()) << 32);
    }
    bits ^= counter.fetch_add(0x9E3779B97F4A7C15ULL);
    std::string suffix(6, 'X');
    for (char& c : suffix) {
        c = kAlphabet[bits % (sizeof kAlphabet - 1)];
        bits /= sizeof kAlphabet - 1;
    }
    return suffix;
}

// Writes all `length` bytes at `*offset`, or at the file position when
// `offset` is null, retrying short writes and EINTR.
Status writeFully(int fd, const void* data, std::size_t length, const std::uint64_t* offset) {
    if (int error = injected("write")) return Status::failure(error, "write");
    const auto* p = static_cast<const std::uint8_t*>(data);
    std::uint64_t at = offset ? *offset : 0;
    while (length > 0) {
        ssize_t n =
            offset ? ::pwrite(fd, p, length, static_cast<off_t>(at)) : ::write(fd, p, length);
        if (n < 0) {
            if (errno == EINTR) continue;
            return Status::fromErrno("write");
        }
        if (n == 0) return Status::failure(EIO, "write");
        p += n;
        at += static_cast<std::uint64_t>(n);
        length -= static_cast<std::size_t>(n);
    }
    return Status::success();
}

}  // namespace

std::string Status::reason() const {
    if (error == kNotRegular) return "not a regular file";
    if (error == kTooLarge) return "file too large";
    if (error == kNoPath) return "reached through a link that names no file";
    if (error == kReadOnly) return "read-only file";
    if (error == kNotOwner) return "another user's file";
    return std::strerror(error);
}

Status Status::fromErrno(const char* step) {
    int error = errno;
    return {error != 0 ? error : EIO, step};
}

Fd& Fd::operator=(Fd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
}

void Fd::reset(int fd) {
    if (fd_ >= 0 && fd_ != fd) ::close(fd_);
    fd_ = fd;
}

Status Fd::close() {
    if (fd_ < 0) return Status::success();
    int error = checkedClose(release());
    return error != 0 ? Status::failure(error, "close") : Status::success();
}

Status openRead(Fd& out, const std::string& path, int at, Links links) {
    return openChecked(out, path, at, O_RDONLY | linkFlag(links), 0, Kinds::kRegular);
}

Status openReadOrBlockDevice(Fd& out, const std::string& path, int at, Links links) {
    return openChecked(out, path, at, O_RDONLY | linkFlag(links), 0, Kinds::kRegularOrBlockDevice);
}

Status openReadWrite(Fd& out, const std::string& path, int at, Links links) {
    return openChecked(out, path, at, O_RDWR | linkFlag(links), 0, Kinds::kRegular);
}

Status createOrTruncate(Fd& out, const std::string& path, mode_t mode, int at) {
    return openChecked(out, path, at, O_RDWR | O_CREAT | O_TRUNC, mode, Kinds::kRegular);
}

Status readAll(int fd, std::vector<std::uint8_t>& out, std::size_t limit) {
    out.clear();
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        out.reserve(std::min<std::size_t>(static_cast<std::size_t>(st.st_size), limit) + 1);
    }
    std::uint8_t chunk[65536];
    for (;;) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            Status failed = Status::fromErrno("read");
            out.clear();
            return failed;
        }
        if (n == 0) return Status::success();
        if (static_cast<std::size_t>(n) > limit - out.size()) {
            out.clear();
            out.shrink_to_fit();
            return Status::failure(kTooLarge, "read");
        }
        out.insert(out.end(), chunk, chunk + n);
    }
}

Status readWhole(const std::string& path, std::vector<std::uint8_t>& out, std::size_t limit, int at,
                 Links links) {
    out.clear();
    Fd fd;
    Status opened = openRead(fd, path, at, links);
    if (!opened) return opened;
    return readAll(fd.get(), out, limit);
}

Status createExclusive(Fd& out, const std::string& path, mode_t mode, int at) {
    out.reset();
    int fd = ::openat(at, path.c_str(),
                      O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, mode);
    if (fd < 0) return Status::fromErrno("create");
    out.reset(fd);
    return Status::success();
}

Status writeAll(int fd, const void* data, std::size_t length) {
    return writeFully(fd, data, length, nullptr);
}

Status writeAllAt(int fd, const void* data, std::size_t length, std::uint64_t offset) {
    return writeFully(fd, data, length, &offset);
}

Status ReplacingWriter::begin(const std::string& target, int at) {
    return begin(target, Options{}, at);
}

Status ReplacingWriter::begin(const std::string& target, const Options& options, int at) {
    discard();
    failure_ = Status::success();
    temporary_.clear();
    if (target.empty()) return Status::failure(ENOENT, "open");

    std::string resolved = target;
    if (options.throughLinks) {
        Status followed = resolveLinks(target, at, resolved);
        if (!followed) return followed;
        // A magic link of /proc reads as a text that names no file (or
        // another one): the file it leads to is not the one of that name.
        struct stat linked, named;
        if (resolved != target && ::fstatat(at, target.c_str(), &linked, 0) == 0 &&
            (::fstatat(at, resolved.c_str(), &named, 0) != 0 || named.st_dev != linked.st_dev ||
             named.st_ino != linked.st_ino)) {
            return Status::failure(kNoPath, "open");
        }
    }

    // The directory stays open until the end, so that the temporary file,
    // the rename and the removal all happen in this one directory.
    std::string directory = directoryOf(resolved);
    std::string name = resolved.substr(directory.size());
    int dirFd;
    do {
        dirFd = ::openat(at, directory.empty() ? "." : directory.c_str(),
                         O_PATH | O_DIRECTORY | O_CLOEXEC);
    } while (dirFd < 0 && errno == EINTR);
    if (dirFd < 0) return Status::fromErrno("create");
    Fd dir(dirFd);

    struct stat st;
    // A path ending in '/' names the directory itself.
    bool exists = (name.empty() ? ::fstat(dirFd, &st)
                                : ::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW)) == 0;
    if (!exists && errno != ENOENT) return Status::fromErrno("stat");
    // A link is only seen here when the caller replaces the link itself.
    if (exists && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
        return Status::failure(kNotRegular, "open");
    }
    bool keep = exists && options.keepMode && S_ISREG(st.st_mode);

    // "<name>.tmp-XXXXXX" beside the target, the name cut to fit NAME_MAX.
    std::string stem = name;
    static constexpr std::size_t kSuffixLength = sizeof ".tmp-XXXXXX" - 1;
    if (stem.size() > NAME_MAX - kSuffixLength) stem.resize(NAME_MAX - kSuffixLength);

    mode_t createMode = keep ? 0600 : options.newMode;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = stem + ".tmp-" + randomSuffix();
        int fd, openError = 0;
        {
            // A signal between the creation and the naming would leave the
            // file behind: it waits until the file is named.
            EndingSignalsBlocked held;
            fd = ::openat(dirFd, candidate.c_str(),
                          O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY,
                          createMode);
            openError = errno;
            if (fd >= 0) removalTicket_ = nameForRemoval(dirFd, candidate.c_str());
        }
        if (fd < 0) {
            if (openError == EEXIST || openError == EINTR) continue;
            return Status::failure(openError ? openError : EIO, "create");
        }
        fd_.reset(fd);
        directory_ = std::move(dir);
        targetName_ = name;
        temporaryName_ = candidate;
        temporary_ = directory + candidate;
        closeCall_ = options.closeCall;
        active_ = true;
        // A replacement keeps the old file's owner where the system lets
        // it (root replacing a user's image); a user cannot give a file
        // away, and the file is then the user's own, as with any new file.
        // The group is kept on its own when only the owner may not be (a
        // user who belongs to the old file's group).
        if (keep && (st.st_uid != ::geteuid() || st.st_gid != ::getegid()) &&
            ::fchown(fd, st.st_uid, st.st_gid) != 0 &&
            (errno != EPERM ||
             (::fchown(fd, static_cast<uid_t>(-1), st.st_gid) != 0 && errno != EPERM))) {
            Status failed = Status::fromErrno("chown");
            discard();
            return failed;
        }
        if (keep && ::fchmod(fd, st.st_mode & 07777) != 0) {
            Status failed = Status::fromErrno("chmod");
            discard();
            return failed;
        }
        return Status::success();
    }
    return Status::failure(EEXIST, "create");
}

Status ReplacingWriter::write(const void* data, std::size_t length) {
    if (!active_) return Status::failure(EBADF, "write");
    if (!failure_) return failure_;
    failure_ = writeAll(fd_.get(), data, length);
    return failure_;
}

Status ReplacingWriter::writeAt(const void* data, std::size_t length, std::uint64_t offset) {
    if (!active_) return Status::failure(EBADF, "write");
    if (!failure_) return failure_;
    failure_ = writeAllAt(fd_.get(), data, length, offset);
    return failure_;
}

Status ReplacingWriter::commit() {
    if (!active_) return Status::failure(EBADF, "commit");
    if (!failure_) {
        Status failed = failure_;
        discard();
        return failed;
    }
    if (int error = checkedClose(fd_.release(), closeCall_)) {
        discard();
        return Status::failure(error, "close");
    }
    int error = injected("rename");
    if (error == 0 && ::renameat(directory_.get(), temporaryName_.c_str(), directory_.get(),
                                 targetName_.c_str()) != 0) {
        error = errno;
    }
    if (error != 0) {
        discard();
        return Status::failure(error, "rename");
    }
    forgetRemoval(removalTicket_);
    removalTicket_ = -1;
    directory_.reset();
    active_ = false;
    return Status::success();
}

void ReplacingWriter::discard() {
    if (!active_) return;
    fd_.reset();
    ::unlinkat(directory_.get(), temporaryName_.c_str(), 0);
    forgetRemoval(removalTicket_);
    removalTicket_ = -1;
    directory_.reset();
    active_ = false;
}

Status checkReplaceable(const std::string& path, int at) {
    std::string resolved;
    Status followed = resolveLinks(path, at, resolved);
    if (!followed) return followed;
    struct stat st;
    if (::fstatat(at, resolved.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return Status::fromErrno("stat");
    }
    if (!S_ISREG(st.st_mode)) return Status::failure(kNotRegular, "stat");
    if ((st.st_mode & 0222) == 0) return Status::failure(kReadOnly, "access");
    if (::faccessat(at, resolved.c_str(), W_OK, AT_EACCESS) != 0) {
        if (errno == EACCES || errno == EPERM) return Status::failure(kReadOnly, "access");
        return Status::fromErrno("access");
    }
    // The temporary file is made in the directory and renamed over the file.
    const std::string directory = directoryOf(resolved);
    const char* dirPath = directory.empty() ? "." : directory.c_str();
    if (::faccessat(at, dirPath, W_OK | X_OK, AT_EACCESS) != 0) {
        return Status::fromErrno("directory");
    }
    struct stat dir;
    if (::fstatat(at, dirPath, &dir, 0) != 0) return Status::fromErrno("directory");
    // The new file belongs to whoever makes it: only the owner (or root,
    // who keeps the owner) may replace a file without giving it away. In a
    // sticky directory the rename would be refused besides.
    const uid_t user = ::geteuid();
    if (user != 0 && st.st_uid != user) return Status::failure(kNotOwner, "access");
    return Status::success();
}

Status otherHardLinks(const std::string& path, std::uint64_t& others, int at) {
    others = 0;
    struct stat st;
    if (::fstatat(at, path.c_str(), &st, 0) != 0) return Status::fromErrno("stat");
    if (st.st_nlink > 1) others = static_cast<std::uint64_t>(st.st_nlink) - 1;
    return Status::success();
}

void injectFailureForTest(const char* step, int error, int count) {
    for (Injection& slot : gInjections) {
        if (std::strcmp(slot.step, step) != 0) continue;
        int before = slot.count.exchange(count > 0 ? count : 0);
        slot.error.store(error);
        gInjectionsPending.fetch_add((count > 0 ? count : 0) - before);
        return;
    }
}

int exitStatus(const char* program, int status, bool outputLost) {
    std::cout.flush();
    const bool coutFailed = !std::cout;
    const bool stdoutFailed = std::fflush(stdout) != 0 || std::ferror(stdout);
    if (!coutFailed && !stdoutFailed && !outputLost) return status;
    std::cerr << program << ": standard output: cannot be written" << std::endl;
    return 1;
}

}  // namespace hostfile
