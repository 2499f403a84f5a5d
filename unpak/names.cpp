/*
 * Makes names from an image printable and matches them against masks. escaped() does the byte
 * work, listedName() adds the slash, and nameMatches() tries the stored name first and the listed
 * form only for a mask with a backslash.
 */
#include "names.h"

#include <vector>

#include "filesystems/paths.h"

namespace unpak {

std::string escaped(std::string_view text) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        // Where char is signed, a byte such as 0x9B would be negative, and the shift below would
        // index before kDigits.
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x20 && c <= 0x7E && c != '\\') {
            out += ch;
        } else {
            out += "\\x";
            out += kDigits[c >> 4];
            out += kDigits[c & 15];
        }
    }
    return out;
}

std::string listedName(std::string_view name) {
    std::string out;
    for (const char c : escaped(name)) {
        if (c == '/')
            out += "\\x2f";
        else
            out += c;
    }
    return out;
}

bool matchesMask(const std::string& name, const std::string& mask) {
    if (mask.empty()) return true;
    // Iterative match with one backtrack point per '*': linear in practice,
    // never recursive on hostile masks.
    std::size_t n = 0, m = 0, starM = std::string::npos, starN = 0;
    while (n < name.size()) {
        if (m < mask.size() &&
            (mask[m] == '?' || atarifs::capital(mask[m]) == atarifs::capital(name[n]))) {
            ++n;
            ++m;
        } else if (m < mask.size() && mask[m] == '*') {
            starM = m++;
            starN = n;
        } else if (starM != std::string::npos) {
            // Let the last star take one more character and try again: "AAB" against "*AB" fails
            // at the second A, restarts with the star holding "A", and then matches.
            m = starM + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask[m] == '*') ++m;
    return m == mask.size();
}

bool nameMatches(const std::string& name, const std::string& mask) {
    return matchesMask(name, mask) ||
           (mask.find('\\') != std::string::npos && matchesMask(listedName(name), mask));
}

}  // namespace unpak
