#pragma once

// The local pages in the user's language. The native side hands each page the
// translation it shows: the served HTML carries the language and direction
// and its marked texts translated, and the page scripts get the translated
// texts of their own by their English source, with the locale whose formats
// their numbers, prices and dates take.

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vlm::locale {

struct PageLocale {
    std::string lang = "en";       // BCP 47, of the translation shown
    bool rtl = false;              // written right to left
    std::string formats = "en-US"; // numbers, prices, dates
    // Translations by English source text; a text without one is left out.
    std::map<std::string, std::string, std::less<>> texts;
    // A text that depends on a count, by its English singular: the
    // translation for a few counts, from which the page takes the form of
    // the count it shows whose plural category (CLDR) is the same.
    std::map<std::string, std::vector<std::pair<long, std::string>>, std::less<>> plurals;
};

// The counts whose plural forms the pages are given: every plural category of
// every language has one of them.
inline constexpr long plural_samples[] = {0, 1, 2, 3, 11, 100, 101, 102, 1000000};

// The locale as the page scripts read it:
// {"lang":"de","dir":"ltr","formats":"de-DE","texts":{...},"plurals":{"%s part":[[0,"..."],...]}}
// Safe to stand inside a <script> element: "<" is escaped.
std::string page_locale_json(const PageLocale& locale);

// A page script with the locale in place of its English default, which stands
// between the comments /*vlm-locale*/ and /*vlm-locale-end*/. A script without
// them is returned as it is.
std::string with_page_locale(std::string_view script, std::string_view locale_json);

// A local page's HTML in the locale's language: its <html> element gets the
// language and direction, and the text of each element marked data-l10n and
// each placeholder and aria-label attribute is replaced by its translation
// (texts without one stay English).
std::string localized_html(std::string_view html, const PageLocale& locale);

} // namespace vlm::locale
