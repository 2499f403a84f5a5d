// The file layer of the converter: an abstract file with byte-order helpers,
// a plain disk file, and a read-ahead file that serves small reads from a
// large buffer over another file. Offsets are bytes from the start of the
// file. Nothing here prints.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>

#include "hostfile/host_file.h"

class CGenFile {
  public:
    enum Origin { kFromStart = 0, kFromCurrent = 1, kFromEnd = 2 };

    virtual ~CGenFile() = default;

    /// Reads up to `length` bytes. A short transfer is a success; the number
    /// of bytes done goes to `count` when given.
    virtual bool Read(void* buffer, long length, long* count = nullptr) = 0;
    virtual bool Write(const void* buffer, long length, long* count = nullptr) = 0;
    virtual bool Seek(long offset, int origin) = 0;
    virtual void Close() = 0;

    // One byte at a time through Read and Write. The helpers do not report
    // failures: a failed read gives zero bytes, and callers find a short file
    // by their own length and position checks.
    std::uint8_t ReadByte();
    std::uint16_t ReadWord();
    std::uint16_t ReadWordBE();
    std::uint32_t ReadLong();
    void WriteByte(std::uint8_t value);
    void WriteWord(std::uint16_t value);
    void WriteWordBE(std::uint16_t value);
    void WriteLong(std::uint32_t value);

    long Tell() const { return position_; }

  protected:
    long position_ = 0;
};

/// A file of the host file system.
class CFile : public CGenFile {
  public:
    CFile() = default;
    ~CFile() override;
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    /// Opens for reading; fails when already open or the file cannot be opened.
    bool Open(const char* path);
    /// Creates (owner read/write) or truncates for reading and writing.
    bool Create(const char* path);

    bool Read(void* buffer, long length, long* count = nullptr) override;
    bool Write(const void* buffer, long length, long* count = nullptr) override;
    bool Seek(long offset, int origin) override;
    void Close() override;
    /// Closes like Close and tells whether the system closed the file without
    /// error: a network or quota file system may report a failed write only
    /// there. Closing a file that is not open succeeds.
    bool CloseChecked();

    bool IsOpen() const { return open_; }
    /// Length found by Open.
    long Length() const { return length_; }

    /// The system call that closes the handle (close(2) unless set); tests
    /// put in one that fails.
    using CloseCall = int (*)(int);
    void SetCloseCall(CloseCall call) { closeCall_ = call; }

  private:
    bool open_ = false;
    int handle_ = -1;
    long length_ = 0;
    CloseCall closeCall_ = ::close;
};

/// Read-ahead over another file, which it does not own.
class CPreFile : public CGenFile {
  public:
    CPreFile() = default;
    ~CPreFile() override;
    CPreFile(const CPreFile&) = delete;
    CPreFile& operator=(const CPreFile&) = delete;

    /// Buffer of `kilobytes` KB, no larger than the file; fills it from offset 0.
    bool Open(CGenFile* file, long kilobytes);

    bool Read(void* buffer, long length, long* count = nullptr) override;
    /// Not supported: always fails.
    bool Write(const void* buffer, long length, long* count = nullptr) override;
    /// From the start or the current position; does not touch the buffer.
    bool Seek(long offset, int origin) override;
    /// Frees the buffer; the underlying file stays open.
    void Close() override;

    bool IsOpen() const { return open_; }
    long Length() const { return length_; }
    long BufferSize() const { return bufferSize_; }

  private:
    void Fill();
    bool ReadDirect(void* buffer, long length, long* count);

    bool open_ = false;
    long first_ = -1;  ///< first buffered offset, -1 when empty
    long last_ = -1;   ///< last buffered offset, -1 when empty
    long length_ = 0;
    std::unique_ptr<std::uint8_t[]> buffer_;
    long bufferSize_ = 0;
    CGenFile* file_ = nullptr;
};

/// A file that a writer fills from start to end. It is written beside the
/// target under a temporary name and put in place only by Commit, so an
/// existing file (for instance the very image being converted) survives a
/// failed save untouched and keeps its mode; a symbolic link stays and the
/// file it leads to is replaced. A device or the like is written straight
/// into. Discard, and the destructor of an uncommitted file, remove what was
/// written.
class COutputFile {
  public:
    COutputFile() = default;
    ~COutputFile();
    COutputFile(const COutputFile&) = delete;
    COutputFile& operator=(const COutputFile&) = delete;

    /// Fails when the file cannot be created.
    bool Create(const char* path);
    /// Writes all `length` bytes; a failed or short write fails.
    bool Write(const void* data, long length);
    /// Closes the file and, when every write and the close went without error,
    /// puts it in place under the target name. On failure nothing of the new
    /// file is left and a file it was to replace stays as it was.
    bool Commit();
    /// Closes the file and removes what was written.
    void Discard();
    /// The errno (or hostfile code) of the first step that failed, 0 when
    /// none did: what a message about the failed save gives as the reason.
    int Error() const { return error_; }

    /// The call that closes the written file (see CFile::SetCloseCall).
    void SetCloseCall(CFile::CloseCall call) {
        closeCall_ = call;
        device_.SetCloseCall(call);
    }

  private:
    hostfile::ReplacingWriter writer_;
    CFile device_;  ///< a target that is not a regular file, written in place
    CFile::CloseCall closeCall_ = nullptr;
    bool direct_ = false;  ///< writing into device_, not through writer_
    bool active_ = false;
    bool writeFailed_ = false;  ///< a Write failed: the file is not complete
    int error_ = 0;
    void NoteError(int error);
};

/// Whether a file (or anything else) of that name exists.
bool FileExists(const char* path);
/// Deletes a file; used after a failed save.
void DeleteFile(const char* path);
