// Disks as the formatter and the editor leave them: the plainest real
// disks of every layout, for tests that then damage them.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "filesystems/writer.h"
#include "fs_fixtures.h"

namespace fsfix {

/// What the editor does to a blank disk, in this order.
struct Edits {
    std::vector<std::string> directories;                ///< made where the DOS has them
    std::vector<std::pair<std::string, Bytes>> files;  ///< those in a directory only where made
    std::vector<std::string> deleted;                    ///< files deleted at the end
};

/// A blank disk of treepak's density and format letters with `edits` made
/// by the editor; each step that fails is the test's failure.
inline atarifs::Disk editedDisk(char density, char format, const Edits& edits) {
    atarifs::Disk disk = formatted(density, format);
    EXPECT_NE(disk.sectorCount(), 0u) << density << format;
    atarifs::Status status;
    auto editor = atarifs::Editor::open(disk, status);
    EXPECT_TRUE(editor) << status.message;
    if (!editor) return disk;
    for (const std::string& dir : edits.directories) {
        if (!editor->hasDirectories()) break;
        EXPECT_TRUE(editor->makeDirectory(dir, std::nullopt).ok()) << dir;
    }
    for (const auto& [path, bytes] : edits.files) {
        if (path.find('/') != std::string::npos && !editor->hasDirectories()) continue;
        EXPECT_TRUE(editor->addFile(path, bytes, {}).ok()) << path;
    }
    for (const std::string& path : edits.deleted) EXPECT_TRUE(editor->deleteFile(path).ok()) << path;
    return disk;
}

}  // namespace fsfix
