// The menus in every language the program is translated into: each label has
// one mnemonic, and no two labels of one menu (nor two titles of the bar)
// share it, whether its translator chose it or the program did.

#include "core/desktop/menu.hpp"
#include "core/desktop/mnemonics.hpp"
#include "shell/glib_ptr.hpp"
#include "shell/menu.hpp"
#include "shell/translation.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <set>
#include <sstream>
#include <string>
#include <variant>

// The C library's count of catalog changes: raising it makes gettext look
// every text up again, as after a new LANGUAGE (glibc's own advice).
extern "C" int _nl_msg_cat_cntr;

namespace {

using vlm::shell::ShownMenu;

std::vector<std::string> languages() {
    std::vector<std::string> out{"en"}; // no catalog: the program's own choice
    std::stringstream list(VLM_LINGUAS);
    for (std::string lang; std::getline(list, lang, ',');)
        out.push_back(lang);
    return out;
}

// The menus as a user of `lang` sees them.
std::vector<ShownMenu> menus_in(const std::string& lang, const vlm::MenuBar& model) {
    g_setenv("LANGUAGE", lang.c_str(), TRUE);
    // gettext ignores LANGUAGE under the C locale, and Debian 13's C library
    // counts C.UTF-8 as that: a locale of a user's (install-deps makes it).
    EXPECT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "no de_DE.UTF-8 locale";
    ++_nl_msg_cat_cntr;
    bindtextdomain(GETTEXT_PACKAGE, VLM_BINARY_DIR "/locale");
    bind_textdomain_codeset(GETTEXT_PACKAGE, "UTF-8");
    return vlm::shell::shown_menus(model);
}

// Letters compare without case.
std::string key_of(std::string_view mnemonic) {
    vlm::shell::GCharPtr folded(
        g_utf8_casefold(mnemonic.data(), static_cast<gssize>(mnemonic.size())));
    return folded.get();
}

void expect_distinct(const std::string& where, const std::vector<std::string>& labels) {
    std::set<std::string> seen;
    for (const std::string& label : labels) {
        if (label.empty()) continue; // a separator
        std::string_view mnemonic = vlm::mnemonic_of(label);
        EXPECT_FALSE(mnemonic.empty()) << where << ": \"" << label << "\" has no mnemonic";
        if (mnemonic.empty()) continue;
        EXPECT_TRUE(seen.insert(key_of(mnemonic)).second)
            << where << ": \"" << label << "\" repeats the mnemonic " << mnemonic;
    }
}

TEST(MenuLanguages, EveryMenuHasDistinctMnemonicsInEveryLanguage) {
    const vlm::MenuBar model = vlm::build_menu(false, vlm::load_developer());
    const std::vector<ShownMenu> english = menus_in("en", model);
    for (const std::string& lang : languages()) {
        const std::vector<ShownMenu> menus = menus_in(lang, model);
        ASSERT_EQ(menus.size(), english.size()) << lang;
        std::vector<std::string> titles;
        for (const ShownMenu& menu : menus) {
            titles.push_back(menu.title);
            expect_distinct(lang + ", menu " + menu.title, menu.labels);
        }
        expect_distinct(lang + ", menu bar", titles);
        // The catalog was read at all: the File menu is no longer English.
        if (lang != "en") {
            EXPECT_NE(menus[1].title, english[1].title) << lang;
        }
    }
    g_unsetenv("LANGUAGE");
}

TEST(MenuLanguages, ALanguageWithoutACatalogIsEnglish) {
    const vlm::MenuBar model = vlm::build_menu(false, vlm::load_developer());
    const std::vector<ShownMenu> english = menus_in("en", model);
    for (const char* lang : {"it", "pt_BR:it", "xx"}) {
        const std::vector<ShownMenu> menus = menus_in(lang, model);
        ASSERT_EQ(menus.size(), english.size()) << lang;
        for (std::size_t n = 0; n < menus.size(); ++n) {
            EXPECT_EQ(menus[n].title, english[n].title) << lang;
            EXPECT_EQ(menus[n].labels, english[n].labels) << lang;
        }
    }
    // The first language with a catalog wins.
    EXPECT_EQ(menus_in("it:de", model)[1].title, "_Datei");
    g_unsetenv("LANGUAGE");
}

} // namespace
