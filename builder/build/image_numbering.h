// The numbers of the images already in a destination directory, for a build
// that adds its images at the end of them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

/// The number that the base name `digits` of an image spells when it is
/// three to eight decimal digits ("005", "1000"); none otherwise.
std::optional<std::uint32_t> imageNumberOf(std::string_view digits);

/// The highest image number in a destination listing of 24-byte entries
/// (display or data form): an entry whose name begins with three or more
/// decimal digits followed by a point ("005.ATR", "1000.XFD") counts with
/// the number those digits give; names of more than eight digits name no
/// image of a build and do not count. Directory entries are skipped; the
/// rest of the list, up to the listing's limit of file entries, is looked
/// at until an empty entry. 0 when no entry counts.
std::uint32_t highestImageNumber(std::span<const std::uint8_t> list);
