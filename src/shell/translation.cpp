#include "shell/translation.hpp"

#include "core/locale/languages.hpp"

#include <velmora/build_config.hpp>
#include <velmora/page_texts.hpp>

#include <libintl.h>

#include <clocale>
#include <cstring>
#include <string_view>

namespace vlm::shell {
namespace {

const char* catalog_dir() {
    static const std::string dir = [] {
        // A build runs with its own tree's catalogs while they are there.
        std::string own(build::build_locale_dir);
        if (!own.empty() && g_file_test(own.c_str(), G_FILE_TEST_IS_DIR)) return own;
        return std::string(build::locale_dir);
    }();
    return dir.c_str();
}

// gettext's answer `text` for `msgid`, where it is a translation.
const char* translated(const char* text, const char* msgid) {
    return text == msgid || std::strcmp(text, msgid) == 0 ? nullptr : text;
}

} // namespace

void start_translation() {
    bindtextdomain(GETTEXT_PACKAGE, catalog_dir());
    bind_textdomain_codeset(GETTEXT_PACKAGE, "UTF-8");
    // As the program's own domain, GLib also keeps the toolkit's texts English
    // when the program has no catalog for the user's language, so a window is
    // never in two languages.
    textdomain(GETTEXT_PACKAGE);
}

const char* translation_of(const char* msgid) {
    return translated(_(msgid), msgid);
}

const char* menu_translation_of(const char* msgid) {
    return translated(g_dpgettext2(GETTEXT_PACKAGE, "menu", msgid), msgid);
}

TextLanguage text_language() {
    TextLanguage language;
    // The header of the catalog gettext found names its language: it is the
    // translation of the empty text.
    static constexpr const char* header = "";
    auto tag = locale::catalog_language(dgettext(GETTEXT_PACKAGE, header));
    language.tag = tag ? *tag : "en";
    // TRANSLATORS: "default:RTL" for a language written right to left, else
    // "default:LTR"; nothing else.
    language.rtl = std::strcmp(_("default:LTR"), "default:RTL") == 0;
    const char* numeric = std::setlocale(LC_NUMERIC, nullptr);
    auto formats = numeric ? locale::language_tag(numeric) : std::nullopt;
    language.formats = formats ? *formats : language.tag;
    return language;
}

const locale::PageLocale& page_locale() {
    static const locale::PageLocale page = [] {
        locale::PageLocale made;
        TextLanguage language = text_language();
        made.lang = language.tag;
        made.rtl = language.rtl;
        made.formats = language.formats;
        for (const page_texts::Text& text : page_texts::all) {
            if (!text.source) continue;
            if (!text.plural) {
                if (const char* translated = translation_of(text.source))
                    made.texts.emplace(text.source, translated);
                continue;
            }
            std::vector<std::pair<long, std::string>> forms;
            bool translated = false;
            for (long count : locale::plural_samples) {
                const char* form = g_dngettext(GETTEXT_PACKAGE, text.source, text.plural,
                                               static_cast<gulong>(count));
                translated = translated || (form != text.source && form != text.plural);
                forms.emplace_back(count, form);
            }
            if (translated) made.plurals.emplace(text.source, std::move(forms));
        }
        return made;
    }();
    return page;
}

const std::string& page_locale_json() {
    static const std::string json = locale::page_locale_json(page_locale());
    return json;
}

std::vector<std::string> user_languages() {
    std::vector<std::string_view> names;
    for (const gchar* const* name = g_get_language_names(); *name; ++name)
        names.emplace_back(*name);
    return locale::language_tags(names);
}

void prefer_user_languages(WebKitWebContext* context) {
    std::vector<std::string> tags = user_languages();
    if (tags.empty()) return; // the C locale: the engine's default
    std::vector<const gchar*> list;
    for (const std::string& tag : tags)
        list.push_back(tag.c_str());
    list.push_back(nullptr);
    webkit_web_context_set_preferred_languages(context, list.data());
}

} // namespace vlm::shell
