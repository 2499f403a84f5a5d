// Paths inside a disk image, as the editors and the listing tools take them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace atarifs {

/// `c` in capitals when it is an ASCII letter, as it stands otherwise: the
/// names on these disks know no other letters.
constexpr char capital(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

/// `text` with each byte through capital().
std::string capitals(std::string_view text);

/// Whether `a` and `b` are one name: the same but for the case of ASCII
/// letters.
bool sameInCapitals(std::string_view a, std::string_view b);

/// The components of a path in capitals ("games/pac.com" gives "GAMES",
/// "PAC.COM"); empty ones (a leading, trailing or doubled "/") dropped.
std::vector<std::string> splitPath(std::string_view path);

/// The path component that names the entry whose stored name and
/// extension bytes are `stored` (11 bytes), whatever they hold: the name as
/// listed ("NAME.EXT"), with "\x2e", "\x2f" and "\x5c" for a ".", "/" or
/// "\" of the name itself, which the editors read back as those bytes.
std::string entryPathName(std::string_view stored);

}  // namespace atarifs
