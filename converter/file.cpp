/*
 * Byte-level file access in three layers over POSIX calls: a plain descriptor file, a read-ahead
 * cache over another open file, and an output file that replaces its target only on commit. The
 * word and long helpers are built on the virtual Read and Write, so they work on the plain file
 * and the cache alike. Each file object keeps its own position, and the cache seeks the file
 * beneath it before touching it. An output file goes through Create, then Write calls, then Commit
 * or Discard; the first error met is kept for the caller's message.
 */
#include "file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

// The zero start value is what a failed or empty read returns, so the result alone cannot tell end
// of file from a real zero byte.
std::uint8_t CGenFile::ReadByte() {
    std::uint8_t b = 0;
    Read(&b, 1);
    return b;
}

// Low byte first: bytes 34 12 give 0x1234. The two reads stand in separate statements because the
// order of evaluation inside one expression is not fixed.
std::uint16_t CGenFile::ReadWord() {
    std::uint16_t lo = ReadByte();
    std::uint16_t hi = ReadByte();
    return static_cast<std::uint16_t>(lo | (hi << 8));
}

std::uint16_t CGenFile::ReadWordBE() {
    std::uint16_t hi = ReadByte();
    std::uint16_t lo = ReadByte();
    return static_cast<std::uint16_t>(lo | (hi << 8));
}

// Two little-endian words, low word first: 78 56 34 12 gives 0x12345678. The halves are widened to
// 32 bits before the shift so that no bits are lost.
std::uint32_t CGenFile::ReadLong() {
    std::uint32_t lo = ReadWord();
    std::uint32_t hi = ReadWord();
    return lo | (hi << 16);
}

void CGenFile::WriteByte(std::uint8_t value) {
    Write(&value, 1);
}

void CGenFile::WriteWord(std::uint16_t value) {
    WriteByte(static_cast<std::uint8_t>(value));
    WriteByte(static_cast<std::uint8_t>(value >> 8));
}

void CGenFile::WriteWordBE(std::uint16_t value) {
    WriteByte(static_cast<std::uint8_t>(value >> 8));
    WriteByte(static_cast<std::uint8_t>(value));
}

void CGenFile::WriteLong(std::uint32_t value) {
    WriteWord(static_cast<std::uint16_t>(value));
    WriteWord(static_cast<std::uint16_t>(value >> 16));
}

CFile::~CFile() {
    Close();
}

bool CFile::Open(const char* path) {
    if (open_) return false;
    // Only regular files and block devices have a length to seek to; a
    // directory or a FIFO is not an image and must not be waited on.
    hostfile::Fd fd;
    if (!hostfile::openReadOrBlockDevice(fd, path)) return false;
    // Seeking to the end measures block devices too, for which stat gives no size. The handle is
    // taken over only after both seeks succeed, so a failed Open leaves the object closed and
    // reusable.
    off_t end = ::lseek(fd.get(), 0, SEEK_END);
    if (end < 0 || ::lseek(fd.get(), 0, SEEK_SET) != 0) return false;
    handle_ = fd.release();
    length_ = static_cast<long>(end);
    position_ = 0;
    open_ = true;
    return true;
}

bool CFile::Create(const char* path) {
    if (open_) return false;
    // O_TRUNC empties an existing file at once, before anything is written. The mode 0666 is
    // narrowed by the process umask.
    int fd = ::open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    handle_ = fd;
    length_ = 0;
    position_ = 0;
    open_ = true;
    return true;
}

bool CFile::Read(void* buffer, long length, long* count) {
    if (count) *count = 0;
    if (!open_ || length < 0) return false;
    long done = 0;
    auto* p = static_cast<std::uint8_t*>(buffer);
    // read(2) may deliver less than asked, so the loop goes on until the request is filled or a
    // zero return marks the end of the file. An interrupted call is simply repeated.
    while (done < length) {
        ssize_t n = ::read(handle_, p + done, static_cast<size_t>(length - done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) break;
        done += n;
    }
    position_ += done;
    if (count) *count = done;
    return true;
}

bool CFile::Write(const void* buffer, long length, long* count) {
    if (count) *count = 0;
    if (!open_ || length < 0) return false;
    long done = 0;
    const auto* p = static_cast<const std::uint8_t*>(buffer);
    while (done < length) {
        ssize_t n = ::write(handle_, p + done, static_cast<size_t>(length - done));
        if (n < 0) {
            if (errno == EINTR) continue;
            // Bytes that went out before the error still moved the file offset, so they are
            // counted in the position and reported to the caller.
            position_ += done;
            if (count) *count = done;
            return false;
        }
        if (n == 0) break;
        done += n;
    }
    position_ += done;
    if (count) *count = done;
    return true;
}

bool CFile::Seek(long offset, int origin) {
    if (!open_) return false;
    // Any origin other than end or current counts as start.
    int whence = origin == kFromEnd ? SEEK_END : origin == kFromCurrent ? SEEK_CUR : SEEK_SET;
    off_t at = ::lseek(handle_, offset, whence);
    if (at < 0) return false;
    position_ = static_cast<long>(at);
    return true;
}

void CFile::Close() {
    CloseChecked();
}

// Without a handle nothing is closed and the answer is true, which makes repeated calls harmless.
bool CFile::CloseChecked() {
    bool ok = true;
    // The handle is gone after close(2) even when it reports an error, so it
    // is never closed twice.
    if (handle_ >= 0) ok = closeCall_(handle_) == 0;
    handle_ = -1;
    open_ = false;
    return ok;
}

CPreFile::~CPreFile() {
    Close();
}

bool CPreFile::Open(CGenFile* file, long kilobytes) {
    if (open_ || !file || kilobytes <= 0) return false;
    // The length is found by moving the underlying file to its end, so its previous position is
    // lost.
    if (!file->Seek(0, kFromEnd)) return false;
    length_ = file->Tell();
    long size = kilobytes * 1024;
    if (length_ < size) size = length_;
    // An empty file still gets one byte of storage, but bufferSize_ stays 0, which sends every
    // Read on to ReadDirect.
    buffer_.reset(new (std::nothrow) std::uint8_t[size > 0 ? size : 1]);
    if (!buffer_) return false;
    bufferSize_ = size;
    file_ = file;
    if (!file_->Seek(0, kFromStart)) {
        buffer_.reset();
        return false;
    }
    position_ = 0;
    open_ = true;
    Fill();
    return true;
}

// Marks the buffer empty first, so that a failed seek or read leaves no stale range behind. On
// success the buffer holds the bytes from position_ onwards.
void CPreFile::Fill() {
    first_ = -1;
    last_ = -1;
    if (!file_->Seek(position_, kFromStart)) return;
    long got = 0;
    if (!file_->Read(buffer_.get(), bufferSize_, &got) || got <= 0) return;
    // Only what the file really holds counts as buffered: bytes past its end
    // are never delivered.
    first_ = position_;
    last_ = position_ + got - 1;
}

// Reads past the buffer and marks it empty. The position is taken back from the underlying file,
// so a short read advances only by what was delivered.
bool CPreFile::ReadDirect(void* buffer, long length, long* count) {
    first_ = -1;
    last_ = -1;
    long got = 0;
    if (!file_->Seek(position_, kFromStart)) return false;
    bool ok = file_->Read(buffer, length, &got);
    position_ = file_->Tell();
    if (count) *count = got;
    return ok;
}

// Large requests go straight to the file; smaller ones are copied from the buffer if they lie
// inside it. With bytes 0 to 4095 buffered, 200 bytes at 4000 would run to 4199, so they are read
// directly; the next small read, at 4200, refills the buffer from there. A position equal to the
// length is allowed and yields zero bytes with success.
bool CPreFile::Read(void* buffer, long length, long* count) {
    if (count) *count = 0;
    if (!open_ || position_ > length_ || length < 0) return false;
    if (length >= bufferSize_) return ReadDirect(buffer, length, count);
    if (position_ < first_ || position_ > last_ || first_ < 0) Fill();
    long lastWanted = position_ + length - 1;
    if (first_ >= 0 && position_ >= first_ && lastWanted < last_) {
        std::memcpy(buffer, buffer_.get() + (position_ - first_), static_cast<size_t>(length));
        position_ += length;
        if (count) *count = length;
        return true;
    }
    return ReadDirect(buffer, length, count);
}

bool CPreFile::Write(const void*, long, long* count) {
    if (count) *count = 0;
    return false;
}

// Only the position changes here; the underlying file is moved by the next Fill or ReadDirect. A
// target beyond the end is accepted, and Read then refuses it.
bool CPreFile::Seek(long offset, int origin) {
    if (!open_) return false;
    long target;
    if (origin == kFromStart) {
        target = offset;
    } else if (origin == kFromCurrent) {
        target = position_ + offset;
    } else {
        target = length_ + offset;
    }
    if (target < 0) return false;
    position_ = target;
    return true;
}

void CPreFile::Close() {
    buffer_.reset();
    bufferSize_ = 0;
    first_ = -1;
    last_ = -1;
    position_ = 0;
    open_ = false;
    file_ = nullptr;
}

COutputFile::~COutputFile() {
    Discard();
}

// Keeps the first error only, since later ones are often mere consequences of it.
void COutputFile::NoteError(int error) {
    // A call that failed without saying why still failed.
    if (error_ == 0) error_ = error != 0 ? error : EIO;
}

bool COutputFile::Create(const char* path) {
    if (active_) return false;
    writeFailed_ = false;
    error_ = 0;
    struct stat st;
    // stat follows symbolic links, so a link to a device counts as a device. A path that does not
    // exist makes stat fail and takes the replacing route.
    direct_ = ::stat(path, &st) == 0 && !S_ISREG(st.st_mode);
    if (direct_) {
        // A device or the like: write straight into it and never remove it.
        if (!device_.Create(path)) {
            NoteError(errno);
            return false;
        }
    } else {
        hostfile::ReplacingWriter::Options options;
        options.closeCall = closeCall_;
        hostfile::Status begun = writer_.begin(path, options);
        if (begun.error == hostfile::kNoPath) {
            // A file reached only through a link of /proc (a memfd, an open
            // deleted file) has no directory to write beside it: write
            // straight into it, as into a device.
            direct_ = true;
            if (!device_.Create(path)) {
                NoteError(errno);
                return false;
            }
        } else if (!begun) {
            NoteError(begun.error);
            return false;
        }
    }
    active_ = true;
    return true;
}

bool COutputFile::Write(const void* data, long length) {
    if (!active_ || length < 0) {
        writeFailed_ = true;
        NoteError(EINVAL);
        return false;
    }
    int error = 0;
    if (direct_) {
        long done = 0;
        // A device write that stops short without an error leaves errno at 0, which is then
        // reported as ENOSPC.
        errno = 0;
        // A device that takes no more bytes is full.
        if (!device_.Write(data, length, &done) || done != length) error = errno ? errno : ENOSPC;
    } else {
        // Each write reports only itself; Commit refuses a file that missed
        // any of them.
        error = hostfile::writeAll(writer_.descriptor(), data, static_cast<std::size_t>(length))
                    .error;
    }
    if (error == 0) return true;
    writeFailed_ = true;
    NoteError(error);
    return false;
}

bool COutputFile::Commit() {
    if (!active_) return false;
    // Cleared before the outcome is known: a second Commit fails, and the destructor's Discard
    // does nothing after this one.
    active_ = false;
    // A file that did not close cleanly may be incomplete: it never takes the
    // target's place.
    if (direct_) {
        errno = 0;
        if (!device_.CloseChecked()) NoteError(errno);
        return error_ == 0 && !writeFailed_;
    }
    // One missed write is enough to drop the temporary file, even if later writes succeeded.
    if (writeFailed_) {
        writer_.discard();
        return false;
    }
    const hostfile::Status committed = writer_.commit();
    if (!committed) NoteError(committed.error);
    return committed.ok();
}

void COutputFile::Discard() {
    if (!active_) return;
    if (direct_) {
        device_.Close();
    } else {
        writer_.discard();
    }
    active_ = false;
}

// lstat does not follow links, so a symbolic link whose target is missing still counts as
// existing.
bool FileExists(const char* path) {
    struct stat st;
    return ::lstat(path, &st) == 0;
}

// Removes the name itself, so for a symbolic link the link goes and its target stays. The result
// is ignored.
void DeleteFile(const char* path) {
    ::unlink(path);
}
