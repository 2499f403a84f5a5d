// The builder's one way to files: a FileRequest names a file, a buffer, a
// record position and a command letter, and fileService carries it out and
// leaves a status code in the request.
//
// Commands: I open for reading, B open for reading and writing, O create or
// empty, C close, X test existence, N read the next record, U write the next
// record, S position before record `recordNumber`, R read record n, W write
// record n, D write record n as zeros, G read a text line, P write a text
// line, E and ! nothing. Any other letter does nothing.
//
// Names are DOS paths ("C:\TREEPAK.CFG"), resolved through the drive map
// and the DOS views of the directories on the way, or host paths, used as
// they are. A DOS name ends at its first blank or zero byte; a host path
// ends at its zero byte (blanks inside it are part of it, blanks at its end
// are the fill of a fixed-width field and are dropped).
//
// A DOS name reaches only what the listings show. I, B and X of a name
// that no view shows fail with status 2. O of such a name creates a new
// file under the name as written in a directory that the views show, and
// fails with status 2 rather than open, empty or replace anything that is
// there already under that host name (a hidden file, a device, or a file
// that the view shows under an alias) or that shares it in capitals; a name
// beginning with "." (which the view would hide) or holding "*" or "?" is
// not created either. Only regular files are opened; devices, FIFOs,
// sockets and directories fail with status 2 without waiting.
//
// Writes are collected and written out in blocks of 64 KiB. U and W
// therefore report a full disk (status 11) or another write error (7) when
// the collected bytes are written out: in the U or W that fills the block
// or that writes elsewhere than behind the collected bytes, in the next N,
// R or G (which write out first), in fileLength, or at the latest in C. C
// reports a write-out that failed with 11 or 7, so a file is complete only
// when its C gave status 0. A failure, once seen, is reported again by
// every later transfer and by C.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/drive_map.h"
#include "platform/host_file.h"

/// Status codes of fileService.
namespace filestatus {
constexpr std::uint16_t kDone = 0;
constexpr std::uint16_t kOpenFailed = 2;
constexpr std::uint16_t kCloseFailed = 3;
constexpr std::uint16_t kReadError = 5;
constexpr std::uint16_t kEndOfFile = 6;  ///< nothing read
constexpr std::uint16_t kWriteError = 7;
constexpr std::uint16_t kSeekFailed = 9;
constexpr std::uint16_t kDiskFull = 11;  ///< nothing written
}  // namespace filestatus

/// Lines of G are stored up to this many characters.
constexpr std::size_t kMaxLineLength = 256;

struct FileRequest {
    char command = 'E';
    /// The host descriptor of the open file (0 when none is open).
    std::uint16_t handle = 0;
    /// The file's path, zero-terminated (or ended by a blank).
    const char* name = nullptr;
    /// The caller's data buffer: record length bytes for N, U, R, W, D; up
    /// to kMaxLineLength for G; record length for P.
    std::uint8_t* buffer = nullptr;
    /// 1-based number of the last record transferred.
    std::uint16_t recordNumber = 0;
    /// Byte position of record 1 in the file (an image header, say).
    std::uint16_t baseOffset = 0;
    /// Bytes per record for N, U, R, W, D; line length for P; after G the
    /// bytes consumed, carriage return and line feed included.
    std::uint16_t recordLength = 0;
    std::uint16_t status = filestatus::kDone;

    /// The drives that DOS names go through; null: the process's drive map.
    const platform::DriveMap* drives = nullptr;
    /// Bytes moved by the last N, U, R, W or D (a short last record of a
    /// file reads fewer than the record length).
    std::uint32_t transferred = 0;

    /// The open file; closed without a report when the request goes away.
    std::unique_ptr<platform::HostFile> file;
};

/// Carries out `request.command`.
void fileService(FileRequest& request);
/// Sets `request.command` to `letter`, then carries it out; returns the status.
std::uint16_t fileService(FileRequest& request, char letter);

/// The length of the open file in bytes (collected writes written out
/// first); the next transfer starts at the file's beginning again, as after
/// a seek to the end and back to the start. Nothing when no file is open or
/// the length cannot be taken; a pending write failure is reported here too.
std::optional<std::uint64_t> fileLength(FileRequest& request);

/// The host path that the request's name stands for; nothing when the name
/// is empty or names a drive that is not mapped.
std::optional<std::string> hostPathOf(const FileRequest& request);
