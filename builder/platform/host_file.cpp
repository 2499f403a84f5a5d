#include "platform/host_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "hostfile/host_file.h"

namespace platform {

namespace {

WriteResult classifyWriteError(int error) {
    // A used-up quota counts as a full disk.
    return (error == ENOSPC || error == EDQUOT) ? WriteResult::NoSpace : WriteResult::Failed;
}

}  // namespace

std::unique_ptr<HostFile> HostFile::open(const std::string& path, Mode mode) {
    std::string reason;
    return open(path, mode, reason);
}

std::unique_ptr<HostFile> HostFile::open(const std::string& path, Mode mode, std::string& reason) {
    if (path.empty()) {
        reason = hostfile::Status::failure(ENOENT, "open").reason();
        return nullptr;
    }
    hostfile::Fd fd;
    hostfile::Status status;
    switch (mode) {
        case Mode::Read:
            status = hostfile::openRead(fd, path);
            break;
        case Mode::ReadWrite:
            status = hostfile::openReadWrite(fd, path);
            break;
        case Mode::Create:
            status = hostfile::createOrTruncate(fd, path);
            break;
        case Mode::CreateNew:
            status = hostfile::createExclusive(fd, path);
            break;
    }
    if (!status) {
        reason = status.reason();
        return nullptr;
    }
    // A program started with standard input, output or error closed gets
    // those numbers for its files; a file request's handle 0 means "no
    // file", as on DOS, where handles 0-4 belong to the standard devices.
    // Such a descriptor moves above them.
    if (fd.get() <= STDERR_FILENO) {
        const int moved = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        if (moved < 0) {
            reason = hostfile::Status::failure(errno, "open").reason();
            return nullptr;
        }
        fd.reset(moved);
    }
    return std::unique_ptr<HostFile>(new HostFile(fd.release()));
}

std::unique_ptr<HostFile> HostFile::fromDescriptor(int fd) {
    if (fd < 0) return nullptr;
    return std::unique_ptr<HostFile>(new HostFile(fd));
}

HostFile::~HostFile() {
    // The result of this close is lost, so a caller that must know whether the data was written
    // calls close itself.
    if (fd_ >= 0) close();
}

WriteResult HostFile::writeOut(std::uint64_t at, const std::uint8_t* data, std::size_t length) {
    while (length > 0) {
        ssize_t done = ::pwrite(fd_, data, length, static_cast<off_t>(at));
        if (done < 0) {
            if (errno == EINTR) continue;
            return classifyWriteError(errno);
        }
        // A write that makes no progress would repeat forever, so it ends the loop as a full disk.
        if (done == 0) return WriteResult::NoSpace;
        data += done;
        at += static_cast<std::uint64_t>(done);
        length -= static_cast<std::size_t>(done);
    }
    return WriteResult::Ok;
}

WriteResult HostFile::flush() {
    if (failure_ != WriteResult::Ok) return failure_;
    if (writeBuffer_.empty()) return WriteResult::Ok;
    WriteResult result = writeOut(writeStart_, writeBuffer_.data(), writeBuffer_.size());
    // The buffer is emptied after a failure too; the lost bytes are not tried again, and failure_
    // keeps the record of them.
    writeBuffer_.clear();
    failure_ = result;
    return result;
}

std::optional<std::size_t> HostFile::read(void* buffer, std::size_t length) {
    if (fd_ < 0) return std::nullopt;
    // Collected bytes must be in the file before pread runs, or the read would return old
    // contents.
    if (flush() != WriteResult::Ok) return std::nullopt;
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::size_t total = 0;
    while (total < length) {
        std::uint64_t readEnd = readStart_ + readBuffer_.size();
        // Whatever the buffer holds at the position is used first. The loop then comes back for
        // the rest, so one call may mix buffered and direct reads.
        if (position_ >= readStart_ && position_ < readEnd) {
            std::size_t offset = static_cast<std::size_t>(position_ - readStart_);
            std::size_t count = std::min(length - total, readBuffer_.size() - offset);
            std::memcpy(out + total, readBuffer_.data() + offset, count);
            total += count;
            position_ += count;
            continue;
        }
        std::size_t wanted = length - total;
        if (wanted >= kBufferSize) {
            // Large transfers go straight into the caller's buffer.
            ssize_t done = ::pread(fd_, out + total, wanted, static_cast<off_t>(position_));
            if (done < 0) {
                if (errno == EINTR) continue;
                return std::nullopt;
            }
            if (done == 0) break;
            total += static_cast<std::size_t>(done);
            position_ += static_cast<std::uint64_t>(done);
            continue;
        }
        readBuffer_.resize(kBufferSize);
        ssize_t done = ::pread(fd_, readBuffer_.data(), kBufferSize, static_cast<off_t>(position_));
        if (done < 0) {
            readBuffer_.clear();
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        // The buffer shrinks to what was really read, so its size marks the end of valid data. The
        // next round copies from it.
        readBuffer_.resize(static_cast<std::size_t>(done));
        readStart_ = position_;
        if (done == 0) break;
    }
    return total;
}

int HostFile::readByte(std::uint8_t& byte) {
    // The quick path needs no system call. close empties the read buffer, so a closed file falls
    // through to read and gives -1.
    if (position_ >= readStart_ && position_ < readStart_ + readBuffer_.size() &&
        writeBuffer_.empty()) {
        byte = readBuffer_[static_cast<std::size_t>(position_ - readStart_)];
        ++position_;
        return 1;
    }
    auto count = read(&byte, 1);
    if (!count) return -1;
    return *count == 1 ? 1 : 0;
}

WriteResult HostFile::write(const void* buffer, std::size_t length) {
    if (fd_ < 0) return WriteResult::Failed;
    if (failure_ != WriteResult::Ok) return failure_;
    const auto* data = static_cast<const std::uint8_t*>(buffer);
    // Bytes about to be written may lie in the read buffer; drop it.
    if (!readBuffer_.empty() && position_ < readStart_ + readBuffer_.size() &&
        position_ + length > readStart_) {
        readBuffer_.clear();
    }
    // The buffer can only grow at its end. With bytes 0 to 99 collected, a write at 500 does not
    // continue at 0 + 100, so the old bytes go out first.
    if (!writeBuffer_.empty() && writeStart_ + writeBuffer_.size() != position_) {
        if (flush() != WriteResult::Ok) return failure_;
    }
    if (writeBuffer_.empty()) writeStart_ = position_;
    // A block of 64 KiB or more would gain nothing from the buffer. Earlier bytes are written out
    // before it to keep the order of the writes.
    if (length >= kBufferSize) {
        if (flush() != WriteResult::Ok) return failure_;
        failure_ = writeOut(position_, data, length);
        if (failure_ != WriteResult::Ok) return failure_;
    } else {
        // Keeps the buffer within kBufferSize: with 65000 bytes collected, 1000 more would make
        // 66000, over 65536, so it is written out and starts again at the position.
        if (writeBuffer_.size() + length > kBufferSize) {
            if (flush() != WriteResult::Ok) return failure_;
            writeStart_ = position_;
        }
        writeBuffer_.insert(writeBuffer_.end(), data, data + length);
    }
    position_ += length;
    return WriteResult::Ok;
}

std::optional<std::uint64_t> HostFile::length() {
    if (fd_ < 0 || flush() != WriteResult::Ok) return std::nullopt;
    struct stat info {};
    if (::fstat(fd_, &info) != 0) return std::nullopt;
    if (S_ISREG(info.st_mode)) return static_cast<std::uint64_t>(info.st_size);
    // For something other than a regular file, such as a block device, st_size does not give the
    // length, so the end is sought instead. Moving the descriptor's offset does not disturb the
    // transfers.
    off_t end = ::lseek(fd_, 0, SEEK_END);
    if (end < 0) return std::nullopt;
    return static_cast<std::uint64_t>(end);
}

WriteResult HostFile::close() {
    // A second close reports the kept failure, or Failed when there was none.
    if (fd_ < 0) return failure_ == WriteResult::Ok ? WriteResult::Failed : failure_;
    WriteResult result = flush();
    int closed = ::close(fd_);
    int closeError = errno;
    fd_ = -1;
    readBuffer_.clear();
    // A write-out failure takes precedence over a close error. After EINTR Linux has already
    // released the descriptor, so this is not counted as a failure and the close is not repeated.
    if (result == WriteResult::Ok && closed != 0 && closeError != EINTR) {
        result = classifyWriteError(closeError);
        failure_ = result;
    }
    return result;
}

}  // namespace platform
