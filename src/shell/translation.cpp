#include "shell/translation.hpp"

#include "core/locale/languages.hpp"

#include <velmora/build_config.hpp>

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
    const char* text = _(msgid);
    return text == msgid || std::strcmp(text, msgid) == 0 ? nullptr : text;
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
