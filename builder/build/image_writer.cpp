#include "build/image_writer.h"

#include "platform/dos_view.h"

ImageWriter::~ImageWriter() {
    if (writer_.active()) discard();
}

hostfile::Status ImageWriter::begin(const std::string& hostPath) {
    hostPath_ = hostPath;
    // The writer names its temporary file for removal from its creation on,
    // so a signal that ends the process at once takes it along.
    return writer_.begin(hostPath);
}

hostfile::Status ImageWriter::write(const void* data, std::size_t length) {
    return writer_.write(data, length);
}

hostfile::Status ImageWriter::writeAt(const void* data, std::size_t length, std::uint64_t offset) {
    return writer_.writeAt(data, length, offset);
}

hostfile::Status ImageWriter::commit() {
    hostfile::Status committed = writer_.commit();
    // The destination's kept DOS view must show the new image.
    platform::forgetDosViewOfFile(hostPath_);
    return committed;
}

void ImageWriter::discard() {
    writer_.discard();
}
