/*
 * Builds blank-padded Atari names from PC names, cutting the name at a zero byte and at the first
 * dot and passing the kept characters through atariNameCharacter(). Letter case is left alone.
 */
#include "filesystems/atari_name.h"

#include <string_view>

std::uint8_t atariNameCharacter(std::uint8_t c) {
    static constexpr std::string_view kReplaced = "!#$%&_-()'?~^";
    static constexpr std::uint8_t kReplacedBytes[] = {0xB3, 0xF1, 0x60, 0xF8, 0xF7, 0x40, 0x2E};
    if (kReplaced.find(static_cast<char>(c)) != std::string_view::npos) return '_';
    for (std::uint8_t r : kReplacedBytes)
        if (c == r) return '_';
    return c;
}

AtariName atariNameOf(std::string_view pcName) {
    std::size_t end = pcName.find('\0');
    if (end != std::string_view::npos) pcName = pcName.substr(0, end);
    AtariName result;
    result.name.fill(' ');
    result.extension.fill(' ');
    std::size_t dot = pcName.find('.');
    // Without a dot, dot is npos and substr() takes the whole name; ".TXT" leaves the name blank.
    std::string_view base = pcName.substr(0, dot);
    for (std::size_t i = 0; i < base.size() && i < result.name.size(); ++i)
        result.name[i] = static_cast<char>(atariNameCharacter(static_cast<std::uint8_t>(base[i])));
    if (dot != std::string_view::npos) {
        std::string_view ext = pcName.substr(dot + 1);
        // A second dot is replaced: "X.A.B" gives the extension "A_B".
        for (std::size_t i = 0; i < ext.size() && i < result.extension.size(); ++i)
            result.extension[i] =
                static_cast<char>(atariNameCharacter(static_cast<std::uint8_t>(ext[i])));
    }
    return result;
}
