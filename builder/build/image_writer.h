// The file of an image in progress, for DOS 2 and SpartaDOS builds alike: a
// temporary file beside the image's name, renamed into place only when the
// image is complete, and taken along when a signal ends the process at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "hostfile/host_file.h"

class ImageWriter {
  public:
    ImageWriter() = default;
    ~ImageWriter();
    ImageWriter(const ImageWriter&) = delete;
    ImageWriter& operator=(const ImageWriter&) = delete;

    /// Starts the image `hostPath` (ENOENT for an empty path, as with
    /// hostfile::ReplacingWriter::begin).
    hostfile::Status begin(const std::string& hostPath);
    /// Appends bytes; a failure is kept and reported again by commit().
    hostfile::Status write(const void* data, std::size_t length);
    /// Writes at an offset; failures are kept as with write().
    hostfile::Status writeAt(const void* data, std::size_t length, std::uint64_t offset);
    /// The temporary file's descriptor; -1 when no image is in progress.
    int descriptor() const { return writer_.descriptor(); }

    /// The checked close and the rename: only a whole image gets its name.
    /// The kept DOS view of the image's directory is dropped either way.
    hostfile::Status commit();
    /// Drops the image: no file is left under its name, and one that had
    /// the name before stays as it was.
    void discard();

  private:
    hostfile::ReplacingWriter writer_;
    std::string hostPath_;
};
