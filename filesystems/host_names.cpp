#include "filesystems/host_names.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "filesystems/atari_name.h"
#include "filesystems/paths.h"

namespace atarifs {

namespace {

constexpr std::string_view kShortNamePunctuation = "!#$%&'()-@^_`{}~";

bool shortNameCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           kShortNamePunctuation.find(c) != std::string_view::npos;
}

/// A part of a long name in short-name characters: blanks and dots
/// dropped, a multi-byte UTF-8 character as one "_", capitals.
std::string shortCharacters(std::string_view part) {
    std::string out;
    for (char c : capitals(part)) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == ' ' || c == '.' || (byte >= 0x80 && byte < 0xC0)) continue;
        out.push_back(shortNameCharacter(c) ? c : '_');
    }
    return out;
}

/// A DOS view name with the characters the builders never put into Atari
/// names replaced by "_" (the dot of the extension kept).
std::string atariForm(std::string name) {
    const std::size_t dot = name.find('.');
    for (std::size_t i = 0; i < name.size(); ++i)
        if (i != dot)
            name[i] = static_cast<char>(atariNameCharacter(static_cast<std::uint8_t>(name[i])));
    return name;
}

/// The base and extension an alias of a host name is made of, in
/// short-name characters; the aliases of one stem are numbered together.
struct AliasStem {
    std::string base;
    std::string ext;

    std::string key() const { return base.substr(0, 7) + "." + ext; }
    /// "LONGNA~1.TXT": the base cut to leave room for "~" and the number.
    std::string alias(unsigned number) const {
        const std::string digits = std::to_string(number);
        return base.substr(0, 7 - std::min<std::size_t>(digits.size(), 7)) + "~" + digits +
               (ext.empty() ? "" : "." + ext);
    }
};

AliasStem aliasStem(std::string_view host) {
    const std::size_t dot = host.rfind('.');
    const bool split = dot != std::string_view::npos && dot > 0;
    AliasStem stem;
    stem.base = shortCharacters(split ? host.substr(0, dot) : host);
    if (stem.base.empty()) stem.base.push_back('_');
    if (split) stem.ext = shortCharacters(host.substr(dot + 1)).substr(0, 3);
    return stem;
}

/// dosViewNames(), with aliases whose Atari form is one of `stored` (in
/// capitals) passed over.
std::vector<std::string> viewNames(const std::vector<std::string>& hostNames,
                                   const std::unordered_set<std::string>& stored) {
    std::vector<std::string> result(hostNames.size());
    std::unordered_map<std::string, int> sameInCapitals;
    for (const std::string& name : hostNames) ++sameInCapitals[capitals(name)];
    std::unordered_set<std::string> taken;
    std::vector<std::size_t> aliased;
    for (std::size_t i = 0; i < hostNames.size(); ++i) {
        std::string upper = capitals(hostNames[i]);
        if (isShortName(upper) && sameInCapitals[upper] == 1) {
            taken.insert(upper);
            result[i] = std::move(upper);
        } else {
            aliased.push_back(i);
        }
    }
    // In byte order of the host names, so the aliases do not depend on the
    // order the directory lists them in.
    std::sort(aliased.begin(), aliased.end(),
              [&](std::size_t a, std::size_t b) { return hostNames[a] < hostNames[b]; });
    std::unordered_map<std::string, unsigned> next;
    for (const std::size_t i : aliased) {
        const AliasStem stem = aliasStem(hostNames[i]);
        unsigned& number = next.try_emplace(stem.key(), 1u).first->second;
        for (;; ++number) {
            std::string candidate = stem.alias(number);
            if (!stored.empty() && stored.count(atariForm(candidate)) != 0) continue;
            if (taken.insert(candidate).second) {
                result[i] = std::move(candidate);
                ++number;
                break;
            }
        }
    }
    return result;
}

}  // namespace

bool isEightThree(std::string_view name, bool (*character)(char)) {
    const std::size_t dot = name.find('.');
    // Only the first dot splits: in "A.B.C" the extension is "B.C", which fails when `character`
    // refuses dots, as shortNameCharacter() does.
    const std::string_view base = name.substr(0, dot);
    if (base.empty() || base.size() > 8 || !std::all_of(base.begin(), base.end(), character))
        return false;
    if (dot == std::string_view::npos) return true;
    const std::string_view ext = name.substr(dot + 1);
    return !ext.empty() && ext.size() <= 3 && std::all_of(ext.begin(), ext.end(), character);
}

bool isShortName(std::string_view name) {
    return isEightThree(name, shortNameCharacter);
}

std::vector<std::string> dosViewNames(const std::vector<std::string>& hostNames) {
    return viewNames(hostNames, {});
}

std::vector<std::string> atariNamesForHost(const std::vector<std::string>& hostNames,
                                           const std::vector<std::string>& storedNames) {
    std::unordered_set<std::string> stored;
    for (const std::string& name : storedNames) stored.insert(capitals(name));
    std::vector<std::string> names = viewNames(hostNames, stored);
    for (std::string& name : names) name = atariForm(std::move(name));
    return names;
}

std::string atariNameForHost(std::string_view hostName,
                             const std::unordered_set<std::string>& stored,
                             std::unordered_map<std::string, unsigned>& next) {
    std::string upper = capitals(hostName);
    if (isShortName(upper)) return atariForm(std::move(upper));
    const AliasStem stem = aliasStem(hostName);
    unsigned& number = next.try_emplace(stem.key(), 1u).first->second;
    for (;; ++number) {
        std::string name = atariForm(stem.alias(number));
        if (stored.count(name) == 0) return name;
    }
}

void aliasNumberFreed(std::string_view storedName,
                      std::unordered_map<std::string, unsigned>& next) {
    // An alias's Atari form ends its base in "_" and the number; only the
    // stems of its extension can have made it.
    const std::string name = capitals(storedName);
    const std::size_t dot = name.find('.');
    const std::string_view base = std::string_view(name).substr(0, dot);
    const std::string_view ext =
        dot == std::string::npos ? std::string_view() : std::string_view(name).substr(dot + 1);
    const std::size_t digits = base.find_last_not_of("0123456789");
    if (digits == std::string_view::npos || digits + 1 == base.size() || base[digits] != '_')
        return;
    std::erase_if(next, [&](const auto& stem) {
        const std::string_view key = stem.first;
        return atariForm(std::string(key.substr(key.find('.') + 1))) == ext;
    });
}

std::string hostName(std::string_view atariName, bool lowerCase) {
    std::string name;
    // Unsigned, so that bytes from 0x80 up compare as above 0x7E and not as negative values.
    for (unsigned char c : atariName) {
        if (c < 0x20 || c > 0x7E || c == '/' || c == '\\') c = '_';
        if (lowerCase && c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
        name += static_cast<char>(c);
    }
    if (name.empty()) return "_";
    if (name == ".") return "_.";
    if (name == "..") return "__";
    return name;
}

}  // namespace atarifs
