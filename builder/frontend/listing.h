// Directory listings of 24-byte entries, their sort, the number format of
// file sizes and two operations on fixed-width text fields.
//
// Display form (browsers): a directory is its name blank-filled to 12
// characters and " <DIR>      "; a file is its name blank-filled to 13
// characters and its size as formatNumber writes it. Data form (builders):
// bytes 0-11 the name, zero-filled; 12-15 the size, 16-17 the DOS date,
// 18-19 the DOS time (each least significant byte first); byte 20 0xF0 for
// a directory, 0x63 for a file; 21-23 zero. The parent entry is the display
// text in both forms. A list ends at the first entry whose first byte is 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/drive_map.h"

constexpr std::size_t kEntrySize = 24;
/// listDirectories writes at most this many entries, the parent included.
constexpr std::size_t kMaxDirectoryEntries = 200;
/// listFiles writes at most this many entries.
constexpr std::size_t kMaxFileEntries = 2000;
constexpr std::string_view kParentEntry = "..           <DIR>      ";
constexpr std::uint8_t kDirectoryMarker = 0xF0;
constexpr std::uint8_t kFileMarker = 0x63;

/// Lists the parent entry and the subdirectories that the search path's
/// mask matches, sorted by name (the parent entry
/// included). `mode` '1' gives the data form, any other the display form.
/// `searchSpec` is a DOS path and mask ("C:\GAMES\*.*"), ended by a zero
/// byte or a blank. `target` is a zero-filled area; no more entries are
/// written than it holds. A directory that cannot be read gives the parent
/// entry alone.
void listDirectories(char mode, const char* searchSpec, std::span<std::uint8_t> target,
                     const platform::DriveMap& drives = platform::processDriveMap());

/// The same for plain files (no parent entry); the target is usually the
/// first zero byte behind the directory entries.
void listFiles(char mode, const char* searchSpec, std::span<std::uint8_t> target,
               const platform::DriveMap& drives = platform::processDriveMap());

/// Why the host directory `hostDirectory` cannot be listed ("Permission
/// denied", "No such file or directory" also for an empty path); empty when
/// it can.
std::string unreadableReason(const std::string& hostDirectory);

/// Sorts `count` records of `recordLength` bytes in place, ascending by the
/// `keyLength` bytes from `keyStart` (1-based). Key bytes compare as signed
/// bytes, so 0x80 to 0xFF order before 0x00 to 0x7F; records with equal keys
/// keep their order.
void sortEntries(std::uint8_t* list, std::size_t count, std::size_t recordLength,
                 std::size_t keyStart, std::size_t keyLength);

/// Turns the value held most significant byte first in the first four bytes
/// of an 11-character field into text in that field: "000,000,000" with
/// leading zeros and commas blanked, the last digit always kept. The field
/// has room for nine digits; larger values show as 999,999,999.
void formatNumber(std::uint8_t* field);

/// Copies `count` characters of `source` into the `targetLength`-character
/// field behind its last non-blank character, leaving `gap` blanks between;
/// what would pass the field's end is left out.
void appendAfterText(char* target, std::size_t targetLength, const char* source, std::size_t count,
                     std::size_t gap);

/// Turns a-z into A-Z, up to a zero byte or 256 characters.
void upperCaseText(char* text);

/// The number of entries before the first whose first byte is zero, within
/// `list`.
std::size_t countEntries(std::span<const std::uint8_t> list);
