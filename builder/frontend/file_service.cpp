/*
 * Carries out one-letter file commands on a FileRequest, which holds all state between calls: the
 * open file, the record number and the last status. An open command resolves the name and stores
 * the file; transfers then work through that file and move the record number on; C closes it and
 * hands back any write failure still held. Failures are told through the status, not by exceptions
 * raised here.
 */
#include "frontend/file_service.h"

#include <cstring>
#include <string>
#include <string_view>

#include "platform/dos_path.h"
#include "platform/dos_view.h"

using platform::HostFile;
using platform::WriteResult;

namespace {

// A name field holds 255 characters and the byte behind them.
constexpr std::size_t kMaxNameLength = 256;

// The name of the request: a DOS path up to its first blank, a host path up
// to its zero byte without the blanks behind it.
std::string requestName(const FileRequest& request) {
    // Both kinds of name can come from blank-filled fields, so the part before the first blank is
    // tried as a DOS path first. "C:\A.CFG   " gives "C:\A.CFG", while a host path such as
    // "/home/My Games  " fails that test and loses only its trailing blanks. The scan stops at 256
    // characters if no zero byte turns up.
    if (request.name == nullptr) return {};
    std::size_t length = 0;
    while (length < kMaxNameLength && request.name[length] != '\0') ++length;
    std::string_view whole(request.name, length);
    std::size_t blank = whole.find(' ');
    std::string_view dosPart = whole.substr(0, blank);
    if (platform::isDosPath(dosPart)) return std::string(dosPart);
    std::size_t end = whole.find_last_not_of(' ');
    return end == std::string_view::npos ? std::string() : std::string(whole.substr(0, end + 1));
}

const platform::DriveMap& drivesOf(const FileRequest& request) {
    return request.drives ? *request.drives : platform::processDriveMap();
}

// Opens the file that the request names, DOS names only through the views.
std::unique_ptr<HostFile> openNamed(const FileRequest& request, HostFile::Mode mode) {
    std::string name = requestName(request);
    if (name.empty()) return nullptr;
    if (!platform::isDosPath(name)) {
        std::unique_ptr<HostFile> file = HostFile::open(name, mode);
        // Creating may have added a name to a directory whose DOS view is already held, so that
        // view is dropped and later lookups see the file.
        if (file && mode == HostFile::Mode::Create) platform::forgetDosViewOfFile(name);
        return file;
    }
    std::optional<platform::ResolvedDosPath> resolved =
        platform::resolveDosPath(drivesOf(request), name);
    if (!resolved || resolved->lastName.empty()) return nullptr;
    // A name the view shows is opened under its host path in whatever mode was asked, so Create
    // empties the existing file here. Everything below deals with names not shown, which only
    // Create may go on with.
    if (resolved->shown) return HostFile::open(resolved->hostPath, mode);
    if (mode != HostFile::Mode::Create || !resolved->directoryShown) return nullptr;
    // A new name: never one that the view would hide, nor a search mask,
    // nor one that a name there shares in capitals. One that is there
    // already in some form (a link, a device) fails the exclusive create.
    if (resolved->lastName[0] == '.' ||
        resolved->lastName.find_first_of("*?") != std::string::npos) {
        return nullptr;
    }
    // The view the name was looked up in: the directory is not read again.
    if (resolved->directoryView->clashesInCapitals(resolved->lastName)) return nullptr;
    std::unique_ptr<HostFile> file = HostFile::open(resolved->hostPath, HostFile::Mode::CreateNew);
    if (file) platform::forgetDosView(resolved->hostDirectory);
    return file;
}

std::uint16_t writeStatus(WriteResult result) {
    switch (result) {
        case WriteResult::Ok:
            return filestatus::kDone;
        case WriteResult::NoSpace:
            return filestatus::kDiskFull;
        case WriteResult::Failed:
            break;
    }
    return filestatus::kWriteError;
}

// The result of the close is dropped here, so a caller that wrote data must give C before reusing
// the request for another open, or a late write failure goes unnoticed.
void closeFile(FileRequest& request) {
    if (request.file) {
        request.file->close();
        request.file.reset();
    }
    request.handle = 0;
}

// The previous file is closed even when the new open then fails, which leaves no file and handle
// 0. The record number is not reset: a caller that counts records with N or U sets it to 0 itself.
void openFile(FileRequest& request, HostFile::Mode mode) {
    closeFile(request);
    request.file = openNamed(request, mode);
    if (!request.file) {
        request.status = filestatus::kOpenFailed;
        return;
    }
    request.handle = static_cast<std::uint16_t>(request.file->descriptor());
    request.status = filestatus::kDone;
}

// Position before record `recordNumber`: record 1 starts at the base offset.
bool seekRecord(FileRequest& request) {
    if (!request.file || request.recordNumber == 0) {
        request.status = filestatus::kSeekFailed;
        return false;
    }
    // With record 3, length 128 and base offset 16 this gives 2 * 128 + 16 = 272. The cast makes
    // the product unsigned 32-bit; the largest case, 65534 * 65535 + 65535 = 4294836225, still
    // fits.
    std::uint32_t position =
        static_cast<std::uint32_t>(request.recordNumber - 1) * request.recordLength +
        request.baseOffset;
    request.file->seek(position);
    // The number now means the record before the position, so the transfer that follows counts it
    // back up: R of record 3 goes 3, 2, 3. After S alone it stays at 2, and the next N makes it 3.
    --request.recordNumber;
    request.status = filestatus::kDone;
    return true;
}

void readRecord(FileRequest& request) {
    request.transferred = 0;
    if (!request.file || (request.buffer == nullptr && request.recordLength > 0)) {
        request.status = filestatus::kReadError;
        return;
    }
    // A write failure seen earlier is reported before any data is read, so that a successful read
    // cannot hide it.
    if (request.file->pendingFailure() != WriteResult::Ok) {
        request.status = writeStatus(request.file->pendingFailure());
        return;
    }
    std::optional<std::size_t> count = request.file->read(request.buffer, request.recordLength);
    if (!count) {
        // Reading first writes out collected bytes, so a failed read may really be a failed write;
        // the pending failure tells the two apart.
        WriteResult pending = request.file->pendingFailure();
        request.status = pending != WriteResult::Ok ? writeStatus(pending) : filestatus::kReadError;
        return;
    }
    if (*count == 0) {
        request.status = filestatus::kEndOfFile;
        return;
    }
    // A short last record still counts as a record and gives status 0; only `transferred` shows
    // that it is short.
    request.transferred = static_cast<std::uint32_t>(*count);
    ++request.recordNumber;
    request.status = filestatus::kDone;
}

void writeRecord(FileRequest& request) {
    request.transferred = 0;
    if (!request.file || (request.buffer == nullptr && request.recordLength > 0)) {
        request.status = filestatus::kWriteError;
        return;
    }
    // Success may only mean that the bytes were collected, so the disk can still refuse them
    // later. On failure the record number stays where it was.
    WriteResult result = request.file->write(request.buffer, request.recordLength);
    if (result != WriteResult::Ok) {
        request.status = writeStatus(result);
        return;
    }
    request.transferred = request.recordLength;
    ++request.recordNumber;
    request.status = filestatus::kDone;
}

// Stores the line without its end and without a terminator or fill, so the caller blanks the
// buffer beforehand if it needs a clean field. "AB" with carriage return and line feed stores 2
// bytes and sets the record length to 4. That length is overwritten, so it must be set again
// before a record transfer.
void readLine(FileRequest& request) {
    request.transferred = 0;
    if (!request.file || request.buffer == nullptr) {
        request.status = filestatus::kReadError;
        return;
    }
    std::uint16_t consumed = 0;
    std::size_t stored = 0;
    while (true) {
        std::uint8_t byte = 0;
        int got = request.file->readByte(byte);
        if (got < 0) {
            WriteResult pending = request.file->pendingFailure();
            request.status =
                pending != WriteResult::Ok ? writeStatus(pending) : filestatus::kReadError;
            break;
        }
        if (got == 0) {
            // A last line without a line feed ends here too: its characters are in the buffer and
            // `transferred` is above 0, although the status says end of file.
            request.status = filestatus::kEndOfFile;
            break;
        }
        // The count stops at 65535 rather than wrapping to a small number on a very long line.
        if (consumed < 0xFFFF) ++consumed;
        if (byte == '\r') continue;
        if (byte == '\n') {
            request.status = filestatus::kDone;
            break;
        }
        // Characters beyond the limit are still consumed, so the next G starts at the next line
        // and not in the rest of this one.
        if (stored < kMaxLineLength) request.buffer[stored++] = byte;
    }
    request.recordLength = consumed;
    request.transferred = consumed;
}

void writeLine(FileRequest& request) {
    request.transferred = 0;
    if (!request.file || (request.buffer == nullptr && request.recordLength > 0)) {
        request.status = filestatus::kWriteError;
        return;
    }
    // Trailing blanks are the fill of fixed-width fields and are not written. "AB" in a field of 4
    // writes 4 bytes, line end included; an all-blank field writes just the line end.
    std::size_t length = request.recordLength;
    while (length > 0 && request.buffer[length - 1] == ' ') --length;
    WriteResult result = WriteResult::Ok;
    if (length > 0) result = request.file->write(request.buffer, length);
    if (result == WriteResult::Ok) result = request.file->write("\r\n", 2);
    request.status = writeStatus(result);
    if (result == WriteResult::Ok) request.transferred = static_cast<std::uint32_t>(length + 2);
}

void closeCommand(FileRequest& request) {
    if (!request.file) {
        request.handle = 0;
        request.status = filestatus::kCloseFailed;
        return;
    }
    // Closing writes out what is still collected, so its result must be taken before the file
    // object goes. The request is free for another open even when that result is a failure.
    WriteResult result = request.file->close();
    request.file.reset();
    request.handle = 0;
    request.status = writeStatus(result);
}

// The probe is a separate file that closes on return, so a file already open in the request keeps
// its place. A file that is there but cannot be opened for reading counts as missing.
void existsCommand(FileRequest& request) {
    std::unique_ptr<HostFile> probe = openNamed(request, HostFile::Mode::Read);
    request.status = probe ? filestatus::kDone : filestatus::kOpenFailed;
}

}  // namespace

std::optional<std::string> hostPathOf(const FileRequest& request) {
    std::string name = requestName(request);
    if (name.empty()) return std::nullopt;
    if (!platform::isDosPath(name)) return name;
    return platform::dosToHostPath(drivesOf(request), name);
}

void fileService(FileRequest& request) {
    switch (request.command) {
        case 'I':
            openFile(request, HostFile::Mode::Read);
            break;
        case 'B':
            openFile(request, HostFile::Mode::ReadWrite);
            break;
        case 'O':
            openFile(request, HostFile::Mode::Create);
            break;
        case 'C':
            closeCommand(request);
            break;
        case 'X':
            existsCommand(request);
            break;
        case 'N':
            readRecord(request);
            break;
        case 'U':
            writeRecord(request);
            break;
        case 'S':
            seekRecord(request);
            break;
        // A failed positioning stops R, W and D: a transfer at the old
        // position would read or overwrite the wrong record. Their status is
        // that of the transfer, which then failed.
        case 'R':
            if (seekRecord(request)) {
                readRecord(request);
            } else {
                request.status = filestatus::kReadError;
            }
            break;
        case 'W':
            if (seekRecord(request)) {
                writeRecord(request);
            } else {
                request.status = filestatus::kWriteError;
            }
            break;
        case 'D':
            if (seekRecord(request)) {
                // D clears the caller's own buffer and writes it, so its former contents are lost.
                // A null buffer with a nonzero length is left for writeRecord to refuse.
                if (request.buffer != nullptr) std::memset(request.buffer, 0, request.recordLength);
                writeRecord(request);
            } else {
                request.status = filestatus::kWriteError;
            }
            break;
        case 'G':
            readLine(request);
            break;
        case 'P':
            writeLine(request);
            break;
        default:
            break;  // E, ! and unknown letters leave everything as it is
    }
}

// For a letter that does nothing, the returned status is the one left by the command before.
std::uint16_t fileService(FileRequest& request, char letter) {
    request.command = letter;
    fileService(request);
    return request.status;
}

std::optional<std::uint64_t> fileLength(FileRequest& request) {
    if (!request.file) return std::nullopt;
    std::optional<std::uint64_t> length = request.file->length();
    // Only the file position returns to the start. The record number and status keep their values,
    // so a caller that goes on with N sets the number to 0 for a fresh count.
    if (length) request.file->seek(0);
    return length;
}
