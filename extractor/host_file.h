// A file of the host file system, closed when the object goes. Reads and
// writes move whole requests where the system allows it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "hostfile/host_file.h"

namespace unboxkit {

class HostFile {
  public:
    HostFile() = default;
    ~HostFile();
    HostFile(const HostFile&) = delete;
    HostFile& operator=(const HostFile&) = delete;

    /// Opens an existing regular file for reading.
    bool openRead(const std::string& path);
    /// Creates the file, or empties an existing one, for writing.
    bool create(const std::string& path);

    /// Reads up to `length` bytes, fewer only at the end of the file.
    /// Gives the count, or -1 on a read error.
    long read(std::uint8_t* buffer, std::size_t length);
    /// Writes all `length` bytes; false when the system took fewer.
    bool write(const std::uint8_t* buffer, std::size_t length);
    /// Closes the file; false when the system reports an error in doing so.
    bool close();

    bool isOpen() const { return fd_.valid(); }
    /// Whether `path` names this very file (same device and inode).
    bool isSameFileAs(const std::string& path) const;
    /// errno of the last failed call, 0 if none.
    int lastError() const { return error_; }

  private:
    hostfile::Fd fd_;
    int error_ = 0;
};

/// Whether `path` names the file open on `fd` (same device and inode).
bool isSameFile(int fd, const std::string& path);

}  // namespace unboxkit
