// The directory being assembled: 23-byte entries, the header first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sparta/sparta_image.h"
#include "sparta/tree_state.h"

class DirBuffer {
  public:
    /// Starts a directory whose header carries `name`.
    void start(const AtariName& name) {
        bytes_.assign(spartaentry::kSize, 0);
        SpartaDirEntry header;
        header.status = spartaentry::kDirectory;
        header.name = name;
        header.encode(bytes_.data());
    }
    void add(const SpartaDirEntry& entry) {
        std::size_t at = bytes_.size();
        bytes_.resize(at + spartaentry::kSize);
        entry.encode(bytes_.data() + at);
    }
    std::uint32_t entries() const {
        return static_cast<std::uint32_t>(bytes_.size() / spartaentry::kSize);
    }
    std::vector<std::uint8_t>& bytes() { return bytes_; }

  private:
    std::vector<std::uint8_t> bytes_;
};

/// The entry of a listed PC file or directory (24-byte data form), its
/// first map and length still to be filled in.
SpartaDirEntry entryOfListing(const std::uint8_t* listEntry, std::uint8_t status);

/// A listed PC file of a directory record (24-byte data form).
struct ListedFile {
    const std::uint8_t* entry = nullptr;
    std::string pcPath;  ///< the directory's part and the name
    std::uint64_t length = 0;
    std::uint32_t dataSectors = 0;
};
/// File `index` of `record`, whose directory part is `base`.
ListedFile listedFileOf(const TreeBuildState& state, const DirRecord& record,
                        const std::string& base, std::size_t index);

/// Copies `file` from `hostPath` onto `image` and adds its entry to
/// `directory`; false when the build has to end (`buildFailed` is set then).
bool placeListedFile(TreeBuildState& state, SpartaImage& image, DirBuffer& directory,
                     const ListedFile& file, const std::string& hostPath);

/// The header name of a directory from its search specification: MAIN in a
/// drive root and, when `useMain`, for the main directory; otherwise the
/// directory's own name through the Atari name rule.
AtariName directoryNameOf(const std::string& spec, bool useMain);
