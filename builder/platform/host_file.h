// A host file with buffered reads and writes at an explicit position, for
// record and line I/O that would otherwise cost a system call per record.
//
// Writes are collected and written out when the buffer is full, before a
// read, before the length is taken and on close. A failed write-out is
// kept: every later write, flush and close reports it again, so a caller
// that checks the close never takes a file with lost bytes for a good one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

/// Outcome of a write or a write-out.
enum class WriteResult {
    Ok,
    NoSpace,  ///< the disk (or the quota) is full
    Failed    ///< any other write error
};

class HostFile {
  public:
    enum class Mode {
        Read,       ///< existing file, reading
        ReadWrite,  ///< existing file, reading and writing
        Create,     ///< created or emptied, reading and writing
        CreateNew   ///< created, reading and writing; fails when the name exists
    };

    /// Opens `path`. Only regular files are opened (a link counts as what it
    /// leads to): devices, FIFOs, sockets and directories are refused before
    /// they are opened, and the open itself never waits (a FIFO put in place
    /// meanwhile is refused too). Null on failure.
    static std::unique_ptr<HostFile> open(const std::string& path, Mode mode);
    /// open, giving the host's reason of a failure in `reason` ("Permission
    /// denied", "not a regular file").
    static std::unique_ptr<HostFile> open(const std::string& path, Mode mode, std::string& reason);
    /// Takes over a descriptor that the caller opened itself (of any kind:
    /// the kind checks of open are the caller's then); null for a negative
    /// one.
    static std::unique_ptr<HostFile> fromDescriptor(int fd);

    ~HostFile();
    HostFile(const HostFile&) = delete;
    HostFile& operator=(const HostFile&) = delete;

    /// Reads up to `length` bytes at the position and moves past them.
    /// Returns the count (0 at the end of the file), or nothing on a read
    /// error.
    std::optional<std::size_t> read(void* buffer, std::size_t length);
    /// One byte at the position: 1 read, 0 end of file, -1 error.
    int readByte(std::uint8_t& byte);
    /// Writes `length` bytes at the position (collected in the buffer).
    WriteResult write(const void* buffer, std::size_t length);
    /// Sets the byte position for the next transfer.
    void seek(std::uint64_t position) { position_ = position; }
    std::uint64_t position() const { return position_; }
    /// Writes out what is collected.
    WriteResult flush();
    /// The file's length in bytes, after a write-out; nothing on failure.
    std::optional<std::uint64_t> length();
    /// A write failure seen earlier and not yet cleared; Ok when none.
    WriteResult pendingFailure() const { return failure_; }
    /// Writes out and closes. Returns the write-out result, or Failed when
    /// the close itself fails; the file is closed in any case.
    WriteResult close();

    int descriptor() const { return fd_; }

  private:
    explicit HostFile(int fd) : fd_(fd) {}
    WriteResult writeOut(std::uint64_t at, const std::uint8_t* data, std::size_t length);

    static constexpr std::size_t kBufferSize = 64 * 1024;

    int fd_ = -1;
    std::uint64_t position_ = 0;
    WriteResult failure_ = WriteResult::Ok;

    std::vector<std::uint8_t> readBuffer_;
    std::uint64_t readStart_ = 0;  ///< file offset of readBuffer_[0]

    std::vector<std::uint8_t> writeBuffer_;
    std::uint64_t writeStart_ = 0;  ///< file offset of writeBuffer_[0]
};

}  // namespace platform
