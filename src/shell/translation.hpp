#pragma once

// The program's texts in the user's language: gettext catalogs of the
// program's own domain (GLib's macros from glib/gi18n-lib.h), in the language
// GLib picks from the environment (LANGUAGE, LC_ALL, LC_MESSAGES, LANG). A text
// without a translation stays English.

#include "core/locale/page_locale.hpp"

#include <glib/gi18n-lib.h>
#include <webkit2/webkit2.h>

#include <string>
#include <vector>

namespace vlm::shell {

// Binds the domain to its catalogs and makes it the program's; after
// setlocale and before the first text is looked up.
void start_translation();

// The translation of `msgid` in the user's language, or nullptr when there is none.
const char* translation_of(const char* msgid);
// The same for a menu's label (the context "menu"), which carries its mnemonic.
const char* menu_translation_of(const char* msgid);

// The language the program's texts are shown in, as the local pages and GTK
// are told it.
struct TextLanguage {
    std::string tag;     // BCP 47, of the catalog in use: "de", "ar"; "en" without one
    bool rtl = false;    // written right to left, as the catalog says
    std::string formats; // numbers, prices and dates: the locale's (LC_NUMERIC), "de-DE"
};
TextLanguage text_language();

// What the local pages are handed: the language above and the translations of
// the pages' texts. Made on first use; the language does not change while the
// program runs.
const locale::PageLocale& page_locale();
const std::string& page_locale_json();

// The user's languages, most wanted first, as BCP 47 tags ("de-DE", "de").
std::vector<std::string> user_languages();

// Asks the web engine for pages in the user's languages: the store's
// Accept-Language, and the languages its pages see.
void prefer_user_languages(WebKitWebContext* context);

} // namespace vlm::shell
