// Blank disks for the partitions of test hard disks, formatted by the
// project's own formatter (atarifs::formatDisk).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "filesystems/writer.h"

namespace aptfixture {

/// A blank disk of treepak's density letter and DOS letter; with density
/// 0 a SpartaDOS disk of `count` sectors of `size` bytes.
inline atarifs::Disk formatted(char density, char dos, std::uint32_t count = 0,
                               std::uint32_t size = 0) {
    atarifs::FormatOptions f;
    f.density = density;
    f.format = dos;
    f.sectorCount = count;
    f.sectorSize = size;
    f.volumeName = "PART";
    atarifs::Status status;
    atarifs::Disk disk = atarifs::formatDisk(f, status);
    EXPECT_TRUE(status.ok()) << status.message;
    return disk;
}

}  // namespace aptfixture
