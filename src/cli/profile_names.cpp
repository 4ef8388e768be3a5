/*
 * Matches profile names typed by the user against a configuration table, ignoring case and
 * accepting the translations. find_profile folds the typed text and every candidate with fold_case
 * and returns the table's own key, so later code deals with a single spelling.
 */
#include "cli/profile_names.h"

#include "config/profile_lists.h"
#include "localisation/lang_manager.h"
#include "localisation/utf8.h"

namespace zv::cli {

std::string fold_case(const std::string& text) {
    std::string out;
    std::size_t pos = 0;
    char32_t cp = 0;
    while (pos < text.size()) {
        const std::size_t start = pos;
        // Bytes that do not decode are copied unchanged. The loop ends only because next moves pos
        // on failure as well.
        if (!utf8::next(text, pos, cp)) {
            out += text.substr(start, pos - start);
            continue;
        }
        // 0xD7 is the multiplication sign, not a letter. Below, "Č" (U+010C) becomes U+010D by
        // setting the low bit and "Ž" (U+017D) becomes U+017E by adding it; small letters stay as
        // they are.
        if (cp >= U'A' && cp <= U'Z') cp += 0x20;
        else if (cp >= 0xC0 && cp <= 0xDE && cp != 0xD7) cp += 0x20;
        // Latin Extended-A pairs capitals with the small letter after them;
        // the capital sits on the even code point in two stretches, on the odd in two.
        else if ((cp >= 0x100 && cp <= 0x137) || (cp >= 0x14A && cp <= 0x177)) cp |= 1;
        else if ((cp >= 0x139 && cp <= 0x148) || (cp >= 0x179 && cp <= 0x17E)) cp += (cp & 1);
        utf8::append(out, cp);
    }
    return out;
}

std::optional<std::string> find_profile(const std::string& typed, const Json& table, const NameMap& map) {
    // Both languages are loaded on the first call and kept for the life of the program.
    static const TextMap english = LangManager::_load_ini_for("en");
    static const TextMap german = LangManager::_load_ini_for("de");
    const std::string wanted = fold_case(typed);
    // When two profiles share a translated name, the first in sorted order wins.
    for (const auto& canonical : sorted_profile_names(table)) {
        std::vector<std::string> names = {canonical};
        for (const auto& [name, key] : map) {
            if (name != canonical) continue;
            for (const TextMap* texts : {&english, &german})
                if (auto it = texts->find(key); it != texts->end()) names.push_back(it->second);
        }
        for (const auto& n : names)
            if (fold_case(n) == wanted) return canonical;
    }
    return std::nullopt;
}

std::vector<std::string> shown_profile_names(const Json& table, const NameMap& map) {
    std::vector<std::string> shown;
    for (const auto& name : sorted_profile_names(table)) shown.push_back(translated_name(name, map));
    return shown;
}

}  // namespace zv::cli
