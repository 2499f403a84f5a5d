#include "host_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace unboxkit {

HostFile::~HostFile() {
    if (fd_ >= 0) ::close(fd_);
}

bool HostFile::openRead(const std::string& path) {
    if (fd_ >= 0) return false;
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    error_ = fd_ < 0 ? errno : 0;
    return fd_ >= 0;
}

bool HostFile::create(const std::string& path) {
    if (fd_ >= 0) return false;
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    error_ = fd_ < 0 ? errno : 0;
    return fd_ >= 0;
}

long HostFile::read(std::uint8_t* buffer, std::size_t length) {
    std::size_t done = 0;
    while (done < length) {
        ssize_t n = ::read(fd_, buffer + done, length - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            error_ = errno;
            return -1;
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<long>(done);
}

bool HostFile::write(const std::uint8_t* buffer, std::size_t length) {
    std::size_t done = 0;
    while (done < length) {
        ssize_t n = ::write(fd_, buffer + done, length - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            error_ = errno;
            return false;
        }
        if (n == 0) {
            error_ = EIO;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool HostFile::close() {
    if (fd_ < 0) return true;
    int rc = ::close(fd_);
    fd_ = -1;
    if (rc != 0) {
        error_ = errno;
        return false;
    }
    return true;
}

bool HostFile::isSameFileAs(const std::string& path) const {
    struct stat mine {};
    struct stat other {};
    if (fd_ < 0 || ::fstat(fd_, &mine) != 0 || ::stat(path.c_str(), &other) != 0) return false;
    return mine.st_dev == other.st_dev && mine.st_ino == other.st_ino;
}

}  // namespace unboxkit
