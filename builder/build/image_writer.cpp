#include "build/image_writer.h"

#include "platform/dos_view.h"
#include "platform/termination.h"

ImageWriter::~ImageWriter() {
    if (writer_.active()) discard();
}

hostfile::Status ImageWriter::begin(const std::string& hostPath) {
    hostPath_ = hostPath;
    // A signal that ends the process at once takes the temporary file along;
    // one that comes while the file is made waits until it is named for that.
    platform::EndingSignalsHeld held;
    hostfile::Status begun = writer_.begin(hostPath);
    if (begun) platform::removeOnEnd(writer_.temporaryPath());
    return begun;
}

hostfile::Status ImageWriter::write(const void* data, std::size_t length) {
    return writer_.write(data, length);
}

hostfile::Status ImageWriter::writeAt(const void* data, std::size_t length, std::uint64_t offset) {
    return writer_.writeAt(data, length, offset);
}

hostfile::Status ImageWriter::commit() {
    hostfile::Status committed = writer_.commit();
    platform::removeOnEnd({});
    // The destination's kept DOS view must show the new image.
    platform::forgetDosViewOfFile(hostPath_);
    return committed;
}

void ImageWriter::discard() {
    writer_.discard();
    platform::removeOnEnd({});
}
