/*
 * Wraps a descriptor from the hostfile library in calls that give plain bool or count results and
 * keep the errno of a failure in error_. One object holds one file at a time: both opening calls
 * refuse while a descriptor is held.
 */
#include "host_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace unboxkit {

HostFile::~HostFile() = default;

bool HostFile::openRead(const std::string& path) {
    if (fd_.valid()) return false;
    hostfile::Status status = hostfile::openRead(fd_, path);
    if (status.error == hostfile::kNotRegular) {
        // A directory opens as ever, and its first read fails. A FIFO, a
        // socket or a device is refused without waiting on it.
        fd_.reset(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        // O_DIRECTORY makes the open fail for anything but a directory; EINVAL is then reported in
        // place of that errno.
        error_ = fd_.valid() ? 0 : EINVAL;
        return fd_.valid();
    }
    error_ = status.error;
    return status.ok();
}

bool HostFile::create(const std::string& path) {
    if (fd_.valid()) return false;
    // Any kind of target: the output may be a device.
    fd_.reset(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    error_ = fd_.valid() ? 0 : errno;
    return fd_.valid();
}

long HostFile::read(std::uint8_t* buffer, std::size_t length) {
    std::size_t done = 0;
    // One ::read() may give less than asked, for instance 200 of 384 bytes, so the loop asks for
    // the other 184. An error after a partial read gives -1, and the count so far is dropped.
    while (done < length) {
        ssize_t n = ::read(fd_.get(), buffer + done, length - done);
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
    hostfile::Status status = hostfile::writeAll(fd_.get(), buffer, length);
    if (!status) error_ = status.error;
    return status.ok();
}

bool HostFile::close() {
    hostfile::Status status = fd_.close();
    if (!status) error_ = status.error;
    return status.ok();
}

bool HostFile::isSameFileAs(const std::string& path) const {
    return fd_.valid() && isSameFile(fd_.get(), path);
}

bool isSameFile(int fd, const std::string& path) {
    struct stat opened {};
    struct stat named {};
    // stat() follows symbolic links, so a link to the open file matches too. A path that does not
    // exist gives false, which lets a new output name pass.
    return ::fstat(fd, &opened) == 0 && ::stat(path.c_str(), &named) == 0 &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

}  // namespace unboxkit
