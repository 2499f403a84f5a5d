// The numbers of the images already in a destination directory, for a build
// that adds its images at the end of them.
#pragma once

#include <cstdint>
#include <span>

/// The highest image number in a destination listing of 24-byte entries
/// (display or data form): an entry whose name begins with three or more
/// decimal digits followed by a point ("005.ATR", "1000.XFD") counts with
/// the number those digits give; names of more than eight digits name no
/// image of a build and do not count. Directory entries are skipped; the
/// rest of the list, up to the listing's limit of file entries, is looked
/// at until an empty entry. 0 when no entry counts.
std::uint32_t highestImageNumber(std::span<const std::uint8_t> list);
