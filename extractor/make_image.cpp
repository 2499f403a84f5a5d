/*
 * Turns a binary-load file into a boot image in memory and then writes it out. The input is read
 * whole, checked for its segments and laid out by makeBootDisk(); writing to the image path starts
 * after all of this has succeeded. The outcome comes back as one line of text, which for a failure
 * is led by the path it concerns.
 */
#include "make_image.h"

#include <sys/stat.h>

#include <cstdint>
#include <vector>

#include "binary_load.h"
#include "boot_disk.h"
#include "host_file.h"
#include "hostfile/host_file.h"

namespace unboxkit {

namespace {

MakeImageResult failure(const std::string& name, const std::string& problem) {
    return {false, name + ": " + problem};
}

std::string withReason(const char* what, const hostfile::Status& status) {
    return std::string(what) + " (" + status.reason() + ")";
}

}  // namespace

MakeImageResult makeImageFile(const std::string& filePath, const std::string& imagePath) {
    hostfile::Fd fd;
    if (auto status = hostfile::openRead(fd, filePath); !status)
        return failure(filePath, withReason("cannot open the file", status));
    // Compared while the input is still open, since the test needs its descriptor; an image path
    // that does not exist yet never matches.
    if (isSameFile(fd.get(), imagePath))
        return failure(imagePath, "the image would replace the file it is made from");

    // The read stops past the limit; the size told is then the file system's.
    std::vector<std::uint8_t> file;
    auto status = hostfile::readAll(fd.get(), file, kMaxBootFile);
    if (status.error == hostfile::kTooLarge) {
        struct stat info {};
        ::fstat(fd.get(), &info);
        return failure(filePath, tooLargeForBootDisk(static_cast<std::uint64_t>(info.st_size)));
    }
    if (!status) return failure(filePath, withReason("cannot read the file", status));
    fd.reset();

    // The segments found here are handed to makeBootDisk(), so the check has to run first.
    BinaryLoadCheck check = checkBinaryLoad(file);
    if (!check.ok)
        return failure(filePath, "not a binary-load file at offset " +
                                     std::to_string(check.offset) + ": " + check.problem);

    ImageContainer container = containerFor(imagePath);
    BootDisk disk = makeBootDisk(file, check.segments, container);
    if (!disk.ok) return failure(filePath, disk.problem);

    hostfile::ReplacingWriter writer;
    status = writer.begin(imagePath);
    // Each step runs only if the one before it succeeded, so status keeps the first failure for
    // the message.
    if (status) status = writer.write(disk.image.data(), disk.image.size());
    if (status) status = writer.commit();
    if (!status) return failure(imagePath, withReason("cannot write the image", status));

    return {true, "No errors, " + imagePath + " made from " + filePath + " (" +
                      std::to_string(file.size()) + " bytes, " + disk.density->name + " density " +
                      (container == ImageContainer::kXfd ? "XFD" : "ATR") + ")"};
}

}  // namespace unboxkit
