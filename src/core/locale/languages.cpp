/*
 * Judges and rewrites locale names by their shape alone: lengths and ASCII character classes
 * decide, and no list of known languages is consulted. The list form and the catalog-header form
 * both pass their candidates to language_tag, so one set of rules applies; a name refused there is
 * skipped in a list and yields nothing for a catalog.
 */
#include "core/locale/languages.hpp"

#include <algorithm>

namespace vlm::locale {
namespace {

bool is_alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_alnum(char c) {
    return is_alpha(c) || (c >= '0' && c <= '9');
}

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

char upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

} // namespace

std::optional<std::string> language_tag(std::string_view name) {
    // language[_territory][.codeset][@modifier]
    name = name.substr(0, name.find_first_of(".@"));
    // Without a "_" find gives npos and the language is the whole name, so the size test below
    // leaves the territory empty.
    std::string_view language = name.substr(0, name.find('_'));
    std::string_view territory;
    if (language.size() < name.size()) territory = name.substr(language.size() + 1);
    if (language.size() < 2 || language.size() > 3 || !std::ranges::all_of(language, is_alpha))
        return std::nullopt; // also "C" and "POSIX"
    // Two or three letters or digits pass, so "es_419" gives "es-419", while "zh_Hans" is refused
    // whole rather than cut to "zh".
    if (territory.size() > 3 || !std::ranges::all_of(territory, is_alnum)) return std::nullopt;
    if (!territory.empty() && territory.size() < 2) return std::nullopt;
    std::string tag;
    for (char c : language)
        tag += lower(c);
    if (!territory.empty()) {
        tag += '-';
        for (char c : territory)
            tag += upper(c);
    }
    return tag;
}

std::vector<std::string> language_tags(std::span<const std::string_view> names) {
    std::vector<std::string> tags;
    for (std::string_view name : names) {
        auto tag = language_tag(name);
        // The first occurrence keeps its place: "de_DE.UTF-8", "de_DE", "de" become "de-DE", "de".
        if (tag && std::ranges::find(tags, *tag) == tags.end()) tags.push_back(std::move(*tag));
    }
    return tags;
}

std::optional<std::string> catalog_language(std::string_view header) {
    constexpr std::string_view key = "Language:";
    for (std::size_t at = 0; at < header.size();) {
        std::size_t end = header.find('\n', at);
        if (end == std::string_view::npos) end = header.size();
        std::string_view line = header.substr(at, end - at);
        at = end + 1;
        if (!line.starts_with(key)) continue;
        line.remove_prefix(key.size());
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\r'))
            line.remove_suffix(1);
        // The first matching line decides: an empty or refused value ends the search with nothing.
        return language_tag(line);
    }
    return std::nullopt;
}

} // namespace vlm::locale
