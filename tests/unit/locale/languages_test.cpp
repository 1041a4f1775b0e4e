// Locale names become the web's language tags; a catalog's header names its language.

#include "core/locale/languages.hpp"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace {

using vlm::locale::catalog_language;
using vlm::locale::language_tag;
using vlm::locale::language_tags;

TEST(Languages, TagOfALocaleName) {
    // What follows a dot or an @ is dropped, and case is put right: AR_eg gives ar-EG. A region
    // may be digits, as 419, but not a single letter, and a name already written with a hyphen is
    // refused.
    struct Case {
        std::string_view name;
        const char* tag; // nullptr: none
    } cases[] = {
        {"de_DE.UTF-8", "de-DE"},
        {"de_DE", "de-DE"},
        {"de.UTF-8", "de"},
        {"de", "de"},
        {"ca_ES.UTF-8@valencia", "ca-ES"},
        {"de_DE@euro", "de-DE"},
        {"es_419", "es-419"},
        {"AR_eg", "ar-EG"},
        {"ast_ES", "ast-ES"},
        {"C", nullptr},
        {"C.UTF-8", nullptr},
        {"POSIX", nullptr},
        {"", nullptr},
        {"_DE", nullptr},
        {"d", nullptr},
        {"german", nullptr},
        {"de_D", nullptr},
        {"de_DE_x", nullptr},
        {"de-DE", nullptr},
    };
    for (const Case& c : cases) {
        auto tag = language_tag(c.name);
        if (c.tag) {
            EXPECT_EQ(tag, c.tag) << c.name;
        } else {
            EXPECT_FALSE(tag) << c.name << " gave " << tag.value_or("");
        }
    }
}

TEST(Languages, TagsOfGLibsList) {
    // LANGUAGE=fr:de under LANG=de_DE.UTF-8, as g_get_language_names gives it.
    std::vector<std::string_view> names{"fr", "de_DE.UTF-8", "de_DE", "de.UTF-8", "de", "C"};
    // Six names give three tags: both forms of de_DE become de-DE, both forms of de become de, and
    // C has none. The first place in the list decides the order.
    EXPECT_EQ(language_tags(names), (std::vector<std::string>{"fr", "de-DE", "de"}));
    std::vector<std::string_view> plain{"C.UTF-8", "C"};
    EXPECT_TRUE(language_tags(plain).empty());
    std::vector<std::string_view> twice{"de_DE.UTF-8", "de_DE@euro", "de"};
    // Names that differ only in codeset or modifier count as one tag.
    EXPECT_EQ(language_tags(twice), (std::vector<std::string>{"de-DE", "de"}));
}

TEST(Languages, LanguageOfACatalog) {
    EXPECT_EQ(catalog_language("Project-Id-Version: x\nLanguage: de\nMIME-Version: 1.0\n"), "de");
    EXPECT_EQ(catalog_language("Language: pt_BR\n"), "pt-BR");
    // Spaces around the value and a carriage return at its end are not part of it.
    EXPECT_EQ(catalog_language("Language:  ar \r\n"), "ar");
    EXPECT_EQ(catalog_language("Language: ja"), "ja");
    EXPECT_FALSE(catalog_language(""));
    EXPECT_FALSE(catalog_language("Language: \n"));
    // The field's name has to start the line; finding "Language:" within a longer name is not
    // enough.
    EXPECT_FALSE(catalog_language("X-Language: de\n"));
}

} // namespace
